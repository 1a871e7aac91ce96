// The message logs of a real repository: what is written, what is read back, which reply is
// recognised as answering one of my messages, and the history cut under concurrent appends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kelmo_net/ledger.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_test/fixture.h"

namespace {

namespace fs = std::filesystem;
namespace team = kelmo_net::team;
using kelmo_test::TempDir;

// Gives each test a new repository in a temporary folder. append() and lines_of() work on the log
// files directly, so a test can plant lines the library would not write and see exactly what it
// did write.
class MessageLog : public ::testing::Test {
protected:
  void SetUp() override { kelmo_test::init_repo(repo_); }
  fs::path file(const char* name) const { return repo_ / ".git" / "kelmo" / name; }
  // The stream is a temporary, flushed and closed at the end of the statement. It does not create
  // folders: without .git/kelmo the write fails silently, so a test that appends first has to make
  // the folder.
  void append(const char* name, const std::string& text) {
    std::ofstream(file(name), std::ios::app) << text;
  }
  std::vector<std::string> lines_of(const char* name) const {
    std::vector<std::string> out;
    std::istringstream in(kelmo_test::read_file(file(name)));
    // getline also yields a last line that has no newline, so an unfinished record would be
    // counted.
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }
  // Builds a message from another person. The id is made of time and sender, so reply(..., 1100)
  // is 1100-bo-000001, and the text holds quotes and a line break to exercise the JSON escaping.
  static team::TeamMessage reply(std::string reply_to, int64_t sent_at, std::string from = "bo") {
    team::TeamMessage m;
    m.id = std::to_string(sent_at) + "-" + from + "-000001";
    m.from = from;
    m.name = "Bo";
    m.email = "bo@example.com";
    m.text = "done, see \"x\"\nline 2";
    m.reply_to = std::move(reply_to);
    m.sent_at = sent_at;
    return m;
  }

  TempDir dir_;
  fs::path repo_ = dir_ / "repo";
};

TEST_F(MessageLog, LinesAreCompactOwnerOnlyAndReadBackInOrder) {
  // The folder does not exist yet; the first log call has to create it.
  ASSERT_FALSE(fs::exists(repo_ / ".git" / "kelmo"));
  team::log_stage(repo_, "100-me-000001", "sent", 100);
  team::log_sent(repo_, "100-me-000001", "bo", "sess-1", 100);
  // A linked worktree shares the logs of its repository.
  kelmo_test::git(repo_, {"worktree", "add", "-q", (dir_ / "wt").string()});
  team::log_stage(dir_ / "wt", "100-me-000001", "answered", 160);
  team::log_sent(dir_ / "wt", "101-me-000002", "al", "", 101);

  EXPECT_EQ(kelmo_test::read_file(file("msg-log.jsonl")),
            "{\"id\":\"100-me-000001\",\"stage\":\"sent\",\"ts\":100}\n"
            "{\"id\":\"100-me-000001\",\"stage\":\"answered\",\"ts\":160}\n");
  EXPECT_EQ(lines_of("msg-sent.jsonl").front(),
            R"({"id":"100-me-000001","to":"bo","session":"sess-1","ts":100})");
  // The mask leaves the permission bits of st_mode: 0600 is read and write for the owner alone.
  for (const char* name : {"msg-log.jsonl", "msg-sent.jsonl"}) {
    struct stat st {};
    ASSERT_EQ(::stat(file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_EQ(team::read_log(dir_ / "wt"),
            (std::vector<team::LogEntry>{{"100-me-000001", "sent", 100},
                                         {"100-me-000001", "answered", 160}}));
  EXPECT_EQ(team::read_sent(repo_), (std::vector<team::SentEntry>{{"100-me-000001", "bo", "sess-1"},
                                                                  {"101-me-000002", "al", ""}}));
}

TEST_F(MessageLog, ReadersSkipLinesOfTheWrongShape) {
  // The name "x" is only there to get at the folder; no such file is made.
  fs::create_directories(file("x").parent_path());
  // Two lines survive. Dropped are a fraction and a text as time, a number as stage, plain text,
  // 9223372036854775808 (one more than int64_t holds) and a repeated key. A negative time, a CRLF
  // ending, an unknown key and a missing last newline are all accepted.
  append("msg-log.jsonl", "{\"id\":\"a\",\"stage\":\"sent\",\"ts\":12.5}\n"
                          "{\"id\":\"b\",\"stage\":\"sent\",\"ts\":\"12\"}\n"
                          "{\"id\":\"c\",\"stage\":7,\"ts\":12}\n"
                          "not json\n"
                          "{\"id\":\"d\",\"stage\":\"sent\",\"ts\":9223372036854775808}\n"
                          "{\"id\":\"e\",\"stage\":\"sent\",\"ts\":-3}\r\n"
                          "{\"id\":\"f\",\"id\":\"g\",\"stage\":\"sent\",\"ts\":1}\n"
                          "{\"id\":\"h\",\"stage\":\"x\",\"ts\":4,\"more\":1}");
  EXPECT_EQ(team::read_log(repo_), (std::vector<team::LogEntry>{{"e", "sent", -3}, {"h", "x", 4}}));
  // session is optional: missing or of the wrong type, it reads as empty. A line without "to" is
  // dropped.
  append("msg-sent.jsonl", "{\"id\":\"a\",\"to\":\"bo\"}\n"
                           "{\"id\":\"b\",\"to\":\"bo\",\"session\":5}\n"
                           "{\"id\":\"c\"}\n");
  EXPECT_EQ(team::read_sent(repo_),
            (std::vector<team::SentEntry>{{"a", "bo", ""}, {"b", "bo", ""}}));
  EXPECT_TRUE(team::read_log(dir_.path()).empty()); // not a repository
}

TEST_F(MessageLog, AReplyIsMineOnlyWithinADayFromTheOneIWroteToAndOnce) {
  // One message id sent to two people from two sessions, so the session has to be found by id and
  // recipient together.
  team::log_stage(repo_, "1000-me-000001", "sent", 1000);
  team::log_sent(repo_, "1000-me-000001", "bo", "sess-A", 1000);
  team::log_sent(repo_, "1000-me-000001", "al", "sess-B", 1000);
  struct Case {
    team::TeamMessage message;
    std::optional<std::string> session;
  };
  // Both ends of the window count: with the message sent at 1000, a reply at 1000 or at 87400 is
  // mine, one at 999 or 87401 is not. In the last case the difference between the two times does
  // not fit int64_t, so it must not simply be computed.
  const Case cases[] = {
      {reply("1000-me-000001", 1000 + 86400), "sess-A"},
      {reply("1000-me-000001", 1000), "sess-A"},
      {reply("1000-me-000001", 1000 + 86401), std::nullopt},
      {reply("1000-me-000001", 999), std::nullopt}, // before my message
      {reply("1000-me-000001", 1100, "al"), "sess-B"},
      {reply("1000-me-000001", 1100, "cy"), std::nullopt}, // I did not write to cy
      {reply("1000-me-000002", 1100), std::nullopt},       // not one of mine
      {reply("", 1100), std::nullopt},
      {reply("x1000-me-000001", 1100), std::nullopt},
      {reply("9000000000000000000-me-000001", INT64_MIN), std::nullopt}, // no overflow
  };
  for (const auto& c : cases)
    EXPECT_EQ(team::reply_to_mine(repo_, c.message), c.session)
        << c.message.reply_to << " " << c.message.sent_at;

  // Writes to two logs: the stage "answered" under the id of my message, which is what turns the
  // next lookup into nullopt, and the reply itself in the history.
  team::mark_answered(repo_, reply("1000-me-000001", 1100), "wait_reply", 1200);
  EXPECT_EQ(team::reply_to_mine(repo_, reply("1000-me-000001", 1100)), std::nullopt);
  EXPECT_EQ(team::read_log(repo_).back(), (team::LogEntry{"1000-me-000001", "answered", 1200}));
  // The history line carries the reply's own id, and as its time the 1200 passed in, not the 1100
  // at which the reply was sent.
  EXPECT_EQ(lines_of("msg-history.jsonl"),
            std::vector<std::string>{
                R"({"id":"1100-bo-000001","from":"Bo","email":"bo@example.com",)"
                R"("text":"done, see \"x\"\nline 2","ts":1200,"how":"wait_reply"})"});
  struct stat st {};
  ASSERT_EQ(::stat(file("msg-history.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MessageLog, RecentRepliesAreTheLastDaysNewestFirst) {
  // recent_replies takes no time and so reads the clock itself. Ages only grow while the test
  // runs: the line at 86400 seconds stays out, and the one at 86390 has ten seconds before it
  // drops out too.
  const int64_t now = kelmo_net::ledger::now_secs();
  fs::create_directories(file("x").parent_path());
  // Pastes its arguments in unescaped. That lets ts be a quoted text or a fraction, and it means
  // the caller writes a line break as \\n, the JSON escape.
  auto line = [](const std::string& from, const std::string& text, const std::string& ts) {
    return R"({"id":"i","from":")" + from + R"(","email":"e","text":")" + text + R"(","ts":)" + ts +
           R"(,"how":"auto"})" + "\n";
  };
  append("msg-history.jsonl", line("Old", "a day ago", std::to_string(now - 86400)) +
                                  line("Al", "almost a day", std::to_string(now - 86390)) +
                                  line("Bo\\nX", "two\\nlines", std::to_string(now - 10)) +
                                  line("Cy", "as text", "\"" + std::to_string(now) + "\"") +
                                  line("Cy", "fraction", "1.5") +
                                  line("Dee", "ahead", std::to_string(now + 500)));
  struct Case {
    size_t n;
    std::vector<std::string> texts;
  };
  // Three of the six lines count: one is too old, one has its time as text, one a fraction. A time
  // 500 seconds ahead is not refused and comes first.
  const Case cases[] = {
      {10, {"ahead", "two\nlines", "almost a day"}},
      {2, {"ahead", "two\nlines"}},
      {0, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const auto& r : team::recent_replies(repo_, c.n))
      texts.push_back(r.text);
    EXPECT_EQ(texts, c.texts) << c.n;
  }
  const auto replies = team::recent_replies(repo_, 3);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[1].name, "BoX"); // a name is shown on one line
  EXPECT_EQ(replies[1].ts, now - 10);
}

TEST_F(MessageLog, HistoryKeepsItsNewest200LinesWhileOthersAppend) {
  team::log_stage(repo_, "1-me-000001", "sent", 1);
  // Creates the history with its first line; the loop then brings it to exactly 200, still uncut
  // because append() bypasses the library.
  team::mark_answered(repo_, reply("1-me-000001", 5), "auto", 6);
  for (int i = 0; i < 199; ++i)
    append("msg-history.jsonl", "{\"old\":" + std::to_string(i) + "}\n");
  team::mark_answered(repo_, reply("1-me-000001", 5), "auto", 7);
  auto lines = lines_of("msg-history.jsonl");
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.front(), "{\"old\":0}");
  EXPECT_NE(lines.back().find("\"how\":\"auto\""), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(file("msg-history.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u); // the rewrite keeps the owner-only file

  // Four processes record replies at once; every one of their lines must survive the cuts.
  constexpr int kProcs = 4, kEach = 30;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so no destructor runs in it; a normal return would go on
    // with the test and remove the temporary folder the others are using.
    if (pid == 0) {
      for (int i = 0; i < kEach; ++i) {
        auto m = reply("1-me-000001", 5);
        m.id = "p" + std::to_string(p) + "-" + std::to_string(i);
        team::mark_answered(repo_, m, "auto", 7);
      }
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Catches a child that crashed or was killed, whose missing lines would otherwise look like a
    // lost append.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  lines = lines_of("msg-history.jsonl");
  ASSERT_EQ(lines.size(), 200u);
  // Each match adds 1. The ids starting with p occur only in lines written by the children, so the
  // other 80 lines are older ones.
  int recorded = 0;
  for (const auto& line : lines)
    recorded += line.find("\"id\":\"p") != std::string::npos;
  EXPECT_EQ(recorded, kProcs * kEach);
}

} // namespace
