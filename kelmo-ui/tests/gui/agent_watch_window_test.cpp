// The main window's agent watch on the recording desktop and the test clock, over a real ledger
// with two registered repositories of which only one is open: agent states written by the real
// `kelmo agent-event`, the waiting notifications they raise, a click on one jumping to the agent,
// and the inbox count on the sidebar and the launcher badge.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelmo/app/notifications.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/notify.h"
#include "kelmo/views/agent_watch.h"
#include "kelmo/views/root.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/look.h"
#include "kelmo_test/agents.h"
#include "kit_scene.h"
#include "root_window.h"
#include "run_kelmo.h"

namespace agent_watch_window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelmo::views::root::RootView;
using kelmo::views::root::tab::kAi;
using kelmo::views::root::tab::kGraph;
using kelmo_core::agent::AgentPhase;
using kelmo_net::look::same_path;
using uifw::Context;
using uifw::ElementId;

// Fixture with two registered repositories, app and web. A test opens the window on one, primes
// the watch with a scan, writes agent states through hook() or save_state, scans again and reads
// what the platform recorded.
class Watch : public kelmo_test::RootWindow {
protected:
  void SetUp() override {
    app_repo = repo("app");
    web = repo("web");
    auto ledger = kelmo_net::ledger::Ledger::open_default();
    ASSERT_TRUE(ledger) << ledger.error().to_string();
    for (const fs::path& root : {app_repo, web})
      ASSERT_TRUE(ledger->upsert_project(root));
  }

  // Opens the window on `project` in front, with the notification service lent to it.
  void open_on(const fs::path& project) {
    // Declared before the application starts and before the service is installed, so neither meets
    // a platform without notifications.
    platform_->shows_notifications = true;
    start(project);
    kelmo::app::install_notifications(app());
    // Tests index ws().worktrees directly, so the list must be loaded before they go on.
    ASSERT_TRUE(until([&] { return !ws().worktrees.empty() && !ws().loading; }));
    set_active(true);
  }
  // Call this anew instead of keeping the reference: after a jump it reads the other project's
  // state.
  const WorkspaceState& ws() { return view().projects.ws->read(app()); }
  void set_active(bool active) {
    window_->update([&](uifw::Window& w, App& cx) { w.set_window_active(active, cx); });
    window_->run_until_parked();
  }

  // One hook event of Claude Code in `cwd`, through the real hook handler.
  void hook(const std::string& name, const std::string& session, const fs::path& cwd,
            nlohmann::json extra = nlohmann::json::object()) {
    // These three keys overwrite the same ones in `extra`, so callers pass only what is particular
    // to the event.
    extra["hook_event_name"] = name;
    extra["session_id"] = session;
    extra["cwd"] = cwd.string();
    const auto ran = kelmo_test::kelmo({"agent-event", "--agent", "claude"},
                                       {{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()}},
                                       extra.dump(), home.path(), cwd.string());
    // A failed ASSERT in a helper leaves only the helper: the failure is recorded, but the calling
    // test runs on.
    ASSERT_EQ(ran.code, 0) << ran.err;
  }
  // Leaves the session in phase 3 as the watch records it. Written over an earlier wait of the
  // same session, it is no new wait; work_in and a scan have to come between.
  void wait_in(const fs::path& cwd, const std::string& session = "s-1") {
    hook("Notification", session, cwd, {{"message", "Claude is waiting for your input"}});
  }
  // Leaves the session in phase 1, which ends its wait. It must name the same session as the
  // wait_in it follows.
  void work_in(const fs::path& cwd, const std::string& session = "s-1") {
    hook("UserPromptSubmit", session, cwd, {{"prompt", "fix the build"}});
  }

  // The watch's rhythm on the test clock: one tick, one scan.
  void tick() {
    // Moved in steps of 500 ms, running what became due after each, so that work which arms the
    // next timer gets to do so before the clock moves on.
    t_.advance_clock(500ms);
    window_->run_until_parked();
  }
  // Four ticks make 2 s on the test clock. A state just written is not expected in the watch until
  // a scan has passed.
  void scan() {
    for (int i = 0; i < 4; ++i)
      tick();
  }
  // Grows over the whole test and is not emptied, so the expected sizes are totals.
  const std::vector<uifw::SystemNotification>& posted() { return platform_->posted; }

  fs::path app_repo, web;
};

TEST_F(Watch, ANewWaitInAClosedProjectIsToldOnceAndNotAgainWithinNineSeconds) {
  open_on(app_repo);
  // A wait that was there when the window opened raises nothing.
  wait_in(app_repo, "s-early");
  // The first scan takes stock and sets watch_primed. The other tests scan right after open_on for
  // this reason: a wait written later then counts as new.
  scan();
  ASSERT_TRUE(view().agents.watch_primed);
  EXPECT_EQ(view().agents.watched.at(app_repo).phase, 3);
  EXPECT_TRUE(posted().empty());

  // An agent that has only started is no wait, so web becomes known to the watch without a
  // notification.
  hook("SessionStart", "s-web", web);
  scan();
  EXPECT_TRUE(posted().empty());
  wait_in(web, "s-web");
  scan();
  ASSERT_EQ(posted().size(), 1u);
  // The tag carries the worktree's path; the click tests answer a notification by this tag.
  EXPECT_EQ(posted()[0].tag, "wait:" + web.string());
  EXPECT_EQ(posted()[0].title, "web is waiting for you");
  EXPECT_EQ(posted()[0].body, kelmo::i18n::agent_detail("Claude is waiting for your input"));

  // Seen again, scan after scan: nothing.
  scan();
  scan();
  EXPECT_EQ(posted().size(), 1u);

  // Back at work and waiting again 6 s after the notification: too soon.
  work_in(web, "s-web");
  scan();
  EXPECT_EQ(view().agents.watched.at(web).phase, 1);
  wait_in(web, "s-web");
  // This scan ends 8 s after the one that posted (four scans of 2 s), still inside the nine
  // seconds.
  scan();
  EXPECT_EQ(posted().size(), 1u);
  // Once more, 14 s after it: told.
  work_in(web, "s-web");
  scan();
  wait_in(web, "s-web");
  // Six scans after the one that posted, 12 s on the test clock, the quiet time is over.
  scan();
  EXPECT_EQ(posted().size(), 2u);
}

TEST_F(Watch, AClickOnTheNotificationOpensTheProjectAndShowsTheWaitingWorktree) {
  const fs::path feature = fs::canonical(tmp.path()) / "web-feature";
  // A linked worktree of the project that is not open: the watch has to find it through the
  // ledger's entry for web.
  kelmo_test::git(web, {"worktree", "add", "-q", "-b", "feature", feature.string()});
  open_on(app_repo);
  scan();
  wait_in(feature, "s-feat");
  scan();
  ASSERT_EQ(posted().size(), 1u);
  // A linked worktree is named after its project, as in "web / web-feature"; a wait in the
  // project's root gives just "web".
  EXPECT_EQ(posted()[0].title, "web / web-feature is waiting for you");
  // Leaves the agent tab, so that finding kAi at the end proves the jump switched to it.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kGraph, c); });

  platform_->respond(posted()[0].tag, "default");
  EXPECT_EQ(platform_->application_activations, 1);
  // The click only leaves a pending jump behind; the watch takes it up on its next tick.
  tick();
  ASSERT_TRUE(until([&] {
    // The project opens over several turns, so `current` is checked against the list before it is
    // used as an index.
    return view().projects.projects.size() == 2 && !ws().worktrees.empty() &&
           ws().current < ws().worktrees.size() &&
           same_path(ws().worktrees[ws().current].path, feature);
  }));
  EXPECT_TRUE(same_path(ws().root, web));
  EXPECT_EQ(view().tabs.tab, kAi);
  EXPECT_FALSE(view().agents.pending_worktree);
  EXPECT_EQ(kelmo::notify::take_pending_jump(), std::nullopt) << "taken once";
}

TEST_F(Watch, AClickForAnAgentRunningInNoTabOpensItsConversation) {
  kelmo_test::ScopedEnv claude_dir{"CLAUDE_CONFIG_DIR", (tmp / "claude").string()};
  const std::string line_user =
      R"({"type":"user","cwd":")" + web.string() +
      R"(","timestamp":"2026-03-01T09:00:00Z","message":{"role":"user","content":"fix the build"}})";
  const std::string line_bot =
      R"({"type":"assistant","cwd":")" + web.string() +
      R"(","timestamp":"2026-03-01T09:00:05Z","message":{"role":"assistant","content":[{"type":"text","text":"which build?"}]}})";
  // The lines hold no session id, so the file's name, s-web, has to equal the session the hook
  // reports. The lines' `cwd` ties the conversation to web.
  kelmo_test::write_file(tmp / "claude" / "projects" / "-w" / "s-web.jsonl",
                         line_user + "\n" + line_bot + "\n");
  open_on(app_repo);
  scan();
  wait_in(web, "s-web");
  scan();
  ASSERT_EQ(posted().size(), 1u);
  platform_->respond(posted()[0].tag, "default");
  tick();
  ASSERT_TRUE(until([&] {
    const auto& t = view().projects.history->read(app()).open_transcript;
    return t && t->summary.session_id == "s-web" && !t->loading;
  }));
  EXPECT_TRUE(same_path(ws().root, web));
  EXPECT_EQ(view().tabs.tab, kAi);
}

TEST_F(Watch, AWaitTheUserIsLookingAtIsNotToldUntilTheWindowIsBehindOthers) {
  open_on(app_repo);
  // The silence below depends on these two conditions and on the active window: the agent tab is
  // shown, and the current worktree is the one that waits.
  ASSERT_EQ(view().tabs.tab, kAi);
  ASSERT_TRUE(same_path(ws().worktrees[ws().current].path, app_repo));
  scan();
  wait_in(app_repo);
  scan();
  EXPECT_TRUE(posted().empty());

  // The same agent waits again while another window is in front.
  set_active(false);
  // Back to work first, or the next wait would not be new. Nothing was posted before, so the nine
  // seconds play no part here.
  work_in(app_repo);
  scan();
  wait_in(app_repo);
  scan();
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0].title, "app is waiting for you");
}

TEST_F(Watch, AClickForAWorktreeThatIsGoneChangesNothing) {
  open_on(app_repo);
  scan();
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kGraph, c); });
  // Puts the jump where a click would leave it, with a path that does not exist.
  kelmo::notify::store_pending_jump(tmp / "gone");
  tick();
  EXPECT_EQ(view().tabs.tab, kGraph);
  // The failed jump must not stay pending, or a later load could still act on it.
  EXPECT_FALSE(view().agents.pending_worktree);
  EXPECT_EQ(view().projects.projects.size(), 1u);
}

TEST_F(Watch, TheInboxCountAddsWaitsErrorsCollisionsAndMessagesLessWhatWasDismissed) {
  const fs::path base = fs::canonical(tmp.path());
  const fs::path feat = base / "app-feat", fix = base / "app-fix";
  kelmo_test::git(app_repo, {"worktree", "add", "-q", "-b", "feat", feat.string()});
  kelmo_test::git(app_repo, {"worktree", "add", "-q", "-b", "fix", fix.string()});
  open_on(app_repo);
  // Agent states are stamped with wall-clock seconds, while the scans run on the test clock.
  const int64_t now = std::time(nullptr);
  auto save = [&](const fs::path& wt, AgentPhase phase, int64_t at) {
    // The session is named after the folder, such as s-app-feat, so a later save for the same
    // worktree replaces that agent's state instead of adding a second agent.
    kelmo_test::save_state(kelmo_test::agent_state(wt, "s-" + wt.filename().string(), phase, at));
  };
  namespace aw = kelmo::views::agent_watch;
  using Collision = kelmo_net::team::Collision;
  auto collision = [](std::string who, bool same) {
    Collision c;
    c.teammate.who = std::move(who);
    c.teammate.branch = "main";
    c.file = "src/a.rs";
    c.same_lines = same;
    return c;
  };

  struct Step {
    const char* what;
    std::function<void()> act;
    size_t count;
  };
  // The steps build on each other, so their order matters: 1 wait + 1 error = 2, less the
  // dismissed error 1, a new error 2, one collision 3, dismissed 2, two messages 4, the wait over
  // 3.
  const std::vector<Step> steps{
      {"an agent waiting, one failed, one working",
       [&] {
         save(app_repo, AgentPhase::Waiting, now);
         save(feat, AgentPhase::Error, now);
         save(fix, AgentPhase::Working, now);
       },
       2},
      {"the failure dismissed",
       [&] {
         update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
           // The key includes the time of the failure, so the error at now + 1 in the next step is
           // not covered by this dismissal and counts again.
           v.agents.net_dismissed.insert(aw::err_key(feat, now));
           c.notify();
         });
       },
       1},
      {"failed again later", [&] { save(feat, AgentPhase::Error, now + 1); }, 2},
      {"a teammate on the same lines, another on other lines",
       [&] {
         view().projects.ws->update(app(), [&](WorkspaceState& s, auto& c) {
           // Only the collision on the same lines adds to the count: ana's does, bo's does not.
           s.team.collisions = {collision("ana", true), collision("bo", false)};
           c.notify();
         });
       },
       3},
      {"the same-lines collision dismissed",
       [&] {
         update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
           // The four values must match the collision built above, or the dismissal would miss it.
           v.agents.net_dismissed.insert(aw::team_key("ana", "main", "src/a.rs", true));
           c.notify();
         });
       },
       2},
      {"two unread messages",
       [&] {
         view().projects.ws->update(app(), [&](WorkspaceState& s, auto& c) {
           s.team.messages.resize(2);
           c.notify();
         });
       },
       4},
      {"the waiting agent back at work", [&] { save(app_repo, AgentPhase::Working, now + 2); }, 3},
  };
  for (const Step& step : steps) {
    step.act();
    scan();
    // The scan updates the state; the sidebar and the badge are checked only after frames have
    // been drawn from it.
    frames(2);
    EXPECT_EQ(view().inbox_count(app()), step.count) << step.what;
    EXPECT_TRUE(shows_text(*window_, ElementId("nav-network-count"), std::to_string(step.count)))
        << step.what;
    ASSERT_FALSE(platform_->badges.empty()) << step.what;
    EXPECT_EQ(platform_->badges.back(), std::optional<uint32_t>(step.count)) << step.what;
  }
}

TEST_F(Watch, TheNotificationSpeaksTheUsersLanguage) {
  kelmo_test::ScopedEnv lang("KELMO_LANG", "zh");
  kelmo::i18n::set_language(kelmo::Lang::Zh);
  open_on(app_repo);
  scan();
  wait_in(web, "s-web");
  // Both waits fall into one scan, and only the one in web is told: app is in front of the user.
  hook("Notification", "s-app", app_repo, {{"message", ""}});
  scan();
  ASSERT_EQ(posted().size(), 1u) << "the worktree in front is not told about";
  EXPECT_EQ(posted()[0].title, kelmo::i18n::messages().network.is_waiting_for_you("web"));
  // Checks the words themselves, since comparing with the message table alone would also pass if
  // the table were still in English.
  EXPECT_NE(posted()[0].title.find("在等你"), std::string::npos) << posted()[0].title;
  EXPECT_EQ(posted()[0].body, kelmo::i18n::agent_detail("Claude is waiting for your input"));
  EXPECT_NE(posted()[0].body, "Claude is waiting for your input");

  // A wait without words gets the stock body.
  set_active(false);
  work_in(app_repo, "s-app");
  scan();
  // Saved directly to give a detail of blanks only, which counts as no words. The time lies a
  // second ahead, so the state is later than the one the hook has just written.
  kelmo_test::save_state(kelmo_test::agent_state(app_repo, "s-app", AgentPhase::Waiting,
                                                 std::time(nullptr) + 1, "   "));
  scan();
  ASSERT_EQ(posted().size(), 2u);
  EXPECT_EQ(posted()[1].body, "AI 停下来在等你");
}

} // namespace agent_watch_window_test
