// The set-up subcommands as people run them: a real kelmo process per case, a home folder of
// the test's own, and stand-in `claude` and `codex` programs on PATH that log their calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "codex_stand_in.h"
#include "kelmo/i18n.h"
#include "kelmo/setup_commands.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_test/fixture.h"
#include "run_kelmo.h"

namespace fs = std::filesystem;
using kelmo_test::Ran;
using kelmo_test::read_file;
using kelmo_test::TempDir;
using kelmo_test::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Logs its arguments and succeeds, as `claude mcp add` and `mcp remove` do.
constexpr std::string_view kClaudeStandIn = R"SH(#!/bin/sh
printf '%s\n' "$*" >> "$(dirname "$0")/claude-calls"
)SH";

class SetupCliTest : public ::testing::Test {
protected:
  SetupCliTest() {
    write_file(bin_ / "claude", std::string(kClaudeStandIn));
    fs::permissions(bin_ / "claude", fs::perms::owner_all);
    kelmo_test::write_codex_stand_in(bin_ / "codex");
  }

  // kelmo with the stand-ins first on PATH, in `cwd` when given.
  Ran run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
          const std::optional<std::string>& cwd = std::nullopt) {
    env.emplace_back("PATH", bin_.str() + ":/usr/bin:/bin");
    return kelmo_test::kelmo(std::move(args), std::move(env), std::nullopt, home_.path(), cwd);
  }

  // kelmo with HOME unset, or set to the empty text.
  static Ran run_without_home(std::vector<std::string> args, bool empty,
                              std::vector<std::pair<std::string, std::string>> env = {}) {
    // The command is built by hand here because the shared kelmo() helper puts a HOME into each
    // environment it makes.
    keel::process::Command cmd{.program = KELMO_EXE, .args = std::move(args)};
    cmd.env_remove = {"HOME", "KELMO_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    cmd.env_set = std::move(env);
    // An unset HOME and an empty one are different environments, and both have to end in the same
    // error.
    if (empty)
      cmd.env_set.emplace_back("HOME", "");
    auto r = keel::process::run(cmd);
    if (!r)
      throw std::runtime_error(r.error().to_string());
    return {r->out, r->err, r->exit_code};
  }

  std::string claude_calls() const { return read_file(bin_ / "claude-calls"); }
  std::string codex_calls() const { return read_file(bin_ / "calls"); }
  fs::path settings() const { return home_ / ".claude" / "settings.json"; }
  fs::path codex_hooks() const { return home_ / ".codex" / "hooks.json"; }

  TempDir home_;
  TempDir bin_;
};

// Picks the Claude and Codex texts of one language, so that an expectation is built from the same
// table entry in each language and doesn't repeat the translation.
const kelmo::i18n::claude::Claude& texts(kelmo::Lang lang) {
  return kelmo::i18n::table(lang).claude;
}

TEST_F(SetupCliTest, WithoutAHomeFolderNothingIsWritten) {
  struct Case {
    std::string lang;
    kelmo::Lang table;
  };
  for (const auto& [c, empty] :
       std::vector<std::pair<Case, bool>>{{{"en", kelmo::Lang::En}, false},
                                          {{"ja", kelmo::Lang::Ja}, false},
                                          {{"zh", kelmo::Lang::Zh}, false},
                                          {{"en", kelmo::Lang::En}, true}}) {
    SCOPED_TRACE(c.lang + (empty ? " with an empty HOME" : ""));
    const auto& t = texts(c.table);
    const std::string wrapped = t.cli_failed(t.cli_home_not_set) + "\n";
    // The bad flag in the third command still gives the HOME error with exit 1, not the usage with
    // exit 2, so the home folder is checked before the arguments.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"install-claude"},
                                                 {"uninstall-claude"},
                                                 {"install-claude", "--bogus"}}) {
      const Ran r = run_without_home(args, empty, {{"KELMO_LANG", c.lang}});
      EXPECT_EQ(r.code, 1) << args[0];
      EXPECT_EQ(r.err, wrapped);
      EXPECT_EQ(r.out, "");
    }
    for (const std::string name : {"install-codex", "uninstall-codex"}) {
      const Ran r = run_without_home({name}, empty, {{"KELMO_LANG", c.lang}});
      EXPECT_EQ(r.code, 1);
      // Codex's commands print this text in each of the languages tried, without the translated
      // wrapping that Claude's commands add.
      EXPECT_EQ(r.err, "HOME not set\n");
      EXPECT_EQ(r.out, "");
    }
  }
  // Comparing table with table would pass whatever the wording, so the English line is also spelt
  // out once.
  EXPECT_EQ(texts(kelmo::Lang::En).cli_failed(texts(kelmo::Lang::En).cli_home_not_set),
            "kelmo: failed — HOME isn't set.");
}

TEST_F(SetupCliTest, BadArgumentsPrintTheUsageAndTouchNothing) {
  const auto& t = texts(kelmo::Lang::En);
  struct Case {
    std::vector<std::string> args;
    std::string_view usage;
  };
  // The four cases are an option without its value, an unknown option, a stray word after a valid
  // option, and an option that uninstall doesn't take.
  for (const Case& c : {Case{{"install-claude", "--dir"}, t.cli_usage_install},
                        Case{{"install-claude", "--bogus"}, t.cli_usage_install},
                        Case{{"install-claude", "--no-mcp", "extra"}, t.cli_usage_install},
                        Case{{"uninstall-claude", "--force"}, t.cli_usage_uninstall}}) {
    SCOPED_TRACE(c.args.back());
    const Ran r = run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, std::string(c.usage) + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(t.cli_usage_install, "Usage: kelmo install-claude [--dir <path>] [--no-mcp]");
  EXPECT_EQ(t.cli_usage_uninstall, "Usage: kelmo uninstall-claude [--no-mcp]");
  // Exit 2 must come before any work: no settings folder, no kelmo folder and no call to claude.
  EXPECT_FALSE(fs::exists(home_ / ".claude"));
  EXPECT_FALSE(fs::exists(home_ / ".kelmo"));
  EXPECT_FALSE(fs::exists(bin_ / "claude-calls"));

  // Codex's commands ignore what they don't know.
  const Ran codex = run({"install-codex", "--whatever"});
  EXPECT_EQ(codex.code, 0) << codex.err;
  EXPECT_EQ(codex.out, std::string(t.codex_connected) + "\n");
}

TEST_F(SetupCliTest, DirIsTakenFromTheCurrentFolderWithoutDotComponents) {
  TempDir cwd;
  // The relative path is resolved against the child's current folder, and its "." parts drop out:
  // "./a/./b" becomes a/b under cwd.
  const Ran r = run({"install-claude", "--dir", "./a/./b", "--no-mcp"}, {}, cwd.str());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const fs::path dir = cwd / "a/b";
  const auto lines = keel::text::lines(r.out);
  // The output is exactly four lines: where the scripts went, what changed in the settings file,
  // the success line and the hint to restart. The line count would catch an extra message, such as
  // one about the skipped registration.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "  · Hook scripts → " + dir.string());
  EXPECT_THAT(std::string(lines[1]),
              StartsWith("  · " + settings().string() + ": 12 kelmo hook entries"));
  EXPECT_EQ(lines[2], "kelmo: Claude Code integration installed (" + dir.string() + ")");
  EXPECT_EQ(lines[3], texts(kelmo::Lang::En).cli_restart_hint);
  EXPECT_TRUE(fs::exists(dir / "agent-hook.sh"));
  // With --no-mcp the claude program isn't started at all, so its log doesn't exist.
  EXPECT_FALSE(fs::exists(bin_ / "claude-calls"));

  const Ran plain = run({"install-claude", "--dir", "scripts", "--no-mcp"}, {}, cwd.str());
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_TRUE(fs::exists(cwd / "scripts" / "agent-hook.sh"));
  // ".." is kept, and a path the scripts can't name safely ends in exit 1.
  EXPECT_EQ(kelmo::script_dir_argument("/x/./y/../z"), fs::path("/x/y/../z"));
  // No shell stands between the test and kelmo, so the dollar sign arrives literally. The error
  // names the absolute path, which shows that the folder was resolved before it was judged.
  const Ran bad = run({"install-claude", "--dir", "we$ird", "--no-mcp"}, {}, cwd.str());
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "kelmo: failed — Unsupported path (must be absolute, without \" $ ` \\): " +
                         (cwd / "we$ird").string() + "\n");
}

TEST_F(SetupCliTest, UninstallClaudeLeavesTheRegistrationWhenAsked) {
  ASSERT_EQ(run({"install-claude"}).code, 0);
  // The install has logged its own call to claude. Deleting the log means that if the file exists
  // again, the uninstall wrote it.
  fs::remove(bin_ / "claude-calls");
  const Ran kept = run({"uninstall-claude", "--no-mcp"});
  EXPECT_EQ(kept.code, 0) << kept.err;
  EXPECT_THAT(kept.out, ::testing::EndsWith("kelmo: Claude Code integration removed\n"));
  EXPECT_FALSE(fs::exists(bin_ / "claude-calls"));

  // The hooks are already gone by now, yet a second uninstall still succeeds and goes on to remove
  // the registration.
  const Ran removed = run({"uninstall-claude"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_THAT(claude_calls(), HasSubstr("mcp remove"));
}

TEST_F(SetupCliTest, AnInvalidSettingsFileIsLeftAsItIs) {
  // The array is never closed, so parsing fails and the install has to stop before it writes.
  write_file(settings(), "{\"hooks\": [");
  const Ran r = run({"install-claude"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, StartsWith("kelmo: failed — " + settings().string() + " isn't valid JSON ("));
  EXPECT_THAT(r.err, ::testing::EndsWith("). Fix it first — kelmo won't overwrite it.\n"));
  EXPECT_EQ(read_file(settings()), "{\"hooks\": [");
}

TEST_F(SetupCliTest, CodexConnectsAndDisconnects) {
  const auto& t = texts(kelmo::Lang::En);
  const Ran connected = run({"install-codex"});
  EXPECT_EQ(connected.code, 0) << connected.err;
  EXPECT_EQ(connected.err, "");
  EXPECT_EQ(connected.out, "Codex connected. Restart open Codex sessions to pick it up.\n");
  EXPECT_THAT(codex_calls(), HasSubstr("mcp add kelmo --env KELMO_AGENT=codex -- "));

  // The log still holds the "mcp add" of the install, which would fail the check below that no mcp
  // call was made.
  fs::remove(bin_ / "calls");
  const Ran disconnected = run({"uninstall-codex", "--no-mcp"});
  EXPECT_EQ(disconnected.code, 0) << disconnected.err;
  EXPECT_EQ(disconnected.out, "Codex disconnected.\n");
  EXPECT_THAT(read_file(bin_ / "calls"), ::testing::Not(HasSubstr("mcp")));

  // Without codex anywhere: connected all the same, with what to run later.
  const Ran alone =
      kelmo_test::kelmo({"install-codex"}, {{"PATH", "/usr/bin:/bin"}}, std::nullopt, home_.path());
  // A missing codex program is not a failure: the exit code stays 0, the success line goes to
  // stdout, and only the command to run later goes to stderr.
  EXPECT_EQ(alone.code, 0);
  EXPECT_EQ(alone.err, t.codex_not_found("codex mcp add kelmo --env KELMO_AGENT=codex -- '" +
                                         (home_ / ".kelmo/bin/kelmo").string() + "' mcp") +
                           "\n");
  EXPECT_THAT(alone.err, StartsWith("Codex wasn't found, so its kelmo tools weren't added. Run "
                                    "this once Codex is installed: codex mcp add kelmo --env "
                                    "KELMO_AGENT=codex -- "));
  EXPECT_EQ(alone.out, std::string(t.codex_connected) + "\n");

  write_file(codex_hooks(), "not json");
  const Ran refused = run({"install-codex"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, StartsWith("Couldn't connect Codex: " + codex_hooks().string()));
  // The install must fail without rewriting the file, so its text is compared after the refusal.
  EXPECT_EQ(read_file(codex_hooks()), "not json");
  const Ran not_removed = run({"uninstall-codex"});
  EXPECT_EQ(not_removed.code, 1);
  // A refused uninstall is reported with the same opening words as a refused install.
  EXPECT_THAT(not_removed.err, StartsWith("Couldn't connect Codex: "));
}

TEST_F(SetupCliTest, EveryLineComesFromTheLanguagesTable) {
  for (const auto& [code, lang] : std::vector<std::pair<std::string, kelmo::Lang>>{
           {"en", kelmo::Lang::En}, {"ja", kelmo::Lang::Ja}, {"zh", kelmo::Lang::Zh}}) {
    SCOPED_TRACE(code);
    const auto& t = texts(lang);
    // Both folders go at the start of each round. The round before ends with "[]" in Codex's hooks
    // file, and the next install-codex would be refused if that were still there.
    fs::remove_all(home_ / ".claude");
    fs::remove_all(home_ / ".codex");
    const std::vector<std::pair<std::string, std::string>> env = {{"KELMO_LANG", code}};
    const Ran installed = run({"install-claude", "--no-mcp"}, env);
    ASSERT_EQ(installed.code, 0) << installed.err;
    const fs::path dir = home_ / ".claude" / "kelmo";
    // The success line and the restart hint are matched as one piece, so they must follow each
    // other directly; the lines before them are left open.
    EXPECT_THAT(installed.out, HasSubstr(t.cli_installed(dir.string()) + "\n" +
                                         std::string(t.cli_restart_hint) + "\n"));
    EXPECT_THAT(run({"uninstall-claude", "--no-mcp"}, env).out,
                ::testing::EndsWith(std::string(t.cli_removed) + "\n"));
    EXPECT_EQ(run({"install-claude", "--nope"}, env).err, std::string(t.cli_usage_install) + "\n");
    EXPECT_EQ(run({"uninstall-claude", "--nope"}, env).err,
              std::string(t.cli_usage_uninstall) + "\n");
    EXPECT_EQ(run({"install-codex", "--no-mcp"}, env).out, std::string(t.codex_connected) + "\n");
    EXPECT_EQ(run({"uninstall-codex", "--no-mcp"}, env).out,
              std::string(t.codex_disconnected) + "\n");
    // An empty array is valid JSON but not an object, so this reaches a different refusal from the
    // "not json" case. The reason inside the message stays English in all three languages, while
    // the sentence around it is translated.
    write_file(codex_hooks(), "[]");
    const Ran failed = run({"install-codex"}, env);
    EXPECT_EQ(failed.err,
              t.codex_failed(t.invalid_json(codex_hooks().string(), "not a JSON object")) + "\n");
  }
}

} // namespace
