// `kelmo deps` over repositories registered by agent hooks, with a ledger of the test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "kelmo_test/repos.h"
#include "run_kelmo.h"

namespace {

namespace fs = std::filesystem;
using kelmo_test::git;
using kelmo_test::write_file;

// Two temporary folders back each test: dir_ holds the repositories and the ledger, home_ is
// passed to kelmo as its home. repo() creates a repository and registers it by feeding a
// SessionStart event to `agent-event`. run() points each call at the same ledger, so an edge added
// by one command is there for the next. A repository must go through repo() before a dependency on
// it can be expected as an edge.
class DepsCli : public ::testing::Test {
protected:
  void SetUp() override { kelmo_test::isolate_git(); }

  // Repositories are siblings under dir_, so a manifest can reach one as `../name`, and the folder
  // name is what `deps` prints and accepts as the project's name.
  fs::path repo(const std::string& name, const std::string& origin = "") {
    const fs::path dir = dir_.path() / name;
    kelmo_test::init_repo(dir);
    if (!origin.empty())
      git(dir, {"remote", "add", "origin", origin});
    // A session starting in it registers it as a project.
    const nlohmann::json event = {
        {"hook_event_name", "SessionStart"}, {"session_id", "s-" + name}, {"cwd", dir.string()}};
    EXPECT_EQ(run({"agent-event"}, event.dump()).code, 0);
    return dir;
  }

  kelmo_test::Ran run(std::vector<std::string> args, std::optional<std::string> input = {},
                      std::vector<std::pair<std::string, std::string>> env = {}) {
    // Added after the caller's variables, so a test can pass KELMO_LANG alone and still use the
    // shared ledger.
    env.emplace_back("KELMO_DB", (dir_.path() / "db" / "kelmo.db").string());
    return kelmo_test::kelmo(std::move(args), env, std::move(input), home_.path(),
                             dir_.path().string());
  }

  // Detection runs again on each call, so calling this twice also checks that a refresh keeps what
  // it should. Output that is not JSON makes parse throw, which fails the test.
  nlohmann::json edges() {
    const auto ran = run({"deps", "--json"});
    EXPECT_EQ(ran.code, 0) << ran.err;
    return nlohmann::json::parse(ran.out);
  }

  kelmo_test::TempDir dir_, home_;
};

TEST_F(DepsCli, DetectsEveryKindOfEvidenceAndKeepsManualEdges) {
  const fs::path engine = repo("engine"), site = repo("site"), api = repo("api");
  // These five have no origin: they can be found only by a relative path or by the name their own
  // manifest declares.
  for (const char* name : {"shell", "widgets", "kit", "models", "x"})
    repo(name);
  repo("proto", "git@example.com:acme/proto.git");
  repo("relay", "https://github.com/acme/relay");
  // One dependency sits in the plain table and one in a table for a target, so both kinds of table
  // have to be read.
  write_file(engine / "Cargo.toml", "[package]\nname = \"engine\"\n[dependencies]\n"
                                    "shell = { path = \"../shell\" }\n"
                                    "[target.'cfg(unix)'.dependencies]\n"
                                    "proto = { git = \"https://Example.com/Acme/proto.git\" }\n");
  write_file(dir_.path() / "widgets/package.json", R"({"name": "@acme/widgets"})");
  // `lodash` names no registered project and must give no edge, while `@acme/widgets` is matched
  // through the name in the widgets manifest.
  write_file(site / "package.json",
             R"({"dependencies": {"@acme/widgets": "^2", "kit": "file:../kit",
                 "relay": "github:acme/relay#v1", "lodash": "^4"}})");
  write_file(dir_.path() / "models/go.mod", "module example.com/models\n");
  // models is found by the module name in its go.mod. x has no manifest at all, so only the path
  // in the replace line can lead to it.
  write_file(api / "go.mod", "module example.com/api\nrequire example.com/models v1.2.0\n"
                             "replace example.com/x => ../x\n");
  write_file(site / "node_modules/y/package.json",
             R"({"dependencies": {"kit": "file:../../../kit"}})");
  // From engine/.cache, `../../x` is the registered project x, so reading this hidden folder would
  // add an engine → x edge and break the comparison below.
  write_file(engine / ".cache/Cargo.toml", "[dependencies]\nx = { path = \"../../x\" }\n");
  // A manifest name that leads to a FIFO is skipped, and the run returns.
  ASSERT_EQ(::mkfifo((dir_.path() / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir_.path() / "kit/pkg");
  // Opening a FIFO for reading normally blocks until a writer appears. The name is a symlink, so
  // the file type has to be judged after following it.
  fs::create_symlink(dir_.path() / "fifo", dir_.path() / "kit/pkg/package.json");

  auto at = [&](const std::string& n) { return (dir_.path() / n).string(); };
  // JSON arrays compare in order, so this list also fixes the sorting: by `from`, then by `to`,
  // which puts models before x under api. The doubled braces are fmt's escape for literal ones.
  const nlohmann::json want = nlohmann::json::parse(
      fmt::format(R"([
    {{"from": "{0}", "to": "{2}", "kind": "auto", "via": "Go 依赖 example.com/models"}},
    {{"from": "{0}", "to": "{1}", "kind": "auto", "via": "Go replace example.com/x"}},
    {{"from": "{3}", "to": "{4}", "kind": "auto", "via": "Cargo git 依赖 proto"}},
    {{"from": "{3}", "to": "{5}", "kind": "auto", "via": "Cargo path 依赖 shell"}},
    {{"from": "{6}", "to": "{7}", "kind": "auto", "via": "npm 本地依赖 kit"}},
    {{"from": "{6}", "to": "{8}", "kind": "auto", "via": "npm git 依赖 relay"}},
    {{"from": "{6}", "to": "{9}", "kind": "auto", "via": "npm 依赖 @acme/widgets"}}
  ])",
                  at("api"), at("x"), at("models"), at("engine"), at("proto"), at("shell"),
                  at("site"), at("kit"), at("relay"), at("widgets")));
  // The ledger lists edges by their ends.
  EXPECT_EQ(edges(), want);

  const auto en = run({"deps"}, std::nullopt, {{"KELMO_LANG", "en"}});
  EXPECT_EQ(en.code, 0);
  EXPECT_NE(en.out.find("- engine → shell (Cargo path dependency shell)\n"), std::string::npos)
      << en.out;
  EXPECT_NE(en.out.find("- site → relay (npm git dependency relay)\n"), std::string::npos);

  // A manual edge survives the next refresh; rm takes only it.
  const auto added = run({"deps", "add", "SITE", api.string(), "calls api", "ignored"});
  // `SITE` finds site in spite of its case, the other end is given as a path, and the word after
  // the description does not reach the stored edge.
  EXPECT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(added.out, "");
  auto with_manual = edges();
  // Seven detected edges and the manual one. The size is asserted first, and the manual edge is
  // then looked for at any position.
  ASSERT_EQ(with_manual.size(), 8u);
  EXPECT_TRUE(std::any_of(with_manual.begin(), with_manual.end(), [&](const auto& e) {
    return e ==
           nlohmann::json{
               {"from", at("site")}, {"to", at("api")}, {"kind", "manual"}, {"via", "calls api"}};
  }));
  EXPECT_EQ(edges().size(), 8u);
  EXPECT_EQ(run({"deps", "rm", "site", "api"}).code, 0);
  EXPECT_EQ(edges(), want);
}

TEST_F(DepsCli, MalformedChangesAndAnUnopenableLedger) {
  repo("one");
  const std::string usage =
      "用法: kelmo deps add <依赖方项目> <被依赖项目> [说明]   (项目名或路径)\n";
  // One end missing, an unknown second project and an unknown first project: each is a usage error
  // with exit code 2, and nothing goes to stdout.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"deps", "add", "one"},
                                               {"deps", "rm", "one", "nobody"},
                                               {"deps", "add", "nobody", "one"}}) {
    const auto ran = run(args);
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(ran.err, usage);
    EXPECT_EQ(ran.out, "");
  }
  write_file(dir_.path() / "not-a-db", "this is not an sqlite file, not at all, not one bit");
  // Calls kelmo directly because run() would add its own KELMO_DB. An unopenable ledger exits with
  // 1, distinct from the 2 of a malformed command.
  const auto bad = kelmo_test::kelmo({"deps"}, {{"KELMO_DB", (dir_.path() / "not-a-db").string()}},
                                     std::nullopt, home_.path());
  EXPECT_EQ(bad.code, 1);
  // rfind with position 0 matches only at the start, so the reason after the prefix is left open.
  EXPECT_EQ(bad.err.rfind("kelmo: 打不开账本: ", 0), 0u) << bad.err;
}

} // namespace
