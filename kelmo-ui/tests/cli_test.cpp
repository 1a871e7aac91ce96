// The executable as agents and people run it: a real process per case.
#include <gtest/gtest.h>

#include <algorithm>

#include "kelmo_test/fixture.h"
#include "run_kelmo.h"

namespace {

using kelmo_test::Ran;

// The expected text comes from tests/data in the source tree, so a change to the help output needs
// the same change in the file of that language. KELMO_TEST_SOURCE_DIR must be set, because a path
// cannot be built from the null pointer getenv returns otherwise.
std::string usage(const std::string& lang) {
  return kelmo_test::read_file(std::filesystem::path(std::getenv("KELMO_TEST_SOURCE_DIR")) /
                               "tests" / "data" / ("usage-" + lang + ".txt"));
}

} // namespace

TEST(Cli, HelpPrintsTheUsageTextOfTheLanguage) {
  // One row is one process: its single argument, the variables it gets and the language whose text
  // it must print. The rows also fix the normalising: " JA " is trimmed and lowercased, and
  // zh-Hans and zh_TW both lead to zh.
  struct Case {
    std::string arg;
    std::vector<std::pair<std::string, std::string>> env;
    std::string lang;
  } cases[] = {
      {"--help", {{"KELMO_LANG", "zh"}}, "zh"},
      {"help", {{"KELMO_LANG", "ja"}}, "ja"},
      {"-h", {{"KELMO_LANG", "en"}}, "en"},
      {"--help", {{"KELMO_LANG", "zh-Hans"}}, "zh"},
      {"--help", {{"KELMO_LANG", " JA "}}, "ja"},
      {"--help", {}, "en"},
      // An unusable KELMO_LANG falls through to the system language.
      {"--help", {{"KELMO_LANG", "fr"}, {"LANG", "ja_JP.UTF-8"}}, "ja"},
      {"--help", {{"KELMO_LANG", "z"}, {"LC_ALL", "zh_CN.UTF-8"}}, "zh"},
      // Only the first preferred language counts.
      {"--help", {{"LANGUAGE", "fr:ja"}, {"LANG", "ja_JP.UTF-8"}}, "en"},
      {"--help", {{"LANGUAGE", "zh_TW:en"}}, "zh"},
      {"--help", {{"LANG", "C.UTF-8"}}, "en"},
  };
  for (const auto& c : cases) {
    const Ran r = kelmo_test::kelmo({c.arg}, c.env);
    EXPECT_EQ(r.code, 0) << c.arg;
    EXPECT_EQ(r.err, "");
    // The first variable is added to the message because several rows share the argument --help.
    EXPECT_EQ(r.out, usage(c.lang)) << c.arg << " " << (c.env.empty() ? "" : c.env[0].second);
  }
}

TEST(Cli, SavedLanguagePreferenceComesBetweenVariableAndSystem) {
  kelmo_test::TempDir home;
  kelmo_test::write_file(home / ".kelmo" / "settings.json", R"({"theme":"x","language":"zh"})");
  // The saved zh wins over a Japanese system language.
  EXPECT_EQ(kelmo_test::kelmo({"help"}, {{"LANG", "ja_JP.UTF-8"}}, {}, home.path()).out,
            usage("zh"));
  // jp is not a language code kelmo knows, so it is passed over and the saved zh applies; the
  // valid ja on the next line overrides the saved value.
  EXPECT_EQ(kelmo_test::kelmo({"help"}, {{"KELMO_LANG", "jp"}}, {}, home.path()).out, usage("zh"));
  EXPECT_EQ(kelmo_test::kelmo({"help"}, {{"KELMO_LANG", "ja"}}, {}, home.path()).out, usage("ja"));
  kelmo_test::write_file(home / ".kelmo" / "settings.json", R"({"language":"ja"})");
  EXPECT_EQ(kelmo_test::kelmo({"--help"}, {}, {}, home.path()).out, usage("ja"));
  EXPECT_EQ(kelmo_test::kelmo({"--help"}, {{"KELMO_LANG", "zh"}}, {}, home.path()).out,
            usage("zh"));
  // An unreadable preferences file counts as unset.
  kelmo_test::write_file(home / ".kelmo" / "settings.json", "{not json");
  EXPECT_EQ(kelmo_test::kelmo({"help"}, {{"LANG", "ja_JP.UTF-8"}}, {}, home.path()).out,
            usage("ja"));
}

TEST(Cli, HookSubcommandsNeverFailVisibly) {
  // Input that is not JSON still gets an empty JSON object and exit code 0, so a bad payload does
  // not disturb the agent that called the hook.
  const Ran guard = kelmo_test::kelmo({"edit-guard"}, {}, "garbage");
  EXPECT_EQ(guard.code, 0);
  EXPECT_EQ(guard.err, "");
  EXPECT_EQ(guard.out, "{}\n");
  // The payload has neither a session nor a folder, so these subcommands have little to work with
  // and must still end quietly.
  for (const std::string name : {"agent-event", "checkpoint", "session-context"}) {
    const Ran r = kelmo_test::kelmo({name}, {}, "{\"hook_event_name\":\"Stop\"}");
    EXPECT_EQ(r.code, 0) << name;
    EXPECT_EQ(r.err, "") << name;
  }
}

// Agents start the executable on every tool call: each shared library it needs is loaded and
// bound before main, and a position-independent executable has its relocations applied first.
TEST(Cli, ExecutableNeedsOnlyTheCLibraryAndLoadsAtAFixedAddress) {
  // -h prints the ELF header with the file type, -d the dynamic section with the needed libraries.
  auto r = keel::process::run({.program = "readelf", .args = {"-h", "-d", "-W", KELMO_EXE}});
  ASSERT_TRUE(r && r->success());
  // A position-independent executable would be shown as DYN instead.
  EXPECT_NE(r->out.find("EXEC (Executable file)"), std::string::npos);
  std::vector<std::string> needed;
  for (size_t at = r->out.find("Shared library: ["); at != std::string::npos;
       at = r->out.find("Shared library: [", at + 1)) {
    // 17 is the length of "Shared library: [", so start is the first letter of the name, which
    // runs up to the closing bracket.
    const size_t start = at + 17;
    needed.push_back(r->out.substr(start, r->out.find(']', start) - start));
  }
  const std::vector<std::string> libc = {"libm.so.6", "libc.so.6", "ld-linux-x86-64.so.2"};
  // Without this check the loop below would pass without comparing anything if the search above
  // found no entry.
  EXPECT_FALSE(needed.empty());
  for (const std::string& lib : needed)
    EXPECT_NE(std::find(libc.begin(), libc.end(), lib), libc.end()) << lib;
}

TEST(Cli, AnythingButASubcommandNameStartsTheGui) {
  // The GUI opens its window headless and quits after a snapshot of it: none of these reached a
  // subcommand.
  kelmo_test::TempDir shots;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--repo", "/tmp"}, {"Worktrees"}, {"helpme"}, {"-"}}) {
    std::vector<std::string> with_snapshot = args;
    // png has to be a named string: the list below holds a pointer into it.
    const std::string png = (shots / "s.png").string();
    for (const char* a : {"--snapshot", png.c_str(), "--snapshot-delay", "0"})
      with_snapshot.emplace_back(a);
    const Ran r =
        kelmo_test::kelmo(with_snapshot, {{"QT_QPA_PLATFORM", "offscreen"}, {"KELMO_NO_UPDATE", "1"}});
    EXPECT_EQ(r.code, 0) << r.err;
    // The path is the same in every round, so a file left there would prove nothing about this
    // one; the message on stderr does.
    EXPECT_NE(r.err.find("[snapshot] 已保存 " + png), std::string::npos) << r.err;
  }
}
