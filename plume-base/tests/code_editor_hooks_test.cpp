#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/decorations.h"
#include "plume_base/input/mode.h"
#include "plume_base/input/state.h"
#include "plume_base/theme_tokens.h"
#include "plume_base_testing/field.h"
#include "plume_base_testing/recording_highlighter.h"

namespace code_editor_hooks_test {

namespace {

using namespace plume_base::input;
using plume_base::ByteRange;
using plume_base::input::testing::HighlighterLog;
using plume_base::rope::Point;
using plume_base::rope::Rope;
using plume_base_testing::TestField;
using state::CodeEditorLayout;
namespace field_testing = plume_base::input::testing;
using uifw::TestApp;
using Editor = TestField<mode::EditorMode>;
using Area = TestField<mode::TextareaMode>;
using Line = TestField<mode::InputMode>;

// A code editor named "rust" whose highlighter comes from a recording factory.
struct RecordedEditor {
  TestApp t;
  std::shared_ptr<HighlighterLog> log = std::make_shared<HighlighterLog>();
  Editor f{t, CodeEditorLayout{}};
  RecordedEditor() {
    f.update([&](auto& s, auto&, auto&) {
      auto& layout = std::get<CodeEditorLayout>(s.layout);
      layout.language.set_name("rust");
      state::ensure_highlighter_factory(s.layout, field_testing::recording_factory(log));
    });
  }
  // Sets the text (which the highlighter hears too), then forgets what it heard but who made it.
  void set(std::string_view marked) {
    f.set(marked);
    auto made = log->made_for;
    *log = HighlighterLog{};
    log->made_for = std::move(made);
  }
};

TEST(FieldKindsTest, OnlyTheCodeEditorIsSearchableAndHasEditorOptions) {
  TestApp t;
  Editor code(t, CodeEditorLayout{});
  Area area(t);
  Line line(t);
  EXPECT_TRUE(code.state().searchable);
  EXPECT_FALSE(area.state().searchable);
  EXPECT_FALSE(line.state().searchable);
  const auto& layout = std::get<CodeEditorLayout>(code.state().layout);
  EXPECT_TRUE(layout.line_number && layout.indent_guides && layout.folding && layout.auto_close &&
              layout.auto_indent);
  EXPECT_EQ(layout.rows, 2u);
  EXPECT_EQ(*layout.language.name(), "");
  EXPECT_FALSE(layout.highlighter->borrow_mut([](auto& h) { return h != nullptr; }));
  EXPECT_EQ(code.changes, 0u);
}

// One caret typing: the factory builds one highlighter for the language, which hears the edit
// with its points and the text after it; its fold candidates for the edited lines (from the line
// feed before them to the one after) reach the fold map.
TEST(HighlighterHooksTest, OneEditFeedsTheHighlighterTheFactoryBuilt) {
  RecordedEditor e;
  e.set("fn a() {\n  b|\n}");
  e.log->folds = {display_map::FoldRange(1, 2)};
  e.f.type("c");
  ASSERT_EQ(e.log->made_for, std::vector<std::string>{"rust"});
  ASSERT_EQ(e.log->updates.size(), 1u);
  highlighting::HighlighterEdit want{12, 12, 13, Point{1, 3}, Point{1, 3}, Point{1, 4}};
  EXPECT_EQ(e.log->updates[0], want);
  EXPECT_EQ(e.log->texts[0], "fn a() {\n  bc\n}");
  EXPECT_EQ(e.log->fold_requests, (std::vector<std::pair<size_t, size_t>>{{8, 14}}));
  EXPECT_EQ(e.f.state().display_map.fold_map().candidates(), e.log->folds);
  // A later edit feeds the same highlighter.
  e.f.type("d");
  EXPECT_EQ(e.log->made_for.size(), 1u);
  EXPECT_EQ(e.log->updates.size(), 2u);
}

// Three carets: one batch, the edits in the order applied (highest first) each with the text
// right after it; fold candidates asked per edit for its lines in the final text (here all on
// the one line).
TEST(HighlighterHooksTest, SeveralEditsGoAsOneBatch) {
  RecordedEditor e;
  e.set("a|b|c|");
  e.f.type("x");
  EXPECT_EQ(e.f.marked(), "ax|bx|cx|");
  EXPECT_TRUE(e.log->updates.empty());
  ASSERT_EQ(e.log->batches.size(), 1u);
  ASSERT_EQ(e.log->batches[0].size(), 3u);
  EXPECT_EQ(e.log->batches[0][0].start_byte, 3u);
  EXPECT_EQ(e.log->batches[0][2].start_byte, 1u);
  EXPECT_EQ(e.log->batch_texts[0], (std::vector<std::string>{"abcx", "abxcx", "axbxcx"}));
  EXPECT_EQ(e.log->fold_requests, (std::vector<std::pair<size_t, size_t>>{{0, 6}, {0, 6}, {0, 6}}));
}

TEST(HighlighterHooksTest, TheFirstFactoryStaysAndAResetBuildsANewHighlighter) {
  RecordedEditor e;
  auto other = std::make_shared<HighlighterLog>();
  e.f.update([&](auto& s, auto&, auto&) {
    state::ensure_highlighter_factory(s.layout, field_testing::recording_factory(other));
  });
  e.set("|");
  e.f.type("a");
  EXPECT_EQ(e.log->made_for.size(), 1u);
  EXPECT_TRUE(other->made_for.empty());
  e.f.update([](auto& s, auto&, auto& cx) { s.reset_highlighter(cx); });
  e.f.type("b");
  EXPECT_EQ(e.log->made_for.size(), 2u);
  // A text area has no highlighter to build or reset.
  TestApp t;
  Area area(t);
  area.update([&](auto& s, auto&, auto& cx) {
    state::ensure_highlighter_factory(s.layout, field_testing::recording_factory(other));
    s.reset_highlighter(cx);
  });
  area.type("a");
  EXPECT_TRUE(other->made_for.empty());
}

TEST(HighlighterHooksTest, ReplacementEditsClampToBothTexts) {
  struct Case {
    const char* name;
    const char* old_text;
    const char* new_text;
    ByteRange range;
    size_t inserted;
    highlighting::HighlighterEdit want;
  };
  const Case cases[] = {
      {"an insertion on the second line",
       "ab\ncd",
       "ab\ncxd",
       {4, 4},
       1,
       {4, 4, 5, Point{1, 1}, Point{1, 1}, Point{1, 2}}},
      {"a range past the end starts and ends at the old end",
       "ab",
       "ab",
       {5, 9},
       0,
       {2, 2, 2, Point{0, 2}, Point{0, 2}, Point{0, 2}}},
      {"a reversed range ends at its start",
       "abcd",
       "abxcd",
       {3, 1},
       1,
       {3, 3, 4, Point{0, 3}, Point{0, 3}, Point{0, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mode::replacement_input_edit(Rope(c.old_text), Rope(c.new_text), c.range, c.inserted),
              c.want);
  }
}

// What a code editor's edit brings along: decorations move, diagnostics and the active search
// follow the new text, menus close, the inline suggestion goes, a touch selection is dismissed.
TEST(EditorCollaboratorsTest, AnEditKeepsEveryCollaboratorInStep) {
  RecordedEditor e;
  e.set("ab|cd");
  e.f.update([](auto& s, auto&, auto&) {
    s.mode_state.text_decorations.set(1, {{{}, {2, 4}}});
    s.mode_state.range_decorations.set(7, {{{0, 2}, std::nullopt, true}});
    s.mode_state.context_menu.completion_shown = true;
    s.mode_state.inline_completion.text = "cd";
    s.search.active = true;
    s.touch_range = ByteRange{0, 2};
    s.edit_menu_visible = true;
  });
  e.f.type("xy");
  const auto& s = e.f.state();
  EXPECT_EQ(s.mode_state.text_decorations.collections().at(1).ranges[0], (ByteRange{4, 6}));
  EXPECT_EQ(s.mode_state.range_decorations.collections().at(7).ranges[0], (ByteRange{0, 2}));
  EXPECT_FALSE(s.mode_state.context_menu.completion_shown);
  EXPECT_FALSE(s.mode_state.inline_completion.text.has_value());
  EXPECT_EQ(s.search.matcher.text().to_string(), "abxycd");
  EXPECT_EQ(std::get<CodeEditorLayout>(s.layout).diagnostics.text().to_string(), "abxycd");
  EXPECT_FALSE(s.touch_range.has_value());
  EXPECT_FALSE(s.edit_menu_visible);
}

TEST(DecorationsTest, EditsMoveClipAndDropDecorations) {
  struct Case {
    const char* name;
    ByteRange edit;
    size_t inserted;
    std::optional<ByteRange> after; // of a decoration over 4..8
  };
  const Case cases[] = {
      {"an insertion before shifts it", {1, 1}, 2, ByteRange{6, 10}},
      {"an insertion at its start moves it right", {4, 4}, 2, ByteRange{6, 10}},
      {"an insertion at its end does not grow it", {8, 8}, 2, ByteRange{4, 8}},
      {"an insertion inside grows it", {5, 5}, 2, ByteRange{4, 10}},
      {"a replacement over its start clips it", {2, 6}, 1, ByteRange{2, 5}},
      {"a replacement over its end ends it after the new text", {6, 10}, 1, ByteRange{4, 7}},
      {"a deletion of all of it drops it", {3, 9}, 0, std::nullopt},
      {"an edit after it changes nothing", {9, 12}, 0, ByteRange{4, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    decorations::DecorationCollections<decorations::RangeDecoration> d;
    d.set(0, {{{4, 8}, std::nullopt, false}});
    d.adjust_for_edit(c.edit, c.inserted);
    const auto& entries = d.collections().at(0).ranges;
    if (c.after) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0], *c.after);
    } else {
      EXPECT_TRUE(entries.empty());
    }
  }
}

} // namespace

TEST(EditorStyleTest, UnsetColoursComeFromTheBaseTheme) {
  const auto theme = plume_base::theme_tokens::ColorTokens::light();
  const highlighting::InputEditorStyle unset;
  const highlighting::InputEditorStyle r = unset.resolved(theme);
  EXPECT_EQ(r.foreground, theme.foreground);
  EXPECT_EQ(r.muted_foreground, theme.muted_foreground);
  EXPECT_EQ(r.background, theme.background);
  EXPECT_EQ(r.indent_guide, theme.border);
  uifw::Hsla selection = theme.accent;
  selection.a = 0.4f;
  EXPECT_EQ(r.selection, selection);
  EXPECT_EQ(r.cursor, theme.foreground);
  // Only the alpha decides: a hue without alpha is unset; the caret follows an own foreground.
  highlighting::InputEditorStyle own;
  own.foreground = uifw::hsla(0.5f, 0.5f, 0.5f, 1.0f);
  own.cursor = uifw::hsla(0.3f, 1.0f, 0.5f, 0.0f);
  EXPECT_EQ(own.resolved(theme).cursor, own.foreground);
}

// While undo or redo replays a field with tokens, ranges stay as the history recorded them.
TEST(InlineTokenSnapTest, RangesSnapOutOfTokensExceptWhileHistoryReplays) {
  TestApp t;
  Area f(t);
  f.set("ab|");
  f.update([](auto& s, auto&, auto&) {
    s.pending_token = inline_tokens::InlineToken("user", "42", "@bob");
  });
  f.type("@bob");
  f.update([](auto& s, auto&, auto&) {
    EXPECT_EQ(s.normalize_token_range({3, 4}), (ByteRange{2, 6}));
    EXPECT_EQ(s.normalize_token_range({4, 4}), (ByteRange{6, 6}));
    s.raw_input = true;
    EXPECT_EQ(s.normalize_token_range({3, 4}), (ByteRange{3, 4}));
    s.raw_input = false;
  });
}

} // namespace code_editor_hooks_test
