// The hook subcommands run as the agents' hooks run them: the real executable, a payload on
// standard input, a repository, a ledger and a home folder of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "keel/text.h"
#include "kelmo_net/ledger.h"
#include "kelmo_test/repos.h"
#include "run_kelmo.h"

namespace fs = std::filesystem;
namespace ledger = kelmo_net::ledger;
using kelmo_test::git;
using kelmo_test::write_file;

namespace {

// Tests feed JSON events to the program, one new process per run, and judge it by its printed
// answer, by the ledger file opened directly, and by the state of a git repository. No memory is
// shared between runs: what one event leaves for the next goes through the ledger, the repository
// and other files on disk. An agent-event Stop starts a checkpoint that may still be at work when
// the hook returns, so tests poll for its turn before they judge it. EditGuardTest adds two
// sessions that have already sent a prompt, and checks what the edit-guard subcommand tells one
// about the other.
class HookTest : public ::testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(repo_);
  }

  // Runs a hook subcommand with `payload`; it must print nothing on standard error and exit 0.
  std::string hook(std::vector<std::string> args, const std::string& payload,
                   std::vector<std::pair<std::string, std::string>> env = {}) {
    // The ledger path goes in last, after the caller's variables, so a test that needs another
    // KELMO_DB has to start the program itself, as the bad-input test of EditGuardTest does.
    env.emplace_back("KELMO_DB", db_file_.string());
    const auto ran = kelmo_test::kelmo(std::move(args), env, payload, home_.path());
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.err, "");
    return ran.out;
  }

  std::string event(const std::string& name, const std::string& session,
                    nlohmann::json extra = nlohmann::json::object()) {
    // These three keys are written over whatever `extra` holds, so a caller can't choose another
    // folder through it; a payload with a different cwd has to be written by hand.
    extra["hook_event_name"] = name;
    extra["session_id"] = session;
    extra["cwd"] = repo_.string();
    return extra.dump();
  }

  // Opens the ledger anew on every call, so a test reads what other processes have written since.
  // A failed open throws, because a gtest ASSERT can't leave a function that returns a value;
  // gtest reports the exception as a failure of the test.
  ledger::Ledger db() {
    auto opened = ledger::Ledger::open(db_file_);
    if (!opened)
      throw std::runtime_error(opened.error().to_string());
    return std::move(opened).value();
  }

  // The turns of the repository once the detached checkpoint has written them.
  std::vector<ledger::Turn> wait_for_turns(size_t count) {
    // Polls up to 200 times with 50 ms between, so about 10 s at most. The file check keeps db()
    // from being called before there is a ledger, and a failed read counts as "not yet".
    for (int i = 0; i < 200; ++i) {
      if (fs::exists(db_file_)) {
        auto turns = db().turns_for_workdir(repo_, 10);
        // More turns than asked for also end the wait, so callers that want an exact number
        // compare the size themselves.
        if (turns && turns->size() >= count)
          return *turns;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // This failure doesn't stop the test, and the caller gets an empty list. Check the size, or
    // use at(), before taking an element.
    ADD_FAILURE() << "the checkpoint did not record the turn";
    return {};
  }

  kelmo_test::TempDir tmp_;
  kelmo_test::TempDir home_;
  // Members are initialised in the order they are declared, so tmp_ has to stay above the two
  // paths built from it.
  fs::path repo_ = tmp_ / "repo";
  fs::path db_file_ = tmp_ / "k.db";
};

} // namespace

TEST_F(HookTest, ATurnIsRecordedWithItsCheckpointWithoutTouchingTheUsersState) {
  write_file(repo_ / "README.md", "changed by the agent\n");
  write_file(repo_ / "notes.txt", "new\n");
  // The status is read before the index bytes because git status may itself rewrite the index to
  // refresh its cached file times. Taken the other way round, the comparison at the end could fail
  // because of the test's own command.
  const std::string status = git(repo_, {"status", "--porcelain"});
  const std::string index = kelmo_test::read_file(repo_ / ".git" / "index");
  const std::string head = git(repo_, {"rev-parse", "HEAD"});

  const std::vector<std::string> agent_event = {"agent-event", "--agent", "claude"};
  EXPECT_EQ(hook(agent_event, event("UserPromptSubmit", "sess-1", {{"prompt", "tidy the docs"}})),
            "");
  EXPECT_EQ(hook(agent_event,
                 event("PreToolUse", "sess-1",
                       {{"tool_name", "Edit"}, {"tool_input", {{"file_path", "README.md"}}}})),
            "");
  EXPECT_EQ(hook(agent_event, event("PostToolUse", "sess-1", {{"tool_name", "Edit"}})), "");
  EXPECT_EQ(
      hook(agent_event, event("Stop", "sess-1", {{"last_assistant_message", "Docs are tidy."}})),
      "");

  const auto turns = wait_for_turns(1);
  ASSERT_EQ(turns.size(), 1u);
  const ledger::Turn& t = turns[0];
  EXPECT_EQ(t.session, "sess-1");
  EXPECT_EQ(t.prompt, "tidy the docs");
  EXPECT_EQ(t.summary, "Docs are tidy.");
  // The one edit event named README.md alone, yet notes.txt, which is untracked, is listed too:
  // the files can't come from the tool events by themselves.
  EXPECT_THAT(t.files, testing::ElementsAre("README.md", "notes.txt"));
  // Listing everything below the prefix proves two things at once: the session's reference points
  // at the recorded checkpoint, and no other reference was left there.
  EXPECT_EQ(git(repo_, {"for-each-ref", "--format=%(refname) %(objectname)", "refs/kelmo/agent/"}),
            "refs/kelmo/agent/sess-1 " + t.checkpoint + "\n");
  EXPECT_EQ(git(repo_, {"show", t.checkpoint + ":notes.txt"}), "new\n");
  EXPECT_EQ(git(repo_, {"status", "--porcelain"}), status);
  EXPECT_EQ(kelmo_test::read_file(repo_ / ".git" / "index"), index);
  EXPECT_EQ(git(repo_, {"rev-parse", "HEAD"}), head);

  // The ledger has the events that change a phase; the tool's end is not one of them.
  const auto events = db().recent_events(repo_, 10).value();
  std::vector<std::string> kinds;
  for (const auto& e : events)
    kinds.push_back(e.kind);
  EXPECT_THAT(kinds, testing::UnorderedElementsAre("UserPromptSubmit", "PreToolUse", "Stop"));
  EXPECT_THAT(db().projects().value(),
              testing::ElementsAre(testing::Field(&ledger::Project::root, repo_)));

  // The next session in this worktree hears of the previous one.
  const std::string answer =
      hook({"session-context"}, event("SessionStart", "sess-2"), {{"KELMO_LANG", "zh"}});
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer.back(), '\n');
  // The first line break must also be the last character. In an answer such as "{}\n", of size 3,
  // it is found at 2, which is 3 - 1.
  EXPECT_EQ(answer.find('\n'), answer.size() - 1) << "one line";
  const auto parsed = keel::json::parse(answer).value();
  ASSERT_EQ(parsed.size(), 1u);
  const auto& out = parsed.at("hookSpecificOutput");
  // additionalContext is in the same object and would come first if the keys were sorted, as a
  // plain nlohmann::json sorts them. The check therefore needs a parse result that keeps the order
  // of the text.
  EXPECT_EQ(out.begin().key(), "hookEventName");
  EXPECT_EQ(out.at("hookEventName"), "SessionStart");
  const std::string context = out.at("additionalContext");
  EXPECT_THAT(context, testing::StartsWith("[kelmo] 你不是一个人在干活。你在项目「repo」。\n"
                                           "这个 worktree 上一个会话("));
  EXPECT_THAT(context, testing::HasSubstr("- 问:tidy the docs\n它最后说:Docs are tidy.\n"));
  EXPECT_THAT(context, testing::HasSubstr("`git diff HEAD refs/kelmo/agent/sess-1`"));
  EXPECT_THAT(context, testing::HasSubstr("它最后的工作区存在检查点 " + t.checkpoint.substr(0, 8)));
}

TEST_F(HookTest, NothingToSayAndBadInputAreQuiet) {
  const fs::path fresh = tmp_ / "fresh";
  kelmo_test::init_repo(fresh);
  nlohmann::json start = {
      {"hook_event_name", "SessionStart"}, {"session_id", "s"}, {"cwd", fresh.string()}};
  // No session has worked in this repository yet, so there is no earlier one to tell about, and
  // the answer is an empty object rather than empty output.
  EXPECT_EQ(hook({"session-context"}, start.dump()), "{}\n");

  const struct {
    const char* payload;
    std::vector<std::pair<std::string, std::string>> env;
  } cases[] = {
      {"", {}},
      {" \n\t", {}},
      {"not json", {}},
      {R"({"hook_event_name":"UserPromptSubmit","session_id":"s","cwd":"/"})",
       {{"KELMO_FORK", ""}}},
  };
  // Both subcommands get the same payloads but stay quiet in different ways: agent-event prints
  // nothing at all, while session-context still answers with an empty JSON object.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(hook({"agent-event"}, c.payload, c.env), "");
    EXPECT_EQ(hook({"session-context"}, c.payload, c.env), "{}\n");
  }
  EXPECT_TRUE(db().recent_events(std::nullopt, 10)->empty());
  EXPECT_FALSE(fs::exists(repo_ / ".git" / "kelmo"));

  // A checkpoint without a session, or with a workdir that is no folder, does nothing.
  EXPECT_EQ(hook({"checkpoint", "--workdir", repo_.string()}, ""), "");
  EXPECT_EQ(hook({"checkpoint", "--session", "s", "--workdir", (repo_ / "README.md").string()}, ""),
            "");
  // An option without its value ends just as quietly; hook() checks the exit code and standard
  // error here too.
  EXPECT_EQ(hook({"checkpoint", "--session"}, ""), "");
  EXPECT_TRUE(db().turns_for_workdir(repo_, 10)->empty());
}

TEST_F(HookTest, ThePromptSurvivesManyToolCallsAndLongRepliesAreCut) {
  auto l = db();
  // The prompt is older than a workdir's 200 newest events.
  ASSERT_TRUE(l.record_event({1, "s", repo_, "UserPromptSubmit", "", "the real prompt"}));
  // With the prompt these make 251 events, and the Stop adds one more, so the newest 200 hold no
  // prompt. A search limited to them would leave the turn's prompt empty.
  for (int i = 0; i < 250; ++i)
    ASSERT_TRUE(l.record_event({2, "s", repo_, "PreToolUse", "编辑 a", ""}));
  write_file(repo_ / "a.txt", "a\n");
  std::string reply;
  for (int i = 0; i < 5000; ++i)
    reply += "字";
  hook({"agent-event", "--agent", "claude"},
       event("Stop", "s", {{"last_assistant_message", reply}}));
  const auto turns = wait_for_turns(1);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].prompt, "the real prompt");
  // The reply is 5000 characters of 3 bytes each in UTF-8, 15000 bytes in all. A cut at byte 4000
  // would fall inside a character, since 4000 is not a multiple of 3.
  EXPECT_EQ(turns[0].summary, std::string(keel::text::first_chars(reply, 4000)));
  EXPECT_FALSE(turns[0].checkpoint.empty());
}

TEST_F(HookTest, TheHookReturnsWhileItsCheckpointStillRuns) {
  // Every git the checkpoint starts waits until the test lets it go.
  const fs::path bin = tmp_ / "bin", go = tmp_ / "go";
  // Found before the wrapper comes into play and written into it as the program to run. If the
  // wrapper called plain "git", it would find itself first on the PATH and start itself over and
  // over.
  const std::string real_git =
      keel::process::find_program("git", std::getenv("PATH")).value();
  write_file(bin / "git", "#!/bin/sh\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.05; done\n" +
                              "exec " + real_git + " \"$@\"\n");
  fs::permissions(bin / "git", fs::perms::owner_all);
  write_file(repo_ / "a.txt", "a\n");

  // Returns although the child is blocked: it holds none of the hook's pipes.
  hook({"agent-event", "--agent", "claude"}, event("Stop", "s", {{"last_assistant_message", "ok"}}),
       {{"PATH", bin.string() + ":" + std::getenv("PATH")}});
  // The turn is missing because the checkpoint is still held up at git. The hook ran with the same
  // PATH, so it can't have waited for a git command from there either.
  EXPECT_TRUE(db().turns_for_workdir(repo_, 10)->empty());
  // Creating this file releases the waiting git commands. It has to come before the wait below,
  // which would otherwise run out its 10 s and fail.
  write_file(go, "");
  const auto turns = wait_for_turns(1);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_FALSE(turns[0].checkpoint.empty());
}

TEST_F(HookTest, EditsAreRecordedAndAnnouncedToTheOtherSession) {
  const std::vector<std::pair<std::string, std::string>> en{{"KELMO_LANG", "en"}};
  for (const char* session : {"bbbbbbbb-2", "aaaaaaaa-1"})
    hook({"agent-event"}, event("UserPromptSubmit", session, {{"prompt", "tidy a.txt"}}), en);
  const auto edit = [&](const std::string& session) {
    return event(
        "PreToolUse", session,
        {{"tool_name", "Edit"}, {"tool_input", {{"file_path", (repo_ / "a.txt").string()}}}});
  };
  hook({"agent-event"}, edit("bbbbbbbb-2"), en);
  // bbbbbbbb-2 has already edited a.txt at this point, so this call is the one that leaves it a
  // notice. The order of the edits decides who is told.
  hook({"agent-event"}, edit("aaaaaaaa-1"), en);
  hook({"agent-event"}, edit("aaaaaaaa-1"), en); // still unread: no second notice

  // The event carried the absolute path, but the ledger has it relative to the repository. Two
  // edits by this session still give one entry.
  EXPECT_EQ(db().files_edited_by("aaaaaaaa-1", repo_, 0).value(),
            std::vector<std::string>{"a.txt"});
  EXPECT_EQ(db().files_edited_by("bbbbbbbb-2", repo_, 0).value(),
            std::vector<std::string>{"a.txt"});
  const auto tells = db().pending_tells("bbbbbbbb-2").value();
  ASSERT_EQ(tells.size(), 1u);
  EXPECT_EQ(tells[0].from_session, "aaaaaaaa-1");
  EXPECT_TRUE(tells[0].question.starts_with("[auto] I just edited a.txt, which you also edited "
                                            "(I'm working on \"tidy a.txt\")."))
      << tells[0].question;

  // A shell command leaves its marker beside the ledger.
  hook({"agent-event"},
       event("PreToolUse", "aaaaaaaa-1",
             {{"tool_name", "Bash"}, {"tool_input", {{"command", "ls"}}}}),
       en);
  const std::string marker = kelmo_test::read_file(tmp_ / "bash" / "aaaaaaaa-1");
  // MatchesRegex has to match the whole text, so the marker ends right after the repository path,
  // without a line break.
  EXPECT_THAT(marker, testing::MatchesRegex("[0-9]{13}\n" + repo_.string()));

  // Bad input is quiet and records nothing.
  for (const nlohmann::json& input :
       {nlohmann::json::array({"a.txt"}), nlohmann::json{{"file_path", 7}},
        nlohmann::json{{"file_path", (tmp_ / "elsewhere.txt").string()}}})
    hook({"agent-event"},
         event("PreToolUse", "aaaaaaaa-1", {{"tool_name", "Write"}, {"tool_input", input}}), en);
  hook({"agent-event"},
       event("PreToolUse", "../x", {{"tool_name", "Bash"}, {"tool_input", {{"command", "ls"}}}}),
       en);
  // None of the three inputs was added: a list in place of an object, a number as the path, and a
  // file outside the repository.
  EXPECT_EQ(db().files_edited_by("aaaaaaaa-1", repo_, 0).value().size(), 1u);
  // The session id is used as a file name in the "bash" folder, where "../x" would lead to this
  // path, one level up.
  EXPECT_FALSE(fs::exists(tmp_ / "x"));

  // Stop after a real conversation tells the peer, in the user's language.
  ASSERT_TRUE(db().start_link({.from_session = "bbbbbbbb-2",
                               .action = ledger::LinkAction::Tell,
                               .to_session = "aaaaaaaa-1",
                               .question = "wait for me"}));
  hook({"agent-event"}, event("Stop", "aaaaaaaa-1"), {{"KELMO_LANG", "zh"}});
  const auto after = db().pending_tells("bbbbbbbb-2").value();
  // The edit notice from before is still unread and comes first; the message about the finished
  // turn follows it. The link from bbbbbbbb-2 started above is what makes this a conversation.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].question, "[自动] 我这一轮做完了,改过 a.txt。在等我的话,可以接着做了。");
  wait_for_turns(1); // the Stop's checkpoint ends before the folder goes
}

// The tests first put edits and messages into the ledger, through agent-event hooks or directly,
// and then ask guard() what a session would be told. The expected texts contain the prompt "tidy
// a.txt" and the first eight characters of a session id, so changing either in SetUp breaks them.
class EditGuardTest : public HookTest {
protected:
  // Sessions "aaaaaaaa-1" and "bbbbbbbb-2" are live in the repository, both working on
  // "tidy a.txt", as their agent-event hooks leave them.
  void SetUp() override {
    // The repository has to exist first, because the events sent below name it as their working
    // folder.
    HookTest::SetUp();
    for (const char* session : {"bbbbbbbb-2", "aaaaaaaa-1"})
      hook({"agent-event"}, event("UserPromptSubmit", session, {{"prompt", "tidy a.txt"}}));
  }

  std::string guard(const std::string& payload, const char* lang = "en") {
    return hook({"edit-guard"}, payload, {{"KELMO_LANG", lang}});
  }

  std::string edit(const std::string& session, const std::string& file = "a.txt") {
    return event("PreToolUse", session,
                 {{"tool_name", "Edit"}, {"tool_input", {{"file_path", (repo_ / file).string()}}}});
  }

  // The payload has no exit code, so a failed build can be recognised only by what the command
  // printed.
  std::string bash_failure(const std::string& session, const std::string& stderr_text) {
    return event("PostToolUse", session,
                 {{"tool_name", "Bash"},
                  {"tool_input", {{"command", "cargo build"}}},
                  {"tool_response", {{"stdout", ""}, {"stderr", stderr_text}}}});
  }

  void tell(const std::string& from, const std::string& to, const std::string& question) {
    // On failure this ASSERT leaves the helper, not the test that called it, which then runs on
    // without the message.
    ASSERT_TRUE(db().start_link({.from_session = from,
                                 .action = ledger::LinkAction::Tell,
                                 .to_session = to,
                                 .question = question,
                                 .status = ledger::LinkStatus::Pending}));
  }
};

TEST_F(EditGuardTest, WarnsBeforeAnEditAndDeliversMessagesOnce) {
  hook({"agent-event"}, edit("bbbbbbbb-2"));
  EXPECT_EQ(guard(edit("aaaaaaaa-1")),
            "{\"hookSpecificOutput\":{\"hookEventName\":\"PreToolUse\",\"additionalContext\":"
            "\"[kelmo] Heads up: a.txt was edited just now by another session in this same "
            "worktree (it's working on: \\\"tidy a.txt\\\"), session id bbbbbbbb. You share the "
            "same directory with no git isolation — what you have in context may be stale, and "
            "editing it as-is would overwrite its changes. Re-read the file before editing; if "
            "you're both changing the same spot, use kelmo's tell tool (to = bbbbbbbb) to agree "
            "on who goes first and who waits — it will see your message the next time it runs a "
            "tool.\"}}\n");
  // The agent-event hook of the same call leaves bbbbbbbb-2 an automatic notice.
  hook({"agent-event"}, edit("aaaaaaaa-1"));
  ASSERT_EQ(db().pending_tells("bbbbbbbb-2")->size(), 1u);

  // An automatic edit notice doesn't hold up a session that is about to stop: the answer is empty
  // and the notice stays pending. A message another session wrote itself, further down, does block
  // the stop.
  EXPECT_EQ(guard(event("Stop", "bbbbbbbb-2")), "{}\n");
  ASSERT_EQ(db().pending_tells("bbbbbbbb-2")->size(), 1u);
  const std::string read = event("PostToolUse", "bbbbbbbb-2", {{"tool_name", "Read"}});
  const auto delivered = keel::json::parse(guard(read)).value();
  EXPECT_EQ(delivered.at("hookSpecificOutput").at("hookEventName"), "PostToolUse");
  EXPECT_EQ(delivered.at("hookSpecificOutput").at("additionalContext"),
            "[kelmo] Other sessions left you messages (from the sessions themselves, not forks):\n"
            "- session aaaaaaaa says: [auto] I just edited a.txt, which you also edited (I'm "
            "working on \"tidy a.txt\"). The parts of the file you didn't write are mine — don't "
            "revert them as if they were accidental; what you have in context may be stale, so "
            "re-read before touching it again.\n"
            "To reply, use kelmo's tell tool (to = their session id). Once you've agreed on who "
            "edits first, stick to it; whoever yields works on other parts first.");
  EXPECT_TRUE(db().pending_tells("bbbbbbbb-2")->empty());
  // Delivery used the message up, so the same event sent again has nothing to say.
  EXPECT_EQ(guard(read), "{}\n");

  tell("aaaaaaaa-1", "bbbbbbbb-2", "wait for my parser change");
  EXPECT_THAT(guard(event("Stop", "bbbbbbbb-2")),
              testing::StartsWith("{\"decision\":\"block\",\"reason\":\"[kelmo] Other sessions "
                                  "left you messages (from the sessions themselves, not "
                                  "forks):\\n- session aaaaaaaa says: wait for my parser "
                                  "change\\n"));
  tell("aaaaaaaa-1", "bbbbbbbb-2", "done");
  // The event name is matched by case: "stop" gets its message as additional context, with the
  // name given back as it was sent, where "Stop" gets a block decision.
  EXPECT_THAT(guard(event("stop", "bbbbbbbb-2")),
              testing::StartsWith("{\"hookSpecificOutput\":{\"hookEventName\":\"stop\","));

  // The team network's notices wait for the next prompt, and come as their own paragraph.
  tell("team-notice:ana", "bbbbbbbb-2", "[kelmo] Ana is editing a.txt too.");
  // Nobody else has edited b.txt, so there is no warning to give, and any text here would be the
  // team notice coming too early.
  EXPECT_EQ(guard(edit("bbbbbbbb-2", "b.txt")), "{}\n");
  EXPECT_EQ(guard(event("UserPromptSubmit", "bbbbbbbb-2", {{"prompt", "go on"}})),
            "{\"hookSpecificOutput\":{\"hookEventName\":\"UserPromptSubmit\","
            "\"additionalContext\":\"[kelmo] Ana is editing a.txt too.\"}}\n");
  EXPECT_TRUE(db().pending_tells("bbbbbbbb-2")->empty());
}

TEST_F(EditGuardTest, AFailedBuildNamesFilesAnotherLiveSessionIsEditing) {
  const int64_t now = ledger::now_secs();
  ASSERT_TRUE(db().record_edit(now - 100, "bbbbbbbb-2", repo_, "src/lib.rs"));
  const std::string failure = "error: could not compile `x`\n  --> src/lib.rs:3:5";
  EXPECT_EQ(guard(bash_failure("aaaaaaaa-1", failure)),
            "{\"hookSpecificOutput\":{\"hookEventName\":\"PostToolUse\",\"additionalContext\":"
            "\"[kelmo] The files in this error were just edited by another session in this same "
            "worktree, and it isn't done with them yet:\\n- src/lib.rs: session bbbbbbbb "
            "(working on \\\"tidy a.txt\\\")\\nThis is most likely not your problem — don't edit "
            "its files. Tell it with kelmo's tell tool (where the error is, and that you're "
            "blocked), and meanwhile work on parts that don't need the build to pass.\"}}\n");
  // Naming a file the other session is editing is not enough; the text must also look like a build
  // failure, which a failed connection does not.
  EXPECT_EQ(guard(bash_failure("aaaaaaaa-1", "Failed to connect to src/lib.rs")), "{}\n");

  // After this session edited the file itself, the failure may well be its own.
  write_file(repo_ / "src" / "lib.rs", "fn main() {}\n");
  // This edit is recorded at the present time, so it is newer than the other session's, which was
  // dated 100 s back.
  hook({"agent-event"}, edit("aaaaaaaa-1", "src/lib.rs"));
  EXPECT_EQ(guard(bash_failure("aaaaaaaa-1", failure)), "{}\n");

  // The other session edits it again, then ends.
  ASSERT_TRUE(db().record_edit(now + 60, "bbbbbbbb-2", repo_, "src/lib.rs"));
  // The edit dated 60 s ahead is certain to be newer than this session's own, made moments ago, so
  // the other session is named again.
  EXPECT_NE(guard(bash_failure("aaaaaaaa-1", failure)), "{}\n");
  hook({"agent-event"}, event("SessionEnd", "bbbbbbbb-2"));
  // The newest edit is still that of bbbbbbbb-2, but its session has ended, and only a live
  // session's unfinished work is a reason to warn.
  EXPECT_EQ(guard(bash_failure("aaaaaaaa-1", failure)), "{}\n");
}

TEST_F(EditGuardTest, Chinese) {
  hook({"agent-event"}, edit("bbbbbbbb-2"));
  EXPECT_EQ(guard(edit("aaaaaaaa-1"), "zh"),
            "{\"hookSpecificOutput\":{\"hookEventName\":\"PreToolUse\",\"additionalContext\":"
            "\"[kelmo] 注意:a.txt 刚刚被同一个工作区里的另一个会话改过(它在做:「tidy a.txt」),"
            "会话 id bbbbbbbb。你们共用同一个目录、没有 git 隔离 —— 你手上的内容可能已经过期,"
            "照旧改会覆盖它的改动。改之前先重新读一遍这个文件;如果你们要改的是同一处,"
            "用 kelmo 的 tell 工具(to = bbbbbbbb)跟它商量谁先改、谁等对方做完 —— "
            "对方会在它下一次跑工具时看到。\"}}\n");

  tell("aaaaaaaa-1", "bbbbbbbb-2", "我先改 a.txt");
  // The whole answer can be compared because just one message is pending: aaaaaaaa-1 asked the
  // guard but sent no agent-event for its edit, so no automatic notice was left.
  EXPECT_EQ(guard(event("Stop", "bbbbbbbb-2"), "zh"),
            "{\"decision\":\"block\",\"reason\":\"[kelmo] 有别的会话给你留了话(它们是本人,"
            "不是分身):\\n- 会话 aaaaaaaa 说:我先改 a.txt\\n需要回话就用 kelmo 的 tell 工具"
            "(to = 对方会话 id);谈好谁先改之后照约定做,让路的一方先做别的部分。\"}\n");

  ASSERT_TRUE(db().record_edit(ledger::now_secs() - 100, "bbbbbbbb-2", repo_, "src/lib.rs"));
  // A compiler message with an error code and a bare path is recognised as well, without the arrow
  // and the position used in the English test.
  EXPECT_EQ(guard(bash_failure("aaaaaaaa-1", "error[E0308]: src/lib.rs"), "zh"),
            "{\"hookSpecificOutput\":{\"hookEventName\":\"PostToolUse\",\"additionalContext\":"
            "\"[kelmo] 这次的报错提到的文件,是同一工作区里别的会话刚改过、还没改完的:\\n"
            "- src/lib.rs:会话 bbbbbbbb(在做「tidy a.txt」)\\n这多半不是你的问题,"
            "别去改它的文件。用 kelmo 的 tell 工具告诉它(报错位置、你被挡住了),"
            "同时先做不依赖编译通过的部分。\"}}\n");
}

TEST_F(EditGuardTest, BadInputIsAnsweredWithTheEmptyObjectAndDeliversNothing) {
  // This message is the bait: a payload wrongly handled as a real Stop would deliver it, changing
  // both the output and the count checked at the end.
  tell("aaaaaaaa-1", "bbbbbbbb-2", "hi");
  const std::string stop = event("Stop", "bbbbbbbb-2");
  std::string not_utf8 = stop;
  // The byte is put into the finished text because nlohmann's dump() throws by default on a string
  // that isn't valid UTF-8, so event() could not have produced it.
  not_utf8.insert(not_utf8.find("Stop"), "\xff");
  const struct {
    std::string payload;
    std::vector<std::pair<std::string, std::string>> env;
  } cases[] = {
      {"", {}},
      {"not json", {}},
      {not_utf8, {}},
      {R"({"hook_event_name":"Stop","cwd":"/"})", {}},
      {stop, {{"KELMO_FORK", ""}}},
      {stop, {{"KELMO_DB", tmp_.str()}}}, // a folder: no ledger opens there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto env = c.env;
    // The defaults go in front so that a case's own KELMO_DB comes after them. The folder case
    // depends on the later value winning: with the real ledger the message would be delivered.
    env.insert(env.begin(), {{"KELMO_LANG", "en"}, {"KELMO_DB", db_file_.string()}});
    const auto ran = kelmo_test::kelmo({"edit-guard"}, env, c.payload, home_.path());
    EXPECT_EQ(ran.out, "{}\n");
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.code, 0);
  }
  EXPECT_EQ(db().pending_tells("bbbbbbbb-2")->size(), 1u);
}

// A checkpoint killed while git works on its copy of the index leaves the copy in the
// repository's own folder, private to the user, and a later checkpoint takes it away once it
// has been left for a minute; a copy whose process still runs is kept however old.
TEST_F(HookTest, AKilledCheckpointLeavesNoIndexCopyBehind) {
  const fs::path bin = tmp_ / "bin", own = repo_ / ".git" / "kelmo";
  const std::string real_git =
      keel::process::find_program("git", std::getenv("PATH")).value();
  // A git working on a temporary index hangs, as a slow one does when the checkpoint is killed.
  // It leaves its process id behind, so that the test ends it instead of leaving it to outlive
  // the test (other tests look for stray sleeping processes of their own).
  const fs::path hung = tmp_ / "hung-git.pid";
  // The exec replaces the shell with sleep under the same process id, so the number written to the
  // file is that of the process to kill. Git calls without a temporary index go straight to the
  // real git.
  write_file(bin / "git", "#!/bin/sh\n[ -n \"$GIT_INDEX_FILE\" ] && echo $$ > '" + hung.string() +
                              "' && exec sleep 900\nexec " + real_git + " \"$@\"\n");
  // A destructor does the killing so that it also happens when an ASSERT leaves the test early. A
  // missing or unreadable file gives no id, and ids of 0 or below are refused because kill() would
  // take them as groups of processes.
  struct EndHungGit {
    fs::path pid_file;
    ~EndHungGit() {
      std::ifstream in(pid_file);
      if (pid_t pid = 0; in >> pid && pid > 0)
        ::kill(pid, SIGKILL);
    }
  } end_hung_git{hung};
  fs::permissions(bin / "git", fs::perms::owner_all);
  write_file(repo_ / "a.txt", "a\n");
  const auto copies = [&] {
    std::vector<fs::path> out;
    if (fs::exists(own))
      for (const auto& entry : fs::directory_iterator(own))
        if (entry.path().filename().string().starts_with("kelmo-ckpt-"))
          out.push_back(entry.path());
    return out;
  };
  const std::vector<std::string> checkpoint = {"checkpoint", "--session", "s", "--workdir",
                                               repo_.string()};
  // Started directly instead of through hook(), which returns only after the program has ended:
  // the test needs it running, and a handle to kill it with.
  auto child = keel::process::Stream::start(
      {.program = KELMO_EXE,
       .args = checkpoint,
       .env_set = {{"PATH", bin.string() + ":" + std::getenv("PATH")},
                   {"HOME", home_.str()},
                   {"KELMO_DB", db_file_.string()}}});
  ASSERT_TRUE(child);
  // Waits up to 10 s, 400 times 25 ms, for the copy to appear. Killing the checkpoint sooner might
  // leave nothing to clean up.
  for (int i = 0; i < 400 && copies().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_EQ(copies().size(), 1u);
  const fs::path left = copies()[0];
  EXPECT_EQ(fs::status(left).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  child->kill();
  (void)child->finish();

  // A live process's copy, however old, is not touched.
  const fs::path live = own / fmt::format("kelmo-ckpt-{}-1-0.index", ::getpid());
  // The name holds the process id of the test itself, which is certain to be running during the
  // cleanup.
  write_file(live, "");
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  fs::last_write_time(live, old);

  hook(checkpoint, "");
  // Each of the two copies has one reason to stay: the killed checkpoint's is less than a minute
  // old, and the other belongs to a running process. This checkpoint's own copy is already gone,
  // or there would be three.
  EXPECT_EQ(copies().size(), 2u) << "a fresh copy is not taken";
  // Now this copy is both old enough and without a living owner, so the next checkpoint removes
  // it.
  fs::last_write_time(left, old);
  hook(checkpoint, "");
  EXPECT_EQ(copies(), std::vector<fs::path>{live});
  // Two checkpoints ran to their end and recorded a turn each; the killed one recorded none.
  EXPECT_EQ(wait_for_turns(2).size(), 2u);
}

// The hooks of the repository and its file-system monitor run for the user's own git
// commands, never for kelmo's checkpoint or the hooks' status reads.
TEST_F(HookTest, KelmosOwnGitCallsRunNoRepositoryHook) {
  const fs::path marks = tmp_ / "marks";
  // Each script appends its own path, so if the check below fails, the message shows which of them
  // ran.
  const std::string mark = "#!/bin/sh\necho \"$0\" >> '" + marks.string() + "'\n";
  for (const char* name : {"reference-transaction", "post-index-change", "pre-commit"}) {
    write_file(repo_ / ".git" / "hooks" / name, mark);
    fs::permissions(repo_ / ".git" / "hooks" / name, fs::perms::owner_all);
  }
  // Git takes a failing monitor as no answer and looks at the files itself, so the script can
  // leave its mark without having to report changes.
  write_file(tmp_ / "fsmonitor", mark + "exit 1\n");
  fs::permissions(tmp_ / "fsmonitor", fs::perms::owner_all);
  git(repo_, {"config", "core.fsmonitor", (tmp_ / "fsmonitor").string()});
  write_file(repo_ / "a.txt", "a\n");

  hook({"agent-event", "--agent", "claude"},
       event("Stop", "s", {{"last_assistant_message", "done"}}));
  // Waiting for the turn lets the checkpoint do its git work before the marks are looked at. at()
  // throws if the wait gave up, where plain indexing would read past the end of an empty list.
  EXPECT_FALSE(wait_for_turns(1).at(0).checkpoint.empty());
  hook({"edit-guard"}, event("PostToolUse", "s",
                             {{"tool_name", "Bash"},
                              {"tool_input", {{"command", "make"}}},
                              {"tool_response", {{"stdout", ""}, {"stderr", "error: x"}}}}));
  // Up to here the test itself must not run a git command that changes a reference or reads the
  // status in this repository, as that would leave marks of its own.
  EXPECT_FALSE(fs::exists(marks)) << kelmo_test::read_file(marks);

  // This proves that the scripts work at all: moving a reference runs the reference-transaction
  // hook. Without it, hooks that were installed wrongly would also pass the check above.
  git(repo_, {"update-ref", "refs/heads/other", "HEAD"}); // the user's own command
  EXPECT_TRUE(fs::exists(marks));
}
