// The Codex integration against real files in a home and a Codex home of the test's own: a
// stand-in `codex` whose app server lists and trusts hooks from a state file, the built kelmo
// behind the launcher, and the pinned Codex itself for what its own files must show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "app_home.h"
#include "codex_stand_in.h"
#include "kelmo/codex_integration.h"
#include "kelmo/i18n.h"
#include "kelmo_core/agent/state.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
namespace cx = kelmo::codex_integration;
using kelmo_test::read_file;
using kelmo_test::ScopedEnv;
using kelmo_test::TempDir;
using kelmo_test::write_file;
using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// A user's hooks.json with a Stop hook of their own.
constexpr std::string_view kUserHooks = R"J({
  "hooks": {
    "Stop": [{"hooks": [{"type": "command", "command": "notify-send done", "timeout": 5}]}]
  }
}
)J";

// The comments and the blank line would be lost if the file were parsed and written out anew, so
// comparing the bytes shows whether it was edited as text.
constexpr std::string_view kUserConfig = R"T(# my settings
model = "o3" # the model I like

[mcp_servers.other]
command = "other-server"
)T";

// Groups ordered by event only, so that the order inside each event is kept.
std::vector<std::string> sorted_by_event(std::vector<std::string> groups) {
  // The key is the text before the first space, which is the event in the form kelmo_groups() and
  // expected_groups() build. A plain sort could swap two groups of one event and hide or invent a
  // difference in their order.
  std::stable_sort(groups.begin(), groups.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, a.find(' ')) < b.substr(0, b.find(' '));
  });
  return groups;
}

// A home folder and a Codex home with the stand-in `codex` named by KELMO_CODEX_BIN.
class CodexIntegrationTest : public ::testing::Test {
protected:
  // Runs after the members below are initialised, so home_ and bin_ already exist. English is set
  // because the tests compare whole report texts.
  CodexIntegrationTest() {
    kelmo::i18n::set_language(kelmo::Lang::En);
    // The switch saves the language; every test starts from a home without kelmo's folder.
    fs::remove_all(home_.data());
    kelmo_test::write_codex_stand_in(bin_ / "codex");
  }

  fs::path hooks() const { return codex_home_ / "hooks.json"; }
  fs::path config() const { return codex_home_ / "config.toml"; }
  fs::path scripts() const { return codex_home_ / "kelmo"; }
  Json hooks_json() const { return Json::parse(read_file(hooks())); }
  std::string calls() const { return read_file(bin_ / "calls"); }
  // The quotes belong to the expected value: hooks.json holds a shell command, and the path in it
  // may contain spaces.
  std::string command(std::string_view script) const {
    return "\"" + (scripts() / script).string() + "\"";
  }

  // Every group that runs one of kelmo's scripts, as "event matcher command".
  std::vector<std::string> kelmo_groups() const {
    // A group is recognised by the scripts folder in its command, so the user's notify-send hook
    // is left out. A handler that names the folder counts even if its script is gone.
    std::vector<std::string> out;
    const Json doc = hooks_json();
    // The document may have no hooks key at all, and reading a missing key of a const document is
    // not allowed.
    if (!doc.contains("hooks"))
      return out;
    for (const auto& [event, groups] : doc["hooks"].items())
      for (const auto& group : groups)
        for (const auto& handler : group["hooks"])
          if (handler["command"].get<std::string>().find(scripts().string()) != std::string::npos)
            out.push_back(event + " " + group.value("matcher", "") + " " +
                          handler["command"].get<std::string>());
    return out;
  }

  // The groups kelmo should have written, in the same form.
  std::vector<std::string> expected_groups() const {
    // Built from the table the installer itself exports, so a new hook there is expected here
    // without a change; the fixed count of ten in the tests below does need one.
    std::vector<std::string> out;
    for (const auto& spec : cx::kHooks)
      out.push_back(std::string(spec.event) + " " + std::string(spec.matcher) + " " +
                    command(kelmo::claude_integration::script_file(spec.script)));
    return sorted_by_event(std::move(out));
  }

  // Installs and reports an error as a test failure without ending the test. Tests that expect an
  // error call cx::install_with directly.
  cx::Report install(bool mcp = true) {
    auto report = cx::install_with(env_, mcp);
    EXPECT_FALSE(report.error) << *report.error;
    return report;
  }

  // The order matters: codex_home_ is derived from home_, codex_bin_ from bin_, and env_ from
  // home_. The Codex home is only a path at first; a test that wants files there writes them
  // before installing.
  kelmo_test::TempHome home_;
  TempDir bin_;
  fs::path codex_home_ = home_ / "codex-home";
  ScopedEnv codex_bin_{"KELMO_CODEX_BIN", (bin_ / "codex").string()};
  ScopedEnv codex_env_{"CODEX_HOME", codex_home_.string()};
  cx::Env env_{home_.path(), KELMO_EXE};
};

TEST_F(CodexIntegrationTest, InstallOverTheUsersFilesConnectsCodex) {
  write_file(hooks(), std::string(kUserHooks));
  write_file(config(), std::string(kUserConfig));
  const auto report = install();
  EXPECT_EQ(report.mcp.kind, cx::Mcp::Registered);

  const Json doc = hooks_json();
  // The user's group must keep index 0. Trust is stored under keys that contain the position, such
  // as ":stop:0:0", so putting kelmo's group in front would shift the user's hook to another key.
  EXPECT_EQ(doc["hooks"]["Stop"][0], Json::parse(kUserHooks)["hooks"]["Stop"][0]);
  EXPECT_EQ(doc.size(), 1u); // Codex refuses unknown root keys
  EXPECT_EQ(sorted_by_event(kelmo_groups()), expected_groups());
  EXPECT_EQ(read_file(codex_home_ / "hooks.json.kelmo.bak"), kUserHooks);
  EXPECT_EQ(read_file(config()), kUserConfig);

  // The scripts call the launcher, which runs this kelmo; agent events name Codex.
  const std::string launcher = env_.launcher_cmd();
  // The scripts come from the same generator as those for Claude, with the agent's name as the
  // difference.
  EXPECT_EQ(read_file(scripts() / "agent-hook.sh"),
            kelmo::claude_integration::script_text(
                env_, kelmo::claude_integration::Script::AgentHook, "codex"));
  EXPECT_THAT(read_file(scripts() / "agent-hook.sh"),
              HasSubstr("exec \"" + launcher + "\" agent-event --agent codex\n"));
  EXPECT_THAT(read_file(scripts() / "edit-guard.sh"),
              HasSubstr("exec \"" + launcher + "\" edit-guard\n"));
  EXPECT_THAT(read_file(env_.launcher()), HasSubstr(KELMO_EXE));

  // Trust was written once, for exactly kelmo's ten hooks, with the hashes Codex listed.
  const std::string batch_log = read_file(bin_ / "batch");
  const auto batches = keel::text::lines(batch_log);
  ASSERT_EQ(batches.size(), 1u);
  const Json batch = Json::parse(batches[0]);
  ASSERT_EQ(batch["edits"].size(), 1u);
  const Json& trusted = batch["edits"][0]["value"];
  EXPECT_EQ(trusted.size(), 10u);
  size_t kelmo_keys = 0;
  for (const auto& [key, value] : trusted.items()) {
    EXPECT_THAT(value["trusted_hash"].get<std::string>(), StartsWith("sha256:"));
    EXPECT_THAT(key, ::testing::Not(HasSubstr(":stop:0:0"))) << "the user's own hook";
    // Adds 1 when the key starts with this hooks.json and a colon. Together with the size check
    // above, ten such keys leave no room for a key of another file.
    kelmo_keys += key.starts_with(hooks().string() + ":");
  }
  EXPECT_EQ(kelmo_keys, 10u);

  // One app server serves both the listing and the trust. The old registration is removed before
  // the new one is added, and the launcher stands unquoted because these are separate arguments,
  // not a shell line.
  EXPECT_EQ(calls(), "app-server\nmcp remove kelmo\nmcp add kelmo --env KELMO_AGENT=codex -- " +
                         launcher + " mcp\n");

  const auto st = cx::status(env_);
  EXPECT_FALSE(st.read_error);
  EXPECT_TRUE(st.present);
  EXPECT_TRUE(st.has_entries);
  EXPECT_TRUE(st.connected);

  // Installing again leaves hooks.json as it is and writes no trust.
  const std::string before = read_file(hooks());
  // Without the MCP step, a second install has nothing left to change: the entries are already
  // there and their hashes already stored.
  install(false);
  EXPECT_EQ(read_file(hooks()), before);
  EXPECT_EQ(read_file(bin_ / "batch"), batch_log);
}

TEST_F(CodexIntegrationTest, StatusTellsPresenceEntriesAndTrust) {
  // arrange sets the scene inside the loop below, after the folders were cleared; the flags are
  // what status must then answer.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool present, has_entries, connected;
    bool unreadable = false;
  };
  // The first row calls setenv directly because its values have to last until status runs, after
  // the lambda has returned. The scoped variables in the loop put them back.
  const std::vector<Case> cases = {
      {"no program and no Codex home",
       [&] {
         ::setenv("KELMO_CODEX_BIN", "", 1);
         ::setenv("PATH", (bin_ / "empty").c_str(), 1);
       },
       false, false, false},
      {"entries without trust",
       [&] {
         // Ends with the lambda, so install finds no Codex to store trust with, while status
         // afterwards does find one and sees entries without trust.
         ScopedEnv no_codex("KELMO_CODEX_BIN", "");
         EXPECT_EQ(cx::install_with(env_, false).mcp.kind, cx::Mcp::Skipped);
       },
       true, true, false},
      {"one script edited",
       [&] {
         install(false);
         // Shows that the install was complete, so that the edit on the next line is what breaks
         // the connection.
         ASSERT_TRUE(cx::status(env_).connected);
         // The added line changes nothing in what the script does; any difference from the text
         // kelmo writes is enough.
         write_file(scripts() / "edit-guard.sh", read_file(scripts() / "edit-guard.sh") + "true\n");
       },
       true, true, false},
      {"garbage hooks.json", [&] { write_file(hooks(), "{\"hooks\": [oops"); }, true, false, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are set anew in each round. PATH gets its own current value, just so that a
    // change made by arrange is undone at the end of the round.
    ScopedEnv bin("KELMO_CODEX_BIN", (bin_ / "codex").string());
    ScopedEnv path("PATH", std::getenv("PATH"));
    fs::remove_all(codex_home_);
    fs::remove_all(home_.data());
    fs::remove(bin_ / "trust.json");
    c.arrange();
    const auto st = cx::status(env_);
    EXPECT_EQ(st.present, c.present);
    EXPECT_EQ(st.has_entries, c.has_entries);
    EXPECT_EQ(st.connected, c.connected);
    EXPECT_EQ(st.read_error, c.unreadable ? std::optional(hooks().string()) : std::nullopt);
    if (c.unreadable) {
      EXPECT_EQ(kelmo::i18n::messages().claude.codex_unreadable(*st.read_error),
                "Can't read " + hooks().string() +
                    ", so nothing was changed. Fix the file and try again.");
      // The log still holds the calls of earlier rows, and the last check below needs it to be
      // absent unless this install starts Codex.
      fs::remove(bin_ / "calls");
      const auto report = cx::install_with(env_, true);
      ASSERT_TRUE(report.error);
      EXPECT_THAT(*report.error, StartsWith(hooks().string() + " isn't valid JSON ("));
      EXPECT_EQ(read_file(hooks()), "{\"hooks\": [oops");
      EXPECT_FALSE(fs::exists(scripts()));
      EXPECT_FALSE(fs::exists(env_.launcher()));
      EXPECT_FALSE(fs::exists(bin_ / "calls"));
    }
  }
}

TEST_F(CodexIntegrationTest, InvalidHookFilesAreRefusedBeforeAnyWrite) {
  // These parse as JSON but have the wrong shape: a root that is an array, a hooks value that is
  // an array, and an event that holds an object instead of a list. They get the same message as a
  // syntax error.
  for (const std::string content : {"[1, 2]\n", "{\"hooks\": []}", "{\"hooks\": {\"Stop\": {}}}"}) {
    SCOPED_TRACE(content);
    write_file(hooks(), content);
    // Both operations run before the first check, so the file and folder checks after this loop
    // cover install and uninstall together.
    for (const auto& report : {cx::install_with(env_, true), cx::uninstall(env_, true)}) {
      ASSERT_TRUE(report.error);
      EXPECT_THAT(*report.error, StartsWith(hooks().string() + " isn't valid JSON ("));
      EXPECT_THAT(*report.error,
                  ::testing::EndsWith("). Fix it first — kelmo won't overwrite it."));
    }
    EXPECT_EQ(read_file(hooks()), content);
    EXPECT_FALSE(fs::exists(scripts()));
    EXPECT_FALSE(fs::exists(bin_ / "calls"));
  }
}

TEST_F(CodexIntegrationTest, WithoutCodexTheHooksAreWrittenAndTheReportSaysWhatToRun) {
  // A home with a space in its name shows that the command offered to the user is quoted for a
  // shell.
  TempDir spaced_parent;
  const fs::path spaced = spaced_parent / "my home";
  fs::create_directories(spaced);
  // HOME has to move too, since find_codex also looks in its .local/bin.
  ScopedEnv home("HOME", spaced.string());
  ScopedEnv no_bin("KELMO_CODEX_BIN", std::nullopt);
  ScopedEnv path("PATH", (bin_ / "none").string());
  const cx::Env env{spaced, KELMO_EXE};
  EXPECT_FALSE(cx::find_codex());

  const auto report = cx::install_with(env, true);
  ASSERT_FALSE(report.error) << *report.error;
  EXPECT_EQ(report.mcp.kind, cx::Mcp::NotFound);
  // The launcher path is in single quotes because of the space; pasted without them, the shell
  // would split it in two.
  EXPECT_EQ(report.mcp.command, "codex mcp add kelmo --env KELMO_AGENT=codex -- '" +
                                    spaced.string() + "/.kelmo/bin/kelmo' mcp");
  // The scripts lie in the fixture's Codex home, which CODEX_HOME still names, so the expected
  // groups hold although env has another home.
  EXPECT_EQ(sorted_by_event(kelmo_groups()), expected_groups());
  for (const char* name : {"agent-hook.sh", "session-context.sh", "edit-guard.sh"})
    EXPECT_TRUE(fs::exists(scripts() / name)) << name;
  EXPECT_FALSE(fs::exists(bin_ / "calls"));
  EXPECT_EQ(cx::install_with(env, false).mcp.kind, cx::Mcp::Skipped);

  const auto removed = cx::uninstall(env, true);
  EXPECT_EQ(removed.mcp.kind, cx::Mcp::NotFound);
  EXPECT_EQ(removed.mcp.command, "codex mcp remove kelmo");
}

TEST_F(CodexIntegrationTest, FindCodexLooksInOrder) {
  TempDir path_dir, local_home;
  write_file(path_dir / "codex", "#!/bin/sh\n");
  // The file must be executable to count as a program.
  fs::permissions(path_dir / "codex", fs::perms::owner_all);
  write_file(local_home / ".local/bin/codex", "#!/bin/sh\n");
  fs::permissions(local_home / ".local/bin/codex", fs::perms::owner_all);
  ScopedEnv home("HOME", local_home.str());
  ScopedEnv path("PATH", "/nonexistent:" + path_dir.str());
  // With a candidate in all three places the variable wins, before PATH and the home folder.
  EXPECT_EQ(cx::find_codex(), (bin_ / "codex").string());
  {
    // This path does not exist and is still returned, so the variable is taken as it stands.
    ScopedEnv as_is("KELMO_CODEX_BIN", "/not/checked/codex");
    EXPECT_EQ(cx::find_codex(), "/not/checked/codex");
  }
  // Unset now, so the search moves on to PATH, where the missing first folder is skipped. The
  // later ScopedEnv for PATH is destroyed before the earlier one, so the nested values are
  // restored in the right order.
  ScopedEnv no_bin("KELMO_CODEX_BIN", std::nullopt);
  EXPECT_EQ(cx::find_codex(), (path_dir / "codex").string());
  ScopedEnv no_path("PATH", "/nonexistent");
  EXPECT_EQ(cx::find_codex(), (local_home / ".local/bin/codex").string());
}

// A failed install leaves the user's files as they were and names the file Codex would not
// take: hooks.json when it won't list kelmo's entries, config.toml when it won't store their
// trust.
TEST_F(CodexIntegrationTest, AnInstallCodexFailsPutsEveryFileBack) {
  // Written once for the four rounds: a later round starts from what the rollback of the one
  // before left behind.
  write_file(hooks(), std::string(kUserHooks));
  struct Case {
    const char* mode;
    fs::path culprit;
    const char* reason;
  };
  // The first three modes fail while the hooks are listed, the last one when trust is stored. The
  // hang row waits for the full limit of 30 seconds, so this test is slow by design.
  const std::vector<Case> cases = {
      {"unknown", hooks(), "hooks/list: unknown method hooks/list"},
      {"garbage", hooks(), "the app server answered with something that is not JSON-RPC"},
      {"hang", hooks(), "no answer within 30 seconds"},
      {"refuse", config(), "config/batchWrite: config.toml is read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    write_file(bin_ / "mode", c.mode);
    fs::remove(bin_ / "calls");
    const auto report = cx::install_with(env_, true);
    ASSERT_TRUE(report.error);
    EXPECT_EQ(*report.error, "Couldn't write " + c.culprit.string() + ": " + c.reason);
    EXPECT_EQ(read_file(hooks()), kUserHooks);
    // The backup goes as well, since a failed install must not leave a trace of its own.
    EXPECT_FALSE(fs::exists(codex_home_ / "hooks.json.kelmo.bak"));
    EXPECT_FALSE(fs::exists(scripts()));
    EXPECT_FALSE(fs::exists(env_.launcher()));
    EXPECT_EQ(calls(), "app-server\n"); // no MCP registration after the failure
  }
  // Not even the refused write was logged, and nothing before it got that far.
  EXPECT_FALSE(fs::exists(bin_ / "batch"));
  // The hung server's whole process group went.
  auto ran = keel::process::run({.program = "pgrep", .args = {"-f", bin_.str() + "/codex"}});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out, "");
  write_file(bin_ / "mode", "unknown");
  EXPECT_FALSE(cx::status(env_).connected);
}

TEST_F(CodexIntegrationTest, AFailedMcpRegistrationIsTheReportsError) {
  write_file(bin_ / "fail-add", "");
  const auto report = cx::install_with(env_, true);
  ASSERT_TRUE(report.error);
  EXPECT_EQ(*report.error, "Registering the MCP server failed: Error: config.toml is read-only");
  // Registration comes after hooks and trust, and its failure does not roll them back, unlike the
  // failures in the test above.
  EXPECT_TRUE(cx::status(env_).connected);
}

TEST_F(CodexIntegrationTest, InstallChecksEveryPathItWritesIntoACommand) {
  // rejected is the path the message must name: the launcher, the scripts folder or the
  // executable, whichever was built from the bad part.
  struct Case {
    const char* name;
    cx::Env env;
    std::optional<std::string> codex_home;
    std::string rejected;
  };
  // The four characters keep their meaning inside double quotes in a shell, so quoting the path
  // would not be enough: "a$HOME" would be expanded. A relative path would depend on the folder
  // the hook runs in.
  const std::vector<Case> cases = {
      {"home with a dollar",
       {home_ / "a$HOME", KELMO_EXE},
       std::nullopt,
       (home_ / "a$HOME/.kelmo/bin/kelmo").string()},
      {"Codex home with a backtick",
       {home_.path(), KELMO_EXE},
       (home_ / "co`dex").string(),
       (home_ / "co`dex/kelmo").string()},
      {"relative Codex home", {home_.path(), KELMO_EXE}, "codex-home", "codex-home/kelmo"},
      {"executable with a quote", {home_.path(), "/opt/kel\"mo"}, std::nullopt, "/opt/kel\"mo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv codex("CODEX_HOME", c.codex_home ? c.codex_home : codex_home_.string());
    const auto report = cx::install_with(c.env, true);
    ASSERT_TRUE(report.error);
    EXPECT_EQ(*report.error,
              "Unsupported path (must be absolute, without \" $ ` \\): " + c.rejected);
    // Nothing may exist yet, so the paths are checked before the first write and before Codex is
    // started.
    EXPECT_FALSE(fs::exists(home_ / ".kelmo"));
    EXPECT_FALSE(fs::exists(codex_home_));
    EXPECT_FALSE(fs::exists(bin_ / "calls"));
  }
}

TEST_F(CodexIntegrationTest, UninstallTakesOnlyKelmosEntriesAndScripts) {
  write_file(hooks(), std::string(kUserHooks));
  install();
  // The log only grows, so the calls of the install are dropped before the uninstall is checked.
  fs::remove(bin_ / "calls");
  const auto report = cx::uninstall(env_, false);
  ASSERT_FALSE(report.error) << *report.error;
  EXPECT_EQ(report.mcp.kind, cx::Mcp::Skipped);
  // Equality of the whole document also rules out empty lists left behind for events that only
  // kelmo used.
  EXPECT_EQ(hooks_json(), Json::parse(kUserHooks));
  EXPECT_FALSE(fs::exists(scripts()));
  // The launcher stays because the MCP registration, kept here, still runs it.
  EXPECT_TRUE(fs::exists(env_.launcher()));
  EXPECT_EQ(calls(), "app-server\n"); // the trust to take back is listed
  const auto st = cx::status(env_);
  EXPECT_FALSE(st.has_entries);
  EXPECT_FALSE(st.connected);

  install();
  fs::remove(bin_ / "calls");
  const auto with_mcp = cx::uninstall(env_, true);
  ASSERT_FALSE(with_mcp.error);
  EXPECT_EQ(with_mcp.mcp.kind, cx::Mcp::Removed);
  // The registration is removed after the hooks and their trust were dealt with.
  EXPECT_EQ(calls(), "app-server\nmcp remove kelmo\n");
  EXPECT_EQ(hooks_json(), Json::parse(kUserHooks));
}

TEST_F(CodexIntegrationTest, TrustProjectEditsConfigTomlAsText) {
  const std::string odd = "/work/my \"odd\" project";
  struct Case {
    const char* name;
    std::optional<std::string> before; // none: no file
    std::string folder;
    std::optional<std::string> after; // none: refused, the file untouched
  };
  // The file's own layout is kept: a replaced value keeps the comment behind it, a missing key
  // goes right under its table's header, and a missing final line feed is added just where a new
  // table follows, as with "a = 1". An inline projects table is closed, so a value in it can
  // change but a folder cannot be added.
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, "/work/a",
       "[projects.\"/work/a\"]\ntrust_level = \"trusted\"\n"},
      {"comments and other tables kept", std::string(kUserConfig), "/work/a",
       std::string(kUserConfig) + "\n[projects.\"/work/a\"]\ntrust_level = \"trusted\"\n"},
      {"another value replaced in place",
       "[projects.\"/work/a\"]\ntrust_level = \"untrusted\" # set by Codex\nx = 1\n", "/work/a",
       "[projects.\"/work/a\"]\ntrust_level = \"trusted\" # set by Codex\nx = 1\n"},
      {"a table without the key", "[projects.\"/work/a\"]\nx = 1", "/work/a",
       "[projects.\"/work/a\"]\ntrust_level = \"trusted\"\nx = 1"},
      {"an inline table with another value",
       "projects = { \"/wörk/a\" = { trust_level = \"untrusted\" } }\n", "/wörk/a",
       "projects = { \"/wörk/a\" = { trust_level = \"trusted\" } }\n"},
      {"a folder with a quote and a space", "a = 1", odd,
       "a = 1\n\n[projects.\"/work/my \\\"odd\\\" project\"]\ntrust_level = \"trusted\"\n"},
      {"an inline projects table cannot take a new table",
       "projects = { \"/work/b\" = { trust_level = \"trusted\" } }\n", "/work/a", std::nullopt},
      {"invalid TOML", "[projects\nbroken", "/work/a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole Codex home goes, so the first row also shows that the folder is created when
    // missing.
    fs::remove_all(codex_home_);
    if (c.before)
      write_file(config(), *c.before);
    const auto trusted = cx::trust_project(env_, c.folder);
    EXPECT_EQ(trusted.ok(), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(read_file(config()), *c.after);
      const auto doc = toml::parse_file(config().string());
      // The bytes alone could be right and still not be valid TOML; reading the value back under
      // the raw folder name also checks the escaping of quotes.
      EXPECT_EQ(doc["projects"][c.folder]["trust_level"].value<std::string>(), "trusted");
      // A backup exists exactly when there was a file to back up.
      EXPECT_EQ(fs::exists(codex_home_ / "config.toml.kelmo.bak"), c.before.has_value());
    } else {
      // The refused rows must have a before text, as it is read here without a check.
      EXPECT_EQ(read_file(config()), *c.before);
      EXPECT_FALSE(fs::exists(codex_home_ / "config.toml.kelmo.bak"));
    }
  }

  // Already trusted: not even written again.
  fs::remove(codex_home_ / "config.toml.kelmo.bak");
  write_file(config(), "projects = { \"/work/b\" = { trust_level = \"trusted\" } }\n");
  // Equal content would not reveal a rewrite, but the modification time does.
  const auto stamp = fs::last_write_time(config());
  ASSERT_TRUE(cx::trust_project(env_, "/work/b"));
  EXPECT_EQ(fs::last_write_time(config()), stamp);
  EXPECT_FALSE(fs::exists(codex_home_ / "config.toml.kelmo.bak"));
}

TEST_F(CodexIntegrationTest, TheSessionStartEntryRecordsACodexSession) {
  // Isolates git before the repository is made.
  kelmo_test::isolate_git();
  TempDir work;
  const fs::path repo = work / "repo";
  kelmo_test::init_repo(repo);
  install(false);

  // The command is taken from the written hooks.json, not built here, so that the test runs what
  // Codex would run.
  const std::string cmd =
      hooks_json()["hooks"]["SessionStart"][0]["hooks"][0]["command"].get<std::string>();
  const Json payload = {{"hook_event_name", "SessionStart"},
                        {"session_id", "codex-1"},
                        {"cwd", repo.string()},
                        {"source", "startup"}};
  // A shell is needed because the command is a quoted string. It runs the script, which calls the
  // launcher, which starts the built kelmo with the payload on stdin.
  auto ran = keel::process::run(
      {.program = "sh", .args = {"-c", cmd}, .cwd = repo.string(), .stdin_data = payload.dump()});
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->success()) << ran->err;

  namespace agent = kelmo_core::agent;
  // The state lies in the repository's common git folder, in a file named after the worktree and
  // the session.
  const auto loaded = agent::load_at(agent::state_dir(kelmo_test::git_common_dir(repo)) /
                                     agent::session_file_name(repo, "codex-1"));
  ASSERT_TRUE(loaded);
  // The payload does not name the agent; the value comes from the --agent codex argument in the
  // script.
  EXPECT_EQ(loaded->agent, "codex");
}

// The pinned Codex, offline: its own app server lists kelmo's hooks as trusted after install,
// and its own `mcp` commands leave the registration in its config.toml.
TEST_F(CodexIntegrationTest, RealCodexTrustsTheHooksAndRegistersTheServer) {
  ASSERT_TRUE(fs::exists(KELMO_CODEX))
      << "Codex is missing; scripts/setup installs it at " << KELMO_CODEX;
  ScopedEnv real("KELMO_CODEX_BIN", KELMO_CODEX);
  write_file(config(), std::string(kUserConfig));
  const auto report = install();
  EXPECT_EQ(report.mcp.kind, cx::Mcp::Registered);
  EXPECT_TRUE(cx::status(env_).connected);

  const std::string text = read_file(config());
  // The user's text must survive as an unbroken beginning, with the additions after it.
  EXPECT_THAT(text, StartsWith(std::string(kUserConfig)));
  const auto doc = toml::parse(text);
  EXPECT_EQ(doc["mcp_servers"]["kelmo"]["command"].value<std::string>(), env_.launcher_cmd());
  EXPECT_EQ(doc["mcp_servers"]["kelmo"]["env"]["KELMO_AGENT"].value<std::string>(), "codex");
  EXPECT_EQ(doc["hooks"]["state"].as_table()->size(), 10u);

  ASSERT_TRUE(cx::trust_project(env_, home_ / "project"));
  // Adding a project to config.toml must not disturb the hook trust stored in the same file.
  EXPECT_TRUE(cx::status(env_).connected);

  ASSERT_FALSE(cx::uninstall(env_, true).error);
  // node() is null when the path does not exist, so this shows that the server's entry is gone
  // from the file.
  EXPECT_EQ(toml::parse_file(config().string())["mcp_servers"]["kelmo"].node(), nullptr);
  EXPECT_FALSE(cx::status(env_).has_entries);
}

// The pinned Codex, offline: an install and uninstall cycle leaves the user's config.toml
// byte for byte (their own hook's trust and MCP server included), their hooks, and what
// `codex mcp list` shows.
TEST_F(CodexIntegrationTest, RealCodexUninstallTakesBackExactlyWhatInstallAdded) {
  ASSERT_TRUE(fs::exists(KELMO_CODEX))
      << "Codex is missing; scripts/setup installs it at " << KELMO_CODEX;
  ScopedEnv real("KELMO_CODEX_BIN", KELMO_CODEX);
  // The key is that of the user's Stop hook, first group and first handler. The hash is made up,
  // which is enough here because the entry has to be kept, not matched.
  const std::string config_text = std::string(kUserConfig) + "\n[hooks.state.\"" +
                                  hooks().string() +
                                  ":stop:0:0\"]\ntrusted_hash = \"sha256:mine\"\n";
  write_file(config(), config_text);
  write_file(hooks(), std::string(kUserHooks));
  // Asks the real Codex, which finds the test's config through CODEX_HOME in the inherited
  // environment.
  const auto mcp_list = [&] {
    auto ran = keel::process::run({.program = KELMO_CODEX, .args = {"mcp", "list"}});
    EXPECT_TRUE(ran && ran->success());
    return ran ? ran->out : std::string();
  };
  const std::string servers = mcp_list();
  EXPECT_THAT(servers, HasSubstr("other-server"));

  // Installed without the MCP step, so the server list at the end must equal the one taken before.
  install(false);
  ASSERT_TRUE(cx::status(env_).connected);
  const auto doc = toml::parse_file(config().string());
  // The user's own entry plus kelmo's ten.
  EXPECT_EQ(doc["hooks"]["state"].as_table()->size(), 11u);

  const auto report = cx::uninstall(env_, false);
  ASSERT_FALSE(report.error) << *report.error;
  EXPECT_EQ(read_file(config()), config_text);
  EXPECT_EQ(hooks_json(), Json::parse(kUserHooks));
  // The backup made by install outlives the uninstall.
  EXPECT_EQ(read_file(codex_home_ / "hooks.json.kelmo.bak"), kUserHooks);
  EXPECT_EQ(mcp_list(), servers);

  // Without trust of the user's own, the table kelmo's install made goes as a whole.
  write_file(config(), std::string(kUserConfig));
  install(false);
  ASSERT_FALSE(cx::uninstall(env_, false).error);
  EXPECT_EQ(read_file(config()), kUserConfig);
}

} // namespace
