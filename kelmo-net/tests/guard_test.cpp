// Recording the files agents edit, the automatic notices between sessions of one worktree,
// shell-command edit detection and stop notices, on real repositories and a real ledger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include <nlohmann/json.hpp>

#include "agent_language.h"
#include "guard_fixture.h"
#include "kelmo_net/guard.h"
#include "kelmo_net/look.h"
#include "kelmo_net/session_name.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
namespace guard = kelmo_net::guard;
namespace ledger = kelmo_net::ledger;
using kelmo_core::agent::AgentPhase;
using kelmo_core::agent::HookEvent;
using keel::json::Json;
using kelmo_test::git;
using kelmo_test::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The real clock, in the milliseconds that a marker's first line holds. The ledger's edit times
// are whole seconds instead, so a value passed from one to the other is divided by 1000 first.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Splits the time into whole seconds and a nanosecond remainder: 1234 ms becomes 1 s and
// 234,000,000 ns. The time must not be negative, as the remainder would then be negative too,
// which utimensat does not accept. A failed ASSERT leaves only this helper; the calling test goes
// on.
void set_mtime_ms(const fs::path& path, int64_t ms) {
  const timespec t{.tv_sec = ms / 1000, .tv_nsec = (ms % 1000) * 1'000'000};
  // utimensat takes the access time first and the modification time second; both are set to the
  // same moment.
  const timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

} // namespace

namespace kelmo_net::guard {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// EditedFile. With it a failed comparison prints the worktree and the path instead of raw bytes.
void PrintTo(const EditedFile& f, std::ostream* os) {
  *os << f.root << " " << f.path;
}
} // namespace kelmo_net::guard

// The id becomes the name of a marker file, so an empty id, dots, slashes and control characters
// are refused, while letters beyond ASCII pass. The id with a NUL inside is built with its length
// of 3, as a plain literal would end at the NUL and test "a" instead.
TEST(GuardSessionName, OnlyPlainIdsNameFiles) {
  for (const auto& [id, ok] :
       std::vector<std::pair<std::string, bool>>{{"aaaaaaaa-1", true},
                                                 {"5f0c-会话", true},
                                                 {"", false},
                                                 {"a.b", false},
                                                 {"..", false},
                                                 {"a/b", false},
                                                 {std::string("a\0b", 3), false},
                                                 {"a\nb", false},
                                                 {"a\x7f", false}})
    EXPECT_EQ(kelmo_net::safe_session_component(id), ok) << id;
}

// The first line with visible text is kept without its carriage return and cut after 40
// characters, with "…" added only when something was dropped. Characters are counted, not bytes:
// 39 x's and "修改" make 41 characters, so "修" stays as the fortieth and "改" goes.
TEST(GuardText, DoingOfAndShortId) {
  const std::string forty(40, 'x');
  for (const auto& [prompt, doing] : std::vector<std::pair<std::string, std::string>>{
           {"", ""},
           {" \n\t\n", ""},
           {"\n  \n  Fix the thing\r\nmore", "Fix the thing"},
           {forty, forty},
           {forty + "y", forty + "…"},
           {std::string(39, 'x') + "修改", std::string(39, 'x') + "修…"}})
    EXPECT_EQ(guard::doing_of(prompt), doing) << prompt;
  EXPECT_EQ(guard::short_id("abcdefgh"), "abcdefgh");
  EXPECT_EQ(guard::short_id("abcdefghi"), "abcdefgh");
  EXPECT_EQ(guard::short_id("abc"), "abc");
  // In UTF-8 "会" fills bytes 7 to 9, so a cut at eight bytes would fall inside it; the id is
  // shortened to the six bytes before it.
  EXPECT_EQ(guard::short_id("abcdef会话"), "abcdef"); // never half a character
}

// Goes from a tool call's name, input and working directory to pairs of worktree root and path
// relative to that root. A call that names no usable file gives an empty list rather than an
// error.
TEST(GuardEditedFiles, ToolsAndPaths) {
  Guarded f;
  write_file(f.repo / "src" / "a.cpp", "a\n");
  // A second name for the same worktree, so that a file can be reached by a path that does not
  // begin with the repository's own.
  fs::create_directory_symlink(f.repo, f.tmp / "alias");
  write_file(f.tmp / "outside" / "x.txt", "x\n");
  // Two absolute paths in different worktrees and one relative path, which is resolved against the
  // working directory. The sections have no change lines, since the header lines alone name the
  // files.
  const std::string patch = "*** Begin Patch\n*** Update File: " + (f.repo / "README.md").string() +
                            "\n*** Add File: " + (f.linked / "new.txt").string() +
                            "\n*** Update File: src/a.cpp\n*** End Patch\n";
  using File = guard::EditedFile;
  // One tool call and the files it is expected to name, in order; an empty list means the call
  // counts as no edit.
  struct Case {
    const char* name;
    std::string tool;
    Json input;
    fs::path cwd;
    std::vector<guard::EditedFile> files;
  };
  // The case with a numeric file_path also carries a valid notebook_path and still expects
  // nothing, so a malformed path is not replaced by the other key. Tool names are matched with
  // their exact case. The patch over two worktrees keeps the patch's order, with README.md and
  // src/a.cpp on either side of the linked worktree's file, so the result is not grouped by root.
  const std::vector<Case> cases{
      {"relative path from a subfolder",
       "Edit",
       Json::object({{"file_path", "a.cpp"}}),
       f.repo / "src",
       {File{f.repo, "src/a.cpp"}}},
      {"through a symbolic link",
       "Write",
       Json::object({{"file_path", (f.tmp / "alias/src/a.cpp").string()}}),
       f.tmp.path(),
       // the worktree as the repository lookup gives it
       {File{kelmo_net::look::workdir_of(f.tmp / "alias/src").value(), "src/a.cpp"}}},
      {"file not written yet",
       "Write",
       Json::object({{"file_path", "src/new.h"}}),
       f.repo,
       {File{f.repo, "src/new.h"}}},
      {"outside every worktree",
       "Edit",
       Json::object({{"file_path", (f.tmp / "outside/x.txt").string()}}),
       f.tmp.path(),
       {}},
      {"file_path a number",
       "Edit",
       Json::object({{"file_path", 3}, {"notebook_path", "README.md"}}),
       f.repo,
       {}},
      {"notebook_path alone",
       "NotebookEdit",
       Json::object({{"notebook_path", "nb.ipynb"}}),
       f.repo,
       {File{f.repo, "nb.ipynb"}}},
      {"input not an object", "Edit", Json::array({"README.md"}), f.repo, {}},
      {"name in another case", "edit", Json::object({{"file_path", "README.md"}}), f.repo, {}},
      {"unknown tool", "Read", Json::object({{"file_path", "README.md"}}), f.repo, {}},
      {"the worktree itself",
       "Write",
       Json::object({{"file_path", f.repo.string()}}),
       f.tmp.path(),
       {}},
      {"apply_patch without command", "apply_patch", Json::object(), f.repo, {}},
      {"apply_patch over two worktrees",
       "apply_patch",
       Json::object({{"command", patch}}),
       f.repo,
       {File{f.repo, "README.md"}, File{f.linked, "new.txt"}, File{f.repo, "src/a.cpp"}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(guard::edited_files(c.tool, c.input, c.cwd), c.files) << c.name;
}

// A notice needs three things at once: the other session is live, it works in the same worktree,
// and it edited the same file within the last 1800 seconds. Each seeded edit but the first breaks
// one of them.
TEST(GuardNotify, TellsLiveSessionsThatEditedTheFileInTheWindow) {
  AgentLanguage en(true);
  Guarded f;
  f.live(f.linked, "cccccccc-3"); // live, but in the other worktree
  // The window includes its far end: an edit exactly 1800 seconds old still counts, while the one
  // of old.txt, a second older, does not.
  ASSERT_TRUE(f.db.record_edit(f.now - 1800, "bbbbbbbb-2", f.repo, "a.txt"));
  ASSERT_TRUE(f.db.record_edit(f.now - 1801, "bbbbbbbb-2", f.repo, "old.txt"));
  ASSERT_TRUE(f.db.record_edit(f.now, "gone-0000", f.repo, "a.txt")); // no agent state
  // The relative path equals the one edited below, so only the worktree root keeps this session
  // from being told.
  ASSERT_TRUE(f.db.record_edit(f.now, "cccccccc-3", f.linked, "a.txt"));

  // Both files are recorded as edits of the caller, though only a.txt leads to a notice.
  guard::record_and_notify(f.db, "aaaaaaaa-1", f.repo, {"a.txt", "old.txt"}, f.now);

  EXPECT_THAT(f.edited("aaaaaaaa-1", f.repo), testing::UnorderedElementsAre("a.txt", "old.txt"));
  const auto got = f.tells("bbbbbbbb-2");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from_session, "aaaaaaaa-1");
  EXPECT_EQ(got[0].from_workdir, f.repo);
  EXPECT_EQ(got[0].to_workdir, f.repo);
  EXPECT_EQ(got[0].question,
            "[auto] I just edited a.txt, which you also edited (I'm working on \"fix the "
            "parser\"). The parts of the file you didn't write are mine — don't revert them as "
            "if they were accidental; what you have in context may be stale, so re-read before "
            "touching it again.");
  EXPECT_THAT(f.tells("gone-0000"), IsEmpty());
  EXPECT_THAT(f.tells("cccccccc-3"), IsEmpty());
}

// An unread notice holds back a further one for the files it names, not for the whole pair of
// sessions.
TEST(GuardNotify, AnUnreadNoticeIsNotRepeatedForTheSameFile) {
  AgentLanguage en(true);
  Guarded f;
  for (const char* p : {"a.txt", "b.txt"})
    ASSERT_TRUE(f.db.record_edit(f.now, "bbbbbbbb-2", f.repo, p));
  guard::record_and_notify(f.db, "aaaaaaaa-1", f.repo, {"a.txt"}, f.now);
  guard::record_and_notify(f.db, "aaaaaaaa-1", f.repo, {"a.txt"}, f.now);
  ASSERT_EQ(f.tells("bbbbbbbb-2").size(), 1u);
  // Two recorded edits of one file show up as a single entry.
  EXPECT_EQ(f.edited("aaaaaaaa-1", f.repo), std::vector<std::string>{"a.txt"});

  // The notice about a.txt is still unread, so the new one names b.txt alone although the call
  // carries both files.
  guard::record_and_notify(f.db, "aaaaaaaa-1", f.repo, {"a.txt", "b.txt"}, f.now);
  const auto got = f.tells("bbbbbbbb-2");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1].question.starts_with("[auto] I just edited b.txt, which")) << got[1].question;

  // Once read, the next edit of the file is announced again.
  for (const auto& l : got)
    ASSERT_TRUE(f.db.set_link_status(l.id, ledger::LinkStatus::Done));
  guard::record_and_notify(f.db, "aaaaaaaa-1", f.repo, {"a.txt"}, f.now);
  // The count is one, not three, because tells leaves out links whose status is Done.
  EXPECT_EQ(f.tells("bbbbbbbb-2").size(), 1u);
}

// Files of one call that concern the same session share one notice, here joined with "、" in the
// order they were passed.
TEST(GuardNotify, ChineseNotice) {
  AgentLanguage zh(false);
  Guarded f;
  ASSERT_TRUE(f.db.record_edit(f.now, "bbbbbbbb-2", f.repo, "a.txt"));
  ASSERT_TRUE(f.db.record_edit(f.now, "bbbbbbbb-2", f.repo, "b.txt"));
  guard::record_and_notify(f.db, "aaaaaaaa-1", f.repo, {"a.txt", "b.txt"}, f.now);
  const auto got = f.tells("bbbbbbbb-2");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].question,
            "[自动] 我刚改了你也改过的 a.txt、b.txt(我在做「fix the parser」)。"
            "文件里不是你改的那部分是我的,别当成意外改回去;你手上的内容可能已经过期,"
            "再动它之前先重读。");
}

// One patch touches two worktrees, and each has a session that edited the file concerned. Each
// session must get one notice about its own worktree's file and hear nothing of the other.
TEST(GuardRecordEvent, GroupsFilesByWorktreeAndIgnoresOtherEvents) {
  AgentLanguage en(true);
  Guarded f;
  f.live(f.linked, "cccccccc-3");
  ASSERT_TRUE(f.db.record_edit(f.now, "bbbbbbbb-2", f.repo, "README.md"));
  ASSERT_TRUE(f.db.record_edit(f.now, "cccccccc-3", f.linked, "new.txt"));
  const std::string patch = "*** Begin Patch\n*** Update File: README.md\n*** Add File: " +
                            (f.linked / "new.txt").string() + "\n*** End Patch\n";
  const Json input = Json::object({{"command", patch}});
  // The same input is sent under every name, so only the event name can make the difference. The
  // lower-case "pretooluse" shows that the name is compared exactly.
  for (const char* name : {"PostToolUse", "UserPromptSubmit", "Stop", "pretooluse"})
    guard::record_event(&f.db, event(name, "aaaaaaaa-1", f.repo, "apply_patch", input), f.now);
  EXPECT_THAT(f.edited("aaaaaaaa-1", f.repo), IsEmpty());

  guard::record_event(&f.db, event("PreToolUse", "aaaaaaaa-1", f.repo, "apply_patch", input),
                      f.now);
  EXPECT_THAT(f.edited("aaaaaaaa-1", f.repo), ElementsAre("README.md"));
  EXPECT_THAT(f.edited("aaaaaaaa-1", f.linked), ElementsAre("new.txt"));
  ASSERT_EQ(f.tells("bbbbbbbb-2").size(), 1u);
  EXPECT_TRUE(f.tells("bbbbbbbb-2")[0].question.starts_with("[auto] I just edited README.md,"));
  ASSERT_EQ(f.tells("cccccccc-3").size(), 1u);
  EXPECT_TRUE(f.tells("cccccccc-3")[0].question.starts_with("[auto] I just edited new.txt,"));
  EXPECT_EQ(f.tells("cccccccc-3")[0].to_workdir, f.linked);

  // Without a session id nothing is recorded.
  guard::record_event(
      &f.db, event("PreToolUse", "", f.repo, "Edit", Json::object({{"file_path", "README.md"}})),
      f.now);
  EXPECT_THAT(f.edited("", f.repo), IsEmpty());
}

// The marker is a start time in milliseconds, a newline and the command's working directory.
// record_bash_edits later reads it to tell which changes fall after the start of the command.
TEST(GuardBashMarker, WrittenAtPreToolUseForSafeIdsOnly) {
  Guarded f;
  // Taken before the event, so that the start time written in the marker can be bounded on both
  // sides.
  const int64_t before = now_ms();
  // The marker needs no ledger.
  guard::record_event(
      nullptr, event("PreToolUse", "aaaaaaaa-1", f.repo / "sub", "Bash", {{"command", "make"}}),
      f.now);
  const fs::path marker = f.tmp / "state" / "bash" / "aaaaaaaa-1";
  ASSERT_EQ(guard::bash_marker("aaaaaaaa-1"), marker);
  const std::string text = kelmo_test::read_file(marker);
  const auto nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos) << text;
  const int64_t start = std::stoll(text.substr(0, nl));
  EXPECT_GE(start, before);
  EXPECT_LE(start, now_ms());
  EXPECT_EQ(text.substr(nl + 1), (f.repo / "sub").string());
  // Only the owner may read, write or enter the marker folder.
  EXPECT_EQ(fs::status(marker.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // An id that cannot name a file yields no path, and the event then writes nothing; "../x" would
  // otherwise lead out of the marker folder.
  for (const char* bad : {"", "a.b", "../x"}) {
    EXPECT_EQ(guard::bash_marker(bad), std::nullopt) << bad;
    guard::record_event(nullptr, event("PreToolUse", bad, f.repo, "Bash"), f.now);
  }
  // The one entry left is the marker written above for the valid id.
  EXPECT_EQ(std::distance(fs::directory_iterator(marker.parent_path()), {}), 1);

  // The marker's place depends on KELMO_DB, and a relative value gives none, even for a valid id.
  kelmo_test::ScopedEnv relative("KELMO_DB", "k.db");
  EXPECT_EQ(guard::bash_marker("aaaaaaaa-1"), std::nullopt);
}

// A file counts as the session's edit when it is changed in the worktree, its modification time
// fits the command's start, and no other session could equally have made the change. The marker is
// used up whatever the outcome.
TEST(GuardBashEdits, RecordsWhatTheCommandChanged) {
  // Each case starts from a repository with a.txt, b.txt and README.md committed and a
  // marker of "aaaaaaaa-1" started at t0; `act` changes the worktree, and `recorded` is
  // what the session is then found to have edited.
  struct Case {
    const char* name;
    std::function<void(Guarded&, int64_t t0)> act;
    std::vector<std::string> recorded;
    int64_t t0_offset = 0; // added to a whole-second t0
  };
  const std::vector<Case> cases{
      {"written after the start",
       [](Guarded& f, int64_t t0) {
         write_file(f.repo / "a.txt", "changed\n");
         // The write itself stamps the file with the present time, so the wanted time has to be
         // set afterwards.
         set_mtime_ms(f.repo / "a.txt", t0 + 5);
       },
       {"a.txt"}},
      {"changed before the command",
       [](Guarded& f, int64_t t0) {
         write_file(f.repo / "a.txt", "changed\n");
         // With the offset of 500 the start ends in .500 s and the file's time in .499 s. That
         // time has a fraction, so it gets no allowance, and one millisecond early is enough to
         // leave the file out.
         set_mtime_ms(f.repo / "a.txt", t0 - 1);
       },
       {},
       /*t0_offset=*/500},
      {"deleted file and untracked folder",
       [](Guarded& f, int64_t) {
         // b.txt is deleted in the index and the worktree, a.txt in the worktree only; neither is
         // recorded. The file in the new folder is left out as well, though it was written after
         // the start.
         git(f.repo, {"rm", "-q", "b.txt"});
         fs::remove(f.repo / "a.txt");
         write_file(f.repo / "newdir" / "x.txt", "x\n");
       },
       {}},
      {"renamed: only the new side",
       [](Guarded& f, int64_t t0) {
         git(f.repo, {"mv", "a.txt", "moved.txt"});
         set_mtime_ms(f.repo / "moved.txt", t0 + 1);
         set_mtime_ms(f.repo / "b.txt", t0 - 2000); // unchanged and old
       },
       {"moved.txt"}},
      {"another session's command in the worktree",
       [](Guarded& f, int64_t t0) {
         // The other command began ten minutes ago in a subfolder of the same worktree. Either
         // command could have written a.txt, so it is credited to neither.
         write_file(f.tmp / "state" / "bash" / "bbbbbbbb-2",
                    std::to_string(now_ms() - 600'000) + "\n" + (f.repo / "sub").string());
         write_file(f.repo / "a.txt", "changed\n");
         set_mtime_ms(f.repo / "a.txt", t0 + 5);
       },
       {}},
      {"another session's command that started 30 minutes ago",
       [](Guarded& f, int64_t t0) {
         // After 30 minutes, 1,800,000 ms, another session's marker no longer counts as a running
         // command and stops blocking.
         write_file(f.tmp / "state" / "bash" / "bbbbbbbb-2",
                    std::to_string(now_ms() - 1'800'000) + "\n" + f.repo.string());
         write_file(f.repo / "a.txt", "changed\n");
         set_mtime_ms(f.repo / "a.txt", t0 + 5);
       },
       {"a.txt"}},
      {"another session's command in the linked worktree",
       [](Guarded& f, int64_t t0) {
         write_file(f.tmp / "state" / "bash" / "bbbbbbbb-2",
                    std::to_string(now_ms()) + "\n" + f.linked.string());
         write_file(f.repo / "a.txt", "changed\n");
         set_mtime_ms(f.repo / "a.txt", t0 + 5);
       },
       {"a.txt"}},
      {"whole-second time up to a second early",
       [](Guarded& f, int64_t t0) {
         write_file(f.repo / "a.txt", "changed\n");
         // A time without a fraction may have been cut down to the second, so it is accepted up to
         // 1000 ms before the start. A start at 10.000 s thus still takes a file time of 9.000 s.
         set_mtime_ms(f.repo / "a.txt", t0 - 1000);
       },
       {"a.txt"}},
      {"whole-second time more than a second early",
       [](Guarded& f, int64_t t0) {
         write_file(f.repo / "a.txt", "changed\n");
         // The offset of 1 keeps the file's time on a whole second while making it 1001 ms early:
         // a start at 10.001 s gives a file time of 9.000 s, just past the allowance.
         set_mtime_ms(f.repo / "a.txt", t0 - 1001);
       },
       {},
       /*t0_offset=*/1},
      {"a file another session recorded meanwhile",
       [](Guarded& f, int64_t t0) {
         // The other session's edit is recorded one second before the command's start and still
         // claims a.txt. b.txt, changed in the same way but without such a record, goes to this
         // session.
         ASSERT_TRUE(f.db.record_edit(t0 / 1000 - 1, "bbbbbbbb-2", f.repo, "a.txt"));
         for (const char* p : {"a.txt", "b.txt"}) {
           write_file(f.repo / p, "changed\n");
           set_mtime_ms(f.repo / p, t0 + 5);
         }
       },
       {"b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded f;
    write_file(f.repo / "a.txt", "a\n");
    write_file(f.repo / "b.txt", "b\n");
    kelmo_test::commit_all(f.repo, "files");
    // A minute back, so that times slightly after t0 are still in the past, and cut to the second
    // so that each case controls the fraction: 1700000061234 gives 1700000001000, or 1700000001500
    // with an offset of 500.
    const int64_t t0 = (now_ms() - 60'000) / 1000 * 1000 + c.t0_offset;
    const fs::path marker = *guard::bash_marker("aaaaaaaa-1");
    // The first line ends in "\r\n" here, so the reader has to cope with a carriage return after
    // the number.
    write_file(marker, std::to_string(t0) + "\r\n" + f.repo.string());

    c.act(f, t0);
    guard::record_bash_edits(f.db, "aaaaaaaa-1", f.repo, guard::live_sessions(f.repo), f.now);

    EXPECT_EQ(f.edited("aaaaaaaa-1", f.repo), c.recorded);
    // Holds for the cases that record nothing too, so a finished command cannot go on blocking
    // other sessions.
    EXPECT_FALSE(fs::exists(marker));
  }
}

// README.md is changed throughout, so an empty result comes from the marker and not from a lack of
// changes.
TEST(GuardBashEdits, NothingWithoutAUsableMarker) {
  Guarded f;
  write_file(f.repo / "README.md", "changed\n");
  const fs::path marker = *guard::bash_marker("aaaaaaaa-1");
  guard::record_bash_edits(f.db, "aaaaaaaa-1", f.repo, guard::live_sessions(f.repo),
                           f.now); // no marker at all
  for (const std::string& bad : {std::string("soon\n") + f.repo.string(), std::string("")}) {
    write_file(marker, bad);
    guard::record_bash_edits(f.db, "aaaaaaaa-1", f.repo, guard::live_sessions(f.repo), f.now);
    EXPECT_EQ(kelmo_test::read_file(marker), bad); // left in place
  }
  // This id has no marker path at all, so the call has nothing to read.
  guard::record_bash_edits(f.db, "a.b", f.repo, guard::live_sessions(f.repo), f.now);
  EXPECT_THAT(f.edited("aaaaaaaa-1", f.repo), IsEmpty());

  // A marker holding "+<ms>" reads as that time.
  write_file(marker, "+" + std::to_string(now_ms() - 60'000) + "\n" + f.repo.string());
  // The same change that was passed over above is recorded now that the start time can be read.
  guard::record_bash_edits(f.db, "aaaaaaaa-1", f.repo, guard::live_sessions(f.repo), f.now);
  EXPECT_THAT(f.edited("aaaaaaaa-1", f.repo), ElementsAre("README.md"));
}

// Peers come from the messages exchanged in either direction. A peer is told only if it is live,
// works in this worktree, and at least one message between the two was not an automatic notice.
TEST(GuardStop, TellsLivePeersOfARealConversation) {
  AgentLanguage en(true);
  Guarded f;
  f.live(f.repo, "dddddddd-4");
  f.live(f.linked, "cccccccc-3");
  // The links are stored as Done, which keeps them out of tells, so that tells shows only what
  // on_stop adds; they still count as conversation. Every link names f.repo as the target's
  // folder, even the one to the session in the linked worktree, so that field does not decide who
  // is told.
  auto tell = [&](std::string from, std::string to, std::string question) {
    ASSERT_TRUE(f.db.start_link({.from_session = std::move(from),
                                 .from_workdir = f.repo,
                                 .action = ledger::LinkAction::Tell,
                                 .to_session = std::move(to),
                                 .to_workdir = f.repo,
                                 .question = std::move(question),
                                 .status = ledger::LinkStatus::Done}));
  };
  tell("bbbbbbbb-2", "aaaaaaaa-1", "can you wait for my change?");
  tell("aaaaaaaa-1", "cccccccc-3", "hello from the other worktree");
  tell("aaaaaaaa-1", "gone-0000", "no state any more");
  // The automatic prefix is recognised in both languages and both directions, so these two
  // messages do not make a conversation.
  tell("aaaaaaaa-1", "dddddddd-4", "[auto] I just edited x");
  tell("dddddddd-4", "aaaaaaaa-1", "[自动] 我刚改了 x");
  // The edit times rise with the number, making f9 the newest. The notice lists the newest first
  // and stops after eight, so f1 gives way to "…".
  for (int i = 1; i <= 9; ++i)
    ASSERT_TRUE(f.db.record_edit(f.now - 100 + i, "aaaaaaaa-1", f.repo, fmt::format("f{}", i)));

  fs::create_directory(f.repo / "sub");
  // The session stops in a subfolder, yet the edits recorded under the worktree root are found.
  guard::on_stop(f.db, event("Stop", "aaaaaaaa-1", f.repo / "sub"), f.now);
  const auto got = f.tells("bbbbbbbb-2");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from_session, "aaaaaaaa-1");
  EXPECT_EQ(got[0].question,
            "[auto] I've finished this turn (edited f9, f8, f7, f6, f5, f4, f3, f2 …). If you "
            "were waiting on me, you can go ahead.");
  for (const char* none : {"cccccccc-3", "gone-0000", "dddddddd-4"})
    EXPECT_THAT(f.tells(none), IsEmpty()) << none;

  // Only automatic notices exchanged: nothing.
  guard::on_stop(f.db, event("Stop", "dddddddd-4", f.repo), f.now);
  EXPECT_THAT(f.tells("aaaaaaaa-1"), IsEmpty());

  // A forked query never speaks for its session.
  kelmo_test::ScopedEnv fork("KELMO_FORK", "1");
  guard::on_stop(f.db, event("Stop", "aaaaaaaa-1", f.repo), f.now);
  EXPECT_EQ(f.tells("bbbbbbbb-2").size(), 1u);
}

// Covers the ends of the file list: exactly eight files are shown without "…", and no files have a
// wording of their own in each language.
TEST(GuardStop, WhatTheTurnChanged) {
  struct Case {
    bool english;
    int files;
    std::string question;
  };
  const std::vector<Case> cases{
      {true, 8,
       "[auto] I've finished this turn (edited f8, f7, f6, f5, f4, f3, f2, f1). If you were "
       "waiting on me, you can go ahead."},
      {true, 0,
       "[auto] I've finished this turn (no files changed). If you were waiting on me, you can go "
       "ahead."},
      {false, 2, "[自动] 我这一轮做完了,改过 f2、f1。在等我的话,可以接着做了。"},
      {false, 0, "[自动] 我这一轮做完了,没改文件。在等我的话,可以接着做了。"},
  };
  for (const Case& c : cases) {
    AgentLanguage lang(c.english);
    Guarded f;
    // One incoming message is enough for a conversation, even with no folders given. It is
    // addressed to the stopping session, so it does not add to the peer's count below.
    ASSERT_TRUE(f.db.start_link({.from_session = "bbbbbbbb-2",
                                 .action = ledger::LinkAction::Tell,
                                 .to_session = "aaaaaaaa-1",
                                 .question = "ping"}));
    for (int i = 1; i <= c.files; ++i)
      ASSERT_TRUE(f.db.record_edit(f.now - 100 + i, "aaaaaaaa-1", f.repo, fmt::format("f{}", i)));
    guard::on_stop(f.db, event("Stop", "aaaaaaaa-1", f.repo), f.now);
    const auto got = f.tells("bbbbbbbb-2");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].question, c.question);
  }
}
