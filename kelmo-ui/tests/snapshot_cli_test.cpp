// `kelmo snapshot` on a repository made by the test, with a stand-in notify-send first on
// PATH that logs what it was asked to show; run as a real process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "kelmo_core/snapshot.h"
#include "keel/text.h"
#include "kelmo_test/repos.h"
#include "run_kelmo.h"

namespace fs = std::filesystem;
using kelmo_test::Ran;
using kelmo_test::read_file;
using kelmo_test::write_file;

namespace {

class SnapshotCli : public testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(repo);
    // One line per notification: the title and the message between bars.
    write_file(bin / "notify-send",
               "#!/bin/sh\n[ \"$1\" = -- ] || exit 3\nprintf '%s|%s\\n' \"$2\" \"$3\" >> '" +
                   log.string() + "'\n");
    fs::permissions(bin / "notify-send", fs::perms::owner_all);
  }

  Ran run(std::vector<std::string> args, const std::string& lang = "en",
          std::optional<std::string> cwd = std::nullopt) {
    args.insert(args.begin(), "snapshot");
    return kelmo_test::kelmo(
        args, {{"KELMO_LANG", lang}, {"PATH", bin.string() + ":" + std::getenv("PATH")}},
        std::nullopt, {}, cwd ? cwd : std::optional<std::string>(repo.string()));
  }

  // The notification lines once `count` of them have arrived (the stand-in runs detached).
  std::vector<std::string> notifications(size_t count) {
    std::vector<std::string> lines;
    // At most 500 waits of 20 ms, about ten seconds. On a timeout the lines found so far are
    // returned, and the caller's assertion then shows what is missing.
    for (int i = 0; i < 500; ++i) {
      lines.clear();
      const std::string text = read_file(log);
      for (auto line : keel::text::lines(text))
        lines.emplace_back(line);
      if (lines.size() >= count)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lines;
  }

  // The three paths below are initialised from tmp, so it has to be declared before them.
  kelmo_test::TempDir tmp;
  fs::path repo = tmp / "wt one";
  fs::path bin = tmp / "bin";
  fs::path log = tmp / "notify.log";
};

} // namespace

TEST_F(SnapshotCli, RecordsOnceAndSkipsAnUnchangedTree) {
  write_file(repo / "README.md", "changed\n");
  // A label of blanks counts as none, so the summary falls back to the plain count of files.
  const Ran first = run({"--label", " "});
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(first.out, "kelmo: [wt one] snapshot recorded (1/5 rounds) — 1 file changed\n");
  EXPECT_EQ(first.err, "");
  EXPECT_THAT(notifications(1), testing::ElementsAre("kelmo · wt one|1 file changed"));

  const Ran second = run({"--label", " "});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(second.out, "kelmo: no change since last snapshot, skipped\n");

  // A third, differing round notifies; the unchanged second one raised nothing before it.
  write_file(repo / "b.txt", "b\n");
  const Ran third = run({"--label", "next"});
  EXPECT_EQ(third.out, "kelmo: [wt one] snapshot recorded (2/5 rounds) — next  ·  2 files\n");
  EXPECT_THAT(notifications(2), testing::ElementsAre("kelmo · wt one|1 file changed",
                                                     "kelmo · wt one|next  ·  2 files"));
}

TEST_F(SnapshotCli, SummaryInEveryLanguage) {
  struct Case {
    std::string lang, label, want;
  };
  const Case cases[] = {
      {"en", "", "1 file changed"},   {"en", "  fix parser ", "fix parser  ·  1 file"},
      {"ja", "", "1 ファイルを変更"}, {"ja", "修正", "修正  ·  1 ファイル"},
      {"zh", "", "1 个文件有改动"},   {"zh", "修正", "修正  ·  1 个文件"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // New content each time keeps the round from being skipped as unchanged.
    write_file(repo / "README.md", std::to_string(++n) + "\n");
    const Ran ran = run({"--label", c.label}, c.lang);
    EXPECT_EQ(ran.code, 0) << ran.err;
    // The counter stops at the limit: the sixth case still prints 5/5.
    EXPECT_EQ(ran.out, "kelmo: [wt one] snapshot recorded (" + std::to_string(std::min(n, 5)) +
                           "/5 rounds) — " + c.want + "\n")
        << c.lang << c.label;
  }
}

TEST_F(SnapshotCli, ReadsItsOptionsAndIgnoresOthers) {
  write_file(repo / "README.md", "changed\n");
  // --repo from elsewhere; a trailing --label unsets the label; unknown words are ignored.
  const Ran ran =
      run({"--json", "--label", "x", "--repo", repo.string(), "stray", "--label"}, "en", tmp.str());
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out, "kelmo: [wt one] snapshot recorded (1/5 rounds) — 1 file changed\n");
  const auto rounds = kelmo_core::snapshot::list(repo);
  ASSERT_EQ(rounds->size(), 1u);
  // The printed line alone can't tell an empty label from a dropped one, so the stored round is
  // read back as well.
  EXPECT_EQ(rounds->at(0).label, "");
}

TEST_F(SnapshotCli, FailsOutsideAWorktreeTop) {
  // The folder lies inside the repository but isn't the top of its worktree, and kelmo doesn't
  // climb to the parent.
  fs::create_directories(repo / "sub");
  const Ran ran = run({"--repo", (repo / "sub").string()});
  EXPECT_EQ(ran.code, 1);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "kelmo: snapshot failed: open repo\n");
}
