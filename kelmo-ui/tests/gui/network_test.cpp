// The network state over a ledger the subcommands filled, on the test scheduler's fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_home.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/state/network.h"
#include "kelmo_net/ledger.h"
#include "kelmo_test/claude_stand_in.h"
#include "kelmo_test/repos.h"
#include "run_kelmo.h"
#include "uifw/test_app.h"

namespace fs = std::filesystem;
using kelmo::Lang;
using kelmo::state::network::NetworkState;
using kelmo::state::network::ProjectNode;
using kelmo_core::agent::AgentPhase;
using kelmo_net::ledger::Ledger;
using kelmo_net::ledger::LinkAction;
using kelmo_net::ledger::LinkStatus;
using kelmo_test::ClaudeStandIn;
using kelmo_test::git;
using kelmo_test::write_file;
using uifw::App;
using uifw::Context;
using uifw::Entity;

namespace {

// Two projects registered by agent hooks, as Claude Code runs them:
//   api/           main worktree
//   api-feature/   linked worktree of api, where session "sess-api" is working
//   site/          its package.json names ../api; its one session has ended
// and `kelmo deps` run over them, all in a ledger and a home of the test's own.
class Network : public ::testing::Test {
protected:
  // The expected texts in these tests are English, so the language is set before anything is built
  // or compared; git is isolated first because make_projects creates real repositories.
  Network() {
    kelmo_test::isolate_git();
    kelmo::i18n::set_language(Lang::En);
  }
  // A failed ASSERT leaves a test early, possibly while Chinese or Japanese is set, so English is
  // put back here as well and the next test doesn't inherit the switch.
  ~Network() override { kelmo::i18n::set_language(Lang::En); }

  // An ASSERT that fails in here returns from this helper alone; the calling test carries on with
  // whatever was set up so far.
  void make_projects() {
    kelmo_test::init_repo(api);
    git(api, {"worktree", "add", "-q", "-b", "feature", feature.string()});
    kelmo_test::init_repo(site);
    // Committed straight away so that site starts with no pending changes; the tick test counts on
    // a change_count of 0 until it writes a file of its own.
    write_file(site / "package.json", R"({"dependencies": {"api": "file:../api"}})");
    kelmo_test::commit_all(site, "depend on api");
    // The order of the hooks matters: api has to register before site, since nodes are expected in
    // ledger order, and the prompt that follows is what puts sess-api in the Working phase.
    hook("SessionStart", "sess-api", feature);
    hook("UserPromptSubmit", "sess-api", feature, {{"prompt", "wire the API"}});
    hook("SessionStart", "sess-site", site);
    hook("SessionEnd", "sess-site", site);
    const auto deps = kelmo({"deps"});
    ASSERT_EQ(deps.code, 0) << deps.err;
  }

  // `extra` is taken by value and the three common keys are written over it, so a caller passes
  // just what is special to its event, such as the prompt.
  void hook(const std::string& name, const std::string& session, const fs::path& cwd,
            nlohmann::json extra = nlohmann::json::object()) {
    extra["hook_event_name"] = name;
    extra["session_id"] = session;
    extra["cwd"] = cwd.string();
    const auto ran = kelmo({"agent-event", "--agent", "claude"}, extra.dump());
    ASSERT_EQ(ran.code, 0) << ran.err;
  }

  // Commands get the same db_file that the state under test reads, so whatever a hook or `deps`
  // records shows up at the next refresh.
  kelmo_test::Ran kelmo(std::vector<std::string> args, std::optional<std::string> input = {}) {
    return kelmo_test::kelmo(std::move(args), {{"KELMO_DB", db_file.string()}}, std::move(input),
                             home.path(), tmp.str());
  }

  Entity<NetworkState> make() {
    return app().new_entity<NetworkState>(
        [](Context<NetworkState>& cx) { return NetworkState(cx); });
  }
  template <class F> void update(const Entity<NetworkState>& net, F f) {
    net.update(app(), [&](NetworkState& s, Context<NetworkState>& cx) { f(s, cx); });
  }
  // The reference points into the live entity. Nodes and worktrees taken from it shouldn't be held
  // across a later refresh, which may rebuild them; the tests call read again instead.
  const NetworkState& read(const Entity<NetworkState>& net) { return net.read(app()); }
  App& app() { return t_.app(); }
  void park() { t_.run_until_parked(); }
  void advance(std::chrono::seconds d) { t_.advance_clock(d); }

  // Records a link between two agents, as the tool server does.
  void add_link(const std::string& question) {
    // Opens a connection of its own for each call and closes it on return, so the state has to
    // find the link by reading the ledger, not through a shared object.
    auto ledger = Ledger::open(db_file);
    ASSERT_TRUE(ledger) << ledger.error().to_string();
    ASSERT_TRUE(ledger->start_link({.from_session = "a",
                                    .from_workdir = site,
                                    .action = LinkAction::Tell,
                                    .to_session = "sess-api",
                                    .to_workdir = feature,
                                    .question = question}));
  }

  // Declaration order counts here: db_file is built from tmp, and db from db_file. Destruction
  // runs backwards, so the app, declared last, goes while the environment variable and the folders
  // are still in place.
  kelmo_test::TempHome home;
  kelmo_test::TempDir tmp;
  fs::path db_file = tmp / "ledger" / "kelmo.db";
  kelmo_test::ScopedEnv db{"KELMO_DB", db_file.string()};
  fs::path api = tmp / "api", feature = tmp / "api-feature", site = tmp / "site";

private:
  uifw::TestApp t_;
};

// Returns a reference into s.nodes, valid as long as that vector is left alone. A missing name
// throws, which gtest reports as a failure of the running test.
const ProjectNode& node_named(const NetworkState& s, const std::string& name) {
  for (const ProjectNode& node : s.nodes)
    if (node.project.name == name)
      return node;
  throw std::runtime_error("no project " + name);
}

// Keeps the order of the node's worktrees, so comparing the result checks the order as well as the
// names.
std::vector<std::string> worktree_names(const ProjectNode& node) {
  std::vector<std::string> names;
  for (const auto& wt : node.worktrees)
    names.push_back(wt.name);
  return names;
}

TEST_F(Network, AQuietRefreshReadsTheLedgerAndAFullOneListsTheWorktreesAndTheirDependencies) {
  make_projects();
  auto net = make();
  int notified = 0;
  const auto sub = app().observe(net, [&](Entity<NetworkState>, App&) { ++notified; });
  // Creating the state reads nothing by itself: until a refresh has run it reports loading and
  // holds no nodes.
  EXPECT_TRUE(read(net).loading);
  EXPECT_TRUE(read(net).nodes.empty());

  // Asked three times before the first runs: one run, then one more for the two that waited.
  for (int i = 0; i < 3; ++i)
    update(net, [](NetworkState& s, auto& cx) { s.refresh(true, cx); });
  park();
  // Two runs give two notifications, so a run notifies once, when its result is in, and the
  // refresh calls themselves notify nobody. Three separate runs would have given 3.
  EXPECT_EQ(notified, 2);
  {
    const NetworkState& s = read(net);
    EXPECT_FALSE(s.loading);
    EXPECT_EQ(s.load_error, std::nullopt);
    ASSERT_EQ(s.nodes.size(), 2u);
    EXPECT_EQ(s.nodes[0].project.name, "api") << "ledger order: api registered first";
    EXPECT_EQ(s.nodes[1].project.name, "site");
    EXPECT_EQ(s.worktree_count(), 0u) << "a quiet refresh lists no worktrees";
    EXPECT_EQ(s.live, kelmo::state::network::PathSet{feature}) << "the ended session is gone";
    ASSERT_EQ(s.edges.size(), 1u) << "the edge `kelmo deps` found";
  }

  // `false` asks for the full refresh, the kind that also lists worktrees; the `true` above was
  // the quiet one.
  update(net, [](NetworkState& s, auto& cx) { s.refresh(false, cx); });
  park();
  const NetworkState& s = read(net);
  const ProjectNode& a = node_named(s, "api");
  const ProjectNode& b = node_named(s, "site");
  EXPECT_EQ(worktree_names(a), (std::vector<std::string>{"api", "api-feature"}));
  EXPECT_EQ(worktree_names(b), (std::vector<std::string>{"site"}));
  // The agent is attached by the folder its session runs in: sess-api started in api-feature, at
  // index 1, so the main worktree at index 0 has none.
  ASSERT_TRUE(a.worktrees[1].agent);
  EXPECT_EQ(a.worktrees[1].agent->state.session, "sess-api");
  EXPECT_EQ(a.worktrees[1].agent->state.phase, AgentPhase::Working);
  EXPECT_FALSE(a.worktrees[0].agent);
  ASSERT_EQ(s.edges.size(), 1u);
  EXPECT_TRUE(kelmo_core::paths::equal(s.edges[0].from, site));
  EXPECT_TRUE(kelmo_core::paths::equal(s.edges[0].to, api));
  // One edge, described from either end: its `from` side reads "Depends on" and its `to` side
  // "Used by".
  EXPECT_EQ(s.dep_description(site), "Depends on api (npm local dependency api)");
  EXPECT_EQ(s.dep_description(api), "Used by site (npm local dependency api)");
  // What the toolbar shows.
  EXPECT_EQ(s.nodes.size(), 2u);
  // Two worktrees of api plus one of site make 3.
  EXPECT_EQ(s.worktree_count(), 3u);
  EXPECT_EQ(s.working_agents(), 1u);

  // A project whose folder is gone stays, without worktrees, and its edge with it.
  fs::remove_all(site);
  // This refresh may replace what s, a and b refer to, so the checks below go through read again.
  update(net, [](NetworkState& s, auto& cx) { s.refresh(false, cx); });
  park();
  EXPECT_EQ(worktree_names(node_named(read(net), "site")), std::vector<std::string>());
  EXPECT_EQ(worktree_names(node_named(read(net), "api")),
            (std::vector<std::string>{"api", "api-feature"}));
  // The one edge started at site, so it is dropped once that folder is gone, and api's description
  // falls back to an empty string although the project itself is still listed.
  EXPECT_TRUE(read(net).edges.empty());
  EXPECT_EQ(read(net).dep_description(api), "");
}

TEST_F(Network, APlaceNamesTheDeepestWorktreeHoldingThePath) {
  // A real folder reached through a link is the same place.
  fs::create_directories(tmp / "real" / "src");
  fs::create_directory_symlink(tmp / "real", tmp / "alias");
  auto net = make();
  // The nodes are planted by hand, so no ledger or refresh is involved. Project and worktree names
  // differ in case where it helps, "App" against "app", to show which half of the result comes
  // from which.
  update(net, [&](NetworkState& s, auto&) {
    ProjectNode app{.project = {.root = "/w/app", .name = "App"}};
    app.worktrees.push_back({.name = "app", .path = "/w/app"});
    // Lies inside the app worktree, so a path under it is held by both and the deeper one has to
    // win.
    app.worktrees.push_back({.name = "fix", .path = "/w/app/.trees/fix"});
    ProjectNode lib{.project = {.root = "/w/lib", .name = "lib"}};
    lib.worktrees.push_back({.name = "lib", .path = "/w/lib"});
    ProjectNode real{.project = {.root = tmp / "real", .name = "Real"}};
    real.worktrees.push_back({.name = "real", .path = tmp / "real"});
    s.nodes = {app, lib, real};
  });
  // Named strings, because the table below keeps bare pointers into them and they must outlive the
  // loop.
  const std::string alias = (tmp / "alias").string(), alias_src = (tmp / "alias" / "src").string();
  const struct {
    const char* path;
    const char* place;
  } cases[] = {
      {alias.c_str(), "Real / real"},
      {alias_src.c_str(), "Real / real"},
      {"/w/app", "App / app"},
      {"/w//app/./", "App / app"},
      {"/w/lib", "lib / lib"},
      {"/w/app/src/main.rs", "App / app"},
      {"/w/app/.trees/fix/src/deep/main.rs", "App / fix"},
      {"/w/application/x.rs", "x.rs"},
      {"/elsewhere/notes", "notes"},
      {"/", "/"},
  };
  // Matching goes by whole path components after tidying: "/w//app/./" is app, while
  // "/w/application/x.rs" merely shares letters with "/w/app" and falls back to its last
  // component, "x.rs". "/" has no last component and comes back unchanged.
  for (const auto& c : cases)
    EXPECT_EQ(read(net).place(c.path), c.place) << c.path;
}

TEST_F(Network, WhileVisibleItRefreshesEveryTwoSecondsAndFullyEveryFifthTick) {
  make_projects();
  auto net = make();
  update(net, [](NetworkState& s, auto& cx) { s.set_active(true, cx); });
  park();
  EXPECT_TRUE(read(net).visible);
  EXPECT_EQ(read(net).worktree_count(), 3u) << "becoming visible refreshes fully at once";

  // A new link shows at every tick; a changed worktree only at the fifth.
  write_file(site / "new.txt", "n\n");
  // Ticks 1 to 4 are quiet and keep the worktrees listed on activation, so change_count stays 0;
  // tick 5, ten seconds in, lists them again and counts new.txt. The link is added before the
  // clock moves so that this same tick can pick it up.
  for (int tick = 1; tick <= 5; ++tick) {
    SCOPED_TRACE(tick);
    add_link("tick " + std::to_string(tick));
    advance(std::chrono::seconds(2));
    const NetworkState& s = read(net);
    ASSERT_FALSE(s.links.empty());
    EXPECT_EQ(s.links.front().question, "tick " + std::to_string(tick));
    EXPECT_EQ(node_named(s, "site").worktrees.at(0).change_count, tick == 5 ? 1u : 0u);
  }

  update(net, [](NetworkState& s, auto& cx) { s.set_active(false, cx); });
  add_link("while hidden");
  // Long enough for ten ticks, yet the newest link known is still "tick 5": hiding the view stops
  // the refreshes.
  advance(std::chrono::seconds(20));
  EXPECT_FALSE(read(net).visible);
  EXPECT_EQ(read(net).links.front().question, "tick 5");
}

class Ask : public Network {
protected:
  // A stand-in `claude` first on PATH.
  ClaudeStandIn stand_in(const std::string& then) {
    ClaudeStandIn s(tmp / "bin", then);
    path_.emplace("PATH", (tmp / "bin").string() + ":" + std::getenv("PATH"));
    return s;
  }
  // The model after a full refresh.
  Entity<NetworkState> loaded() {
    auto net = make();
    update(net, [](NetworkState& s, auto& cx) { s.refresh(false, cx); });
    park();
    return net;
  }
  // Returns with the ask still under way; the caller has to park before looking at an answer or an
  // error.
  void ask(const Entity<NetworkState>& net, const fs::path& where, const std::string& question) {
    update(net, [&](NetworkState& s, auto& cx) { s.ask(where, question, cx); });
  }
  // Reads the ledger itself rather than the state's links, so the tests check what was stored.
  // Tell links are filtered out, and the newest ask comes first.
  std::vector<kelmo_net::ledger::Link> ledger_asks() {
    auto ledger = Ledger::open(db_file);
    auto links = ledger->recent_links(50);
    EXPECT_TRUE(links);
    std::vector<kelmo_net::ledger::Link> asks;
    // If the read failed, the EXPECT above has reported it and the loop runs over an empty vector
    // instead of dereferencing the error.
    for (auto& link : links ? *links : std::vector<kelmo_net::ledger::Link>())
      if (link.action == LinkAction::Ask)
        asks.push_back(link);
    return asks;
  }

  // Clears both settings for the length of the test, so that values from the developer's own shell
  // can't change which program is run or the arguments it gets.
  kelmo_test::ScopedEnv no_bin_{"KELMO_CLAUDE_BIN", std::nullopt};
  kelmo_test::ScopedEnv no_model_{"KELMO_ASK_MODEL", std::nullopt};
  std::optional<kelmo_test::ScopedEnv> path_;
};

TEST_F(Ask, TheAnswerIsRecordedForTheUserWhileTheWorktreeIsMarked) {
  make_projects();
  const auto claude = stand_in(ClaudeStandIn::answering(
      R"({"result":"It lives in src/api.rs","session_id":"fork-1","total_cost_usd":0.25})"));
  auto net = loaded();
  update(net, [](NetworkState& s, auto&) { s.ask_error = "an earlier failure"; });

  ask(net, feature, "Where is the API?");
  ask(net, feature, "And again?");
  // Checked before parking: the worktree is marked within the ask call itself, which is how the
  // second ask can be turned away.
  EXPECT_EQ(read(net).asking, kelmo::state::network::PathSet{feature});
  EXPECT_EQ(read(net).ask_error, std::nullopt) << "a new ask clears the last failure";
  park();

  const NetworkState& s = read(net);
  EXPECT_TRUE(s.asking.empty());
  EXPECT_EQ(s.ask_error, std::nullopt);
  const auto asks = ledger_asks();
  ASSERT_EQ(asks.size(), 1u) << "the second ask, made while the first ran, was ignored";
  EXPECT_EQ(asks[0].status, LinkStatus::Done);
  EXPECT_EQ(asks[0].answer, "It lives in src/api.rs");
  EXPECT_EQ(asks[0].fork_session, "fork-1");
  EXPECT_EQ(asks[0].to_session, "sess-api");
  EXPECT_EQ(asks[0].from_session, "");
  EXPECT_EQ(asks[0].from_workdir, fs::path()) << "the user asks from no worktree";
  // The links were read again before the mark went.
  ASSERT_FALSE(s.links.empty());
  EXPECT_EQ(s.links.front().id, asks[0].id);
  EXPECT_EQ(s.links.front().answer, "It lives in src/api.rs");
  // The pair is the asker's place, then the target's. The user asks from no worktree, so the first
  // half is empty.
  EXPECT_EQ(s.link_places.at(asks[0].id),
            std::pair(std::string(), std::string("api / api-feature")));

  EXPECT_EQ(claude.args(), kelmo_test::fork_args("sess-api"));
  const std::string prompt = claude.question();
  EXPECT_NE(prompt.find("the user, via the collaboration view"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("Where is the API?"), std::string::npos) << prompt;
}

TEST_F(Ask, AFailureIsShownInTheCurrentLanguageAndEndsTheLink) {
  make_projects();
  stand_in(ClaudeStandIn::answering(R"({"is_error":true,"result":"rate limited"})"));
  auto net = loaded();
  const struct {
    Lang lang;
    const char* error;
  } cases[] = {{Lang::En, "The fork failed: rate limited"}, {Lang::Zh, "分身出错:rate limited"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Has to come before the ask: the failure is stored as finished text, both in ask_error and as
    // the link's answer, so the language at that moment decides the wording.
    kelmo::i18n::set_language(c.lang);
    ask(net, feature, "Where is the API?");
    park();
    EXPECT_EQ(read(net).ask_error, c.error);
    EXPECT_TRUE(read(net).asking.empty());
    const auto asks = ledger_asks();
    ASSERT_FALSE(asks.empty());
    EXPECT_EQ(asks[0].status, LinkStatus::Failed);
    EXPECT_EQ(asks[0].answer, c.error);
    EXPECT_EQ(read(net).links.front().status, LinkStatus::Failed);
  }
  kelmo::i18n::set_language(Lang::En);

  // Nobody works in site: nothing to ask and nothing recorded.
  const size_t before = ledger_asks().size();
  ask(net, site, "Anyone?");
  park();
  EXPECT_EQ(read(net).ask_error, "No claude session found on " + site.string() + ", nobody to ask");
  EXPECT_EQ(ledger_asks().size(), before);
  EXPECT_TRUE(read(net).asking.empty());
}

TEST_F(Network, AMissingOrBrokenLedgerIsReportedAndTheNextTickTriesAgain) {
  // make_projects hasn't run, so neither the ledger nor its folder exists yet.
  auto net = make();
  update(net, [](NetworkState& s, auto& cx) { s.set_active(true, cx); });
  park();
  EXPECT_FALSE(read(net).loading);
  EXPECT_TRUE(read(net).nodes.empty());
  // The reason is kept as kelmo-core gave it, so that it reads in whatever language the user
  // switches to while it stands.
  ASSERT_TRUE(read(net).load_error);
  EXPECT_EQ(kelmo::i18n::core_message(*read(net).load_error),
            "Couldn't open the ledger " + db_file.string() + ": No such file or directory");
  // The same stored error is worded again in Japanese with no refresh in between, unlike
  // ask_error, whose text is fixed when the ask fails.
  kelmo::i18n::set_language(Lang::Ja);
  EXPECT_EQ(kelmo::i18n::core_message(*read(net).load_error),
            "台帳を開けませんでした:" + db_file.string() + ": No such file or directory");
  kelmo::i18n::set_language(Lang::En);
  EXPECT_FALSE(fs::exists(db_file)) << "the view never makes a ledger";

  // The hooks create the ledger. The state is still active from above, so the next two-second tick
  // finds it without a further call.
  make_projects();
  advance(std::chrono::seconds(2));
  EXPECT_EQ(read(net).load_error, std::nullopt);
  EXPECT_EQ(read(net).nodes.size(), 2u);

  // A file that is no ledger: the last good model stays.
  fs::remove_all(db_file.parent_path());
  write_file(db_file, std::string(4096, 'x'));
  advance(std::chrono::seconds(2));
  // The error is set beside the two nodes from the previous tick, whereas the first failure had no
  // earlier model to keep and left the list empty.
  EXPECT_TRUE(read(net).load_error);
  EXPECT_EQ(read(net).nodes.size(), 2u);
}

} // namespace
