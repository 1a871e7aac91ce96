// The graph tab's drawers on repositories made with git: a commit row opening and closing the
// commit drawer with its motion, the drawer following its commit across reloads, and the stash
// drawer creating, popping and dropping real stashes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "graph_window.h"
#include "keel/text.h"
#include "kelmo/views/root.h"
#include "kelmo_test/repos.h"
#include "uifw/elements/animation.h"

namespace graph_drawers_test {

namespace fs = std::filesystem;
using kelmo::views::root::RootView;
using kelmo::views::root::tab::kAi;
using kelmo::views::root::tab::kGraph;
using kelmo_core::GitOp;
using kelmo_test::git;
using kelmo_test::read_file;
using kelmo_test::write_file;
using uifw::App;
using uifw::Context;
using uifw::ElementId;

class GraphDrawers : public kelmo_test::GraphWindow {
protected:
  // A repository whose first commit is empty (a root commit without files), then "add files"
  // with src/a.rs, src/lib/b.rs and README.md, then "edit readme".
  fs::path make_repo() {
    const fs::path dir = fs::canonical(tmp.path()) / "drawers";
    fs::create_directories(dir);
    git(dir, {"init", "-q", "-b", "main"});
    git(dir, {"commit", "-q", "--allow-empty", "-m", "empty root"});
    write_file(dir / "src" / "a.rs", "fn a() {}\n");
    write_file(dir / "src" / "lib" / "b.rs", "fn b() {}\nfn c() {}\n");
    write_file(dir / "README.md", "hello\n");
    git(dir, {"add", "-A"});
    git(dir, {"commit", "-q", "-m", "add files\n\nSome **bold** words."});
    git(dir, {"tag", "v1"});
    write_file(dir / "README.md", "hello again\n");
    git(dir, {"commit", "-q", "-am", "edit readme"});
    return dir;
  }
  // A click that lets no time pass, for counting the motion's wake-ups.
  void press(const ElementId& id) {
    ASSERT_TRUE(drawn(id)) << id.to_string();
    window_->simulate_click(bounds(id)->center());
    window_->run_until_parked();
  }
  // One wake-up of the drawers' motion.
  void step() {
    t_.advance_clock(std::chrono::milliseconds(16));
    window_->run_until_parked();
  }
  void toggle(size_t index) {
    update([&](RootView& v, uifw::Window&, Cx& c) { v.toggle_commit_expand(index, c); });
  }
  size_t git_stashes(const fs::path& dir) {
    const std::string out = git(dir, {"stash", "list"});
    return size_t(std::count(out.begin(), out.end(), '\n'));
  }
};

TEST_F(GraphDrawers, ARowOpensTheDrawerWhoseMotionOneTaskDrivesAndClosingDropsItsFiles) {
  start_graph(make_repo());
  const size_t added = row_of("add files");
  press(ElementId("graph-row", added));
  EXPECT_EQ(view().panels.expanded_commit, std::optional<size_t>(added));
  EXPECT_EQ(view().panels.expanded_id, ws().commits[added].id);
  EXPECT_EQ(view().panels.commit_drawer.target, 1.0f);
  ASSERT_TRUE(until([&] { return !ws().commit_files_loading && ws().commit_files.size() == 3; }));

  // Each wake-up covers 22 % of what is left; toggling back and forth while it moves only turns
  // the target (a second task would move it twice per wake-up).
  step();
  float expected = 0.22f;
  EXPECT_NEAR(view().panels.commit_drawer.progress, expected, 1e-5);
  toggle(added);
  toggle(added);
  EXPECT_EQ(view().panels.commit_drawer.target, 0.0f) << "the same commit again only closes";
  toggle(ws().commits.size() - 1);
  EXPECT_EQ(view().panels.commit_drawer.target, 1.0f);
  EXPECT_TRUE(ws().commit_files_loading || ws().commit_files.empty())
      << "another commit's files load";
  for (int i = 0; i < 3; ++i) {
    step();
    expected += (1.0f - expected) * 0.22f;
  }
  EXPECT_NEAR(view().panels.commit_drawer.progress, expected, 1e-5);
  for (int i = 0; i < 30; ++i)
    step();
  EXPECT_EQ(view().panels.commit_drawer.progress, 1.0f);
  EXPECT_FALSE(view().panels.commit_drawer.running);
  // The root commit has no parent and no files.
  ASSERT_TRUE(until([&] { return !ws().commit_files_loading; }));
  EXPECT_TRUE(ws().commit_files.empty());

  // Closing keeps the commit while the drawer is visible; the landing drops it and its files.
  toggle(ws().commits.size() - 1);
  step();
  EXPECT_TRUE(view().panels.expanded_commit);
  EXPECT_GT(view().panels.commit_drawer.progress, 0.0f);
  for (int i = 0; i < 30; ++i)
    step();
  EXPECT_FALSE(view().panels.expanded_commit);
  EXPECT_EQ(view().panels.commit_drawer.progress, 0.0f);
  EXPECT_TRUE(ws().commit_files.empty());

  // An index past the loaded commits opens the drawer without loading anything.
  toggle(99);
  EXPECT_EQ(view().panels.expanded_commit, std::optional<size_t>(99));
  EXPECT_FALSE(ws().commit_files_loading);

  // With reduced motion the drawer lands at once.
  toggle(99);
  for (int i = 0; i < 30; ++i)
    step();
  uifw::set_reduce_motion(app(), true);
  toggle(added);
  EXPECT_EQ(view().panels.commit_drawer.progress, 1.0f);
  EXPECT_FALSE(view().panels.commit_drawer.running);
  toggle(added);
  EXPECT_FALSE(view().panels.expanded_commit);
}

TEST_F(GraphDrawers, TheDrawerShowsTheCommitItsMessageAndFilesAndAFileOpensItsDiff) {
  start_graph(make_repo());
  const size_t added = row_of("add files");
  click(ElementId("graph-row", added));
  frames(40);
  ASSERT_EQ(view().panels.commit_drawer.progress, 1.0f);
  ASSERT_TRUE(until([&] { return !ws().commit_files_loading; }));
  frames(2);
  EXPECT_EQ(bounds("graph-drawer")->size.height, uifw::px(300));
  EXPECT_TRUE(shows("graph-drawer-title", "add files"));
  EXPECT_TRUE(drawn("ref-text-v1")) << "the tag's chip in the drawer's form";
  EXPECT_TRUE(shows("graph-drawer-count", "3 files"));
  EXPECT_TRUE(shows("graph-drawer-added", "+4"));
  EXPECT_TRUE(shows("graph-drawer-removed", "-0"));

  // The message as markdown: "bold" in a face of its own, no asterisks.
  ASSERT_TRUE(drawn("graph-drawer-msg-toggle"));
  EXPECT_FALSE(drawn("graph-drawer-msg"));
  click("graph-drawer-msg-toggle");
  ASSERT_TRUE(drawn("graph-drawer-msg-text"));
  const auto faces = window_->update([&](uifw::Window& w, App&) {
    const auto box = w.element_bounds_by_id("graph-drawer-msg-text");
    std::set<uint32_t> ids;
    size_t glyphs = 0;
    for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
      if (box->contains(run->origin)) {
        ids.insert(uint32_t(run->font_id));
        glyphs += run->glyph_ids.size();
      }
    return std::pair{ids.size(), glyphs};
  });
  EXPECT_EQ(faces.first, 2u) << "the regular and the bold face";
  EXPECT_EQ(faces.second, std::string("add files" "Some bold words.").size())
      << "the whole message, its asterisks not drawn";

  // Tree form: src, its lib folder, b.rs, a.rs, then README.md; folders are no file rows.
  click("Tree");
  EXPECT_FALSE(drawn(ElementId("drawer-file", 0)));
  EXPECT_FALSE(drawn(ElementId("drawer-file", 1)));
  ASSERT_TRUE(drawn(ElementId("drawer-file", 2)));
  ASSERT_TRUE(drawn(ElementId("drawer-file", 4)));
  // b.rs sits two levels deep: its letter starts 28 px right of README.md's.
  const auto text_x = [&](const ElementId& id) {
    return window_->update([&](uifw::Window& w, App&) {
      const auto box = w.element_bounds_by_id(id);
      float x = 1e9f;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (box->contains(run->origin))
          x = std::min(x, run->origin.x.value);
      return x;
    });
  };
  EXPECT_NEAR(text_x(ElementId("drawer-file", 2)) - text_x(ElementId("drawer-file", 4)), 28.0f,
              0.5f);
  // List form: the three files by their whole paths, in the diff's order.
  click("List");
  EXPECT_TRUE(drawn(ElementId("drawer-file", 0)));
  EXPECT_TRUE(drawn(ElementId("drawer-file", 2)));
  EXPECT_FALSE(drawn(ElementId("drawer-file", 3)));
  EXPECT_TRUE(view().panels.expanded_commit) << "switching the form keeps the drawer";

  // A file opens the commit's diff on the diff tab with that file chosen.
  const std::string path = ws().commit_files[1].path;
  click(ElementId("drawer-file", 1));
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kDiff);
  ASSERT_TRUE(until([&] { return !ws().diff_computing && ws().diff_selected_file.has_value(); }));
  EXPECT_EQ(ws().diff_files[*ws().diff_selected_file].path, path);

  // A root commit without files: no message button, "No file changes (or root commit)".
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(kGraph, c); });
  toggle(row_of("empty root"));
  ASSERT_TRUE(until([&] { return !ws().commit_files_loading; }));
  frames(40);
  EXPECT_TRUE(shows("graph-drawer-empty", "No file changes (or root commit)"));
  EXPECT_TRUE(shows("graph-drawer-count", "0 files"));
  EXPECT_FALSE(drawn("graph-drawer-msg-toggle"));
  EXPECT_FALSE(drawn("graph-drawer-msg")) << "even with the message asked for";
  // The close control slides it shut.
  click("graph-drawer-close");
  frames(40);
  EXPECT_FALSE(drawn("graph-drawer"));
}

TEST_F(GraphDrawers, TheDrawerFollowsItsCommitAcrossAReloadAndClosesWhenItIsGone) {
  const fs::path dir = make_repo();
  start_graph(dir);
  const std::string id = ws().commits[row_of("add files")].id;
  toggle(row_of("add files"));
  frames(40);
  ASSERT_EQ(view().panels.commit_drawer.progress, 1.0f);

  // A new commit on top moves the expanded commit one row down: the drawer goes with it.
  git(dir, {"commit", "-q", "--allow-empty", "-m", "newer"});
  update([](RootView& v, uifw::Window&, Cx& c) {
    v.projects.ws->update(
        c, [](WorkspaceState& w, Context<WorkspaceState>& wc) { w.reload_graph(wc); });
  });
  ASSERT_TRUE(until([&] { return !ws().loading && ws().commits.size() == 4; }));
  frames();
  ASSERT_TRUE(view().panels.expanded_commit);
  EXPECT_EQ(ws().commits[*view().panels.expanded_commit].id, id);
  EXPECT_EQ(*view().panels.expanded_commit, row_of("add files"));

  // Rewritten history no longer holds it: the drawer closes instead of showing another commit.
  git(dir, {"reset", "-q", "--hard", "HEAD~3"});
  git(dir, {"commit", "-q", "--allow-empty", "-m", "other history"});
  git(dir, {"reflog", "expire", "--expire=now", "--all"});
  update([](RootView& v, uifw::Window&, Cx& c) {
    v.projects.ws->update(
        c, [](WorkspaceState& w, Context<WorkspaceState>& wc) { w.reload_graph(wc); });
  });
  ASSERT_TRUE(until([&] { return !ws().loading && ws().commits.size() == 2; }));
  frames();
  EXPECT_FALSE(view().panels.expanded_commit);
  EXPECT_EQ(view().panels.commit_drawer.progress, 0.0f);
  EXPECT_TRUE(ws().commit_files.empty());
}

TEST_F(GraphDrawers, TheClickedCommitStaysInViewWhileTheDrawerTakesItsSpace) {
  // More commits than the list shows.
  const fs::path dir = fs::canonical(tmp.path()) / "long";
  fs::create_directories(dir);
  git(dir, {"init", "-q", "-b", "main"});
  std::string stream;
  for (int mark = 1; mark <= 80; ++mark) {
    const std::string msg = fmt::format("commit {}", mark);
    stream += fmt::format("commit refs/heads/main\nmark :{}\n", mark);
    stream += fmt::format("committer C <c@example.com> {} +0000\n", 1'700'000'000 + mark * 60);
    stream += fmt::format("data {}\n{}\n", msg.size(), msg);
    if (mark > 1)
      stream += fmt::format("from :{}\n", mark - 1);
    stream += "\n";
  }
  kelmo_test::fast_import(dir, stream);
  git(dir, {"reset", "-q", "--hard"});
  start_graph(dir);

  const auto top_of = [&](size_t row) { return bounds(ElementId("graph-row", row))->origin.y; };
  const auto in_view = [&](size_t row) {
    const std::optional<uifw::Bounds<uifw::Pixels>> area = bounds(ElementId("graph-list-area"));
    const std::optional<uifw::Bounds<uifw::Pixels>> b = bounds(ElementId("graph-row", row));
    return area && b && b->origin.y >= area->origin.y && b->bottom() <= area->bottom();
  };
  size_t foot = 0; // the lowest row wholly shown before the drawer opens
  while (in_view(foot + 1))
    ++foot;
  ASSERT_GT(foot, 12u);
  ASSERT_LT(foot + 1, ws().commits.size());

  const struct {
    const char* what;
    size_t row;
    bool moves; // the list scrolls to keep it shown
  } cases[] = {
      {"the top row stays where it is", 0, false},
      {"a row at the foot would end under the drawer", foot, true},
  };
  for (const auto& c : cases) {
    const uifw::Pixels before = top_of(c.row);
    click(ElementId("graph-row", c.row));
    frames(40);
    ASSERT_EQ(view().panels.commit_drawer.progress, 1.0f) << c.what;
    ASSERT_TRUE(drawn(ElementId("graph-drawer"))) << c.what;
    EXPECT_TRUE(in_view(c.row)) << c.what;
    EXPECT_EQ(top_of(c.row) != before, c.moves) << c.what;
    EXPECT_LE(bounds(ElementId("graph-row", c.row))->bottom(),
              bounds(ElementId("graph-drawer"))->origin.y)
        << c.what;
    toggle(c.row);
    frames(40);
    ASSERT_FALSE(view().panels.expanded_commit) << c.what;
  }
}

TEST_F(GraphDrawers, TheStashDrawerStashesPopsAndDropsRealStashes) {
  const fs::path dir = make_repo();
  write_file(dir / "README.md", "work in progress\n");
  start_graph(dir);
  ASSERT_TRUE(until([&] { return ws().current_worktree() && ws().current_worktree()->dirty; }));

  click("graph-stash-toggle");
  EXPECT_TRUE(view().panels.stash_drawer_open);
  frames(40);
  ASSERT_TRUE(drawn("stash-drawer"));
  EXPECT_EQ(bounds("stash-drawer")->size.width, uifw::px(340));
  EXPECT_TRUE(shows("stash-title", "Stashes in main"));
  ASSERT_TRUE(until([&] { return !ws().stash_loading; }));
  frames(2);
  EXPECT_TRUE(shows("stash-empty", "No stashed changes"));
  EXPECT_TRUE(shows("stash-create", "Stash current changes"));

  // "Stash current changes": git has the stash, the drawer lists it, the worktree is clean.
  click("stash-create");
  ASSERT_TRUE(until([&] { return ws().stashes.size() == 1 && !ws().stash_loading; }));
  EXPECT_EQ(git_stashes(dir), 1u);
  EXPECT_EQ(read_file(dir / "README.md"), "hello again\n");
  ASSERT_TRUE(until([&] { return !ws().current_worktree()->dirty; }));
  frames(2);
  EXPECT_TRUE(shows("stash-create", "Working tree clean, nothing to stash"));
  EXPECT_TRUE(shows("graph-stash-toggle", "Stash · 1"));
  const std::string ref = ws().stashes[0].reference;
  ASSERT_EQ(ref, "stash@{0}");
  // A click on the clean row does nothing.
  click("stash-create");
  EXPECT_EQ(git_stashes(dir), 1u);

  // Pop brings the change back and removes the stash.
  click(ElementId("stash-pop-" + ref));
  ASSERT_TRUE(until([&] { return ws().stashes.empty() && !ws().stash_loading; }));
  EXPECT_EQ(git_stashes(dir), 0u);
  EXPECT_EQ(read_file(dir / "README.md"), "work in progress\n");

  // Drop asks first; Escape keeps the stash, Enter drops it.
  git(dir, {"stash", "push", "-q", "-m", "kept aside"});
  update([](RootView& v, uifw::Window&, Cx& c) {
    v.projects.ws->update(
        c, [](WorkspaceState& w, Context<WorkspaceState>& wc) { w.reload_stashes(wc); });
  });
  ASSERT_TRUE(until([&] { return ws().stashes.size() == 1 && !ws().stash_loading; }));
  frames(2);
  click(ElementId("stash-drop-" + ref));
  ASSERT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().overlays.git_confirm->op, GitOp::StashDrop);
  window_->simulate_keystrokes("escape");
  window_->run_until_parked();
  EXPECT_FALSE(view().overlays.git_confirm);
  EXPECT_EQ(git_stashes(dir), 1u);
  click(ElementId("stash-drop-" + ref));
  window_->simulate_keystrokes("enter");
  window_->run_until_parked();
  ASSERT_TRUE(until([&] { return git_stashes(dir) == 0 && ws().stashes.empty(); }));

  // The close control slides the drawer shut; at rest it is no longer drawn.
  click("stash-close");
  EXPECT_FALSE(view().panels.stash_drawer_open);
  step();
  EXPECT_TRUE(drawn("stash-drawer")) << "still sliding shut";
  frames(40);
  EXPECT_FALSE(drawn("stash-drawer"));
}

// A stash ref git cannot read leaves nothing to list: the drawer says so as for no stashes,
// with no error, and the graph beside it still loads.
TEST_F(GraphDrawers, AStashListGitCannotReadShowsNoStashes) {
  const fs::path dir = make_repo();
  write_file(dir / ".git" / "refs" / "stash", "not a commit\n");
  start_graph(dir);
  EXPECT_EQ(ws().commits.size(), 3u);
  click("graph-stash-toggle");
  frames(40);
  ASSERT_TRUE(until([&] { return !ws().stash_loading; }));
  frames(2);
  EXPECT_TRUE(ws().stashes.empty());
  EXPECT_TRUE(shows("stash-empty", "No stashed changes"));
  EXPECT_EQ(ws().error_message.value_or(""), "");
  EXPECT_TRUE(notifications().empty());
}

// Messages past what the markdown reader takes whole, a few megabytes long or nested thousands
// deep: the drawer opens on each and the frames after it still draw.
TEST_F(GraphDrawers, AHugeOrDeeplyNestedMessageOpensAndTheNextFramesDraw) {
  const fs::path dir = make_repo();
  std::string huge = "huge message\n\n";
  while (huge.size() < 4'000'000)
    huge += "Some *words* and `code` in a [link](https://example.com) and **bold** text.\n";
  std::string nested = "nested message\n\n" + std::string(20'000, '>') + " quoted\n\n" +
                       std::string(20'000, '[') + "x" + std::string(20'000, ']') + "\n\n" +
                       std::string(20'000, '*') + "stars" + std::string(20'000, '*') + "\n\n";
  for (size_t depth = 0; depth < 1'000; ++depth)
    nested += std::string(depth * 2, ' ') + "- item\n";
  for (const std::string* message : {&huge, &nested}) {
    write_file(dir / "message.txt", *message);
    git(dir, {"commit", "-q", "--allow-empty", "--cleanup=verbatim", "-F", "message.txt"});
  }
  fs::remove(dir / "message.txt");
  start_graph(dir);

  for (const char* subject : {"huge message", "nested message"}) {
    SCOPED_TRACE(subject);
    click(ElementId("graph-row", row_of(subject)));
    frames(40);
    ASSERT_TRUE(until([&] { return !ws().commit_files_loading; }));
    frames(2);
    EXPECT_TRUE(shows("graph-drawer-title", subject));
    ASSERT_TRUE(drawn("graph-drawer-msg-toggle"));
    if (!drawn("graph-drawer-msg-text"))
      click("graph-drawer-msg-toggle");
    ASSERT_TRUE(drawn("graph-drawer-msg-text"));
    const size_t glyphs = window_->update([&](uifw::Window& w, App&) {
      const auto box = w.element_bounds_by_id("graph-drawer-msg-text");
      size_t n = 0;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (box->contains(run->origin))
          n += run->glyph_ids.size();
      return n;
    });
    EXPECT_GT(glyphs, 0u) << "the message is drawn";
    // More frames, a scroll over the message, then the close control slides the drawer shut.
    window_->simulate_scroll_wheel(bounds("graph-drawer-msg-text")->center(),
                                   uifw::ScrollDelta::of_lines({0.0f, -20.0f}));
    frames(3);
    EXPECT_TRUE(drawn("graph-drawer-title"));
    click("graph-drawer-close");
    frames(40);
    EXPECT_FALSE(drawn("graph-drawer"));
  }
}

TEST_F(GraphDrawers, TheStashDrawerReversesInPlaceAndClosesAtOnce) {
  start_graph(make_repo());
  press("graph-stash-toggle");
  step();
  step();
  const float opened = view().panels.stash_drawer.progress;
  EXPECT_GT(opened, 0.3f);
  // Closed again within 100 ms: the same task turns back from where it is.
  press("graph-stash-toggle");
  step();
  EXPECT_NEAR(view().panels.stash_drawer.progress, opened * 0.78f, 1e-5);
  press("graph-stash-toggle");
  step();
  // Closing at once (another tab) hides it; the task lands without moving it again.
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(kAi, c); });
  EXPECT_FALSE(view().panels.stash_drawer_open);
  EXPECT_EQ(view().panels.stash_drawer.progress, 0.0f);
  step();
  step();
  EXPECT_EQ(view().panels.stash_drawer.progress, 0.0f);
  EXPECT_FALSE(view().panels.stash_drawer.running);
}

} // namespace graph_drawers_test
