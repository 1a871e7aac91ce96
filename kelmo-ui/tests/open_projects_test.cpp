// Reopening the projects of the previous run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_home.h"
#include "kelmo/open_projects.h"
#include "kelmo/prefs.h"

namespace fs = std::filesystem;
namespace open_projects = kelmo::open_projects;
using kelmo_test::TempHome;

namespace {

// Flattens the projects into plain string pairs, so lists compare by exact spelling and in order.
// The active index is not part of the result, so it needs its own check.
std::vector<std::pair<std::string, std::string>> entries(const open_projects::OpenProjects& o) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : o.projects)
    out.emplace_back(e.root.string(), e.worktree.string());
  return out;
}

} // namespace

TEST(OpenProjects, SaveThenLoadGivesTheSameList) {
  TempHome home;
  // Only a and b are created below. The worktree b-wt stays absent, and load still returns it, so
  // a missing worktree folder does not drop an entry.
  const fs::path a = home.path() / "a", b = home.path() / "b", wt = home.path() / "b-wt";
  fs::create_directories(a);
  fs::create_directories(b);
  open_projects::save({{a, a}, {b, wt}}, 1);
  const auto loaded = open_projects::load();
  EXPECT_EQ(entries(loaded), (decltype(entries(loaded)){{a, a}, {b, wt}}));
  EXPECT_EQ(loaded.active, 1u);
  // Stored as an object beside the other preferences.
  EXPECT_EQ(kelmo::prefs::get("open_projects")->dump(),
            fmt::format(R"({{"active":1,"projects":[{{"root":"{}","worktree":"{}"}},)"
                        R"({{"root":"{}","worktree":"{}"}}]}})",
                        a.string(), a.string(), b.string(), wt.string()));
}

TEST(OpenProjects, DroppedRootsMoveTheActiveIndexWithItsEntry) {
  TempHome home;
  // The root called gone is never created, which is what makes load drop the middle entry.
  const fs::path a = home.path() / "a", gone = home.path() / "gone", c = home.path() / "c";
  fs::create_directories(a);
  fs::create_directories(c);
  // The stored list is a, gone, c. Stored index 2 means c, which moves to 1 once gone is dropped.
  // Index 1 means the dropped entry itself and falls back to 0, as do 3 and -1, which are out of
  // range.
  struct Case {
    int64_t stored_active;
    size_t active;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {-1, 0}};
  for (const auto& c_ : cases) {
    // Written by hand so that an index no kelmo would store can be tried.
    ASSERT_TRUE(kelmo::prefs::set(
        "open_projects",
        {{"active", c_.stored_active},
         {"projects",
          {{{"root", a.string()}}, {{"root", gone.string()}}, {{"root", c.string()}}}}}));
    const auto loaded = open_projects::load();
    // A missing worktree is the root.
    EXPECT_EQ(entries(loaded), (decltype(entries(loaded)){{a, a}, {c, c}}));
    EXPECT_EQ(loaded.active, c_.active) << "stored active " << c_.stored_active;
  }
}

TEST(OpenProjects, ReadsTheTextFormAndRejectsOtherShapes) {
  TempHome home;
  const fs::path a = home.path() / "a", b = home.path() / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  // The value here is a string holding JSON text, not an object, and load has to parse it a second
  // time.
  ASSERT_TRUE(
      kelmo::prefs::set("open_projects", fmt::format(R"({{"active":1,"projects":[{{"root":"{}"}},)"
                                                     R"({{"root":"{}","worktree":"{}/wt"}}]}})",
                                                     a.string(), b.string(), b.string())));
  auto loaded = open_projects::load();
  EXPECT_EQ(entries(loaded), (decltype(entries(loaded)){{a, a}, {b, b / "wt"}}));
  EXPECT_EQ(loaded.active, 1u);

  // In turn: a number, text that is not JSON, text holding an array, projects as an object instead
  // of a list, no projects at all, and a list in which no entry has a usable root.
  const keel::json::Json shapes[] = {5,
                                           "not json",
                                           "[1]",
                                           {{"projects", {{"root", a.string()}}}},
                                           {{"active", 0}},
                                           {{"projects", {1, "x", {{"root", 7}}, {{"root", ""}}}}}};
  for (const auto& shape : shapes) {
    // Stops on a failed write, since load would otherwise read the previous shape and the checks
    // would prove nothing about this one.
    ASSERT_TRUE(kelmo::prefs::set("open_projects", shape));
    loaded = open_projects::load();
    EXPECT_TRUE(loaded.projects.empty()) << shape.dump();
    EXPECT_EQ(loaded.active, 0u);
  }
}

TEST(OpenProjects, ASnapshotRunStoresNothing) {
  TempHome home;
  fs::create_directories(home.path() / "a");
  // Puts a known, non-empty list on disk first, so that an empty save getting through would change
  // the file.
  open_projects::save({{home.path() / "a", home.path() / "a"}}, 0);
  const std::string before = kelmo_test::read_file(home.data() / "settings.json");
  // The switch stays on until it is turned off, so it must be reset before the last save here and
  // before other tests in this process.
  open_projects::set_snapshot_run(true);
  open_projects::save({}, 0);
  open_projects::set_snapshot_run(false);
  EXPECT_EQ(kelmo_test::read_file(home.data() / "settings.json"), before);
  // The same empty save now takes effect, which shows that the switch alone held it back.
  open_projects::save({}, 0);
  EXPECT_TRUE(open_projects::load().projects.empty());
}
