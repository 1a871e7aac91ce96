// The code editor's tree-sitter highlighter in a drawn editor of the test platform: colours
// within the keystroke for small files, shifted colours and one background re-parse after the
// delay for large ones, fold candidates from the tree, and the factory's languages.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "highlight_testing.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"
#include "plume_component/highlighter/input_adapter.h"
#include "plume_component/highlighter/registry.h"

namespace editor_highlighter_test {

using plume_base::ByteRange;
using plume_base::input::display_map::FoldRange;
using plume_base::input::highlighting::HighlighterEdit;
using plume_base::input::highlighting::InputHighlighter;
using plume_base::input::mode::EditorMode;
using plume_base::input::state::CodeEditorLayout;
using plume_base::rope::Rope;
using plume_component::highlighter::highlighter::SyntaxHighlighter;
using plume_component::highlighter::registry::HighlightTheme;
namespace adapter = plume_component::highlighter::input_adapter;
using adapter::TreeSitterInputHighlighter;
using std::chrono::milliseconds;

using Field = plume_base_testing::DrawnField<EditorMode>;
using State = Field::State;

// A code editor with folding on, its highlighter made by the component layer's factory for
// `language` and styled by the built-in light highlight theme.
struct Editor {
  // A small text's parse always fits its keystroke here: on a loaded machine 2 ms of wall time
  // can pass during any parse, which would move the test onto the background path.
  struct LiftedBudget {
    LiftedBudget() { adapter::set_synchronous_parse_budget(std::chrono::minutes(10)); }
    ~LiftedBudget() { adapter::set_synchronous_parse_budget(adapter::kSynchronousParseBudget); }
  } lifted;
  Field f;

  explicit Editor(std::string language,
                  uifw::Size<uifw::Pixels> size = {uifw::px(600), uifw::px(400)})
      : f(CodeEditorLayout{}, size) {
    f.act([&](State& s, uifw::Window&, Field::Cx& cx) {
      plume_base::input::state::ensure_highlighter_factory(s.layout,
                                                           adapter::input_highlighter_factory());
      s.editor_style.highlight_styles = HighlightTheme::default_light();
      s.set_highlighter(language, cx);
    });
  }

  // The whole text replaced by `text` as one edit (the caret stays at 0).
  void replace_all(const std::string& text) {
    f.act([&](State& s, uifw::Window& w, Field::Cx& cx) {
      s.replace_text_in_ranges({{{0, s.text.len()}, text}}, w, cx);
    });
  }
  // f(TreeSitterInputHighlighter&); fails the test when the editor has no such highlighter.
  template <class F> auto with_highlighter(F&& fn) {
    auto& cell = *std::get<CodeEditorLayout>(f.s().layout).highlighter;
    return cell.borrow_mut([&](std::unique_ptr<InputHighlighter>& h) {
      auto* ts = dynamic_cast<TreeSitterInputHighlighter*>(h.get());
      uifw::check(ts != nullptr, "the editor has no tree-sitter highlighter");
      return fn(*ts);
    });
  }
  bool reparse_pending() {
    return with_highlighter([](TreeSitterInputHighlighter& h) { return h.reparse_pending(); });
  }
  std::string tree() {
    return with_highlighter([](TreeSitterInputHighlighter& h) {
      return h.with_highlighter([](const SyntaxHighlighter& s) { return s.tree().sexp(); });
    });
  }
  size_t layers() {
    return with_highlighter([](TreeSitterInputHighlighter& h) {
      return h.with_highlighter(
          [](const SyntaxHighlighter& s) { return s.injection_layers().size(); });
    });
  }
  const std::vector<FoldRange>& candidates() { return f.s().display_map.fold_map().candidates(); }
  uint64_t revision() {
    return with_highlighter([](TreeSitterInputHighlighter& h) { return *h.output_revision(); });
  }
  // The style name the theme gives the run covering byte `at`, found by its colour; "" when
  // none of the names matches.
  std::string style_at(size_t at) {
    const auto runs = with_highlighter([&](TreeSitterInputHighlighter& h) {
      return h.styles({at, at + 1}, *HighlightTheme::default_light());
    });
    for (const char* name : {"keyword", "function", "string", "comment", "type", "number"})
      if (!runs.empty() && runs.front().second.color &&
          HighlightTheme::default_light()->style(name)->color == runs.front().second.color)
        return name;
    return "";
  }
};

// The fold candidates of a fresh parse of the whole text.
std::vector<FoldRange> fresh_folds(const std::string& text) {
  SyntaxHighlighter h = SyntaxHighlighter::make("rust");
  EXPECT_TRUE(h.update_edits({}, Rope(text)));
  return adapter::extract_fold_ranges_in_range(h.tree(), 0, text.size());
}

// The tree of a fresh parse of the whole text.
std::string fresh_tree(std::string_view language, const std::string& text) {
  SyntaxHighlighter h = SyntaxHighlighter::make(language);
  EXPECT_TRUE(h.update_edits({}, Rope(text)));
  return h.tree().sexp();
}

// About `bytes` of Rust: functions of ten lines each, a macro call in every one.
std::string rust_file(size_t bytes) {
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i)
    out += "fn item_" + std::to_string(i) +
           "(x: u32) -> u32 {\n"
           "    let a = x + 1;\n"
           "    let b = vec![a, 2, 3];\n"
           "    // the sum\n"
           "    let c = b.iter().sum::<u32>();\n"
           "    if c > 10 {\n"
           "        return c;\n"
           "    }\n"
           "    c * 2\n"
           "}\n";
  return out;
}

bool near(uint32_t argb, uifw::Rgba want) {
  auto channel = [](uint32_t v, int shift) { return static_cast<float>((v >> shift) & 0xff); };
  return std::abs(channel(argb, 16) - want.r * 255) < 40 &&
         std::abs(channel(argb, 8) - want.g * 255) < 40 &&
         std::abs(channel(argb, 0) - want.b * 255) < 40;
}

// Whether some pixel of the glyphs between bytes `from` and `to` of the first line has the
// colour (anti-aliased edges aside).
bool drawn_in(Field& f, size_t from, size_t to, uifw::Rgba colour) {
  const auto a = f.point_at(from), b = f.point_at(to);
  return f.window->update([&](uifw::Window& w, uifw::App&) {
    const auto image = w.capture_image();
    for (float x = a.x.value; x < b.x.value; x += 1)
      for (float y = a.y.value - 6; y <= a.y.value + 6; y += 1)
        if (near(image.argb(static_cast<uint32_t>(x), static_cast<uint32_t>(y)), colour))
          return true;
    return false;
  });
}

TEST(EditorHighlighter, TypingInASmallFileColoursTheKeywordInTheNextFrame) {
  Editor e("rust");
  e.f.set("|main() {}\n");
  const uifw::Rgba keyword = HighlightTheme::default_light()->style("keyword")->color->to_rgba();
  ASSERT_FALSE(drawn_in(e.f, 0, 2, keyword));
  for (char16_t c : std::u16string(u"fn ")) {
    e.f.type(std::u16string(1, c));
    EXPECT_FALSE(e.reparse_pending()) << "a parse within its budget schedules nothing";
  }
  ASSERT_EQ(e.f.s().value(), "fn main() {}\n");
  EXPECT_EQ(e.style_at(0), "keyword");
  EXPECT_TRUE(drawn_in(e.f, 0, 2, keyword)) << "\"fn\" drawn in the keyword colour";
  EXPECT_EQ(e.tree(), fresh_tree("rust", "fn main() {}\n"));
}

TEST(EditorHighlighter, JapaneseInAPythonStringIsDrawnInTheStringColour) {
  Editor e("python");
  e.replace_all("s = \"日本語の文字列\"\n");
  const uifw::Rgba string = HighlightTheme::default_light()->style("string")->color->to_rgba();
  const size_t first = std::string("s = \"").size(), last = first + 3 * 7;
  EXPECT_EQ(e.style_at(first), "string");
  EXPECT_TRUE(drawn_in(e.f, first, last, string)) << "the ideographs in the string colour";
  EXPECT_FALSE(drawn_in(e.f, 0, 1, string)) << "the name is not a string";
}

TEST(EditorHighlighter, ALargeFileShiftsColoursAndReparsesOnceAfterTheDelay) {
  Editor e("rust");
  const std::string text = rust_file(300'000);
  ASSERT_GT(text.size(), adapter::kSynchronousParseLimit);
  e.replace_all(text);
  EXPECT_TRUE(e.reparse_pending()) << "a large text is parsed in the background";
  e.f.t.advance_clock(adapter::kReparseDelay);
  EXPECT_FALSE(e.reparse_pending());
  EXPECT_EQ(e.tree(), fresh_tree("rust", text));
  EXPECT_GT(e.layers(), 0u) << "the macro calls are injection layers";
  ASSERT_FALSE(e.candidates().empty()) << "the re-parse delivered the fold candidates";
  EXPECT_EQ(e.candidates().front(), FoldRange(0, 9));

  // Typing only shifts the old tree: a keyword further down keeps its colour at its new place.
  const size_t second = text.find("fn item_1(");
  ASSERT_EQ(e.style_at(second), "keyword");
  e.f.act([](State& s, uifw::Window& w, Field::Cx& cx) {
    s.replace_text_in_ranges({{{0, 0}, "// x\n"}}, w, cx);
  });
  EXPECT_TRUE(e.reparse_pending());
  EXPECT_EQ(e.style_at(second + 5), "keyword");
  EXPECT_EQ(e.style_at(0), "") << "the new comment is not parsed yet";

  // Two edits 100 ms apart: the first re-parse is cancelled in its wait, one runs after the
  // second edit's delay.
  const uint64_t installed = e.revision();
  e.f.t.advance_clock(milliseconds(100));
  e.f.act([](State& s, uifw::Window& w, Field::Cx& cx) {
    s.replace_text_in_ranges({{{5, 5}, "// y\n"}}, w, cx);
  });
  const uint64_t edited = e.revision();
  EXPECT_EQ(edited, installed + 1) << "the edit moves the revision on";
  e.f.t.advance_clock(milliseconds(100));
  EXPECT_EQ(e.revision(), edited) << "no re-parse installed anything 200 ms after the first";
  EXPECT_TRUE(e.reparse_pending());
  e.f.t.advance_clock(milliseconds(50));
  EXPECT_FALSE(e.reparse_pending());
  EXPECT_EQ(e.revision(), edited + 1) << "one re-parse installed";
  const std::string now = "// x\n// y\n" + text;
  ASSERT_EQ(e.f.s().value(), now);
  EXPECT_EQ(e.tree(), fresh_tree("rust", now));
  EXPECT_EQ(e.candidates(), fresh_folds(now));
  EXPECT_EQ(e.style_at(0), "comment");
  // Drawn so too, though no edit came since the frame that drew the comment plain.
  e.f.act([](State&, uifw::Window&, Field::Cx& cx) { cx.notify(); });
  const uifw::Rgba comment = HighlightTheme::default_light()->style("comment")->color->to_rgba();
  EXPECT_TRUE(drawn_in(e.f, 0, 4, comment)) << "\"// x\" drawn in the comment colour";
}

// A background re-parse hands the editor the fold candidates only of the lines whose syntax it
// changed, the editor keeps the others: after each edit and its re-parse they are those of the
// whole new tree, for edits that change a name, a block's extent, or the syntax of everything
// after them.
TEST(EditorHighlighter, AfterEachReparseTheFoldCandidatesAreThoseOfTheWholeText) {
  Editor e("rust");
  std::string text = rust_file(150'000) + "mod inner {\n" + rust_file(150'000) + "}\n";
  e.replace_all(text);
  e.f.t.advance_clock(adapter::kReparseDelay);
  ASSERT_EQ(e.candidates(), fresh_folds(text));
  struct Edit {
    const char* what;
    std::string at; // the edit starts `skip` bytes into the first of these past the middle
    size_t skip, removed;
    std::string inserted;
  };
  const size_t middle = text.size() / 2;
  for (const Edit& c : {
           Edit{"a letter in a name", "let a", 4, 0, "x"},
           Edit{"a line feed inside a body", "    let b", 0, 0, "\n"},
           Edit{"a function's closing brace removed", "}\nfn item_", 0, 1, ""},
           Edit{"the brace put back", "    c * 2\n\nfn item_", 9, 0, "\n}"},
           Edit{"a function with a nested block added", "fn item_", 0, 0,
                "fn added() {\n    if x {\n        y();\n    }\n}\n"},
           Edit{"a block comment opened", "fn item_", 0, 0, "/*\n"},
           Edit{"and closed further on", "    // the sum", 0, 0, "*/\n"},
           Edit{"lines removed across two functions", "    if c > 10", 0, 150, ""},
           Edit{"the module closed early", "fn item_", 0, 0, "}\n"},
       }) {
    SCOPED_TRACE(c.what);
    const size_t found = text.find(c.at, middle);
    ASSERT_NE(found, std::string::npos);
    const size_t at = found + c.skip;
    e.f.act([&](State& s, uifw::Window& w, Field::Cx& cx) {
      s.replace_text_in_ranges({{{at, at + c.removed}, c.inserted}}, w, cx);
    });
    text.replace(at, c.removed, c.inserted);
    ASSERT_EQ(e.f.s().value(), text);
    e.f.t.advance_clock(adapter::kReparseDelay);
    ASSERT_FALSE(e.reparse_pending());
    EXPECT_EQ(e.candidates(), fresh_folds(text));
  }
}

// A line of 5 MB (a string of data) between two functions: the background parse colours the
// tree over all of it, but the editor draws the long line plain (its runs would cost a frame
// more than it has) and the lines around it in their colours; typing at its start only shifts
// them until the next re-parse.
TEST(EditorHighlighter, AFiveMegabyteLineIsDrawnPlainBetweenColouredLines) {
  Editor e("rust");
  const std::string line = "const S: &str = \"" + std::string(5'000'000, 'x') + "\";";
  const std::string before = "fn a() {}\n", after = "\nfn b() {}\n";
  // Each frame lays the long line out (seconds here): the text and the caret at the line's start
  // in one.
  e.f.act([&](State& s, uifw::Window& w, Field::Cx& cx) {
    s.replace_text_in_ranges({{{0, 0}, before + line + after}}, w, cx);
    plume_base::input::cursor::CursorSelection caret;
    caret.id = s.selections.next_id();
    caret.range = {before.size(), before.size()};
    s.selections.replace_all({caret});
  });
  EXPECT_TRUE(e.reparse_pending()) << "a large text is parsed in the background";
  e.f.t.advance_clock(adapter::kReparseDelay);
  ASSERT_FALSE(e.reparse_pending());
  e.f.act([](State&, uifw::Window&, Field::Cx& cx) { cx.notify(); });
  EXPECT_EQ(e.style_at(0), "keyword");
  EXPECT_EQ(e.style_at(before.size()), "keyword") << "the tree has the long line's `const`";
  EXPECT_EQ(e.style_at(before.size() + 20), "string");
  const auto& theme = *HighlightTheme::default_light();
  const uifw::Rgba keyword = theme.style("keyword")->color->to_rgba();
  const uifw::Rgba string = theme.style("string")->color->to_rgba();
  EXPECT_TRUE(drawn_in(e.f, 0, 2, keyword)) << "\"fn\" drawn in the keyword colour";
  EXPECT_FALSE(drawn_in(e.f, before.size(), before.size() + 5, keyword))
      << "the long line is drawn plain";
  EXPECT_FALSE(drawn_in(e.f, before.size() + 17, before.size() + 40, string));

  e.f.type(u"x");
  ASSERT_EQ(e.f.s().text.len(), before.size() + 1 + line.size() + after.size());
  EXPECT_TRUE(e.reparse_pending());
  EXPECT_EQ(e.style_at(before.size() + 1), "keyword") << "the old colours, shifted";
  EXPECT_TRUE(drawn_in(e.f, 0, 2, keyword));
  EXPECT_FALSE(drawn_in(e.f, before.size() + 1, before.size() + 6, keyword));
}

// Bytes that are not UTF-8, pasted into the editor, arrive as U+FFFD, one per bad byte here: the
// string around them keeps its colour, on the replacements too, and the text parses cleanly.
TEST(EditorHighlighter, BytesThatAreNotUtf8ArePastedAsReplacementsInTheirStringsColour) {
  Editor e("rust");
  e.f.set("fn f() { let s = \"|\"; }\n");
  e.f.platform->clipboard = uifw::ClipboardItem{"a\xff\xfe"
                                                "b",
                                                std::nullopt};
  e.f.act([](State& s, uifw::Window& w, Field::Cx& cx) {
    s.paste(plume_base::input::state::Paste{}, w, cx);
  });
  const std::string want = "fn f() { let s = \"a\uFFFD\uFFFDb\"; }\n";
  ASSERT_EQ(e.f.s().value(), want);
  EXPECT_EQ(e.tree(), fresh_tree("rust", want));
  EXPECT_EQ(e.tree().find("ERROR"), std::string::npos) << e.tree();
  const size_t first = want.find("\uFFFD");
  for (size_t at : {first - 1, first, first + 3, first + 6})
    EXPECT_EQ(e.style_at(at), "string") << at;
  const uifw::Rgba string = HighlightTheme::default_light()->style("string")->color->to_rgba();
  EXPECT_TRUE(drawn_in(e.f, first, first + 6, string)) << "the replacements in the string colour";
}

TEST(EditorHighlighter, ARaisedCancelFlagStopsTheBackgroundParse) {
  const Rope text(rust_file(600'000));
  adapter::ReparseSnapshot snapshot{
      SyntaxHighlighter::make("rust").language(), text, {}, std::nullopt, true};
  std::atomic<bool> raised{true};
  EXPECT_FALSE(adapter::reparse(snapshot, raised)) << "raised before the parse";

  // Raised from another thread while the parse runs (or before it starts).
  std::atomic<bool> cancel{false};
  std::optional<adapter::Reparsed> result;
  std::thread parse([&] { result = adapter::reparse(snapshot, cancel); });
  cancel = true;
  parse.join();
  EXPECT_FALSE(result);

  std::atomic<bool> never{false};
  const auto done = adapter::reparse(snapshot, never);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->tree.sexp(), fresh_tree("rust", text.to_string()));
  ASSERT_EQ(done->folds.size(), 1u) << "without an old tree, one patch over every line";
  EXPECT_EQ(done->folds.front().folds.front(), FoldRange(0, 9));
}

// A highlighter dropped while its background re-parse waits (the editor's language changed, or
// the editor closed) takes the re-parse with it: nothing runs later, and the editor gets no fold
// candidates of the old language's tree.
TEST(EditorHighlighter, AReparseWaitingWhenTheHighlighterIsDroppedDeliversNothing) {
  Editor e("rust");
  e.replace_all(rust_file(300'000));
  ASSERT_TRUE(e.reparse_pending());
  ASSERT_TRUE(e.candidates().empty()) << "the large text is not parsed yet";
  e.f.act([](State& s, uifw::Window&, Field::Cx& cx) { s.set_highlighter("text", cx); });
  e.f.t.advance_clock(adapter::kReparseDelay * 2);
  EXPECT_TRUE(e.candidates().empty()) << "the dropped re-parse delivered fold candidates";
  EXPECT_FALSE(e.f.t.dispatcher().has_pending());
}

// The editor hands a new highlighter the whole text as an empty edit at 0; its first tree is a
// parse of that text, not of the empty text it started from.
TEST(EditorHighlighter, TheFirstUpdateWithAnEmptyEditAtTheStartParsesTheWholeText) {
  Editor e("rust");
  const std::string text = "fn f() {\n    let s = \"a\";\n}\n";
  const std::string first = e.f.act([&](State&, uifw::Window& w, Field::Cx& cx) {
    auto h = (*adapter::input_highlighter_factory())("rust");
    h->update(HighlighterEdit{}, Rope(text), true, w, cx);
    return static_cast<TreeSitterInputHighlighter&>(*h).with_highlighter(
        [](const SyntaxHighlighter& s) { return s.tree().sexp(); });
  });
  EXPECT_EQ(first, fresh_tree("rust", text));
}

TEST(EditorHighlighter, FoldCandidatesComeFromTheTreeAndTheFoldHidesTheBody) {
  Editor e("rust");
  e.replace_all(plume_component::highlighter::highlight_testing::kFoldSource);
  const std::vector<FoldRange> want{{3, 9}, {4, 7}, {11, 16}, {12, 15}};
  EXPECT_EQ(e.candidates(), want);
  EXPECT_TRUE(e.with_highlighter([](TreeSitterInputHighlighter& h) {
                 return h.fold_ranges_for_edit(0, 12, Rope());
               }).empty())
      << "bytes that touch no node of three lines";

  e.f.act([](State& s, uifw::Window&, Field::Cx& cx) {
    s.display_map.set_folded(3, true);
    cx.notify();
  });
  // The fold hides the lines between its first and its last line.
  const std::vector<size_t>& drawn = e.f.s().last_layout->lines;
  for (size_t line = 4; line <= 8; ++line)
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), line), 0) << "line " << line;
  for (size_t line : {3u, 9u, 10u, 11u})
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), line), 1) << "line " << line;
}

// An edit takes away the candidates of the lines it touches and puts back those of every node
// reaching into them, also of nodes beside the edited bytes: a function an insert pushed past
// its end, a block ending before a typed comment, a block starting after a deletion.
TEST(EditorHighlighter, AnEditKeepsTheCandidatesOfTheNodesBesideItOnItsLines) {
  const std::string source = plume_component::highlighter::highlight_testing::kFoldSource;
  struct Case {
    const char* what;
    size_t at, removed;
    std::string inserted;
  };
  const size_t fn = source.find("fn f("), end = source.find("}\n\nimpl") + 1;
  for (const Case& c : {Case{"a line inserted before a function", fn, 0, "// c\n"},
                        Case{"a function inserted before another", fn, 0, "fn e() {\n\n}\n"},
                        Case{"a comment typed after a closing brace", end, 0, " // end"},
                        Case{"the blank line before a block deleted", end + 1, 1, ""}}) {
    SCOPED_TRACE(c.what);
    Editor e("rust");
    e.replace_all(source);
    ASSERT_EQ(e.candidates(), fresh_folds(source));
    e.f.act([&](State& s, uifw::Window& w, Field::Cx& cx) {
      s.replace_text_in_ranges({{{c.at, c.at + c.removed}, c.inserted}}, w, cx);
    });
    std::string text = source;
    text.replace(c.at, c.removed, c.inserted);
    ASSERT_EQ(e.f.s().value(), text);
    EXPECT_FALSE(e.reparse_pending());
    EXPECT_EQ(e.candidates(), fresh_folds(text));
  }
}

TEST(EditorHighlighter, TheFactoryHasHighlightersOnlyForLanguagesWithAParser) {
  const auto& factory = *adapter::input_highlighter_factory();
  for (const char* name : {"text", "plain", "nope", ""})
    EXPECT_EQ(factory(name), nullptr) << name;
  for (const char* name : {"rust", "typescript", "python", "markdown", "diff"}) {
    auto h = factory(name);
    ASSERT_NE(h, nullptr) << name;
    EXPECT_EQ(*h->language(), name);
  }
}

} // namespace editor_highlighter_test
