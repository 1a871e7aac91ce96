// The sidebar's team section in the main window on the test platform, between people who each
// have a clone of one bare remote and a ledger (and so a key folder) of their own. The window
// acts as one person at a time (its ledger location switched while no load runs); the others
// work through `kelmo team-sync` in processes of their own. Driven by real clicks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/views/compare_view.h"
#include "kelmo/views/root.h"
#include "kelmo/views/team.h"
#include "kelmo_core/clock.h"
#include "kelmo_net/team/identity.h"
#include "kelmo_net/team/send.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"
#include "kelmo_net/team/wait.h"
#include "kelmo_test/log_capture.h"
#include "kelmo_test/repos.h"
#include "kit_scene.h"
#include "plume_component/theme.h"
#include "root_window.h"
#include "run_kelmo.h"
#include "state/background.h"
#include "uifw/scene.h"

namespace team_section_test {

namespace fs = std::filesystem;
namespace net = kelmo_net::team;
namespace ts = kelmo::views::team_section;
using kelmo::views::root::RootView;
using kelmo::views::root::tab::kDiff;
using kelmo::views::root::tab::kGraph;
using kelmo_test::git;
using kelmo_test::write_file;
using plume_component::theme::Theme;
using uifw::ElementId;

// The key folder is not stored here: it is `team-keys` beside `db`, which is how the tests reach a
// person's key file or squat marker. `repo` is the clone that git and `kelmo` run in.
struct Person {
  fs::path repo, db;
};

std::string lines_with(int changed) {
  std::string text;
  for (int i = 1; i <= 20; ++i)
    text += i == changed ? fmt::format("changed {}\n", i) : fmt::format("line {}\n", i);
  return text;
}

// Whether element `id` painted the glyphs of `text` as the UI font shapes it, wherever its lines
// broke: a wrapped line leaves the blank at each break unpainted, so blanks are compared on
// neither side.
bool shows_wrapped(uifw::TestWindow& window, const ElementId& id, const std::string& text) {
  return window.update([&](uifw::Window& w, uifw::App& cx) {
    // An element that was not drawn has no bounds and counts as not showing the text, so callers
    // need no separate check that it exists.
    const std::optional<uifw::Bounds<uifw::Pixels>> box = w.element_bounds_by_id(id);
    if (!box)
      return false;
    std::vector<uint32_t> painted;
    uifw::Pixels size{0};
    // Runs are joined in the order the scene holds them, so the comparison is on order as well as
    // content. A run belongs to the element when its first glyph lies inside the box.
    for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
      if (box->contains(kelmo_test::first_glyph(*run))) {
        if (painted.empty())
          size = run->font_size;
        painted.insert(painted.end(), run->glyph_ids.begin(), run->glyph_ids.end());
      }
    // Glyph ids mean something only within one font, so the expected text is shaped with the
    // theme's family and at the size of the first run found in the box.
    const auto shape = [&](const std::string& s) {
      uifw::TextRun style;
      style.len = s.size();
      style.font.family = Theme::global(cx).font_family;
      std::vector<uint32_t> out;
      const uifw::ShapedLine line = w.text_system().shape_line(s, size, {&style, 1});
      for (const uifw::ShapedRun& run : line.layout().runs)
        for (const uifw::ShapedGlyph& g : run.glyphs)
          out.push_back(g.id);
      return out;
    };
    const std::vector<uint32_t> blank = shape(" ");
    std::vector<uint32_t> expected = shape(text);
    for (std::vector<uint32_t>* glyphs : {&painted, &expected})
      std::erase_if(*glyphs, [&](uint32_t g) { return !blank.empty() && g == blank.front(); });
    // An empty `painted` fails even when `text` is empty or all blanks, so this helper cannot
    // prove that an element shows nothing. `glyphs_in` counts glyphs for that.
    return !painted.empty() && painted == expected;
  });
}

// The constructor only prepares the bare remote. A test then makes its people with `person`, picks
// one with `act_as`, and only then opens the window with `start`, so that the first loads already
// use that person's ledger. Later steps pair an action with `settle` before reading state that a
// load writes.
class TeamSection : public kelmo_test::RootWindow {
protected:
  TeamSection() {
    const fs::path seed = tmp / "seed";
    kelmo_test::init_repo(seed);
    write_file(seed / "src" / "a.c", lines_with(0));
    kelmo_test::commit_all(seed, "twenty lines");
    git(tmp.path(), {"clone", "-q", "--bare", seed.string(), origin.string()});
  }

  // A clone under `who` with its name, the address "<who>@example.com" and a ledger location
  // of its own.
  Person person(const std::string& who, const std::string& name, bool sharing,
                const std::string& email = {}) {
    const fs::path base = fs::canonical(tmp.path());
    // For "ann" the ledger is `ann-home/.kelmo/kelmo.db`. Two parents up from it is `ann-home`,
    // which `kelmo` below works out again from `db`, so the depth of this path must stay as it is.
    Person p{base / who, base / (who + "-home") / ".kelmo" / "kelmo.db"};
    git(base, {"clone", "-q", origin.string(), p.repo.string()});
    git(p.repo, {"config", "user.name", name});
    git(p.repo, {"config", "user.email", email.empty() ? who + "@example.com" : email});
    git(p.repo, {"config", "kelmo.shareLive", sharing ? "true" : "false"});
    fs::create_directories(p.db.parent_path());
    return p;
  }
  // `kelmo <args…>` run by the person in their clone.
  void kelmo(const Person& p, std::vector<std::string> args) {
    const auto ran = kelmo_test::kelmo(std::move(args), {{"KELMO_DB", p.db.string()}}, std::nullopt,
                                       p.db.parent_path().parent_path(), p.repo.string());
    // A failed ASSERT leaves only this helper, and the test goes on after the call. The error
    // output is attached here because the later failures would not show why.
    ASSERT_EQ(ran.code, 0) << ran.err;
  }
  // Waits for every load of the window to land, then lets its frames run.
  void settle() {
    // No window exists before `start`, so `act_as` can be called first and has nothing to wait
    // for.
    if (!window_)
      return;
    ASSERT_TRUE(until([] { return kelmo::state::loads_running() == 0; }));
    frames(4);
  }
  // From now on the window is `p`'s: its loads read and write p's ledger and keys.
  void act_as(const Person& p) {
    // `KELMO_DB` belongs to the whole process. A load still running for the previous person could
    // otherwise read one ledger and write the next one. The `kelmo` processes are unaffected,
    // since each gets its own value.
    settle();
    ::setenv("KELMO_DB", p.db.c_str(), 1);
  }
  const WorkspaceState& ws() { return view().projects.ws->read(app()); }
  // One refresh of the active project's teammates view, landed.
  void refresh() {
    window_->update([&](uifw::Window&, App& cx) {
      view().projects.ws->update(cx, [](WorkspaceState& s, auto& c) { s.refresh_team(c); });
    });
    settle();
  }
  void click(const ElementId& id) {
    // The element must be on screen before its centre is asked for. The click does not wait for
    // loads it starts: tests call `settle` themselves, or leave it out on purpose to see what
    // changes at once.
    ASSERT_TRUE(drawn(id)) << id.to_string();
    window_->simulate_click(window_->center_of(id));
    window_->run_until_parked();
    frames(4);
  }
  // The pointer moved off the sidebar, so that no hover paints over a row.
  void pointer_away() {
    window_->simulate_mouse_move({uifw::px(900), uifw::px(700)});
    frames(2);
  }
  bool shows(const ElementId& id, const std::string& text) {
    return shows_wrapped(*window_, id, text);
  }
  std::optional<uifw::Hsla> fill(const ElementId& id) {
    return kelmo_test::fill_at(*window_, window_->center_of(id));
  }
  // How many glyphs the last frame painted inside `id`, and the lowest opacity of them.
  std::pair<size_t, float> glyphs_in(const ElementId& id) {
    return window_->update([&](uifw::Window& w, App&) {
      // An absent element gives {0, 1.0}, the same opacity as an undimmed one, so a check on the
      // opacity alone does not show that the element was drawn.
      std::pair<size_t, float> out{0, 1.0f};
      const auto box = w.element_bounds_by_id(id);
      if (!box)
        return out;
      // The walk goes over scene entries, not over glyph runs as in `shows_wrapped`, because the
      // opacity is kept on the entry and not on the run.
      for (const uifw::Scene::Entry& e : w.scene().entries())
        if (const auto* run = std::get_if<uifw::GlyphRun>(&e.primitive);
            run && box->contains(run->origin)) {
          out.first += run->glyph_ids.size();
          out.second = std::min(out.second, e.opacity);
        }
      return out;
    });
  }
  // The person's sharing switch as git holds it.
  static std::string sharing_switch(const Person& p) {
    // With `--default=false` git prints "false" for a key that is not set, where it would
    // otherwise exit with an error. The loop below drops the newline git ends the value with.
    std::string value = git(p.repo, {"config", "--get", "--default=false", "kelmo.shareLive"});
    while (!value.empty() && value.back() == '\n')
      value.pop_back();
    return value;
  }
  // The live references of the bare remote.
  std::string live_refs() {
    return git(origin, {"for-each-ref", "--format=%(refname)", "refs/kelmo/live/"});
  }
  // The messages are looked up at each call, so the result follows a change of language made
  // during a test.
  const kelmo::i18n::sidebar::Sidebar& texts() { return kelmo::i18n::messages().sidebar; }
  uifw::Hsla accent() { return Theme::global(app()).colors.sidebar_accent_background; }

  // Member initializers run before the constructor's body, so the path is ready when the
  // constructor clones the seed into it.
  fs::path origin = tmp / "origin.git";
};

TEST_F(TeamSection, AloneWithSharingOffTheSidebarHasNoTeamSection) {
  // Every commit so far is by the address the fixture commits under.
  const Person me = person("me", "Me", false, "test@example.com");
  act_as(me);
  start(me.repo);
  refresh();
  EXPECT_FALSE(ws().team.loaded);
  // A worktree row proves that the sidebar itself was drawn, so the missing section below is not
  // just an empty window.
  EXPECT_TRUE(drawn(ElementId("worktree", 0)));
  EXPECT_FALSE(drawn("team-section"));
}

TEST_F(TeamSection, SharingTurnedOnAndOffThroughTheSectionReachesTheOtherClone) {
  const Person ann = person("ann", "Ann", false);
  const Person bo = person("bo", "Bo", true);

  // Ann's window: the seed commit is somebody else's, so the section shows, inviting.
  act_as(ann);
  start(ann.repo);
  refresh();
  ASSERT_TRUE(ws().team.loaded);
  EXPECT_TRUE(shows("team-title", "Teammates"));
  EXPECT_TRUE(shows("team-invite", std::string(texts().see_code_teammates_are_still)));

  // "Not now" closes the confirmation and changes nothing.
  click("team-enable");
  EXPECT_TRUE(shows("team-confirm-text", std::string(texts().sharing_explained)));
  EXPECT_FALSE(drawn("team-invite"));
  click("team-confirm-no");
  // Waiting here lets any load the click might have started finish, so a switch written late would
  // still be caught by the check below.
  settle();
  EXPECT_FALSE(drawn("team-confirm-text"));
  EXPECT_TRUE(drawn("team-enable"));
  EXPECT_EQ(sharing_switch(ann), "false");

  click("team-enable");
  click("team-confirm-yes");
  settle();
  EXPECT_EQ(sharing_switch(ann), "true");
  ASSERT_TRUE(ws().team.sharing);
  EXPECT_FALSE(view().repo.team_confirm);
  EXPECT_TRUE(shows("team-status-text", "You're sharing"));
  EXPECT_TRUE(shows("team-none", std::string(texts().teammates_show_up_here_once)));

  write_file(ann.repo / "src" / "a.c", lines_with(7));
  kelmo(ann, {"team-sync"});
  kelmo(bo, {"team-sync"});
  EXPECT_NE(live_refs().find("ann-example-com"), std::string::npos) << live_refs();

  // Bo's window: Ann, her branch, one file, just now.
  act_as(bo);
  // Ann's project stays open, so the window now holds two: hers at index 0 and Bo's at index 1.
  // The `switch_ws` calls further down rely on that order.
  open(bo.repo);
  refresh();
  ASSERT_EQ(ws().team.teammates.size(), 1u);
  EXPECT_TRUE(shows(ElementId("teammate-avatar", 0), "A"));
  EXPECT_TRUE(shows(ElementId("teammate-name", 0), "Ann"));
  EXPECT_TRUE(shows(ElementId("teammate-email", 0), "ann@example.com"));
  EXPECT_TRUE(shows(ElementId("teammate-branch", 0), "main"));
  EXPECT_TRUE(shows(ElementId("teammate-files", 0), "1 file"));
  EXPECT_TRUE(shows(ElementId("teammate-age", 0), " · just now"));

  // A click shows her work against its base on the diff tab, and marks the row.
  click(ts::work_row_id(0, 0));
  settle();
  EXPECT_EQ(view().tabs.tab, kDiff);
  EXPECT_EQ(ws().diff_right, "Ann is changing · main");
  EXPECT_EQ(ws().diff_left, "Main branch");
  ASSERT_EQ(ws().diff_files.size(), 1u);
  EXPECT_EQ(ws().diff_files[0].path, "src/a.c");
  EXPECT_TRUE(shows(
      "diff-right-caption",
      kelmo::views::diff_view::side_caption(ws().diff_right, ws().diff_right_label.value_or(""))));
  pointer_away();
  EXPECT_EQ(fill(ts::work_row_id(0, 0)), accent());
  // The row is marked only while its work is what the diff tab shows, so moving to the graph tab
  // must take the accent away again.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kGraph, c); });
  settle();
  EXPECT_NE(fill(ts::work_row_id(0, 0)), accent());

  // Ann turns sharing off: what she published leaves the remote, and Bo's next reload drops her.
  act_as(ann);
  // The ledger was switched just before this, so the loads that the change of project starts
  // already run as Ann. In the other order they would run with Bo's keys.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.switch_ws(0, c); });
  settle();
  click("team-off");
  settle();
  EXPECT_FALSE(ws().team.sharing);
  EXPECT_EQ(sharing_switch(ann), "false");
  EXPECT_EQ(live_refs().find("ann-example-com"), std::string::npos) << live_refs();
  EXPECT_TRUE(drawn("team-enable"));

  act_as(bo);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.switch_ws(1, c); });
  refresh();
  EXPECT_TRUE(ws().team.teammates.empty());
  EXPECT_FALSE(drawn(ts::work_row_id(0, 0)));
  // Bo himself still shares, so his section stays and falls back to the line for having no
  // teammates.
  EXPECT_TRUE(drawn("team-none"));
}

TEST_F(TeamSection, ARekeyedTeammateWaitsForItsReallyThemAndTeammateTextShowsCleaned) {
  // U+202E reverses the reading direction of what follows and `\a` is the bell character. Both are
  // invisible, and cleaning drops them: "ann" and "gnp.exe" are left joined as "anngnp.exe".
  const std::string raw = "ann\u202Egnp.exe\a";
  const std::string cleaned = "anngnp.exe";
  const Person ann = person("ann", raw, true);
  const Person bo = person("bo", "Bo", true);
  write_file(ann.repo / "src" / "a.c", lines_with(3));
  kelmo(ann, {"team-sync"});
  kelmo(bo, {"team-sync"});

  act_as(bo);
  start(bo.repo);
  refresh();
  ASSERT_EQ(ws().team.teammates.size(), 1u);
  EXPECT_TRUE(shows(ElementId("teammate-name", 0), cleaned));
  // This must be read before Ann publishes her new key, as the warning has to show the old
  // fingerprint next to the new one. The call runs in this process and so depends on Bo's ledger
  // being the active one.
  const std::string old_print =
      kelmo_net::team_crypto::fingerprint(net::known_teammates(bo.repo).at(0));

  // Ann's key files are gone (a new computer, or someone pretending): she publishes a new key.
  // Someone else publishes a key under Bo's address.
  fs::remove(ann.db.parent_path() / "team-keys" / "ann-example-com.key");
  kelmo(ann, {"team-sync"});
  // The fifth argument replaces the default address, so this clone publishes under the handle
  // `bo-example-com`, the same as Bo's, but with a key from its own folder.
  const Person other = person("other", "Mallory", true, "bo@example.com");
  kelmo(other, {"team-sync"});
  // The first refresh fetches the other key; the next one's publication finds it under my
  // address.
  refresh();
  refresh();
  ASSERT_EQ(ws().team.changed.size(), 1u);
  // This has to be an ASSERT, because the text check below dereferences the value.
  ASSERT_TRUE(ws().team.squatted);
  const std::string new_print = kelmo_net::team_crypto::fingerprint(ws().team.changed[0].published);
  EXPECT_NE(new_print, old_print);

  EXPECT_TRUE(shows(ElementId("team-id-changed", 0), texts().identity_changed(cleaned)));
  EXPECT_TRUE(
      shows(ElementId("team-id-fingerprint", 0), texts().fingerprint_change(old_print, new_print)));
  EXPECT_TRUE(shows("team-squat", texts().identity_impersonated(*ws().team.squatted)));
  // Nothing of hers is shown meanwhile.
  EXPECT_FALSE(drawn(ts::work_row_id(0, 0)));

  click(ElementId("team-accept-id", 0));
  // There is no `settle` between the click and this check: the warning must go at once, before the
  // acceptance is stored. The same check after `settle` shows that the reload does not bring it
  // back.
  EXPECT_FALSE(drawn(ElementId("team-id-changed", 0)));
  settle();
  EXPECT_FALSE(drawn(ElementId("team-id-changed", 0)));
  EXPECT_EQ(kelmo_net::team_crypto::fingerprint(net::known_teammates(bo.repo).at(0)), new_print);
  refresh();
  ASSERT_EQ(ws().team.teammates.size(), 1u);
  EXPECT_TRUE(shows(ElementId("teammate-name", 0), cleaned));

  const fs::path marker = bo.db.parent_path() / "team-keys" / "bo-example-com.squatted";
  // The marker file keeps the warning alive between loads. It must still exist here, so that its
  // absence after the click is the click's doing.
  EXPECT_TRUE(fs::exists(marker));
  click("team-squat-ok");
  EXPECT_FALSE(drawn("team-squat"));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(TeamSection, MyAgentsWaitAndTheReplyThatCameShowCleanedAndCut) {
  const Person ann = person("ann", "Ann", true);
  const Person bo = person("bo", "Bo", true);
  kelmo(ann, {"team-sync"});
  kelmo(bo, {"team-sync"});
  // Bo had published nothing when Ann first synced. Her second run comes after his, so that she
  // can pick up his key before answering him.
  kelmo(ann, {"team-sync"});

  // Bo's agent asks Ann and waits; Ann answers with a long line holding control characters.
  act_as(bo);
  const int64_t now = kelmo_core::clock::now_secs();
  // The session id says which agent asked. The reply below passes no session but gives the id of
  // this message, and that link is what leads the answer back to "sess-1".
  const auto mine = net::send_message(bo.repo, "ann", "which port?", "sess-1", "", now);
  ASSERT_TRUE(mine) << mine.error().to_string();
  const fs::path marker = net::waiting_marker(bo.repo, "sess-1").value();
  // The doubled braces are fmt's way of writing a single one, so the file holds plain JSON. The
  // pid is this test's own, which names a process that is alive throughout, and the wait has ten
  // minutes left.
  write_file(marker, fmt::format(R"({{"pid":{},"until":{},"to":"ann"}})", ::getpid(), now + 600));
  const std::string tail(100, 'x');
  {
    // The reply is sent from this process, so Ann's ledger must be in force, but only for this
    // block. The window opened afterwards has to run as Bo again.
    kelmo_test::ScopedEnv as_ann("KELMO_DB", ann.db.string());
    ASSERT_TRUE(net::fetch(ann.repo));
    const auto sent =
        net::send_message(ann.repo, "bo", "port\a 8080\u202E " + tail, "", mine->id, now + 1);
    ASSERT_TRUE(sent) << sent.error().to_string();
  }

  start(bo.repo);
  refresh();
  EXPECT_TRUE(shows(ElementId("team-waiting", 0), texts().waiting_for_reply("ann")));
  EXPECT_FALSE(drawn(ElementId("team-reply", 0)));

  // The wait ended without taking it: the next refreshes hand it to the agent and list it.
  fs::remove(marker);
  refresh();
  refresh();
  EXPECT_FALSE(drawn(ElementId("team-waiting", 0)));
  ASSERT_EQ(ws().team.replies.size(), 1u);
  // The cut applies to the cleaned text. "port 8080 " takes 10 characters and the tail adds 100,
  // so a cut at 80 leaves 70 of the x's. The text is plain ASCII, so counting bytes with `substr`
  // is the same as counting characters.
  const std::string cut = std::string("port 8080 " + tail).substr(0, ts::kReplyChars);
  EXPECT_TRUE(shows(
      ElementId("team-reply", 0),
      texts().reply_received(
          "Ann", cut, kelmo::i18n::messages().common.relative_time(ws().team.replies[0].ts))));
}

TEST_F(TeamSection, RecordsOutOfTheOrdinaryRenderAndAFailedSwitchShowsTheRealStateAfterward) {
  // Ann works on two branches: main in her clone and "feat" in a linked worktree.
  const Person ann = person("ann", "Ann", true);
  const Person bo = person("bo", "Bo", true);
  write_file(ann.repo / "src" / "a.c", lines_with(2));
  const fs::path feat = fs::canonical(tmp.path()) / "ann-feat";
  // A linked worktree uses the configuration of the clone it belongs to, so "feat" has Ann's name,
  // address and sharing switch without further setup. One `team-sync` in her clone then publishes
  // both branches.
  git(ann.repo, {"worktree", "add", "-q", "-b", "feat", feat.string()});
  write_file(feat / "src" / "a.c", lines_with(9));
  kelmo(ann, {"team-sync"});
  kelmo(bo, {"team-sync"});
  act_as(bo);
  start(bo.repo);
  refresh();
  ASSERT_EQ(ws().team.teammates.size(), 2u);
  // A copy, not a reference: each case changes the live state, and the loop starts every one again
  // from this.
  const ts::TeamView real = ws().team;

  struct Case {
    const char* name;
    std::function<void(ts::TeamView&, int64_t now)> change;
    std::function<void()> check;
  };
  // Forty hex digits have the form of a commit id, so the failure comes from the commit being
  // absent and not from a malformed id.
  const std::string missing(40, 'e');
  const Case cases[] = {
      {"one person with two branches", [](ts::TeamView&, int64_t) {},
       [&] {
         EXPECT_TRUE(drawn(ElementId("teammate-person", 0)));
         EXPECT_FALSE(drawn(ElementId("teammate-person", 1)));
         EXPECT_TRUE(drawn(ts::work_row_id(0, 0)));
         EXPECT_TRUE(drawn(ts::work_row_id(0, 1)));
         EXPECT_FALSE(drawn(ts::work_row_id(1, 0)));
       }},
      {"an empty name",
       [](ts::TeamView& v, int64_t) {
         for (ts::Teammate& t : v.teammates)
           t.name.clear();
       },
       [&] {
         EXPECT_TRUE(drawn(ElementId("teammate-avatar", 0)));
         // No name gives no avatar letter, but the circle must still be drawn. The address is then
         // what tells the person apart.
         EXPECT_EQ(glyphs_in(ElementId("teammate-avatar", 0)).first, 0u);
         EXPECT_TRUE(shows(ElementId("teammate-email", 0), "ann@example.com"));
       }},
      {"a huge file list",
       [](ts::TeamView& v, int64_t now) {
         v.teammates[0].updated_at = now;
         for (int i = 0; i < 200000; ++i)
           v.teammates[0].files.push_back(fmt::format("gen/{}.c", i));
       },
       [&] {
         // The record already lists src/a.c, so the 200000 added names make 200001.
         EXPECT_TRUE(shows(ElementId("teammate-files", 0), "200001 files"));
         EXPECT_TRUE(shows(ElementId("teammate-age", 0), " · just now"));
       }},
      {"an update time an hour ahead",
       [](ts::TeamView& v, int64_t now) { v.teammates[0].updated_at = now + 3500; },
       [&] {
         EXPECT_TRUE(shows(ElementId("teammate-age", 0), " · just now"));
         EXPECT_EQ(glyphs_in(ts::work_row_id(0, 0)).second, 1.0f);
       }},
      {"a day and a second old",
       [](ts::TeamView& v, int64_t now) { v.teammates[0].updated_at = now - 86401; },
       [&] {
         EXPECT_TRUE(shows(ElementId("teammate-age", 0), " · may be out of date"));
         EXPECT_NEAR(glyphs_in(ts::work_row_id(0, 0)).second, 0.6f, 0.01f);
         // Only the old branch is dimmed. The same person's other branch keeps full opacity, so
         // the dimming goes by record and not by person.
         EXPECT_EQ(glyphs_in(ts::work_row_id(0, 1)).second, 1.0f);
       }},
      {"a team of sixty, three branches each",
       [](ts::TeamView& v, int64_t now) {
         // Copied before `clear`, which would leave a reference to the element dangling.
         const ts::Teammate first = v.teammates[0];
         v.teammates.clear();
         // With the branches in the outer loop, one person's three records lie 60 places apart, so
         // the section has to gather them by handle and cannot rely on neighbours.
         for (int b = 0; b < 3; ++b)
           for (int p = 0; p < 60; ++p) {
             ts::Teammate t = first;
             t.who = fmt::format("p{}-example-com", p);
             t.branch = fmt::format("b{}", b);
             // The id is unique for each record because the branch number stays below 10. Person
             // 59 on branch 2 gives 592, written in hex as 250 and padded with zeros to 40 digits.
             t.oid = fmt::format("{:040x}", p * 10 + b);
             t.updated_at = now;
             v.teammates.push_back(std::move(t));
           }
       },
       [&] {
         // Rows far below the view hold their place without being built, until scrolled to.
         frames(4);
         EXPECT_TRUE(drawn(ts::work_row_id(0, 0)));
         EXPECT_TRUE(drawn(ts::work_row_id(0, 2)));
         EXPECT_FALSE(drawn(ts::work_row_id(59, 2)));
         // The distance is far more than the list needs, so the view ends at the bottom whatever
         // the row height is.
         window_->simulate_scroll_wheel(
             bounds("projects")->center(),
             uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(-20000)}));
         frames(4);
         EXPECT_TRUE(drawn(ts::work_row_id(59, 2)));
         // The index is the person times 1000 plus the record's place: 59 * 1000 + 2.
         EXPECT_TRUE(shows(ElementId("teammate-branch", 59002), "b2"));
         EXPECT_FALSE(drawn(ts::work_row_id(0, 0)));
         // The scroll position outlives the case, and the next one clicks the first row, so the
         // list has to be back at the top.
         window_->simulate_scroll_wheel(
             bounds("projects")->center(),
             uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(20000)}));
         frames(4);
         EXPECT_TRUE(drawn(ts::work_row_id(0, 0)));
       }},
      {"a published commit this clone does not have",
       [&](ts::TeamView& v, int64_t) { v.teammates[0].oid = missing; },
       [&] {
         click(ts::work_row_id(0, 0));
         settle();
         EXPECT_EQ(view().tabs.tab, kDiff);
         // A failed ASSERT leaves this lambda only, which still keeps the dereference below from
         // running. The loop goes on with the next case.
         ASSERT_TRUE(ws().diff_error);
         EXPECT_TRUE(ws().diff_files.empty());
         EXPECT_TRUE(shows("diff-error", *ws().diff_error));
         pointer_away();
         EXPECT_EQ(fill(ts::work_row_id(0, 0)), accent());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->update([&](uifw::Window&, App& cx) {
      view().projects.ws->update(cx, [&](WorkspaceState& s, auto& wc) {
        // Starting from `real` keeps changes from adding up across cases. The clock is read for
        // each case, so that "just now" and the one-day limit hold however long the earlier ones
        // took.
        s.team = real;
        c.change(s.team, kelmo_core::clock::now_secs());
        wc.notify();
      });
    });
    frames(4);
    c.check();
  }

  // A sharing switch git cannot write is logged; the reload after it shows sharing still on.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kGraph, c); });
  // The last case left an altered team in the state. This reload puts the real one back before the
  // switch is tried.
  refresh();
  const fs::path lock = bo.repo / ".git" / "config.lock";
  // Git creates `config.lock` before it rewrites the configuration and gives up if the file
  // already exists, so an empty file is enough to make the write fail while reads still work.
  write_file(lock, "");
  kelmo_test::LogCapture log;
  click("team-off");
  settle();
  // The lock goes only after `settle`, so that the failed attempt is over by then and cannot
  // succeed late.
  fs::remove(lock);
  const std::vector<std::string> logged = log.lines();
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& l) {
    return l.find("could not turn sharing off") != std::string::npos;
  }));
  EXPECT_EQ(sharing_switch(bo), "true");
  EXPECT_TRUE(ws().team.sharing);
  EXPECT_TRUE(shows("team-status-text", "You're sharing"));
  EXPECT_TRUE(drawn(ts::work_row_id(0, 1)));

  // The same section in Chinese.
  kelmo::i18n::set_language(kelmo::Lang::Zh);
  // Changing the language touches no view state, so the window has to be told to draw again.
  update([](RootView&, uifw::Window&, Context<RootView>& c) { c.notify(); });
  frames(4);
  const auto& zh = kelmo::i18n::messages();
  EXPECT_TRUE(shows("team-title", std::string(zh.sidebar.teammates)));
  EXPECT_TRUE(shows("team-status-text", std::string(zh.sidebar.youre_sharing)));
  EXPECT_TRUE(shows("team-off", std::string(zh.sidebar.turn_off)));
  EXPECT_TRUE(shows(ElementId("teammate-files", 0), zh.common.file_count(1)));
  EXPECT_TRUE(shows(ElementId("teammate-age", 0),
                    " · " + zh.common.relative_time(ws().team.teammates[0].updated_at)));
}

// The lines the section chooses for states a single repository seldom shows at once, drawn by
// the section itself in a kit window as wide as the sidebar.
TEST(TeamSectionTexts, TheSectionSaysWhatTheViewHolds) {
  Language english(kelmo::Lang::En);
  const auto& t = kelmo::i18n::messages().sidebar;
  const int64_t now = kelmo_core::clock::now_secs();
  const std::string long_reply(120, 'r');
  ts::TeamView off{.loaded = true};
  ts::TeamView on{.loaded = true, .sharing = true};
  struct Line {
    const char* id;
    std::string text;
    // Problems are painted in the danger colour and everything else muted. The loop checks the
    // colour of each line as well as its text.
    bool danger = false;
  };
  struct Case {
    const char* name;
    ts::TeamView view;
    std::vector<Line> lines;
    std::vector<const char*> absent{};
  };
  // The view is taken by value, so `off` and `on` stay unchanged for the other cases.
  auto with = [](ts::TeamView v, auto f) {
    f(v);
    return v;
  };
  const Case cases[] = {
      {"nobody known", off, {{"team-invite", std::string(t.see_code_teammates_are_still)}}},
      {"one known",
       with(off, [](auto& v) { v.known = {"Ann"}; }),
       {{"team-invite", "Ann is sharing · turn on to see what they're changing"}}},
      {"two known",
       with(off,
            [](auto& v) {
              v.known = {"Ann", "Bo"};
            }),
       {{"team-invite", "Ann and 1 other are sharing · turn on to see what everyone is changing"}}},
      {"three known",
       with(off,
            [](auto& v) {
              v.known = {"Ann", "Bo", "Cy"};
            }),
       {{"team-invite",
         "Ann and 2 others are sharing · turn on to see what everyone is changing"}}},
      {"withdrawal failed",
       with(off, [](auto& v) { v.withdraw_failed = true; }),
       {{"team-withdraw-failed", std::string(t.turned_off_but_synced_code), true},
        {"team-invite", std::string(t.see_code_teammates_are_still)}}},
      {"no e-mail",
       with(on, [](auto& v) { v.publish = kelmo::state::team::Publish::NoEmail; }),
       {{"team-status-text", std::string(t.not_shared_yet_set_your), true}}},
      {"no remote",
       with(on, [](auto& v) { v.publish = kelmo::state::team::Publish::NoRemote; }),
       {{"team-status-text", std::string(t.not_shared_this_repository_has), true}}},
      {"publishing failed",
       with(on, [](auto& v) { v.publish = kelmo::state::team::Publish::Failed; }),
       {{"team-status-text", std::string(t.couldnt_sync_to_team_repository), true}}},
      {"waits and replies",
       with(on,
            [&](auto& v) {
              v.waiting = {"Ann"};
              // The reply is 120 seconds old, shown as "2m ago", and its 120 characters are cut to
              // 80.
              v.replies = {{"Bo", long_reply, now - 120}};
            }),
       {{"team-status-text", "You're sharing"},
        {"team-waiting", "Your AI is waiting for Ann's reply…"},
        {"team-reply",
         fmt::format("Bo replied (2m ago, handed to your AI): {}", std::string(80, 'r'))},
        {"team-none", std::string(t.teammates_show_up_here_once)}},
       {"team-invite", "team-enable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitScene scene(
        [&c, now](uifw::Window&, uifw::App& cx) {
          return uifw::AnyElement(
              uifw::div().w(uifw::px(240)).child(*ts::render(c.view, {.now = now}, nullptr, cx)));
        },
        {uifw::px(240), uifw::px(800)});
    const auto& colours = Theme::global(scene.cx()).colors;
    for (const Line& line : c.lines) {
      // Each line by its id (an index 0 for the listed ones).
      ElementId id(line.id);
      // Lines that can occur more than once have ids with an index. When the plain id is not
      // drawn, the first of the list is tried.
      if (!scene.bounds(id))
        id = ElementId(line.id, 0);
      EXPECT_TRUE(shows_wrapped(*scene.window, id, line.text)) << line.id;
      const auto painted = scene.window->update([&](uifw::Window& w, uifw::App&) {
        std::optional<uifw::Hsla> colour;
        const auto box = w.element_bounds_by_id(id);
        for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
          if (box && box->contains(run->origin) && !colour)
            colour = run->color;
        return colour;
      });
      EXPECT_EQ(painted, line.danger ? colours.danger_background : colours.muted_foreground)
          << line.id;
    }
    for (const char* id : c.absent)
      EXPECT_FALSE(scene.bounds(ElementId(id))) << id;
  }
  // A view that has not loaded renders to nothing at all. The cases above can dereference the
  // result because each of them sets `loaded`.
  EXPECT_FALSE(ts::render(ts::TeamView{}, {}, nullptr, uifw::TestApp().app()));
}

// "Turn off" and "Turn on" read as links: muted at rest, in the sidebar's text colour and
// underlined while the pointer is over them.
TEST(TeamSectionTexts, TheLinksLightUpAndUnderlineOnHover) {
  Language english(kelmo::Lang::En);
  for (const bool sharing : {true, false}) {
    SCOPED_TRACE(sharing);
    const ts::TeamView view{.loaded = true, .sharing = sharing};
    KitScene scene(
        [&view](uifw::Window&, uifw::App& cx) {
          return uifw::AnyElement(
              uifw::div().w(uifw::px(240)).child(*ts::render(view, {}, nullptr, cx)));
        },
        {uifw::px(240), uifw::px(400)});
    const ElementId link(sharing ? "team-off" : "team-enable");
    const auto& colours = Theme::global(scene.cx()).colors;
    // The colour of the link's glyphs and whether a line in `colour` is drawn along its bottom.
    const auto look = [&](uifw::Hsla colour) {
      return scene.window->update([&](uifw::Window& w, uifw::App&) {
        const auto box = w.element_bounds_by_id(link).value();
        std::optional<uifw::Hsla> text;
        for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
          if (box.contains(kelmo_test::first_glyph(*run)))
            text = run->color;
        bool underlined = false;
        // The underline is no text decoration but the bottom border of a quad with exactly the
        // link's bounds. A border in another colour counts as none, which is how the link can read
        // as not underlined at rest.
        for (const uifw::Quad* q : w.scene().primitives<uifw::Quad>())
          underlined = underlined || (q->bounds == box && q->border_widths.bottom.value > 0 &&
                                      q->border_color == colour);
        return std::pair(text, underlined);
      });
    };
    EXPECT_EQ(look(colours.sidebar_foreground),
              std::pair(std::optional(colours.muted_foreground), false));
    scene.move_to(link);
    EXPECT_EQ(look(colours.sidebar_foreground),
              std::pair(std::optional(colours.sidebar_foreground), true));
  }
}

TEST(TeamSectionRules, AgesGroupsAndAvatarLetters) {
  Language english(kelmo::Lang::En);
  const int64_t now = kelmo_core::clock::now_secs();
  struct Age {
    int64_t age;
    bool stale;
    const char* text; // empty: the relative age
  } const ages[] = {
      {0, false, "just now"},
      {-3500, false, "just now"}, // ahead of this clock
      {86400, false, ""},
      {86401, true, "may be out of date"},
      {7 * 86400, true, "may be out of date"},
  };
  for (const Age& a : ages) {
    SCOPED_TRACE(a.age);
    // Subtracting a negative age gives a time ahead of `now`, so -3500 stands for an update
    // stamped 3500 seconds in the future.
    const ts::WorkAge got = ts::work_age(now - a.age, now);
    // The limit itself is still fresh: 86400 seconds is one day and not stale, while one second
    // more is.
    EXPECT_EQ(got.stale, a.stale);
    if (*a.text)
      EXPECT_EQ(got.text, a.text);
    else
      EXPECT_NE(got.text, "may be out of date");
  }

  std::vector<ts::Teammate> records(5);
  const char* handles[] = {"ann", "bo", "ann", "cy", "bo"};
  for (size_t i = 0; i < records.size(); ++i)
    records[i].who = handles[i];
  const std::vector<ts::Person> people = ts::people(records);
  ASSERT_EQ(people.size(), 3u);
  // People come in the order their handles first appear, and each keeps the positions of their
  // records in the input. "ann" stands at 0 and 2, "bo" at 1 and 4.
  EXPECT_EQ(people[0].records, (std::vector<size_t>{0, 2}));
  EXPECT_EQ(people[1].records, (std::vector<size_t>{1, 4}));
  EXPECT_EQ(people[2].records, (std::vector<size_t>{3}));
  EXPECT_TRUE(ts::people({}).empty());
  EXPECT_EQ(ts::work_row_id(2, 1), ElementId("teammate", 2001));

  EXPECT_EQ(ts::avatar_letter(""), "");
  EXPECT_EQ(ts::avatar_letter("ann"), "A");
  EXPECT_EQ(ts::avatar_letter("9lives"), "9");
  // The first character is three bytes long in UTF-8, so the letter must be taken as a whole
  // character and not as the first byte.
  EXPECT_EQ(ts::avatar_letter("李雷"), "李");
}

} // namespace team_section_test
