// The diff text pane in the main window on the test platform, over a real repository with
// uncommitted changes: rows drawn with their colours, a drag across rows and kinds copied with
// Ctrl+C and the floating button, the selection forgotten with the diff it was made in, the
// header's collapse and full-file toggles, the empty states.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "kelmo/app/startup.h"
#include "kelmo/i18n.h"
#include "kelmo/views/diff_view.h"
#include "kelmo/views/root.h"
#include "kit_scene.h"
#include "plume_component/theme.h"
#include "root_window.h"
#include "uifw/keymap.h"
#include "uifw/text.h"

namespace diff_pane_test {

namespace fs = std::filesystem;
using kelmo::views::diff_view::DiffLineKind;
using kelmo::views::diff_view::SelPos;
using kelmo::views::root::RootView;
using uifw::App;
using uifw::Context;
using uifw::ElementId;
using uifw::Pixels;
using uifw::px;

class DiffPane : public kelmo_test::RootWindow {
protected:
  // "a.txt" of twenty lines, with lines 4 and 5 replaced and line 18 removed in the working
  // tree; "b.txt" added.
  void SetUp() override {
    dir_ = repo("r");
    std::string before, after;
    for (int i = 1; i <= 20; ++i) {
      const std::string line = "line " + std::to_string(i) + "\n";
      before += line;
      after += i == 4 ? "LINE FOUR\n" : i == 5 ? "LINE FIVE\n" : i == 18 ? "" : line;
    }
    kelmo_test::write_file(dir_ / "a.txt", before);
    kelmo_test::commit_all(dir_, "a");
    kelmo_test::write_file(dir_ / "a.txt", after);
    kelmo_test::write_file(dir_ / "b.txt", "new file\n");
    start();
    (void)uifw::bind_keys(app(), kelmo::app::global_key_bindings());
    open(dir_);
    ASSERT_TRUE(until([&] { return !project(0).worktrees.empty(); }));
    show_changes();
  }

  void show_changes() {
    update(
        [](RootView& v, uifw::Window&, Context<RootView>& c) { v.open_changes(std::nullopt, c); });
    ASSERT_TRUE(
        until([&] { return !project(0).diff_computing && !project(0).diff_files.empty(); }));
    frame();
  }
  void frame() {
    update([](RootView&, uifw::Window&, Context<RootView>& c) { c.notify(); });
  }

  // The row showing `text` as a line of `kind`.
  size_t row_of(DiffLineKind kind, const std::string& text) {
    const auto& rows = view().repo.diff_lines_cache->rows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].kind == kind && rows[i].text == text)
        return i;
    ADD_FAILURE() << "no row " << text;
    return 0;
  }
  std::optional<uifw::Bounds<Pixels>> bounds(const ElementId& id) {
    return window_->update([&](uifw::Window& w, App&) { return w.element_bounds_by_id(id); });
  }
  // The point in row `row` over the boundary before character `chars` of its text (ASCII):
  // the text starts after the two number cells and the sign.
  uifw::Point<Pixels> at_char(size_t row, float chars) {
    const auto box = bounds(ElementId("diff-line", row));
    EXPECT_TRUE(box) << row;
    const float gutter =
        kelmo::views::diff_view::gutter_width(view().repo.diff_lines_cache->rows.max_line);
    const float advance = window_->update([&](uifw::Window& w, App& cx) {
      uifw::Font font;
      font.family = plume_component::theme::Theme::global(cx).mono_font_family;
      uifw::TextSystem& ts = w.text_system().text_system();
      return ts.advance(ts.font_id(font), px(12.0f), U'n').value;
    });
    return {box->origin.x + px(2 * gutter + 12 + chars * advance), box->origin.y + px(9)};
  }
  // Presses in row `from` before character `a`, drags to row `to` before character `b` and
  // lets go there.
  void drag(size_t from, float a, size_t to, float b) {
    window_->simulate_mouse_down(at_char(from, a));
    window_->simulate_mouse_move(at_char(to, b), uifw::MouseButton::Left);
    window_->simulate_mouse_up(at_char(to, b));
    window_->run_until_parked();
  }
  // Whether the glyphs of `text` in `family` (the monospace one, else the interface's) are
  // those painted inside element `id` (blanks aside), or with `among`, some of them in a row.
  bool draws(const ElementId& id, const std::string& text, bool mono = true, bool among = true) {
    return window_->update([&](uifw::Window& w, App& cx) {
      const auto box = w.element_bounds_by_id(id);
      if (!box)
        return false;
      std::vector<uint32_t> painted;
      std::optional<uifw::Pixels> size;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (box->contains(kelmo_test::first_glyph(*run))) {
          size = size ? size : run->font_size;
          painted.insert(painted.end(), run->glyph_ids.begin(), run->glyph_ids.end());
        }
      if (!size)
        return false;
      const auto& theme = plume_component::theme::Theme::global(cx);
      uifw::TextRun style;
      style.len = text.size();
      style.font.family = mono ? theme.mono_font_family : theme.font_family;
      std::vector<uint32_t> want;
      for (const auto& run : w.text_system().shape_line(text, *size, {&style, 1}).layout().runs)
        for (const auto& g : run.glyphs)
          want.push_back(g.id);
      if (among)
        return std::search(painted.begin(), painted.end(), want.begin(), want.end()) !=
               painted.end();
      // A text the pane wraps leaves out the blank it breaks at: blanks are not compared.
      std::vector<uint32_t> blank;
      style.len = 1;
      for (const auto& run : w.text_system().shape_line(" ", *size, {&style, 1}).layout().runs)
        for (const auto& g : run.glyphs)
          blank.push_back(g.id);
      auto words = [&](std::vector<uint32_t> ids) {
        std::erase_if(ids, [&](uint32_t id) {
          return std::find(blank.begin(), blank.end(), id) != blank.end();
        });
        return ids;
      };
      return words(painted) == words(want);
    });
  }
  std::optional<std::string> clipboard() {
    return platform_->clipboard ? std::optional(platform_->clipboard->text) : std::nullopt;
  }

  fs::path dir_;
};

TEST_F(DiffPane, ADragAcrossKindsCopiesThePartialLinesWithCtrlC) {
  // Headers and coloured rows are drawn.
  EXPECT_TRUE(draws(ElementId("diff-head", 0), "a.txt"));
  EXPECT_TRUE(draws(ElementId("diff-head", 20), "b.txt"));
  const size_t removed = row_of(DiffLineKind::Removed, "line 4");
  const size_t added = row_of(DiffLineKind::Added, "LINE FIVE");
  ASSERT_EQ(added, removed + 3);
  // From the middle of "line 4" to the middle of "LINE FIVE" three rows down.
  drag(removed, 2.3f, added, 6.3f);
  EXPECT_EQ(view().repo.diff_sel_anchor, (SelPos{removed, 2}));
  EXPECT_EQ(view().repo.diff_sel_head, (SelPos{added, 6}));
  EXPECT_TRUE(bounds(ElementId("diff-copy-sel")));
  window_->simulate_keystrokes("ctrl-c");
  window_->run_until_parked();
  EXPECT_EQ(clipboard(), "ne 4\nline 5\nLINE FOUR\nLINE F");
  EXPECT_EQ(notifications(),
            std::vector<std::string>{"Copied: Copied the selection (28 characters)"});
}

TEST_F(DiffPane, GapHeaderAndSpacerRowsAreNeverCopied) {
  // From the context line before the gap, over the gap, the removed line 18, the next file's
  // header and its spacer, to its added line; dragged upwards.
  const size_t context = row_of(DiffLineKind::Context, "line 8");
  const size_t added = row_of(DiffLineKind::Added, "new file");
  ASSERT_EQ(view().repo.diff_lines_cache->rows[context + 1].kind, DiffLineKind::Gap);
  drag(added, 3.0f, context, 5.0f);
  window_->simulate_click(window_->center_of(ElementId("diff-copy-sel")));
  window_->run_until_parked();
  EXPECT_EQ(clipboard(), "8\nline 15\nline 16\nline 17\nline 18\nline 19\nline 20\nnew");
}

TEST_F(DiffPane, ASelectionIsForgottenWithTheDiffItWasMadeIn) {
  const size_t removed = row_of(DiffLineKind::Removed, "line 4");
  drag(removed, 0.0f, removed + 1, 3.0f);
  ASSERT_TRUE(bounds(ElementId("diff-copy-sel")));
  // The diff is computed again after a change on disk: another file list.
  kelmo_test::write_file(dir_ / "c.txt", "third\n");
  show_changes();
  EXPECT_FALSE(view().repo.diff_sel_anchor);
  EXPECT_FALSE(bounds(ElementId("diff-copy-sel")));
  // The pane keeps the focus the press gave it.
  window_->simulate_keystrokes("ctrl-c");
  window_->run_until_parked();
  EXPECT_EQ(clipboard(), std::nullopt);
  EXPECT_TRUE(notifications().empty());
}

TEST_F(DiffPane, CtrlCCopiesOnlyWhileThePaneHasTheFocus) {
  const size_t removed = row_of(DiffLineKind::Removed, "line 4");
  drag(removed, 0.0f, removed, 4.0f);
  update([](RootView& v, uifw::Window& w, Context<RootView>&) { w.focus(v.focus); });
  window_->simulate_keystrokes("ctrl-c");
  window_->run_until_parked();
  EXPECT_EQ(clipboard(), std::nullopt);
  window_->simulate_click(window_->center_of(ElementId("diff-copy-sel")));
  window_->run_until_parked();
  EXPECT_EQ(clipboard(), "line");
  // Shift-click extends from the anchor.
  window_->simulate_click(at_char(removed + 1, 2.0f), uifw::Modifiers{.shift = true});
  EXPECT_EQ(view().repo.diff_sel_anchor, (SelPos{removed, 0}));
  EXPECT_EQ(view().repo.diff_sel_head, (SelPos{removed + 1, 2}));
}

TEST_F(DiffPane, TheHeaderCollapsesTheFileAndItsToggleShowsItWhole) {
  const size_t rows = view().repo.diff_lines_cache->rows.size();
  const size_t removed = row_of(DiffLineKind::Removed, "line 4");
  drag(removed, 0.0f, removed, 2.0f);
  // The toggle shows every line of "a.txt" without a gap, and clears the selection.
  window_->simulate_click(window_->center_of(ElementId("diff-full-toggle", 0)));
  EXPECT_TRUE(view().repo.diff_expanded.contains("a.txt"));
  EXPECT_FALSE(view().repo.diff_collapsed.contains("a.txt"));
  EXPECT_FALSE(view().repo.diff_sel_anchor);
  EXPECT_TRUE(shows_text(*window_, ElementId("diff-full-toggle", 0), "Changes only"));
  EXPECT_GT(view().repo.diff_lines_cache->rows.size(), rows);
  // A click elsewhere on the bar folds the file to its header.
  const auto bar = bounds(ElementId("diff-head", 0));
  ASSERT_TRUE(bar);
  window_->simulate_click({bar->origin.x + px(200), bar->origin.y + px(10)});
  EXPECT_TRUE(view().repo.diff_collapsed.contains("a.txt"));
  EXPECT_FALSE(bounds(ElementId("diff-full-toggle", 0)));
  const auto& folded = view().repo.diff_lines_cache->rows;
  EXPECT_EQ(folded[2].kind, DiffLineKind::FileSeparator);
  EXPECT_EQ(folded[3].text, "b.txt");
  window_->simulate_click({bar->origin.x + px(200), bar->origin.y + px(10)});
  EXPECT_FALSE(view().repo.diff_collapsed.contains("a.txt"));
}

TEST_F(DiffPane, AddedAndRemovedRowsInTheirColoursInBothModes) {
  const size_t removed = row_of(DiffLineKind::Removed, "line 4");
  const size_t added = row_of(DiffLineKind::Added, "LINE FOUR");
  struct Case {
    plume_component::theme::ThemeMode mode;
    uint32_t added, removed; // as painted over the pane's background, 0xRRGGBB
  };
  for (const Case& c : {Case{plume_component::theme::ThemeMode::Light, 0xE6FFEC, 0xFFEBE9},
                        Case{plume_component::theme::ThemeMode::Dark, 0, 0}}) {
    plume_component::theme::Theme::change(c.mode, nullptr, app());
    frame();
    const auto probe = [&](size_t row) {
      return kelmo_test::fill_at(*window_, at_char(row, 20.0f));
    };
    const uifw::Hsla bg = plume_component::theme::Theme::global(app()).colors.background;
    const uifw::Hsla want_added = c.mode == plume_component::theme::ThemeMode::Light
                                      ? uifw::Hsla(uifw::rgb(c.added))
                                      : uifw::Hsla(uifw::rgba(0x2EA04326));
    const uifw::Hsla want_removed = c.mode == plume_component::theme::ThemeMode::Light
                                        ? uifw::Hsla(uifw::rgb(c.removed))
                                        : uifw::Hsla(uifw::rgba(0xF8514926));
    EXPECT_EQ(probe(added), want_added) << int(c.mode);
    EXPECT_EQ(probe(removed), want_removed) << int(c.mode);
    // The translucent dark colours lie over the theme's background.
    const uifw::Rgba over = bg.blend(want_added).to_rgba();
    EXPECT_GT(over.g, over.r) << int(c.mode);
  }
}

// Line numbers and file rows keep what they shaped from frame to frame: a theme change must
// still reach them, and going back too.
TEST_F(DiffPane, KeptNumbersAndFileRowsTakeEveryThemeChange) {
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.set_tab(kelmo::views::root::tab::kDiff, c);
  });
  ASSERT_TRUE(until([&] { return !project(0).diff_computing; }));
  const size_t row = row_of(DiffLineKind::Added, "LINE FOUR");
  // The colours of the glyph runs painted inside element `id`.
  const auto colours_in = [&](const ElementId& id) {
    return window_->update([&](uifw::Window& w, App&) {
      std::vector<uifw::Hsla> out;
      if (const auto box = w.element_bounds_by_id(id))
        for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
          if (box->contains(kelmo_test::first_glyph(*run)))
            out.push_back(run->color);
      return out;
    });
  };
  using plume_component::theme::ThemeMode;
  for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark, ThemeMode::Light}) {
    plume_component::theme::Theme::change(mode, nullptr, app());
    frame();
    const auto& c = plume_component::theme::Theme::global(app()).colors;
    const auto holds = [](const std::vector<uifw::Hsla>& all, uifw::Hsla colour) {
      return std::find(all.begin(), all.end(), colour) != all.end();
    };
    const std::vector<uifw::Hsla> line = colours_in(ElementId("diff-line", row));
    EXPECT_TRUE(holds(line, c.muted_foreground)) << int(mode); // its new line number
    const std::vector<uifw::Hsla> file = colours_in(ElementId("diff-file", 0));
    EXPECT_TRUE(holds(file, c.foreground)) << int(mode); // its name
    // Nothing of the other mode's colours is left.
    using plume_component::theme::ThemeColor;
    const auto other = mode == ThemeMode::Light ? ThemeColor::dark() : ThemeColor::light();
    EXPECT_FALSE(holds(line, other->muted_foreground)) << int(mode);
    EXPECT_FALSE(holds(file, other->foreground)) << int(mode);
  }
}

TEST_F(DiffPane, TheDiffTabShowsTheComparisonInThePane) {
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.set_tab(kelmo::views::root::tab::kDiff, c);
  });
  ASSERT_TRUE(until([&] { return !project(0).diff_computing; }));
  frame();
  EXPECT_FALSE(bounds(ElementId("changes-detail")));
  EXPECT_TRUE(draws(ElementId("diff-head", 0), "a.txt"));
  EXPECT_TRUE(bounds(ElementId("diff-line", 5)));
}

TEST_F(DiffPane, EmptyStatesSayWhyInTheLanguageShown) {
  struct Case {
    kelmo::Lang lang;
    bool computing;
    std::string want;
  };
  const Case cases[] = {
      {kelmo::Lang::En, true, "Computing diff…"},
      {kelmo::Lang::En, false,
       "Pick a file on the left to see its diff, or click above to change what's compared"},
      {kelmo::Lang::Ja, true, std::string(kelmo::i18n::diff::JA.computing_diff)},
      {kelmo::Lang::Ja, false, std::string(kelmo::i18n::diff::JA.pick_file_on_left_to)},
  };
  for (const Case& c : cases) {
    kelmo::i18n::set_language(c.lang);
    update([&](RootView& v, uifw::Window&, Context<RootView>& cx) {
      v.repo.diff_sel_anchor = SelPos{0, 0};
      v.repo.diff_sel_head = SelPos{4, 2};
      v.projects.ws->update(cx, [&](WorkspaceState& w, Context<WorkspaceState>& wc) {
        w.diff_files.clear();
        w.diff_computing = c.computing;
        wc.notify();
      });
    });
    EXPECT_TRUE(draws(ElementId("diff-content"), c.want, false, false)) << c.want;
    EXPECT_FALSE(bounds(ElementId("diff-copy-sel")));
  }
}

} // namespace diff_pane_test
