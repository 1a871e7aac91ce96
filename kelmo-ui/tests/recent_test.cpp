// The recent-repository list.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "app_home.h"
#include "kelmo/recent.h"
#include "keel/json.h"

namespace fs = std::filesystem;
namespace recent = kelmo::recent;
using kelmo_test::read_file;
using kelmo_test::TempHome;
using kelmo_test::write_file;

namespace {

// Checks how the list of recent folders is ordered, capped, filtered and shared between processes.
// The tests add folders through recent::add and look at the result from two sides: stored() parses
// the raw recent.json in the temporary home, while loaded() goes through recent::load, so a
// difference between the two shows what loading filters out. Each test creates its TempHome first,
// because the list file is looked up under it.
std::vector<std::string> stored(const TempHome& home) {
  return nlohmann::json::parse(read_file(home.data() / "recent.json"))
      .get<std::vector<std::string>>();
}

std::vector<std::string> loaded() {
  std::vector<std::string> out;
  for (const auto& p : recent::load())
    out.push_back(p.string());
  return out;
}

} // namespace

TEST(Recent, KeepsTheNewestTwelveAndMovesARepeatToTheFront) {
  TempHome home;
  std::vector<std::string> dirs;
  for (int i = 0; i < 13; ++i) {
    dirs.push_back((home / fmt::format("r{}", i)).string());
    fs::create_directories(dirs.back());
    ASSERT_TRUE(recent::add(dirs.back()));
  }
  // Folders r0 to r12 were added in that order, so the twelve newest read backwards are r12 down
  // to r1, and r0 has dropped off the end.
  std::vector<std::string> expected(dirs.rbegin(), dirs.rbegin() + 12);
  EXPECT_EQ(stored(home), expected);
  EXPECT_EQ(loaded(), expected);

  // The fifth, spelt differently, names the same folder: it moves, the list does not grow.
  ASSERT_TRUE(recent::add(home / "." / "r4" / ""));
  expected.erase(std::find(expected.begin(), expected.end(), dirs[4]));
  // The moved entry takes the spelling of the latest add, so the text to expect is the new path,
  // not dirs[4].
  expected.insert(expected.begin(), (home / "." / "r4" / "").string());
  EXPECT_EQ(stored(home), expected);
}

TEST(Recent, LoadDropsFoldersThatAreGoneButTheFileKeepsThem) {
  TempHome home;
  fs::create_directories(home / "a");
  fs::create_directories(home / "b");
  ASSERT_TRUE(recent::add(home / "a"));
  ASSERT_TRUE(recent::add(home / "b"));
  fs::remove(home / "a");
  EXPECT_EQ(loaded(), std::vector<std::string>{(home / "b").string()});
  EXPECT_EQ(stored(home), (std::vector<std::string>{(home / "b").string(), (home / "a").string()}));
}

TEST(Recent, UnusableListsLoadEmptyAndAreReplacedByTheNextAdd) {
  TempHome home;
  fs::create_directories(home / "a");
  const std::string a = (home / "a").string();
  // Entries that are not strings or not folders are skipped; the rest stays usable.
  struct Case {
    std::string file;
    std::vector<std::string> loads;
  } cases[] = {
      {"garbage", {}},
      {R"({"a": 1})", {}},
      {fmt::format(R"("{}")", a), {}},
      {fmt::format(R"([1, null, "{}/missing", "{}", {{}}])", a, a), {a}},
  };
  for (const auto& c : cases) {
    write_file(home.data() / "recent.json", c.file);
    // The last case formats to a list of a number, a null, a missing folder, the real folder and
    // an empty object; only the real folder survives loading.
    EXPECT_EQ(loaded(), c.loads) << c.file;
  }
  write_file(home.data() / "recent.json", "garbage");
  ASSERT_TRUE(recent::add(a));
  EXPECT_EQ(stored(home), std::vector<std::string>{a});

  // An over-long hand-edited list still loads at most twelve.
  std::vector<std::string> many;
  for (int i = 0; i < 14; ++i)
    many.push_back(a);
  write_file(home.data() / "recent.json", keel::json::pretty(many));
  // All fourteen entries name the same folder, so a full count of twelve also shows that loading
  // doesn't merge repeats.
  EXPECT_EQ(recent::load().size(), recent::kMaxEntries);
}

TEST(Recent, RefusesWhatCannotBeStored) {
  TempHome home;
  // A lone byte e9 is not valid UTF-8, so the path can't go into JSON text; the add fails without
  // creating the file.
  const auto bad = recent::add(home / "caf\xe9");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().to_string().find("UTF-8"), std::string::npos);
  EXPECT_FALSE(fs::exists(home.data() / "recent.json"));

  kelmo_test::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(recent::add(home / "a"));
  EXPECT_TRUE(recent::load().empty());
}

TEST(Recent, ConcurrentAddsKeepTheNewestTwelve) {
  TempHome home;
  constexpr int kProcs = 16, kAdds = 20;
  // One entry goes in before the fork so that the reader has a file to find. The 16 × 20 = 320
  // adds that follow push it out; were it still listed, stoi would throw on its name.
  ASSERT_TRUE(recent::add(home / "first"));
  int reads = 0, unreadable = 0;
  const int failed = kelmo_test::run_forked(
      kProcs,
      [&](int p) {
        for (int k = 0; k < kAdds; ++k)
          if (!recent::add(home / fmt::format("p{}", p) / fmt::format("{:02}", k)))
            return false;
        return true;
      },
      [&] {
        ++reads;
        const auto doc = keel::json::parse(read_file(home.data() / "recent.json"));
        unreadable += !doc || !doc->is_array();
      });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(unreadable, 0) << "of " << reads << " reads";

  // Whatever order the processes ran in, the list holds the last twelve adds: for each
  // process its newest adds, a run that ends with its last one, newest first.
  const auto list = stored(home);
  ASSERT_EQ(list.size(), recent::kMaxEntries);
  std::map<std::string, std::vector<int>> by_process;
  for (const auto& entry : list) {
    const fs::path path(entry);
    by_process[path.parent_path().filename().string()].push_back(
        std::stoi(path.filename().string()));
  }
  // If process p3 holds three of the twelve places, they must read 19, 18, 17; a gap would mean
  // that an add was lost.
  for (const auto& [process, adds] : by_process)
    for (size_t i = 0; i < adds.size(); ++i)
      EXPECT_EQ(adds[i], kAdds - 1 - static_cast<int>(i)) << process;
}
