// The composer's submit and the jumps to an agent, in a main window of the test platform over
// real repositories registered in a real ledger: asking the agent of a worktree through a
// stand-in `claude`, starting a new session in a real login shell, the tab a jump shows, the
// pending worktree of a project still loading, and the network model following its tab.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelmo/views/agent_watch.h"
#include "kelmo/views/network/navigation.h"
#include "kelmo/views/root.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/look.h"
#include "kelmo_test/claude_stand_in.h"
#include "root_window.h"
#include "run_kelmo.h"

namespace network_navigation_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelmo::views::network::JumpTarget;
using kelmo::views::root::RootView;
using kelmo::views::root::tab::kAi;
using kelmo::views::root::tab::kGraph;
using kelmo::views::root::tab::kNetwork;
using kelmo_core::agent::AgentPhase;
using kelmo_net::ledger::Ledger;
using kelmo_net::ledger::Link;
using kelmo_net::ledger::LinkAction;
using kelmo_net::ledger::LinkStatus;
using kelmo_net::look::same_path;
using uifw::Context;

// The table fixes how tab_to_show ranks tabs: the larger phase number wins, so {1, 4, 3} gives
// index 1 because an error outranks waiting. 255 is the exception: it marks a tab without an agent
// and must be skipped although it is the largest number, so {255, 0, 255} also gives index 1. With
// no agent in any tab, or no tabs, the result is nullopt.
TEST(JumpTab, TheMostPressingAgentsTabIsShown) {
  constexpr uint8_t idle = 0, working = 1, tool = 2, waiting = 3, error = 4, none = 255;
  struct Case {
    std::vector<uint8_t> phases;
    std::optional<size_t> shown;
  };
  // The failure message widens the phases to int, because uint8_t is a character type and would be
  // printed as one.
  for (const Case& c : std::vector<Case>{{{idle, working, waiting}, 2},
                                         {{idle, tool}, 1},
                                         {{idle}, 0},
                                         {{none, none}, std::nullopt},
                                         {{}, std::nullopt},
                                         {{working, error, waiting}, 1},
                                         {{none, idle, none}, 1}})
    EXPECT_EQ(kelmo::views::network::tab_to_show(c.phases), c.shown)
        << ::testing::PrintToString(std::vector<int>(c.phases.begin(), c.phases.end()));
}

// Fixture with two registered projects: app, which has its main worktree and a second one called
// feat, and web, which has one. Tests open the window on app only, so whatever leads to web also
// has to open a project. Hook events that the first network load should know about are sent before
// open_app.
class Navigation : public kelmo_test::RootWindow {
protected:
  // feat is built from the canonical temporary path because the tests compare it with == and use
  // it as a key of the terminals map, where another spelling of the same directory would not
  // match. A fatal failure in here keeps the test body from running.
  void SetUp() override {
    const fs::path base = fs::canonical(tmp.path());
    app_repo = repo("app");
    feat = base / "app-feat";
    kelmo_test::git(app_repo, {"worktree", "add", "-q", "-b", "feat", feat.string()});
    web = repo("web");
    auto ledger = Ledger::open_default();
    ASSERT_TRUE(ledger) << ledger.error().to_string();
    for (const fs::path& root : {app_repo, web})
      ASSERT_TRUE(ledger->upsert_project(root));
    // A login shell sets PATH afresh; the user's profile puts the stand-in first again.
    fs::create_directories(bin);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any shell reads it. $PATH is written literally for the login shell to expand, and the
    // quotes keep a directory with spaces in one piece.
    std::ofstream(home / ".profile") << "PATH='" << bin.string() << "':$PATH\nexport PATH\n";
  }

  // The window on "app", the network model loaded.
  void open_app() {
    start(app_repo);
    ASSERT_TRUE(until([&] { return !ws().worktrees.empty() && !ws().loading; }));
    // The refresh is asked for directly, so that the network model gets loaded without showing the
    // network tab, which would change the tab the tests start from.
    update([](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.projects.network->update(c, [](auto& n, auto& nc) { n.refresh(false, nc); });
    });
    // Two nodes stand for the two registered projects. Their number alone is not enough, as tests
    // go on to look up worktrees, so the wait also needs the first node's list to be filled.
    ASSERT_TRUE(
        until([&] { return net().nodes.size() == 2 && !net().nodes[0].worktrees.empty(); }));
  }
  // projects.ws is read anew on each call, so after a jump opens another project this returns that
  // project's state. Do not keep the reference across such a step.
  const WorkspaceState& ws() { return view().projects.ws->read(app()); }
  const kelmo::state::network::NetworkState& net() { return view().projects.network->read(app()); }
  // at() throws while the worktree list is empty, so a wait on a project still loading has to test
  // worktrees.empty() before calling this.
  fs::path current() { return ws().worktrees.at(ws().current).path; }
  std::string composer_text() { return view().fields.composer_input->read(app()).value(); }

  // Sets the target and the text directly, without the click on the board; nullopt leaves the
  // composer without a worktree.
  void compose(std::optional<fs::path> target, const std::string& text) {
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
      v.agents.composer_target = target;
      v.fields.composer_input->update(c, [&](auto& s, auto& fc) { s.set_value(text, w, fc); });
    });
  }
  // With ask true the text goes as a question to the agent of the target worktree; with false it
  // starts a new session there.
  void submit(bool ask) {
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) { v.net_submit(ask, w, c); });
  }
  // Runs the real command to its end with the event as JSON, so the session is recorded by the
  // time this returns. KELMO_DB points the child process at the test's own ledger.
  void hook(const std::string& name, const std::string& session, const fs::path& cwd) {
    const nlohmann::json event{
        {"hook_event_name", name}, {"session_id", session}, {"cwd", cwd.string()}};
    const auto ran = kelmo_test::kelmo({"agent-event", "--agent", "claude"},
                                       {{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()}},
                                       event.dump(), home.path(), cwd.string());
    ASSERT_EQ(ran.code, 0) << ran.err;
  }
  // Opens the ledger on each call, so a wait that polls this sees links written since the last
  // poll. A failed read counts as no links, which makes such a wait try again instead of stopping.
  std::vector<Link> links(LinkAction action) {
    auto ledger = Ledger::open_default();
    auto recent = ledger->recent_links(50);
    std::vector<Link> out;
    // Both branches of the conditional end in a temporary vector that lives as long as the loop,
    // so moving links out of it does not touch what the ledger returned.
    for (Link& link : recent ? *recent : std::vector<Link>())
      if (link.action == action)
        out.push_back(std::move(link));
    return out;
  }
  // A terminal tab of `worktree` whose child titles itself `title` (none: a plain shell) and,
  // with `session`, tells the hook handler it started, as Claude Code does in its tab.
  void tab(const fs::path& worktree, const std::string& title, const std::string& session = {}) {
    // The title becomes part of printf's format, so octal escapes in it are expanded by the
    // shell's printf, and a % would be taken as a conversion. The sequence around it is the
    // terminal's "set title" command, ended by BEL.
    std::string script = title.empty() ? "" : "printf '\\033]0;" + title + "\\007'\n";
    // The handler runs inside the tab's own shell and finishes before the exec below. The shell
    // fills in cwd with pwd -P, which gives the directory with symbolic links resolved.
    if (!session.empty())
      script += "printf '{\"session_id\":\"" + session +
                "\",\"hook_event_name\":\"SessionStart\",\"cwd\":\"%s\"}' \"$(pwd -P)\" | '" +
                KELMO_EXE + "' agent-event\n";
    // Without a lasting child the shell would finish its script and exit at once; exec puts sleep
    // in its place, so the tab stays alive while the test looks at it.
    script += "exec sleep 60\n";
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
      // Every tab gets the label "claude", a plain shell too, so the label says nothing about
      // whether an agent runs there. Tests go by tab_phase instead.
      v.push_terminal(worktree, worktree, "/bin/sh", {"-c", script}, true, "claude", w, c);
    });
  }
  // Looks the worktree up by its exact spelling and throws when no terminal was ever opened under
  // that key.
  const kelmo::views::root::WtTerminals& tabs_of(const fs::path& worktree) {
    return view().agents.terminals.at(worktree);
  }
  // Gives the phase as the same numbers tab_to_show takes, or nullopt for a tab without an agent.
  // An empty optional never equals 0, so comparing with 0 tells an idle agent from a plain shell.
  std::optional<uint8_t> tab_phase(const fs::path& worktree, size_t i) {
    const auto phase = tabs_of(worktree).tabs.at(i).status(app()).phase;
    return phase ? std::optional<uint8_t>(static_cast<uint8_t>(*phase)) : std::nullopt;
  }

  fs::path app_repo, feat, web;
  // Must stay above path_, whose initializer reads it: members are initialized in the order they
  // are declared. All of them are set before SetUp runs, so the window starts with this
  // environment.
  fs::path bin = tmp / "bin";
  kelmo_test::ScopedEnv shell_{"SHELL", "/bin/sh"};
  kelmo_test::ScopedEnv no_bin_{"KELMO_CLAUDE_BIN", std::nullopt};
  kelmo_test::ScopedEnv no_model_{"KELMO_ASK_MODEL", std::nullopt};
  kelmo_test::ScopedEnv path_{"PATH", bin.string() + ":" + std::getenv("PATH")};
};

TEST_F(Navigation, TheComposerDoesNothingWithoutAWorktreeAndHintsOnBlankText) {
  open_app();
  compose(std::nullopt, "why is the build red?");
  submit(false);
  submit(true);
  EXPECT_EQ(composer_text(), "why is the build red?");
  EXPECT_FALSE(view().agents.composer_hint);
  EXPECT_TRUE(view().agents.terminals.empty());

  // Text of only spaces counts as blank. The submit then gives a hint and keeps both the text and
  // the target, whereas a missing worktree gives no hint at all.
  compose(feat, "   ");
  submit(false);
  EXPECT_EQ(view().agents.composer_hint,
            std::optional<std::string>("Write down a question to ask or a task to hand off first"));
  EXPECT_EQ(composer_text(), "   ");
  EXPECT_EQ(view().agents.composer_target, std::optional<fs::path>(feat));
  EXPECT_TRUE(view().agents.terminals.empty());
}

TEST_F(Navigation, AQuestionGoesToTheWorktreesAgentAndItsAnswerComesBack) {
  const kelmo_test::ClaudeStandIn claude(
      bin, kelmo_test::ClaudeStandIn::answering(
               R"({"result":"The linker ran out of memory","session_id":"fork-9"})"));
  // Sent before the window opens, so the first load of the network already knows s-feat as the
  // agent to ask in this worktree.
  hook("SessionStart", "s-feat", feat);
  open_app();
  compose(feat, "  why is the build red?  ");
  submit(true);
  // The field empties at once; the worktree stays chosen for the next question.
  EXPECT_EQ(composer_text(), "");
  EXPECT_EQ(view().agents.composer_target, std::optional<fs::path>(feat));
  EXPECT_FALSE(view().agents.composer_hint);
  // An empty asking list would also be true if nothing had been asked, so the wait needs an Ask
  // link in the ledger as well.
  ASSERT_TRUE(until([&] { return net().asking.empty() && !links(LinkAction::Ask).empty(); }));
  const std::vector<Link> asks = links(LinkAction::Ask);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].to_session, "s-feat");
  EXPECT_EQ(asks[0].status, LinkStatus::Done);
  EXPECT_EQ(asks[0].answer, "The linker ran out of memory");
  // Searched for rather than compared whole, so the prompt may carry other text around the
  // question.
  EXPECT_NE(claude.question().find("why is the build red?"), std::string::npos);
  // The network model holds the answer for the board and the inbox.
  ASSERT_FALSE(net().links.empty());
  EXPECT_EQ(net().links.front().answer, "The linker ran out of memory");
  EXPECT_EQ(view().tabs.tab, kAi) << "asking leaves the view where it is";
  EXPECT_TRUE(view().agents.terminals.empty());
}

TEST_F(Navigation, ATaskForAWorktreeWithoutAgentStartsClaudeCodeThereWithIt) {
  const kelmo_test::ClaudeStandIn claude(bin, "exec sleep 60\n");
  open_app();
  // Starts on another tab, so that finding kAi after the submit proves the submit switched to it.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kGraph, c); });
  // The quote, semicolon and backticks all mean something to a shell. Unquoted, the semicolon
  // would end the command and the backticks would run rm, so the check for exactly one argument
  // equal to the task tests the quoting.
  const std::string task = "why is the build red? Fix it; don't `rm` anything";
  compose(web, task);
  submit(false);
  EXPECT_EQ(composer_text(), "");
  // A handed-off task clears the target, unlike a question, which keeps it for the next one.
  EXPECT_FALSE(view().agents.composer_target);
  EXPECT_EQ(view().tabs.tab, kAi);
  // The web project opens and its worktree becomes current once listed.
  ASSERT_TRUE(until([&] {
    return same_path(ws().root, web) && !ws().worktrees.empty() && same_path(current(), web);
  }));
  ASSERT_EQ(tabs_of(web).tabs.size(), 1u);
  EXPECT_EQ(tabs_of(web).tabs[0].label, "claude");
  // The login shell hands the task to Claude Code as one word.
  ASSERT_TRUE(until([&] { return !claude.args().empty(); }));
  EXPECT_EQ(claude.args(), std::vector<std::string>{task});
  EXPECT_TRUE(same_path(claude.cwd(), web));
  ASSERT_TRUE(until([&] { return !links(LinkAction::Delegate).empty(); }));
  // Copied, because links returns a temporary vector that is gone after this statement.
  const Link handed = links(LinkAction::Delegate).at(0);
  EXPECT_EQ(handed.to_workdir, web);
  EXPECT_EQ(handed.question, task);
  EXPECT_EQ(handed.status, LinkStatus::Done);
  EXPECT_EQ(handed.answer, "已在这里新开 claude 会话");
  EXPECT_EQ(handed.from_session, "");
}

// The composer as a user meets it: a click on a worktree's row on the project board opens it
// with the field focused; Ctrl+Enter asks that worktree's agent, plain Enter hands the text to
// a new session there.
TEST_F(Navigation, TheComposersCtrlEnterAsksTheAgentAndEnterStartsASession) {
  const kelmo_test::ClaudeStandIn claude(
      bin, kelmo_test::ClaudeStandIn::answering(
               R"({"result":"The linker ran out of memory","session_id":"fork-3"})"));
  hook("SessionStart", "s-feat", feat);
  open_app();
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kNetwork, c); });
  frames(3);
  window_->simulate_click(window_->center_of(uifw::ElementId("net-graph-toggle")));
  frames(3);
  // feat's row on app's card: the card's index times 1000 plus the worktree's.
  std::optional<size_t> row;
  // The order of the nodes is not assumed, so feat is searched for by path. If app is node 1 and
  // feat its worktree 1, the row's id is 1001.
  for (size_t p = 0; p < net().nodes.size(); ++p)
    for (size_t w = 0; w < net().nodes[p].worktrees.size(); ++w)
      if (same_path(net().nodes[p].worktrees[w].path, feat))
        row = p * 1000 + w;
  ASSERT_TRUE(row);
  ASSERT_TRUE(drawn(uifw::ElementId("net-wt", *row)));
  window_->simulate_click(window_->center_of(uifw::ElementId("net-wt", *row)));
  frames(3);
  ASSERT_TRUE(drawn(uifw::ElementId("net-composer-input")));
  ASSERT_EQ(view().agents.composer_target, std::optional<fs::path>(feat));
  // Commits the text as an input method would, so it lands only in a field that has the focus.
  // Copying char by char into UTF-16 is right for ASCII text only.
  const auto type = [&](const std::string& text) {
    ASSERT_TRUE(window_->simulate_input_method(
        uifw::InputMethodEvent{.commit = std::u16string(text.begin(), text.end()),
                               .preedit = {},
                               .preedit_selection = {}}));
    window_->run_until_parked();
  };

  type("why is the build red?");
  EXPECT_EQ(composer_text(), "why is the build red?") << "the click left the field focused";
  window_->simulate_keystrokes("ctrl-enter");
  window_->run_until_parked();
  EXPECT_EQ(composer_text(), "");
  ASSERT_TRUE(until([&] { return net().asking.empty() && !links(LinkAction::Ask).empty(); }));
  EXPECT_EQ(links(LinkAction::Ask).at(0).answer, "The linker ran out of memory");
  EXPECT_TRUE(view().agents.terminals.empty()) << "asking opens no tab";

  // No click comes before this: the question left both the focus and the target in place, so the
  // next text goes to the same worktree.
  type("fix the linker flags");
  window_->simulate_keystrokes("enter");
  window_->run_until_parked();
  EXPECT_EQ(composer_text(), "");
  EXPECT_EQ(view().tabs.tab, kAi);
  ASSERT_TRUE(until([&] { return !links(LinkAction::Delegate).empty(); }));
  EXPECT_EQ(links(LinkAction::Delegate).at(0).question, "fix the linker flags");
  ASSERT_EQ(tabs_of(feat).tabs.size(), 1u);
  EXPECT_EQ(tabs_of(feat).tabs[0].label, "claude");
}

TEST_F(Navigation, AJumpShowsTheMostPressingTabAndASessionAskedForWins) {
  open_app();
  tab(feat, "");                               // a shell
  tab(feat, "\\342\\234\\263 Idle", "s-idle"); // Claude Code at rest, session s-idle
  tab(feat, "\\342\\240\\202 Working");        // Claude Code at work
  // Titles and the hook event arrive from child processes at their own pace. The jump chooses by
  // phase and by session, so both must be known before it is tried.
  ASSERT_TRUE(until([&] {
    return tab_phase(feat, 1) == 0 && tab_phase(feat, 2) == 1 &&
           view().session_tab("s-idle", app()).has_value();
  }));
  EXPECT_EQ(view().net_jump_target(feat, app()).kind, JumpTarget::Kind::Terminal);
  // Sets up a state in which each later check can fail: the shell's tab selected, the composer
  // open, the graph shown. The jump must then pick tab 2, as working (1) ranks above idle (0) and
  // the shell has no phase.
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.select_ai_tab(feat, 0, c);
    v.agents.composer_target = feat;
    v.set_tab(kGraph, c);
    v.tabs.focus_terminal = false;
    v.jump_to(feat, std::nullopt, "", w, c);
  });
  EXPECT_TRUE(same_path(current(), feat));
  EXPECT_EQ(view().tabs.tab, kAi);
  EXPECT_EQ(tabs_of(feat).active, 2u);
  EXPECT_FALSE(view().agents.composer_target);

  // From an inbox row naming the resting session: its tab, though another one works.
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.net_go(feat, std::string("s-idle"), w, c);
  });
  EXPECT_EQ(tabs_of(feat).active, 1u);

  // Tabs without an agent: the tab shown stays.
  tab(app_repo, "");
  tab(app_repo, "");
  // Tab 1 is selected because a jump that fell back to the first tab would pass unnoticed with tab
  // 0.
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.select_ai_tab(app_repo, 1, c);
    v.jump_to(app_repo, std::nullopt, "", w, c);
  });
  EXPECT_TRUE(same_path(current(), app_repo));
  EXPECT_EQ(tabs_of(app_repo).active, 1u);
}

TEST_F(Navigation, TheBoardShowsTheWatchsPressingPhaseElseTheTerminalsElseTheWatchsRest) {
  open_app();
  tab(feat, "\\342\\240\\202 Working");
  ASSERT_TRUE(until([&] { return tab_phase(feat, 0) == 1; }));
  namespace aw = kelmo::views::agent_watch;
  constexpr uint8_t none = 255;
  auto entry = [](const fs::path& path, std::optional<AgentPhase> agent) {
    kelmo::state::network::WorktreeEntry e{.path = path};
    if (agent)
      e.agent = kelmo_net::look::AgentEntry{.state = {.phase = *agent}};
    return e;
  };
  struct Case {
    const char* what;
    bool primed;
    std::optional<uint8_t> watched; // the watch's phase of the worktree
    fs::path worktree;
    std::optional<AgentPhase> network; // the network's own agent of the entry
    uint8_t shown;
  };
  // feat has a tab at work (1) and app_repo has none. Once primed, a watched 3 beats the tab's 1,
  // while a watched 0 yields to it and shows only without a tab. The network's own agent counts
  // only before priming, when the watch is ignored: a watched 4 with the network at Working shows
  // 1.
  const std::vector<Case> cases{
      {"waiting beats the tab at work", true, 3, feat, std::nullopt, 3},
      {"an idle watch gives way to the tab", true, 0, feat, std::nullopt, 1},
      {"nothing watched, the tab", true, std::nullopt, feat, std::nullopt, 1},
      {"idle without a tab", true, 0, app_repo, std::nullopt, 0},
      {"nothing at all", true, std::nullopt, app_repo, AgentPhase::Working, none},
      {"before the first scan, the network's agent", false, 4, app_repo, AgentPhase::Working, 1},
      {"before the first scan without agent", false, 4, app_repo, std::nullopt, none},
  };
  for (const Case& c : cases) {
    update([&](RootView& v, uifw::Window&, Context<RootView>&) {
      v.agents.watch_primed = c.primed;
      // Cleared for each case, so that an entry of the case before cannot show through.
      v.agents.watched.clear();
      if (c.watched)
        v.agents.watched[c.worktree] = aw::Watched{.phase = *c.watched};
    });
    const auto [phase, running] = view().net_agent(entry(c.worktree, c.network), app());
    EXPECT_EQ(phase, c.shown) << c.what;
    // The second value tells whether the worktree has a running terminal, which here is true for
    // feat alone, whatever phase is shown.
    EXPECT_EQ(running, c.worktree == feat) << c.what;
  }

  // A worktree the network names by another spelling than the watch's key: found on disk, and
  // found again once a later scan brings the key it was missing.
  const fs::path link = fs::canonical(tmp.path()) / "app-link";
  fs::create_directory_symlink(app_repo, link);
  const auto apply = [&](aw::WatchedMap fresh) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.apply_watch(std::move(fresh), false, c);
    });
    return view().net_agent(entry(link, std::nullopt), app()).first;
  };
  // The order of these four matters. The first lookup misses, so a remembered miss would break the
  // second; the change from 3 to 4 shows that a remembered match still reads the current phase;
  // and the last shows that it ends with its entry. app_repo has no tab that could supply a phase
  // instead.
  EXPECT_EQ(apply({}), none);
  EXPECT_EQ(apply({{app_repo, aw::Watched{.phase = 3}}}), 3);
  EXPECT_EQ(apply({{app_repo, aw::Watched{.phase = 4}}}), 4);
  EXPECT_EQ(apply({}), none);
}

TEST_F(Navigation, AWorktreeWithoutAgentOpensOnTheAgentTabWithTheConversationLeftAlone) {
  open_app();
  EXPECT_EQ(view().net_jump_target(web, app()), JumpTarget{});
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.set_tab(kGraph, c);
    v.agents.replay_session = "s-shown";
    // The target is a default JumpTarget, so net_jump does nothing and web is not even opened.
    // net_go below does go to the worktree, although no tab or conversation is known for the
    // session it names.
    v.net_jump(web, w, c);
  });
  EXPECT_EQ(view().tabs.tab, kGraph) << "nothing to jump to";
  EXPECT_EQ(view().projects.projects.size(), 1u);

  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.net_go(web, std::string("s-unknown"), w, c);
  });
  EXPECT_EQ(view().tabs.tab, kAi);
  EXPECT_EQ(view().agents.replay_session, std::optional<std::string>("s-shown"));
  // The project opens, and its worktree becomes current on the first frame that lists it.
  ASSERT_TRUE(until([&] { return !view().agents.pending_worktree; }));
  EXPECT_TRUE(same_path(ws().root, web));
  EXPECT_TRUE(same_path(current(), web));
}

TEST_F(Navigation, TheNetworksSessionOfAWorktreeIsWhereAJumpLeadsWithoutATab) {
  hook("SessionStart", "s-web", web);
  open_app();
  // Same worktree as in the test before, but the hook event gives it a session, so the target is
  // no longer empty and net_jump now opens the project.
  EXPECT_EQ(view().net_jump_target(web, app()), (JumpTarget{JumpTarget::Kind::Session, "s-web"}));
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.set_tab(kGraph, c);
    v.net_jump(web, w, c);
  });
  EXPECT_EQ(view().tabs.tab, kAi);
  ASSERT_TRUE(until([&] { return same_path(ws().root, web) && !view().agents.pending_worktree; }));
  EXPECT_TRUE(same_path(current(), web));
}

TEST_F(Navigation, APathNoProjectListsStaysPendingAndTheNetworkFollowsItsTab) {
  open_app();
  // Never created and in no project's list, so drawing frames cannot resolve it: it stays pending
  // and the current worktree does not change.
  const fs::path elsewhere = fs::canonical(tmp.path()) / "elsewhere";
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.jump_to(elsewhere, std::nullopt, "", w, c);
  });
  frames();
  EXPECT_EQ(view().agents.pending_worktree, std::optional<fs::path>(elsewhere));
  EXPECT_TRUE(same_path(current(), app_repo));

  // The same place spelt otherwise is found.
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    // This gives the path of feat with "/./" at its end, which differs from feat under ==, so the
    // lookup has to match the place and not the spelling. Finding it also clears the pending path
    // left by the first jump.
    v.jump_to(feat / "." / "", std::nullopt, "", w, c);
  });
  EXPECT_FALSE(view().agents.pending_worktree);
  EXPECT_TRUE(same_path(current(), feat));

  // visible must follow the tab both ways: false before the network tab is first shown, true on
  // it, and false again after leaving.
  EXPECT_FALSE(net().visible);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kNetwork, c); });
  EXPECT_TRUE(net().visible);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kGraph, c); });
  EXPECT_FALSE(net().visible);
}

} // namespace network_navigation_test
