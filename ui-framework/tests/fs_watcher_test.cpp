// The repository watcher on real folders: bursts arrive as one batch on the UI thread, git's
// folder and build output stay silent, new folders are watched at once, and a removed root is
// reported once.
#include "kelmo_test/fixture.h"
#include "uifw/fs_watcher.h"
#include "uifw/test_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace uifw;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Long enough that a burst of writes on a busy machine still falls into one batch.
constexpr auto kLatency = 200ms;

struct Watched {
  kelmo_test::TempDir dir;
  fs::path root;
  TestApp t;
  std::vector<FsEvent> events;
  FsWatcher watcher;

  Watched() : root(fs::canonical(dir.path())) {
    kelmo_test::init_repo(root);
    kelmo_test::write_file(root / "a" / "b" / "old.txt", "x");
    fs::create_directories(root / "node_modules" / "pkg");
    fs::create_directories(root / "src" / "target");
    watcher = watch_folder(t.app(), root, kLatency,
                           [this](const FsEvent& e, App&) { events.push_back(e); });
  }

  // Lets real time pass for the watcher thread and delivers what it sent: until 600 ms pass
  // without a new event (a loaded machine may be slow to deliver), at most 5 s.
  void settle() {
    auto now = [] { return std::chrono::steady_clock::now(); };
    auto give_up = now() + 5s;
    auto quiet_until = now() + 600ms;
    std::size_t seen = events.size();
    while (now() < quiet_until && now() < give_up) {
      std::this_thread::sleep_for(10ms);
      t.run_until_parked();
      if (events.size() != seen) {
        seen = events.size();
        quiet_until = now() + 600ms;
      }
    }
  }
};

TEST(FsWatcher, AFileTwoFoldersDeepIsOneEventAndGitsFolderNone) {
  Watched w;
  ASSERT_TRUE(w.watcher.is_watching());
  kelmo_test::write_file(w.root / "a" / "b" / "new.txt", "hello");
  w.settle();
  ASSERT_EQ(w.events.size(), 1u);
  EXPECT_EQ(w.events[0].kind, FsEvent::Kind::Changed);
  EXPECT_EQ(w.events[0].paths, std::vector<fs::path>{w.root / "a" / "b" / "new.txt"});

  w.events.clear();
  kelmo_test::git(w.root, {"add", "-A"});
  kelmo_test::git(w.root, {"commit", "-q", "-m", "second"});
  kelmo_test::write_file(w.root / "node_modules" / "pkg" / "index.js", "x");
  kelmo_test::write_file(w.root / "src" / "target" / "out.o", "x");
  w.settle();
  EXPECT_TRUE(w.events.empty()) << w.events[0].paths.front();
}

TEST(FsWatcher, ABurstIsOneBatchAndNewFoldersAreWatchedAtOnce) {
  Watched w;
  for (int i = 0; i < 50; ++i)
    kelmo_test::write_file(w.root / "c" / "d" / ("f" + std::to_string(i)), "x");
  w.settle();
  ASSERT_EQ(w.events.size(), 1u);
  const auto& paths = w.events[0].paths;
  EXPECT_EQ(paths.size(), 52u) << "c, c/d and the fifty files, each once";
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));

  // The new folder is watched now.
  w.events.clear();
  kelmo_test::write_file(w.root / "c" / "d" / "f0", "changed");
  w.settle();
  ASSERT_EQ(w.events.size(), 1u);
  EXPECT_EQ(w.events[0].paths, std::vector<fs::path>{w.root / "c" / "d" / "f0"});
}

TEST(FsWatcher, RenamesAndRemovalsAreReported) {
  Watched w;
  fs::rename(w.root / "a", w.root / "moved");
  w.settle();
  ASSERT_EQ(w.events.size(), 1u);
  // What the moved folder holds appears under its new name.
  EXPECT_EQ(w.events[0].paths,
            (std::vector<fs::path>{w.root / "a", w.root / "moved", w.root / "moved" / "b",
                                   w.root / "moved" / "b" / "old.txt"}));
  w.events.clear();
  fs::remove(w.root / "moved" / "b" / "old.txt");
  w.settle();
  ASSERT_EQ(w.events.size(), 1u);
  EXPECT_EQ(w.events[0].paths, std::vector<fs::path>{w.root / "moved" / "b" / "old.txt"});
}

TEST(FsWatcher, ARemovedRootIsReportedOnceAndStopsTheWatcher) {
  Watched w;
  fs::remove_all(w.root);
  w.settle();
  ASSERT_FALSE(w.events.empty());
  EXPECT_EQ(w.events.back().kind, FsEvent::Kind::RootLost);
  EXPECT_EQ(w.events.back().paths, std::vector<fs::path>{w.root});
  EXPECT_FALSE(w.watcher.is_watching());
  fs::create_directories(w.root);
}

TEST(FsWatcher, AMissingFolderGivesAnIdleWatcherAndAReason) {
  TestApp t;
  std::string error;
  FsWatcher watcher = watch_folder(
      t.app(), "/nonexistent/kelmo-watch", 30ms, [](const FsEvent&, App&) {}, &error);
  EXPECT_FALSE(watcher.is_watching());
  EXPECT_EQ(error, "not a folder");
}

TEST(FsWatcher, DroppingTheWatcherInsideItsCallbackEndsIt) {
  Watched w;
  std::optional<FsWatcher> own = std::move(w.watcher);
  int calls = 0;
  own = watch_folder(w.t.app(), w.root, kLatency, [&](const FsEvent&, App&) {
    ++calls;
    own.reset();
  });
  kelmo_test::write_file(w.root / "one", "x");
  w.settle();
  kelmo_test::write_file(w.root / "two", "x");
  w.settle();
  EXPECT_EQ(calls, 1);
}

} // namespace
