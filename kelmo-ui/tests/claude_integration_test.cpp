// The Claude Code integration against real files in a home folder of the test's own: a
// stand-in `claude` that keeps its MCP registration in a state file, the built kelmo behind
// the launcher, and the pinned Claude Code itself where it matters how it reads the result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app_home.h"
#include "claude_mcp_stand_in.h"
#include "keel/json.h"
#include "keel/process.h"
#include "kelmo/claude_integration.h"
#include "kelmo/i18n.h"
#include "kelmo/prefs.h"
#include "kelmo/updater.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_net/ledger.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
namespace ci = kelmo::claude_integration;
using kelmo_test::read_file;
using kelmo_test::ScopedEnv;
using kelmo_test::TempDir;
using kelmo_test::write_file;
using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A user's settings file with entries of their own on two of kelmo's events.
constexpr std::string_view kUserSettings = R"J({
  "permissions": {"allow": ["Bash(ls:*)"]},
  "env": {"FOO": "1"},
  "hooks": {
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "mine.sh"}]}],
    "Stop": [{"hooks": [{"type": "command", "command": "say done"}]}]
  }
}
)J";

// A home folder with the stand-in `claude` named by KELMO_CLAUDE_BIN.
struct Sandbox {
  // The constructor body runs after the members below are built, so HOME already names the
  // temporary folder when set_language saves its choice there.
  Sandbox() {
    kelmo::i18n::set_language(kelmo::Lang::En);
    // The switch saves the language; every test starts from a home without kelmo's folder.
    fs::remove_all(home_ / ".kelmo");
    write_file(bin_ / "claude", std::string(kelmo_test::kClaudeMcpStandIn));
    fs::permissions(bin_ / "claude", fs::perms::owner_all);
  }

  fs::path claude_dir() const { return home_ / ".claude"; }
  fs::path settings() const { return claude_dir() / "settings.json"; }
  fs::path scripts() const { return claude_dir() / "kelmo"; }
  Json settings_json() const { return Json::parse(read_file(settings())); }
  std::string calls() const { return read_file(bin_ / "calls"); }

  // Folder and turned-off hooks come from the saved record, so an earlier change_dir or
  // set_hook_enabled carries into this install. Tests that expect a failure call ci::install
  // themselves, because this helper counts a failure as a test error.
  ci::Report install(bool mcp = false) {
    auto report = ci::install(env_, ci::InstallOpts::from_record(env_, mcp));
    // The message is built only when the expectation fails, so the optional is dereferenced only
    // when it holds a failure.
    EXPECT_FALSE(report.failure) << ci::describe_failure(*report.failure);
    return report;
  }

  // Every command kelmo's entries run, in file order.
  static std::vector<std::string> kelmo_commands(const Json& doc, const fs::path& dir) {
    std::vector<std::string> out;
    // `doc` is const, so operator[] cannot add a missing key: the document must have "hooks", and
    // its handlers must each have a "command". Matching on the folder's path lets a caller count
    // the entries of an old and a new folder separately.
    for (const auto& [event, groups] : doc["hooks"].items())
      for (const auto& group : groups)
        for (const auto& handler : group["hooks"])
          if (handler["command"].get<std::string>().find(dir.string()) != std::string::npos)
            out.push_back(event + " " + handler["command"].get<std::string>());
    return out;
  }

  // Writes the document back with kelmo's key order kept, since Json is ordered, but with the
  // layout of dump(2). Use it where the exact bytes of the file don't matter.
  void edit_settings(const std::function<void(Json&)>& edit) {
    Json doc = settings_json();
    edit(doc);
    write_file(settings(), doc.dump(2));
  }

  // Removes the group of kelmo's entry for `key`.
  void drop_entry(std::string_view key) {
    // The result of find_if is dereferenced unchecked, so `key` must be one from the kHooks table.
    const auto& spec = *std::find_if(ci::kHooks.begin(), ci::kHooks.end(),
                                     [&](const ci::HookSpec& s) { return s.key == key; });
    // The settings hold the script path inside double quotes, so the comparison needs them too.
    const std::string command = "\"" + (scripts() / ci::script_file(spec.script)).string() + "\"";
    edit_settings([&](Json& doc) {
      auto& groups = doc["hooks"][std::string(spec.event)];
      // Event and script alone may not single out an entry, so the matcher is compared as well; a
      // group without one counts as "". For "Stop" this removes the first match in file order and
      // leaves a later group of the same event alone.
      for (auto it = groups.begin(); it != groups.end(); ++it)
        if (it->value("matcher", "") == spec.matcher && (*it)["hooks"][0]["command"] == command) {
          // Erasing invalidates the iterator, so the lambda returns at once instead of going on
          // with the loop.
          groups.erase(it);
          return;
        }
    });
  }

  // Declaration order matters: home_ must set HOME and bin_ must exist before the members below
  // use their paths.
  kelmo_test::TempHome home_;
  TempDir bin_;
  ScopedEnv claude_bin_{"KELMO_CLAUDE_BIN", (bin_ / "claude").string()};
  // Unset, so that a value from the developer's own shell cannot send the entries outside the
  // test's home. Tests that need the variable set it in a scope of their own.
  ScopedEnv config_{"CLAUDE_CONFIG_DIR", std::nullopt};
  ci::Env env_{home_.path(), KELMO_EXE};
};

// Sandbox is a base of its own rather than part of the fixture, so ClaudeDriftTest can build a new
// one for each drift inside a single test.
class ClaudeIntegrationTest : public ::testing::Test, public Sandbox {};

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. If stat
// fails, `st` is still all zero and the result is 0, which matches none of the modes the tests
// expect.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// `sh -n` parses the script without running it. The result is also false when sh itself could not
// be started.
bool sh_syntax_ok(const fs::path& script) {
  auto ran = keel::process::run({.program = "sh", .args = {"-n", script.string()}});
  return ran && ran->success();
}

TEST_F(ClaudeIntegrationTest, InstallKeepsTheUsersEntriesAndAddsTwelveOfItsOwn) {
  write_file(settings(), std::string(kUserSettings));
  const auto report = install(true);

  Json doc = settings_json();
  const Json user = Json::parse(kUserSettings);
  EXPECT_EQ(doc["permissions"], user["permissions"]);
  EXPECT_EQ(doc["env"], user["env"]);
  EXPECT_EQ(doc["hooks"]["PreToolUse"][0], user["hooks"]["PreToolUse"][0]);
  EXPECT_EQ(doc["hooks"]["Stop"][0], user["hooks"]["Stop"][0]);
  // The kelmo groups in table order: per event, after the user's own.
  std::vector<std::string> expected;
  // Holds the index at which the next kelmo group of an event must stand. emplace inserts a start
  // value the first time an event comes up and afterwards returns the stored one, which is then
  // counted up. Stop has one group of the user's, so kelmo's are expected at 1 and 2; SessionStart
  // has none, so they are expected at 0 and 1.
  std::map<std::string, size_t> next;
  for (const auto& spec : ci::kHooks) {
    const std::string event(spec.event);
    const size_t index = next.emplace(event, user["hooks"].contains(event) ? 1 : 0).first->second++;
    // at() throws when the group is missing, which ends the test here instead of comparing against
    // a null entry.
    const Json& group = doc["hooks"][event].at(index);
    EXPECT_EQ(group.value("matcher", ""), spec.matcher) << spec.key;
    EXPECT_EQ(group["hooks"].size(), 1u);
    const auto& handler = group["hooks"][0];
    EXPECT_EQ(handler["type"], "command");
    EXPECT_EQ(handler["timeout"], 10);
    EXPECT_EQ(handler["command"], "\"" + (scripts() / ci::script_file(spec.script)).string() + "\"")
        << spec.key;
  }
  // The loop above would not notice extra groups, so the totals are checked too: two of kelmo's
  // for SessionStart, and one of the user's plus three of kelmo's for PreToolUse.
  EXPECT_EQ(doc["hooks"]["SessionStart"].size(), 2u);
  EXPECT_EQ(doc["hooks"]["PreToolUse"].size(), 4u);

  // The backup is compared byte for byte, because it has to give back the user's layout and not
  // just equal JSON.
  EXPECT_EQ(read_file(claude_dir() / "settings.json.kelmo.bak"), kUserSettings);
  for (const fs::path& file : {env_.launcher(), scripts() / "agent-hook.sh",
                               scripts() / "session-context.sh", scripts() / "edit-guard.sh"}) {
    EXPECT_EQ(mode_of(file), 0755u) << file;
    EXPECT_TRUE(sh_syntax_ok(file)) << file;
  }
  // The folder is closed to other users even though the scripts in it have mode 0755.
  EXPECT_EQ(mode_of(scripts()), 0700u);
  // A removal comes before the add even on a first install, so a registration left from earlier is
  // replaced. The whole log is compared, so a further call to claude would fail here.
  EXPECT_EQ(calls(), "mcp remove --scope user kelmo\nmcp add --scope user kelmo -- " +
                         env_.launcher_cmd() + " mcp\n");

  std::vector<std::string> lines;
  for (const auto& step : report.steps)
    lines.push_back(ci::describe_step(step));
  // The settings line names no old entries, because none were replaced, and it names the backup
  // because the file existed before.
  EXPECT_THAT(lines, ElementsAre("Hook scripts → " + scripts().string(),
                                 settings().string() + ": 12 kelmo hook entries, backup: " +
                                     (claude_dir() / "settings.json.kelmo.bak").string(),
                                 "MCP server registered (user scope, name: kelmo)"));

  const auto st = ci::status(env_);
  EXPECT_TRUE(st.installed);
  EXPECT_TRUE(st.default_dir);
  EXPECT_TRUE(st.problems.empty()) << ci::describe_problem(st.problems.front());
  for (const auto& hook : st.hooks)
    EXPECT_TRUE(hook.enabled && hook.present && hook.script_ok && hook.script_current) << hook.key;
  // The registered command is compared with the one passed in, so the same registration counts as
  // another program's when asked about a different path.
  EXPECT_EQ(ci::mcp_status(env_.launcher_cmd()), ci::McpStatus::Registered);
  EXPECT_EQ(ci::mcp_status("/somewhere/else/kelmo"), ci::McpStatus::OtherCommand);

  // Installing again changes no file and makes no backup.
  fs::remove(claude_dir() / "settings.json.kelmo.bak");
  const std::string before = read_file(settings());
  // Equal bytes alone could come from a rewrite with the same content; the modification time shows
  // that the file was not written at all.
  const auto written_at = fs::last_write_time(settings());
  const auto again = install();
  EXPECT_EQ(read_file(settings()), before);
  EXPECT_EQ(fs::last_write_time(settings()), written_at);
  EXPECT_FALSE(fs::exists(claude_dir() / "settings.json.kelmo.bak"));
  // Step 1 is the settings step, after the scripts. With nothing written, its text has no backup
  // part.
  EXPECT_EQ(ci::describe_step(again.steps.at(1)), settings().string() + ": 12 kelmo hook entries");
}

TEST_F(ClaudeIntegrationTest, TheSessionStartEntryReachesAgentEventThroughTheLauncher) {
  kelmo_test::isolate_git();
  TempDir work;
  const fs::path repo = work / "repo";
  kelmo_test::init_repo(repo);
  install();

  // The sandbox starts without a settings file, so the first SessionStart group is kelmo's own.
  const std::string command =
      settings_json()["hooks"]["SessionStart"][0]["hooks"][0]["command"].get<std::string>();
  const Json payload = {{"hook_event_name", "SessionStart"},
                        {"session_id", "sess-1"},
                        {"cwd", repo.string()},
                        {"source", "startup"}};
  // The command is a quoted path meant for a shell, so it goes through `sh -c`, with the event's
  // JSON on stdin. This covers the whole chain: the entry, the hook script, the launcher and the
  // built kelmo.
  auto ran = keel::process::run({.program = "sh",
                                 .args = {"-c", command},
                                 .cwd = repo.string(),
                                 .stdin_data = payload.dump()});
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->success()) << ran->err;

  namespace agent = kelmo_core::agent;
  // A hook may exit with success and still record nothing, so the test looks for its effect. The
  // state file is found through the repository's git folder, the worktree and the session id from
  // the payload.
  const fs::path state =
      agent::state_dir(kelmo_test::git_common_dir(repo)) / agent::session_file_name(repo, "sess-1");
  const auto loaded = agent::load_at(state);
  ASSERT_TRUE(loaded) << state;
  EXPECT_EQ(loaded->agent, "claude");
  EXPECT_EQ(loaded->session, "sess-1");
}

// The pinned Claude Code in place of the stand-in, with its configuration in the test's home,
// and a repository and a ledger of the test's own.
class RealClaudeCodeTest : public ClaudeIntegrationTest {
protected:
  // A failed ASSERT in SetUp keeps the test body from running, so a missing Claude Code gives this
  // one message instead of a string of later errors.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(KELMO_CLAUDE_CODE))
        << "Claude Code is missing; scripts/setup installs it at " << KELMO_CLAUDE_CODE;
    kelmo_test::isolate_git();
    kelmo_test::init_repo(repo);
  }

  // With CLAUDE_CONFIG_DIR set to this folder the settings are written here. The inherited
  // claude_dir(), settings() and scripts() still name ~/.claude and do not fit these tests.
  fs::path config() const { return home_ / "claude-config"; }

  // `repo` and `db_` are built from `work`, so it has to be declared before them.
  TempDir work;
  const fs::path repo = work / "repo";
  ScopedEnv real_{"KELMO_CLAUDE_BIN", std::string(KELMO_CLAUDE_CODE)};
  ScopedEnv config_dir_{"CLAUDE_CONFIG_DIR", config().string()};
  ScopedEnv db_{"KELMO_DB", (work / "kelmo.db").string()};
};

// Run without an account, Claude Code still starts and ends its session and runs the hooks it
// reads from the settings kelmo wrote, which record the session's lifecycle in the ledger.
TEST_F(RealClaudeCodeTest, RunsTheInstalledHooks) {
  install(true);
  EXPECT_EQ(ci::mcp_status(env_.launcher_cmd()), ci::McpStatus::Registered);

  // The request is sent to the local machine, without retries and without credentials from the
  // environment, so the run needs neither an account nor the network. PWD is set together with cwd
  // because the child would otherwise inherit the test runner's value. The exit code is not
  // checked, since the prompt itself cannot succeed; the run just has to end within the limit.
  auto ran = keel::process::run({.program = KELMO_CLAUDE_CODE,
                                 .args = {"-p", "hello"},
                                 .cwd = repo.string(),
                                 .env_set = {{"ANTHROPIC_BASE_URL", "http://127.0.0.1:9"},
                                             {"CLAUDE_CODE_MAX_RETRIES", "0"},
                                             {"PWD", repo.string()}},
                                 .env_remove = {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN"},
                                 .timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(ran);
  ASSERT_FALSE(ran->timed_out);

  // The hooks ran in other processes and found this ledger through KELMO_DB, which they inherited.
  auto ledger = kelmo_net::ledger::Ledger::open(work / "kelmo.db");
  ASSERT_TRUE(ledger) << ran->out << ran->err;
  const auto events = ledger->recent_events(std::nullopt, 20);
  ASSERT_TRUE(events);
  // Every event is the session's: kelmo's own `claude mcp` calls, whose sessions end too,
  // leave none.
  std::vector<std::string> kinds;
  // This loop passes on an empty list; the check for SessionEnd after it is what proves that the
  // hooks ran. Other kinds of event are allowed there.
  for (const auto& e : *events) {
    EXPECT_EQ(e.workdir, repo) << e.kind;
    kinds.push_back(e.kind);
    EXPECT_FALSE(e.session.empty());
  }
  EXPECT_THAT(kinds, ::testing::Contains("SessionEnd"));

  // Asked to remove the registration too, uninstall reports that as its last step.
  const auto removed = ci::uninstall(env_, true);
  EXPECT_EQ(ci::describe_step(removed.steps.back()), "MCP server removed");
  EXPECT_EQ(ci::mcp_status(env_.launcher_cmd()), ci::McpStatus::NotRegistered);
}

// Claude Code ends a session of its own for every `claude mcp` call and runs the SessionEnd
// hooks for it; kelmo's own calls must not show up as agent sessions.
TEST_F(RealClaudeCodeTest, KelmosOwnCallsLeaveNoEvents) {
  // Programs started by kelmo inherit this working directory. An event recorded by mistake would
  // therefore belong to this repository, where the last check looks for its state.
  kelmo_test::ScopedCwd in_repo(repo);

  install(true); // `mcp remove` and `mcp add`, with the hooks already in place
  EXPECT_EQ(ci::mcp_status(env_.launcher_cmd()), ci::McpStatus::Registered);
  // With nothing drifted, repair still asks Claude Code about the registration, which makes one
  // more call that must leave no event.
  ci::repair(env_);
  EXPECT_TRUE(ci::status(env_).problems.empty());

  auto ledger = kelmo_net::ledger::Ledger::open(work / "kelmo.db");
  ASSERT_TRUE(ledger);
  const auto events = ledger->recent_events(std::nullopt, 20);
  ASSERT_TRUE(events);
  // Adding a failure per event shows what was recorded and where, which a plain count would not.
  for (const auto& e : *events)
    ADD_FAILURE() << e.kind << " " << e.session << " in " << e.workdir;
  namespace agent = kelmo_core::agent;
  // The ledger and the session state are separate records, so both must be free of traces. The
  // state folder must not even have been created.
  EXPECT_FALSE(fs::exists(agent::state_dir(kelmo_test::git_common_dir(repo))));
}

// Removing the registration counts as done when Claude Code says there is none, and as a
// failure when it could not remove it.
TEST_F(RealClaudeCodeTest, AFailedRemovalIsReportedAsAFailure) {
  install(true);
  ASSERT_EQ(ci::mcp_status(env_.launcher_cmd()), ci::McpStatus::Registered);

  // Claude Code cannot read its configuration: the registration stays, and nobody is told it
  // went.
  const std::string saved = read_file(config() / ".claude.json");
  // The saved text is kept so that the registration, which is stored in this same file, can be
  // brought back below.
  write_file(config() / ".claude.json", "{broken");
  auto removed = ci::uninstall(env_, true);
  EXPECT_EQ(removed.steps.back().kind, ci::Step::McpFailed);
  EXPECT_THAT(ci::describe_step(removed.steps.back()), HasSubstr(".claude.json"));
  // ClaudeNotFound also covers a claude that runs but cannot answer, so this status does not prove
  // that the program is missing.
  EXPECT_EQ(ci::mcp_status(env_.launcher_cmd()), ci::McpStatus::ClaudeNotFound);

  write_file(config() / ".claude.json", saved);
  EXPECT_EQ(ci::mcp_status(env_.launcher_cmd()), ci::McpStatus::Registered);
  // The first uninstall has already taken the hooks and scripts although its MCP step failed.
  // These later calls must cope with that and still report the MCP step last.
  removed = ci::uninstall(env_, true);
  EXPECT_EQ(ci::describe_step(removed.steps.back()), "MCP server removed");
  // Nothing left to remove is as good as removed.
  removed = ci::uninstall(env_, true);
  EXPECT_EQ(ci::describe_step(removed.steps.back()), "MCP server removed");
  EXPECT_EQ(ci::mcp_status(env_.launcher_cmd()), ci::McpStatus::NotRegistered);
}

// One way for an installation to go wrong: `apply` damages a fresh install, and `problem` is the
// single finding that status must then give. A detail left out of `problem` is compared as empty.
struct Drift {
  const char* name;
  std::function<void(Sandbox&)> apply;
  ci::Problem problem;
  // Indexed directly with a Lang value, so the order has to follow that enum.
  std::array<std::string, 3> texts; // English, Japanese, Chinese
};

TEST(ClaudeDriftTest, EachDriftIsOneProblemWithItsText) {
  const std::vector<Drift> drifts = {
      {"script deleted",
       [](Sandbox& t) { fs::remove(t.scripts() / "agent-hook.sh"); },
       {ci::Problem::ScriptMissing},
       {"A hook script is missing.", "フックスクリプトが見つかりません。", "缺少一个 hook 脚本。"}},
      {"script calls another program",
       [](Sandbox& t) {
         // The text now differs from kelmo's own as well, but just one problem is expected: the
         // one naming the program, with the path taken from the exec line.
         write_file(t.scripts() / "edit-guard.sh",
                    "#!/bin/sh\nexec \"/usr/bin/other\" edit-guard\n");
       },
       {ci::Problem::OtherKelmo, "/usr/bin/other"},
       {"The scripts point to another kelmo (/usr/bin/other).",
        "スクリプトが別の kelmo を指しています(/usr/bin/other)。",
        "脚本指向了另一个 kelmo(/usr/bin/other)。"}},
      {"script text edited",
       [](Sandbox& t) {
         // The added line is a shell comment, so the script still runs the same kelmo and nothing
         // but its text differs.
         const fs::path file = t.scripts() / "session-context.sh";
         write_file(file, read_file(file) + "# edited\n");
       },
       {ci::Problem::OtherVersion},
       {"The hook scripts are from another kelmo version.",
        "フックスクリプトが別のバージョンの kelmo のものです。",
        "hook 脚本来自另一个版本的 kelmo。"}},
      {"entry removed",
       [](Sandbox& t) { t.drop_entry("Stop"); },
       {ci::Problem::EntriesRemoved},
       {"Some hook entries were removed from settings.json.",
        "settings.json から一部のフック項目が削除されています。",
        "settings.json 里有些 hook 条目被删掉了。"}},
      {"a turned-off hook's entry put back",
       [](Sandbox& t) {
         auto& d = t;
         // The text saved here still holds the Stop entry. Written back after the hook is turned
         // off, it leaves the record and the settings file in disagreement.
         const std::string before = read_file(d.settings());
         ci::set_hook_enabled(d.env_, "Stop", false);
         write_file(d.settings(), before);
       },
       {ci::Problem::DisabledPresent},
       {"A hook you turned off is still in settings.json.",
        "オフにしたフックがまだ settings.json に残っています。",
        "你关掉的 hook 还留在 settings.json 里。"}},
      {"entries pointing into a previous folder",
       [](Sandbox& t) {
         auto& d = t;
         const fs::path old = d.scripts();
         // Moving the installation puts the old folder on the list of previous ones, which is how
         // the entry added below can be told from one of the user's. A failed ASSERT here leaves
         // just the lambda, and the checks in the loop still run.
         ASSERT_FALSE(ci::change_dir(d.env_, d.home_ / "moved").failure);
         d.edit_settings([&](Json& doc) {
           doc["hooks"]["Notification"].push_back(
               {{"hooks",
                 {{{"type", "command"},
                   {"command", "\"" + (old / "agent-hook.sh").string() + "\""}}}}});
         });
       },
       {ci::Problem::PreviousLocation},
       {"settings.json still has entries from a previous install location.",
        "settings.json に以前のインストール場所の項目が残っています。",
        "settings.json 里还有指向之前安装位置的条目。"}},
      {"settings.json is garbage",
       [](Sandbox& t) { write_file(t.settings(), "{garbage"); },
       {ci::Problem::SettingsUnreadable, ""},
       {"settings.json can't be read (", "settings.json を読み込めません(",
        "settings.json 读不了("}},
      {"a hook newer than the record is missing",
       [](Sandbox& t) {
         // The record's "keys" list the hooks known when it was written. Taking the key out of it
         // as well imitates an install made before this hook existed. With the key still there,
         // the same missing entry would count as removed, as in the "entry removed" case.
         auto record = *kelmo::prefs::get("claude_integration");
         auto& keys = record["keys"];
         keys.erase(std::find(keys.begin(), keys.end(), "PreToolUse.guard"));
         ASSERT_TRUE(kelmo::prefs::set("claude_integration", record));
         t.drop_entry("PreToolUse.guard");
       },
       {ci::Problem::NewerHookMissing},
       {"A new kelmo check isn't installed yet (before an AI edits a file, see whether another "
        "session in the same worktree just changed it).",
        "新しい kelmo のチェックがまだインストールされていません(AI "
        "がファイルを編集する前に、同じ worktree "
        "の別のセッションがそのファイルを変更したばかりかを確認します)。",
        "有一项新的 kelmo 检查还没安装(AI 改文件之前,先看同一 worktree "
        "里的另一个会话是不是刚改过它)。"}},
  };
  for (const auto& drift : drifts) {
    SCOPED_TRACE(drift.name);
    // A new home for each drift, so damage from one cannot show up in the next.
    Sandbox fresh;
    fresh.install();
    // The install has to start without problems, or the one found later could not be put down to
    // the drift.
    ASSERT_TRUE(ci::status(fresh.env_).problems.empty());
    drift.apply(fresh);
    const auto st = ci::status(fresh.env_);
    // ASSERT rather than EXPECT, because front() on an empty list would be undefined.
    ASSERT_EQ(st.problems.size(), 1u);
    const auto& found = st.problems.front();
    EXPECT_EQ(found.kind, drift.problem.kind);
    // For unreadable settings the detail carries the parser's own wording, so it is not compared,
    // and below just the fixed beginning of the text is checked.
    if (found.kind != ci::Problem::SettingsUnreadable) {
      EXPECT_EQ(found.detail, drift.problem.detail);
    }
    // A problem holds no finished text; it is put into words on request. The same finding can
    // therefore be described in all three languages without asking for the status again.
    for (const auto lang : {kelmo::Lang::En, kelmo::Lang::Ja, kelmo::Lang::Zh}) {
      kelmo::i18n::set_language(lang);
      const std::string& text = drift.texts[lang];
      if (found.kind == ci::Problem::SettingsUnreadable) {
        EXPECT_THAT(ci::describe_problem(found), ::testing::StartsWith(text));
      } else {
        EXPECT_EQ(ci::describe_problem(found), text);
      }
    }
    // The language is shared by the whole process, so it goes back to English before the sandbox
    // ends.
    kelmo::i18n::set_language(kelmo::Lang::En);
  }
}

TEST_F(ClaudeIntegrationTest, AnInvalidSettingsFileStopsInstallBeforeAnyWrite) {
  // The first case is not JSON at all. The other three parse, but have a shape into which entries
  // cannot be merged; they must be refused in the same way, since going on would mean overwriting
  // the user's data.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"hooks\": {", "syntax"},
      {"[1, 2]\n", "not an object"},
      {"{\"hooks\": []}", "hooks not an object"},
      {"{\"hooks\": {\"Stop\": {\"command\": \"x\"}}}", "event not an array"},
  };
  for (const auto& [content, name] : cases) {
    SCOPED_TRACE(name);
    write_file(settings(), content);
    // MCP registration is asked for, so the missing call log below shows that install stopped
    // before it reached claude.
    const auto report = ci::install(env_, ci::InstallOpts::from_record(env_, true));
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->kind, ci::Failure::InvalidJson);
    const std::string text = ci::describe_failure(*report.failure);
    EXPECT_THAT(text, ::testing::StartsWith(settings().string() + " isn't valid JSON ("));
    EXPECT_THAT(text, ::testing::EndsWith("). Fix it first — kelmo won't overwrite it."));
    EXPECT_EQ(read_file(settings()), content);
    // Launcher, script folder, backup, record and claude call are all checked, because a
    // half-finished install would later be reported as drift. The cases share one home, so each
    // also starts from what the one before left.
    EXPECT_FALSE(fs::exists(env_.launcher()));
    EXPECT_FALSE(fs::exists(scripts()));
    EXPECT_FALSE(fs::exists(claude_dir() / "settings.json.kelmo.bak"));
    EXPECT_FALSE(kelmo::prefs::get("claude_integration"));
    EXPECT_FALSE(fs::exists(bin_ / "calls"));
    EXPECT_TRUE(report.steps.empty());
  }
}

// The user's bytes stay recoverable through any number of cycles: the backup is the file as
// the user left it, never one kelmo wrote, and numbers come back as they were written.
TEST_F(ClaudeIntegrationTest, InstallCyclesKeepTheUsersBytesAndNumbers) {
  // Numbers that a round trip through ordinary JSON types would change: the first is too large for
  // 64 bits, 1.50 would lose its last zero, and 2E-7 and -0 would be spelled differently.
  const std::string user = R"J({"model": "x",
  "cleanupPeriodDays": 12345678901234567890123, "ratio": 1.50, "tiny": 2E-7, "zero": -0,
  "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "say done", "timeout": 5}]}]}}
)J";
  const fs::path backup = claude_dir() / "settings.json.kelmo.bak";
  write_file(settings(), user);
  // The second round is the one that matters. The file then comes from kelmo's own uninstall, and
  // backing that up would replace the user's original text.
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    install();
    EXPECT_EQ(read_file(backup), user);
    EXPECT_THAT(read_file(settings()),
                HasSubstr("\"cleanupPeriodDays\": 12345678901234567890123,\n"
                          "  \"ratio\": 1.50,\n  \"tiny\": 2E-7,\n  \"zero\": -0,"));
    ASSERT_FALSE(ci::uninstall(env_, false).failure);
    EXPECT_EQ(read_file(backup), user);
    // Uninstall does not bring back the user's line breaks, so both sides are compared without
    // layout, and with the numbers kept as they were written.
    EXPECT_EQ(keel::json::compact(keel::json::parse_keeping_numbers(read_file(settings())).value()),
              keel::json::compact(keel::json::parse_keeping_numbers(user).value()));
  }
  // A file the user changed afterwards is theirs again: the next change keeps it instead.
  const std::string edited = read_file(settings()) + "\n";
  write_file(settings(), edited);
  install();
  EXPECT_EQ(read_file(backup), edited);
}

TEST_F(ClaudeIntegrationTest, UninstallTakesOnlyKelmosHandlers) {
  write_file(settings(), std::string(kUserSettings));
  install(true);
  // A kelmo handler the user moved into a group of their own: the group stays without it.
  Json doc = settings_json();
  // This makes 13 kelmo handlers: the 12 installed and this one beside the user's mine.sh. The
  // report below must count all of them as removed.
  doc["hooks"]["PreToolUse"][0]["hooks"].push_back(
      {{"type", "command"}, {"command", "\"" + (scripts() / "edit-guard.sh").string() + "\""}});
  write_file(settings(), doc.dump(2));
  fs::remove(bin_ / "calls");

  const auto report = ci::uninstall(env_, true);
  ASSERT_FALSE(report.failure);
  const Json user = Json::parse(kUserSettings);
  // The whole document is compared, so a leftover empty group or event would show up as well.
  EXPECT_EQ(settings_json(), user);
  EXPECT_EQ(ci::describe_step(report.steps.at(0)),
            settings().string() + ": 0 kelmo hook entries (13 old removed), backup: " +
                (claude_dir() / "settings.json.kelmo.bak").string());
  EXPECT_EQ(ci::describe_step(report.steps.at(1)),
            "Removed kelmo's scripts from " + scripts().string());
  EXPECT_FALSE(fs::exists(scripts()));
  // The launcher stays on purpose: uninstall takes away the hook scripts, not the command that
  // starts kelmo.
  EXPECT_TRUE(fs::exists(env_.launcher()));
  EXPECT_EQ(calls(), "mcp remove --scope user kelmo\n");
  EXPECT_EQ(ci::mcp_status(env_.launcher_cmd()), ci::McpStatus::NotRegistered);
  const auto st = ci::status(env_);
  EXPECT_FALSE(st.installed);
  // The entries and scripts are gone, but with no installation on record their absence is not
  // drift.
  EXPECT_TRUE(st.problems.empty());

  // Groups that only kelmo's handlers filled go with them, and so does an event left empty.
  install(true);
  fs::remove(bin_ / "calls");
  // Without the MCP flag, uninstall must not run claude at all, even though a registration exists.
  ASSERT_FALSE(ci::uninstall(env_, false).failure);
  EXPECT_EQ(settings_json(), user);
  EXPECT_FALSE(fs::exists(bin_ / "calls"));
}

TEST_F(ClaudeIntegrationTest, ChangeDirMovesTheScriptsAndRefusesShellCharacters) {
  install();
  const std::string settings_before = read_file(settings());
  const auto record_before = kelmo::prefs::get("claude_integration");
  // The path is written between double quotes in a shell command, where these four characters keep
  // a special meaning. A relative path would depend on the folder in which the hook happens to
  // run.
  for (const std::string bad : {"/tmp/a$b", "relative/dir", "/tmp/a\"b", "/tmp/a`b", "/tmp/a\\b"}) {
    const auto report = ci::change_dir(env_, bad);
    ASSERT_TRUE(report.failure) << bad;
    EXPECT_EQ(report.failure->kind, ci::Failure::UnsupportedPath);
    EXPECT_EQ(ci::describe_failure(*report.failure),
              "Unsupported path (must be absolute, without \" $ ` \\): " + bad);
    EXPECT_FALSE(fs::exists(bad));
  }
  // A refused folder must leave the settings and the record as they were, or the next repair would
  // work with the bad path.
  EXPECT_EQ(read_file(settings()), settings_before);
  EXPECT_EQ(kelmo::prefs::get("claude_integration"), record_before);

  // Neither this folder nor its parent exists yet, so the move has to create both.
  const fs::path moved = home_ / "elsewhere" / "hooks";
  const auto report = ci::change_dir(env_, moved);
  ASSERT_FALSE(report.failure);
  for (const char* name : {"agent-hook.sh", "session-context.sh", "edit-guard.sh"}) {
    EXPECT_TRUE(fs::exists(moved / name)) << name;
    EXPECT_FALSE(fs::exists(scripts() / name)) << name;
  }
  EXPECT_EQ(mode_of(moved), 0700u);
  // All 12 entries follow the scripts. An entry left on the old path would run a file that no
  // longer exists.
  EXPECT_EQ(kelmo_commands(settings_json(), moved).size(), 12u);
  EXPECT_TRUE(kelmo_commands(settings_json(), scripts()).empty());
  const auto st = ci::status(env_);
  EXPECT_EQ(st.dir, moved);
  EXPECT_FALSE(st.default_dir);
  // The old folder is remembered, so that entries still pointing there can be recognised later.
  EXPECT_THAT(st.prev_dirs, ElementsAre(scripts()));
  EXPECT_TRUE(st.problems.empty()) << ci::describe_problem(st.problems.front());
}

TEST_F(ClaudeIntegrationTest, AFolderOthersCanWriteIsRefused) {
  const fs::path shared = home_ / "shared";
  fs::create_directories(shared);
  // An existing folder is the interesting case: one that kelmo creates itself gets mode 0700.
  // Whoever can write to the folder could change scripts that run in the user's sessions.
  fs::permissions(shared, fs::perms::all);
  const auto report = ci::change_dir(env_, shared);
  EXPECT_FALSE(report.failure); // not installed: only recorded
  // from_record picks up the folder that change_dir stored, so the refusal comes here, before a
  // script or the settings are written.
  const auto installed = ci::install(env_, ci::InstallOpts::from_record(env_, false));
  ASSERT_TRUE(installed.failure);
  EXPECT_EQ(installed.failure->kind, ci::Failure::Create);
  EXPECT_EQ(ci::describe_failure(*installed.failure),
            "Couldn't create " + shared.string() + ": other users can write to this folder");
  EXPECT_FALSE(fs::exists(shared / "agent-hook.sh"));
  EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(ClaudeIntegrationTest, InstallChecksEveryPathItWritesIntoACommand) {
  // Each case makes one path unusable and keeps the others valid, so `rejected` shows which of
  // them was checked. In the first case that is the launcher's path, built from the home folder,
  // and not the home folder itself.
  struct Case {
    const char* name;
    ci::Env env;
    fs::path dir;
    std::string rejected;
  };
  const std::vector<Case> cases = {
      {"home with a dollar",
       {home_ / "a$HOME", KELMO_EXE},
       home_ / "hooks",
       (home_ / "a$HOME/.kelmo/bin/kelmo").string()},
      {"executable with a quote", {home_.path(), "/opt/kel\"mo"}, {}, "/opt/kel\"mo"},
      {"relative executable", {home_.path(), "kelmo"}, {}, "kelmo"},
      {"folder with a backtick",
       {home_.path(), KELMO_EXE},
       home_ / "a`b",
       (home_ / "a`b").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The options are given directly and not read from the record, which does not exist yet in
    // this home.
    const auto report = ci::install(c.env, {.dir = c.dir, .disabled = {}, .mcp = true});
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->kind, ci::Failure::UnsupportedPath);
    EXPECT_EQ(report.failure->path, c.rejected);
    EXPECT_FALSE(fs::exists(home_ / ".kelmo"));
    EXPECT_FALSE(fs::exists(claude_dir()));
  }
}

TEST_F(ClaudeIntegrationTest, SetHookEnabledSwitchesExactlyOneEntry) {
  install();
  const Json before = settings_json();
  ASSERT_FALSE(ci::set_hook_enabled(env_, "Stop", false).failure);
  Json after = settings_json();
  ASSERT_EQ(after["hooks"]["Stop"].size(), 1u);
  // The install started without user entries, so Stop held two groups, and the one left must be
  // the former second.
  EXPECT_EQ(after["hooks"]["Stop"][0], before["hooks"]["Stop"][1]); // Stop.guard stays
  // With the Stop groups put back, the two documents must be equal, which proves that nothing else
  // in the file changed.
  after["hooks"]["Stop"] = before["hooks"]["Stop"];
  EXPECT_EQ(after, before);
  const auto st = ci::status(env_);
  const auto& stop = *std::find_if(st.hooks.begin(), st.hooks.end(),
                                   [](const ci::HookStatus& h) { return h.key == "Stop"; });
  EXPECT_FALSE(stop.enabled);
  EXPECT_FALSE(stop.present);
  // An entry missing because its hook is turned off is what the user asked for, so it is no
  // problem. The opposite case, turned off but present, is one of the drifts above.
  EXPECT_TRUE(st.problems.empty());

  // A key outside the table is never stored; turning Stop on again restores the file.
  ASSERT_FALSE(ci::set_hook_enabled(env_, "NoSuchHook", false).failure);
  EXPECT_EQ((*kelmo::prefs::get("claude_integration"))["disabled"], Json::array({"Stop"}));
  ASSERT_FALSE(ci::set_hook_enabled(env_, "Stop", true).failure);
  // Equal documents mean that the entry is back in its old place before Stop.guard, not added at
  // the end.
  EXPECT_EQ(settings_json(), before);
  EXPECT_FALSE(fs::exists(bin_ / "calls"));
}

TEST_F(ClaudeIntegrationTest, WithoutClaudeTheReportSaysWhatToRun) {
  TempDir spaced_home_parent;
  // The space shows whether the command offered to the user is quoted for a shell.
  const fs::path spaced = spaced_home_parent / "my home";
  fs::create_directories(spaced);
  ScopedEnv home("HOME", spaced.string());
  // Both ways of finding claude are closed: the variable is unset, and PATH names a folder that
  // does not exist.
  ScopedEnv no_bin("KELMO_CLAUDE_BIN", std::nullopt);
  ScopedEnv path("PATH", bin_.str() + "/none");
  const ci::Env env{spaced, KELMO_EXE};
  const auto report = ci::install(env, ci::InstallOpts::from_record(env, true));
  // A missing claude does not make the install fail, since the hooks work without it. The last
  // step instead gives the command to run by hand, with the launcher's path in single quotes.
  ASSERT_FALSE(report.failure);
  EXPECT_EQ(ci::describe_step(report.steps.back()),
            "claude command not found — run it yourself: claude mcp add --scope user kelmo -- '" +
                spaced.string() + "/.kelmo/bin/kelmo' mcp");
  EXPECT_EQ(ci::mcp_status(env.launcher_cmd()), ci::McpStatus::ClaudeNotFound);
}

TEST_F(ClaudeIntegrationTest, AClaudeThatFailsOtherwiseRemovesNothing) {
  install(true);
  write_file(bin_ / "broken", "");
  const auto removed = ci::uninstall(env_, true);
  EXPECT_EQ(removed.steps.back().kind, ci::Step::McpFailed);
  // Removal and registration share the McpFailed step, so the text speaks of registering here too.
  EXPECT_EQ(ci::describe_step(removed.steps.back()),
            "Registering the MCP server failed: Configuration error in ~/.claude.json: JSON Parse "
            "error");
  EXPECT_EQ(ci::mcp_status(env_.launcher_cmd()), ci::McpStatus::ClaudeNotFound);
  fs::remove(bin_ / "broken");
  // The registration is still there once claude answers again, so the failed uninstall had told
  // the truth.
  EXPECT_EQ(ci::mcp_status(env_.launcher_cmd()), ci::McpStatus::Registered);
}

TEST_F(ClaudeIntegrationTest, AClaudeThatNeverAnswersIsKilledAtTheLimit) {
  // A sleep no other process runs (other tests sleep 1000 s in children of their own).
  const std::string nap = "1000." + std::to_string(::getpid());
  write_file(bin_ / "hang", nap);
  // The helper accepts no failure, so this also shows that a claude that hangs costs just the MCP
  // step and not the install.
  const auto report = install(true);
  EXPECT_THAT(ci::describe_step(report.steps.back()),
              ::testing::StartsWith("Registering the MCP server failed: "));
  EXPECT_EQ(report.steps.back().kind, ci::Step::McpFailed);
  // The whole process group went: no sleeping child is left behind.
  auto ran = keel::process::run({.program = "pgrep", .args = {"-f", "sleep " + nap}});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out, "");
}

TEST_F(ClaudeIntegrationTest, ConfigDirSymlinksAndTheOldMemoryBlock) {
  // CLAUDE_CONFIG_DIR decides where the entries go.
  {
    // The inner scope ends the override, and the uninstall at its end lets the second half start
    // without an installation.
    const fs::path config = home_ / "cfg";
    ScopedEnv dir("CLAUDE_CONFIG_DIR", config.string());
    install();
    EXPECT_EQ(
        kelmo_commands(Json::parse(read_file(config / "settings.json")), config / "kelmo").size(),
        12u);
    EXPECT_FALSE(fs::exists(claude_dir()));
    EXPECT_TRUE(ci::status(env_).problems.empty());
    ASSERT_FALSE(ci::uninstall(env_, false).failure);
  }
  // A linked settings file stays a link; its target gets the content.
  const fs::path target = home_ / "dotfiles" / "claude-settings.json";
  write_file(target, std::string(kUserSettings));
  fs::create_directories(claude_dir());
  // The target is relative, so it is resolved from the folder of the link and not from the working
  // directory. Replacing the file by a rename onto the link's own path would turn the link into a
  // plain file.
  fs::create_symlink("../dotfiles/claude-settings.json", settings());
  // The old block between the user's own text, and a start marker with no end after it.
  const std::string head = "# Mine\r\nkeep this\n";
  const std::string tail = "\nafter <!-- kelmo-snapshot --> with no end\nlast line";
  // The line break after the end marker belongs to the block and goes with it, while the one that
  // begins `tail` stays. The result is exactly head + tail.
  write_file(claude_dir() / "CLAUDE.md",
             head + "<!-- kelmo-snapshot -->\nold\nsnapshot\n<!-- /kelmo-snapshot -->\n" + tail);
  EXPECT_TRUE(ci::status(env_).snapshot_block);

  const auto report = install();
  EXPECT_TRUE(fs::is_symlink(settings()));
  EXPECT_EQ(kelmo_commands(Json::parse(read_file(target)), scripts()).size(), 12u);
  // The backup stands beside the link in Claude's folder, not beside the link's target.
  EXPECT_EQ(read_file(claude_dir() / "settings.json.kelmo.bak"), kUserSettings);
  EXPECT_EQ(read_file(claude_dir() / "CLAUDE.md"), head + tail);
  EXPECT_EQ(ci::describe_step(report.steps.back()),
            "Removed the old kelmo-snapshot block from " + (claude_dir() / "CLAUDE.md").string());
  // The lone start marker is still in the file, so a marker without an end must not count as a
  // block; otherwise removal would be tried again at each install.
  EXPECT_FALSE(ci::status(env_).snapshot_block);
}

TEST_F(ClaudeIntegrationTest, RepairRestoresDriftAndTheRegistration) {
  install(true);
  fs::remove(scripts() / "edit-guard.sh");
  // The launcher now starts a program that does not exist, which would break the hooks and the MCP
  // server alike, since both go through it.
  write_file(env_.launcher(), "#!/bin/sh\nexec /old/kelmo \"$@\"\n");
  ASSERT_TRUE(kelmo::prefs::set("unrelated", 1));
  // Registered with another command: `get` names something else.
  write_file(bin_ / "state", "  Command: /old/kelmo\n  Args: mcp\n");
  fs::remove(bin_ / "calls");

  ci::repair(env_);
  EXPECT_TRUE(fs::exists(scripts() / "edit-guard.sh"));
  // The exact text matters: the quotes allow spaces in the program's path, and "$@" passes the
  // arguments on unchanged.
  EXPECT_EQ(read_file(env_.launcher()), "#!/bin/sh\nexec \"" + env_.exe + "\" \"$@\"\n");
  EXPECT_TRUE(ci::status(env_).problems.empty());
  EXPECT_EQ(ci::mcp_status(env_.launcher_cmd()), ci::McpStatus::Registered);

  // Nothing drifted: only the registration is asked about.
  fs::remove(bin_ / "calls");
  // Repair must be cheap when all is well: the settings are not rewritten, and claude is asked
  // once and not told to register again.
  const auto written_at = fs::last_write_time(settings());
  ci::repair(env_);
  EXPECT_EQ(fs::last_write_time(settings()), written_at);
  EXPECT_EQ(calls(), "mcp get kelmo\n");
}

TEST(UpdaterTest, OnlyAReleaseLayoutIsARelease) {
  TempDir root;
  // A release has the program in bin and release.json one level above it, so `root` is the folder
  // to be found.
  const fs::path exe = root / "bin" / "kelmo";
  write_file(exe, "");
  struct Case {
    const char* name;
    // nullopt means that no file is written, which differs from a file with broken content.
    std::optional<std::string> manifest;
    fs::path exe;
    bool release;
  };
  const std::vector<Case> cases = {
      {"release", R"({"id": "com.tarnwick.kelmo", "version": "1.0.0"})", exe, true},
      {"other id", R"({"id": "com.tarnwick.kelmo.dev"})", exe, false},
      {"no manifest", std::nullopt, exe, false},
      {"bad manifest", "{", exe, false},
      {"not in bin", R"({"id": "com.tarnwick.kelmo"})", root / "kelmo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one root, so the manifest of the case before has to go first; removing a
    // file that is not there is no error.
    fs::remove(root / "release.json");
    if (c.manifest)
      write_file(root / "release.json", *c.manifest);
    // Place and manifest both have to fit. The longer id in "other id" begins with the right one
    // and must still be refused, and in "not in bin" a valid manifest beside the program is not
    // enough.
    const auto found = kelmo::updater::release_root(c.exe);
    EXPECT_EQ(found.has_value(), c.release);
    if (found) {
      EXPECT_EQ(*found, root.path());
    }
  }
  // The test runner is no release install, so start-up never rewrites anything here.
  EXPECT_FALSE(kelmo::updater::release_bundle());
  EXPECT_FALSE(kelmo::updater::is_translocated());
}

// Every formatting entry of the integration places each of its arguments in every language.
TEST(ClaudeTextsTest, EveryLanguageKeepsEveryArgument) {
  // `call` fills one text of a language table, and `args` lists what must then appear in it. The
  // odd brackets and the numbers 71 and 93 are unlikely in fixed wording, so a match comes from
  // the argument.
  struct Row {
    const char* name;
    std::function<std::string(const kelmo::i18n::claude::Claude&)> call;
    std::vector<std::string> args;
  };
  const std::vector<Row> rows = {
      {"other kelmo", [](auto& t) { return t.problem_other_kelmo("«A»"); }, {"«A»"}},
      {"unreadable", [](auto& t) { return t.problem_settings_unreadable("«A»"); }, {"«A»"}},
      {"scripts", [](auto& t) { return t.step_scripts("«A»"); }, {"«A»"}},
      {"settings",
       [](auto& t) { return t.step_settings("«A»", 71, 93, "«B»"); },
       {"«A»", "71", "93", "«B»"}},
      {"removed scripts", [](auto& t) { return t.step_removed_scripts("«A»"); }, {"«A»"}},
      {"removed block", [](auto& t) { return t.step_removed_block("«A»"); }, {"«A»"}},
      {"not found", [](auto& t) { return t.step_claude_not_found("«A»"); }, {"«A»"}},
      {"mcp failed", [](auto& t) { return t.step_mcp_failed("«A»"); }, {"«A»"}},
      {"unsupported", [](auto& t) { return t.unsupported_path("«A»"); }, {"«A»"}},
      {"create", [](auto& t) { return t.create_failed("«A»", "«B»"); }, {"«A»", "«B»"}},
      {"write script", [](auto& t) { return t.write_script_failed("«A»", "«B»"); }, {"«A»", "«B»"}},
      {"invalid json", [](auto& t) { return t.invalid_json("«A»", "«B»"); }, {"«A»", "«B»"}},
      {"write settings",
       [](auto& t) { return t.write_settings_failed("«A»", "«B»"); },
       {"«A»", "«B»"}},
      {"write file", [](auto& t) { return t.write_file_failed("«A»", "«B»"); }, {"«A»", "«B»"}},
  };
  // The tables are read directly, so this test does not touch the language set for the process.
  for (const auto* table : {&kelmo::i18n::EN, &kelmo::i18n::JA, &kelmo::i18n::ZH})
    for (const auto& row : rows) {
      const std::string text = row.call(table->claude);
      for (const auto& arg : row.args)
        EXPECT_THAT(text, HasSubstr(arg)) << row.name;
    }
  // The removed count and the backup are left out when there are none, in every language.
  for (const auto* table : {&kelmo::i18n::EN, &kelmo::i18n::JA, &kelmo::i18n::ZH}) {
    const std::string text = table->claude.step_settings("/s.json", 12, 0, "");
    EXPECT_THAT(text, HasSubstr("12"));
    // Neither the path nor 12 contains a zero, so a '0' in the text could only be the removed
    // count that should have been left out.
    EXPECT_EQ(text.find('0'), std::string::npos) << text;
    // The text with a backup must begin with the text without one, so the backup is purely an
    // addition at the end. The next check asks the same when old entries were removed.
    EXPECT_THAT(table->claude.step_settings("/s.json", 12, 0, "/b"), ::testing::StartsWith(text));
    EXPECT_THAT(table->claude.step_settings("/s.json", 12, 3, "/b"),
                ::testing::StartsWith(table->claude.step_settings("/s.json", 12, 3, "")));
  }
  EXPECT_EQ(kelmo::i18n::EN.claude.step_settings("/s.json", 12, 0, ""),
            "/s.json: 12 kelmo hook entries");
  EXPECT_EQ(kelmo::i18n::EN.claude.step_settings("/s.json", 12, 2, "/b"),
            "/s.json: 12 kelmo hook entries (2 old removed), backup: /b");
}

} // namespace
