// The preferences file as every kelmo process shares it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app_home.h"
#include "kelmo/prefs.h"
#include "keel/json.h"

namespace fs = std::filesystem;
namespace prefs = kelmo::prefs;
using kelmo_test::read_file;
using kelmo_test::TempHome;
using kelmo_test::write_file;

TEST(Prefs, GettersTakeOnlyTheirOwnType) {
  // An empty optional means the getter must return nothing. 9223372036854775808 is one above
  // INT64_MAX and must not wrap, while 1.0 and true do not count as integers and "1" is only a
  // string.
  struct Case {
    std::optional<std::string> file; // none: no settings.json
    std::optional<int64_t> i64;
    std::optional<std::string> str;
  } cases[] = {
      {R"({"k":1})", 1, {}},
      {R"({"k":-1})", -1, {}},
      {R"({"k":9223372036854775807})", INT64_MAX, {}},
      {R"({"k":9223372036854775808})", {}, {}},
      {R"({"k":-9223372036854775808})", INT64_MIN, {}},
      {R"({"k":1.0})", {}, {}},
      {R"({"k":"1"})", {}, "1"},
      {R"({"k":true})", {}, {}},
      {R"({"k":null})", {}, {}},
      {R"({"other":1})", {}, {}},
      {std::nullopt, {}, {}},
      {"[1]", {}, {}},
      {R"({"k":1)", {}, {}},
      {"\x01garbage", {}, {}},
  };
  for (const auto& c : cases) {
    // A fresh home for each case, so the case without a file cannot pick up the settings of the
    // one before.
    TempHome home;
    if (c.file)
      write_file(home.data() / "settings.json", *c.file);
    const std::string label = c.file.value_or("(no file)");
    EXPECT_EQ(prefs::get_i64("k"), c.i64) << label;
    EXPECT_EQ(prefs::get_str("k"), c.str) << label;
  }
}

TEST(Prefs, SetKeepsOtherKeysInTheirOrder) {
  TempHome home;
  // The keys are out of alphabetical order at both levels, so a writer that sorts them would be
  // caught.
  write_file(
      home.data() / "settings.json",
      R"({"zeta": {"b": 1, "a": 2}, "alpha": [1], "k": 0, "integration": {"y": 1, "x": 2}})");
  ASSERT_TRUE(prefs::set("k", 1));
  ASSERT_TRUE(prefs::set("new", "x"));
  // Compares the whole text: k changes in place, the new key goes last, and the file is laid out
  // again with two-space indents and no final newline.
  EXPECT_EQ(read_file(home.data() / "settings.json"), R"({
  "zeta": {
    "b": 1,
    "a": 2
  },
  "alpha": [
    1
  ],
  "k": 1,
  "integration": {
    "y": 1,
    "x": 2
  },
  "new": "x"
})");
  EXPECT_EQ(prefs::get_i64("k"), 1);
  EXPECT_EQ(prefs::get("integration")->dump(), R"({"y":1,"x":2})");
}

TEST(Prefs, SetCreatesTheDataFolderPrivateButNeverChangesAnExistingOne) {
  {
    TempHome home;
    ASSERT_TRUE(prefs::set("language", "ja"));
    // The mode must be exactly 0700, so group and others get no access to a folder that set
    // creates.
    EXPECT_EQ(fs::status(home.data()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(read_file(home.data() / "settings.json"), "{\n  \"language\": \"ja\"\n}");
    // No lock file and no temporary file are left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.data()), fs::directory_iterator()), 1);
  }
  {
    TempHome home;
    // The umask can narrow the mode of a new folder, so chmod then sets 0755 exactly.
    fs::create_directory(home.data());
    ::chmod(home.data().c_str(), 0755);
    ASSERT_TRUE(prefs::set("a", 1));
    EXPECT_EQ(fs::status(home.data()).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  }
}

TEST(Prefs, SetRefusesAnUnusableFileAndLeavesItAlone) {
  // A cut-off object, an array, a bare string, an empty file, a byte that is not valid UTF-8, and
  // two documents in a row.
  const std::string bad[] = {
      R"({"language": "zh", "claude":)", "[1]", "\"text\"", "", "{\"a\": \"\xff\"}",
      "{\"a\": 1}\n{\"b\": 2}"};
  for (const auto& content : bad) {
    TempHome home;
    const fs::path file = home.data() / "settings.json";
    write_file(file, content);
    const auto done = prefs::set("language", "en");
    // Must stop here on success, because error() below is only meaningful when set has failed.
    ASSERT_FALSE(done) << content;
    EXPECT_NE(done.error().to_string().find("settings.json"), std::string::npos)
        << done.error().to_string();
    EXPECT_EQ(read_file(file), content);
    EXPECT_EQ(prefs::get("language"), std::nullopt) << content;
  }
  // A read error is not a missing file.
  TempHome home;
  // A directory in the file's place exists but cannot be read as a file. If set took that for a
  // missing file, it would go on to write a new one.
  fs::create_directories(home.data() / "settings.json");
  EXPECT_FALSE(prefs::set("language", "en"));
  EXPECT_TRUE(fs::is_directory(home.data() / "settings.json"));
}

TEST(Prefs, NoHomeFolderMeansNothingIsReadOrWritten) {
  kelmo_test::TempDir cwd;
  const fs::path old_cwd = fs::current_path();
  // The relative HOME value "home" resolves against the working directory, so the test moves to
  // where such a lookup would find a real settings file with k set to 1.
  fs::current_path(cwd.path());
  // The machine may already have /.kelmo, so the test only requires that its presence does not
  // change.
  const bool root_had_data = fs::exists("/.kelmo");
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("home")}) {
    fs::create_directories(cwd / "home" / ".kelmo");
    write_file(cwd / "home" / ".kelmo" / "settings.json", R"({"k": 1})");
    kelmo_test::ScopedEnv env("HOME", value);
    EXPECT_EQ(prefs::get_i64("k"), std::nullopt);
    EXPECT_FALSE(prefs::set("k", 2));
    EXPECT_EQ(read_file(cwd / "home" / ".kelmo" / "settings.json"), R"({"k": 1})");
    EXPECT_EQ(fs::exists("/.kelmo"), root_had_data);
  }
  // The three entries are home, .kelmo and settings.json; a higher count means something was
  // written below the working directory.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(cwd.path()),
                          fs::recursive_directory_iterator()),
            3);
  // Goes back before the temporary folder is destroyed, so later tests do not run in a deleted
  // directory.
  fs::current_path(old_cwd);
}

TEST(Prefs, ConcurrentWritersLoseNothing) {
  TempHome home;
  const fs::path file = home.data() / "settings.json";
  // The file exists before the writers start, and this key must outlive all 800 of their writes.
  ASSERT_TRUE(prefs::set("start", 0));
  int reads = 0, unreadable = 0;
  const int failed = kelmo_test::run_forked(
      16,
      [](int p) {
        // Each process writes 50 keys of its own with distinct values, for example 307 for p3-k7.
        // A writer saving from a stale copy would drop keys that others had just added.
        for (int k = 0; k < 50; ++k)
          if (!prefs::set(fmt::format("p{}-k{}", p, k), p * 100 + k))
            return false;
        return true;
      },
      [&] {
        ++reads;
        const auto doc = keel::json::parse(read_file(file));
        // Adds one for each read that fails to parse or is not an object, as a half-written file
        // would be.
        unreadable += !doc || !doc->is_object();
      });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(unreadable, 0) << "of " << reads << " reads";
  for (int p = 0; p < 16; ++p)
    for (int k = 0; k < 50; ++k)
      EXPECT_EQ(prefs::get_i64(fmt::format("p{}-k{}", p, k)), p * 100 + k);
  EXPECT_EQ(prefs::get("start"), 0);
}
