// The code editor's language-server hooks: decoding of semantic tokens, colour conversion, the
// lookups the element paints from, the debounced requests and the diagnostics set.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/diagnostics.h"
#include "plume_base/input/lsp.h"
#include "plume_base/input/lsp/protocol.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/field.h"
#include "plume_base_testing/lsp_providers.h"

namespace lsp_hooks_test {

namespace {

using namespace plume_base::input;
using namespace std::chrono_literals;
using diagnostics::Diagnostic;
using diagnostics::DiagnosticSet;
using diagnostics::Severity;
using lsp::document_colors::color_to_hsla;
using lsp::protocol::Color;
using lsp::protocol::ColorInformation;
using lsp::protocol::DiagnosticSeverity;
using lsp::protocol::Position;
using lsp::protocol::Range;
using lsp::protocol::SemanticTokens;
using lsp::protocol::SemanticTokensLegend;
using lsp::semantic_tokens::decode_semantic_tokens;
using plume_base::ByteRange;
using plume_base::rope::Rope;
using plume_base_testing::ScriptedColors;
using plume_base_testing::ScriptedTokens;
using Editor = plume_base_testing::TestField<mode::EditorMode>;

Range range(uint32_t l0, uint32_t c0, uint32_t l1, uint32_t c1) {
  return {{l0, c0}, {l1, c1}};
}

// Styles every name it knows by a colour whose hue is the name's number.
class NumberedStyles final : public highlighting::HighlightStyleResolver {
public:
  explicit NumberedStyles(std::map<std::string, float> hues) : hues_(std::move(hues)) {}
  std::optional<uifw::HighlightStyle> style(std::string_view name) const override {
    auto it = hues_.find(std::string(name));
    // A name outside the map gets no style, which is how the tests below show that unstyled tokens
    // are left out of a lookup.
    if (it == hues_.end())
      return std::nullopt;
    uifw::HighlightStyle s;
    s.color = uifw::hsla(it->second, 1, 0.5f, 1);
    return s;
  }

private:
  std::map<std::string, float> hues_;
};

struct Decoded {
  uint32_t line, start, end;
  std::string name;
  bool operator==(const Decoded&) const = default;
};
// Flattens tokens into rows that can be compared with ==. Decoded keeps a single line number, so
// the check that a token starts and ends on the same line has to happen here.
std::vector<Decoded> decoded(const std::vector<lsp::semantic_tokens::SemanticToken>& tokens) {
  std::vector<Decoded> out;
  for (const auto& t : tokens) {
    EXPECT_EQ(t.range.start.line, t.range.end.line);
    out.push_back({t.range.start.line, t.range.start.character, t.range.end.character, *t.name});
  }
  return out;
}

TEST(SemanticTokensTest, DecodesRelativeTokensAndDropsOnlyTheBadOnes) {
  // A token names its type by position in this list: 0 is keyword, 1 function and 2 variable.
  const SemanticTokensLegend legend{{"keyword", "function", "variable"}, {}};
  struct Case {
    const char* what;
    std::vector<uint32_t> data;
    std::vector<Decoded> want;
  };
  // Each token is five numbers: line step, column step, length, type and modifiers. The column
  // step counts from the start of the previous token, not its end, so in the first case the second
  // token starts at 4 + 5 = 9. After a line step the column counts from 0 again. In the wrapping
  // case 5 + 0xFFFFFFFE overflows 32 bits to 3, so the later token ends up in front.
  const std::vector<Case> cases = {
      {"two tokens on one line",
       {0, 4, 3, 1, 0, 0, 5, 2, 0, 0},
       {{0, 4, 7, "function"}, {0, 9, 11, "keyword"}}},
      {"a new line restarts the column",
       {1, 2, 3, 2, 0, 0, 4, 1, 0, 0, 2, 1, 5, 1, 0},
       {{1, 2, 5, "variable"}, {1, 6, 7, "keyword"}, {3, 1, 6, "function"}}},
      {"a type outside the legend is dropped but still moves the column",
       {0, 2, 1, 7, 0, 0, 3, 2, 0, 0},
       {{0, 5, 7, "keyword"}}},
      {"modifiers are ignored",
       {0, 0, 2, 0, 0xff, 0, 3, 1, 1, 1},
       {{0, 0, 2, "keyword"}, {0, 3, 4, "function"}}},
      {"numbers after the last whole token are ignored",
       {0, 1, 2, 0, 0, 0, 4, 1},
       {{0, 1, 3, "keyword"}}},
      {"a column that wraps sorts before the tokens it passed",
       {0, 5, 1, 0, 0, 0, 0xFFFFFFFE, 1, 1, 0},
       {{0, 3, 4, "function"}, {0, 5, 6, "keyword"}}},
      {"no data", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decoded(decode_semantic_tokens(SemanticTokens{std::nullopt, c.data}, legend)), c.want)
        << c.what;
}

TEST(DocumentColorsTest, ConvertsProtocolColoursToHueSaturationLightness) {
  struct Case {
    Color in;
    uifw::Hsla want;
  };
  // Hue is a sixth of the circle per step. For {1, 0, 0.5} the red sector gives (0 - 0.5) / 1 =
  // -0.5, which wraps to 5.5 and then 5.5 / 6. For {0.8, 0.6, 0.2} the spread is 0.6, so the hue
  // is (0.4 / 0.6) / 6, the lightness (0.8 + 0.2) / 2 = 0.5 and the saturation 0.6.
  const std::vector<Case> cases = {
      {{1, 0, 0, 0.5f}, {0, 1, 0.5f, 0.5f}},
      {{0, 0, 1, 1}, {4.0f / 6, 1, 0.5f, 1}},
      {{0, 1, 0, 1}, {2.0f / 6, 1, 0.5f, 1}},
      {{1, 0, 0.5f, 1}, {5.5f / 6, 1, 0.5f, 1}}, // a negative remainder wraps round
      {{0.5f, 0.5f, 0.5f, 1}, {0, 0, 0.5f, 1}},  // grey: no hue, no saturation
      {{1, 1, 1, 0.25f}, {0, 0, 1, 0.25f}},      // white: lightness 1 has no saturation
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0.8f, 0.6f, 0.2f, 1}, {(0.4f / 0.6f) / 6, 0.6f, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    const uifw::Hsla got = color_to_hsla(c.in);
    EXPECT_NEAR(got.h, c.want.h, 1e-5) << c.in.red << " " << c.in.green << " " << c.in.blue;
    EXPECT_NEAR(got.s, c.want.s, 1e-5) << c.in.red << " " << c.in.green << " " << c.in.blue;
    EXPECT_NEAR(got.l, c.want.l, 1e-5);
    // Alpha is compared exactly because the conversion passes it through without arithmetic.
    EXPECT_EQ(got.a, c.want.a);
  }
}

TEST(DocumentColorsTest, ManyColoursAreShownUpToTheLimitAndTooManyKeepThePreviousOnes) {
  lsp::Lsp lsp;
  auto colors = [](size_t n, float red) {
    std::vector<ColorInformation> out;
    for (size_t i = n; i-- > 0;)
      out.push_back({range(uint32_t(i), 0, uint32_t(i), 4), {red, 0, 0, 1}});
    return out;
  };
  ASSERT_TRUE(lsp.apply_document_colors(colors(10'000, 1)));
  ASSERT_EQ(lsp.document_colors().size(), 10'000u);
  EXPECT_EQ(lsp.document_colors().front().range.start.line, 0u); // sorted by start
  EXPECT_FALSE(lsp.apply_document_colors(colors(10'001, 0.5f)));
  EXPECT_EQ(lsp.document_colors().size(), 10'000u);
  // The refused list had red 0.5, which converts to a lightness of 0.25. Reading 0.5 shows that
  // the earlier list is still there in full and was not cut or replaced.
  EXPECT_EQ(lsp.document_colors()[0].color.l, 0.5f);
  // The result tells whether the shown colours changed, not whether the answer was acceptable: a
  // list of permitted size that equals the stored one also gives false.
  EXPECT_FALSE(lsp.apply_document_colors(colors(10'000, 1))); // the same answer: no change
}

TEST(DocumentColorsTest, ColoursOnTheVisibleLinesComeAsByteRanges) {
  const Rope text("ab\n#fff red\n\n#000\nxyz");
  lsp::Lsp lsp;
  ASSERT_TRUE(lsp.apply_document_colors({
      {range(1, 0, 1, 4), {1, 1, 1, 1}},
      {range(1, 5, 1, 8), {1, 0, 0, 1}},
      {range(3, 0, 3, 4), {0, 0, 0, 1}},
      {range(2, 0, 2, 0), {0, 0, 1, 1}},  // empty: never drawn
      {range(0, 1, 4, 1), {0, 1, 0, 1}},  // spans every line
      {range(4, 2, 4, 99), {0, 1, 1, 1}}, // past the line's end: clamped
  }));
  // Collects whole byte ranges, not just their starts. Both line numbers are inclusive, so (3, 4)
  // asks for two lines.
  auto starts = [&](uint32_t first, uint32_t last) {
    std::vector<ByteRange> out;
    for (auto& [r, c] : lsp.document_colors_for_range(text, first, last))
      out.push_back(r);
    return out;
  };
  EXPECT_EQ(starts(1, 1), (std::vector<ByteRange>{{1, 19}, {3, 7}, {8, 11}}));
  EXPECT_EQ(starts(3, 4), (std::vector<ByteRange>{{1, 19}, {13, 17}, {20, 21}}));
  EXPECT_EQ(starts(5, 9), (std::vector<ByteRange>{}));
}

TEST(SemanticTokensTest, TheLookupGivesWholeTokensThatOverlapTheRange) {
  // Line 0 bytes 0..20; the token covers bytes 10..14.
  const Rope text("0123456789abcdefghij\nsecond line");
  lsp::Lsp lsp;
  ASSERT_TRUE(lsp.apply_semantic_tokens(
      decode_semantic_tokens({std::nullopt, {0, 10, 4, 0, 0, 1, 0, 6, 1, 0, 0, 7, 4, 2, 0}},
                             {{"function", "variable", "unstyled"}, {}})));
  const NumberedStyles styles({{"function", 0.1f}, {"variable", 0.2f}});
  auto ranges = [&](ByteRange r) {
    std::vector<ByteRange> out;
    for (auto& [got, style] : lsp.semantic_tokens_for_range(text, r, styles))
      out.push_back(got);
    return out;
  };
  // Ranges are half-open, so a query that only touches a token, starting at its end 14 or ending
  // at its start 10, does not overlap it.
  EXPECT_EQ(ranges({14, 20}), std::vector<ByteRange>{});
  EXPECT_EQ(ranges({0, 10}), std::vector<ByteRange>{});
  // The token comes back whole, not cut to the queried bytes 12 to 13, so a caller that paints
  // only part of a line has to clip it.
  EXPECT_EQ(ranges({12, 13}), (std::vector<ByteRange>{{10, 14}}));
  EXPECT_EQ(ranges({0, text.len()}), (std::vector<ByteRange>{{10, 14}, {21, 27}}));
  EXPECT_EQ(ranges({27, 33}), std::vector<ByteRange>{}); // "unstyled" has no style
  auto runs = lsp.semantic_tokens_for_range(text, {0, 12}, styles);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].second.color->h, 0.1f);
}

TEST(SemanticTokensTest, ColumnsCountCharactersNotUtf16Units) {
  // "a", "é" (2 bytes), an emoji outside the basic plane (4 bytes, two UTF-16 units), "b".
  const Rope text("a\xC3\xA9\xF0\x9F\x98\x80"
                  "b = 1\nnext");
  // The bytes before it are 1 + 2 + 4 = 7 for three characters, hence column 3. Counting UTF-16
  // units would give column 4, because the emoji takes two. The last token below starts at column
  // 3 + 4 = 7, the "1" at byte 11, and its length of 50 is cut to the line's end at 12.
  const size_t b = 7;
  EXPECT_EQ(rope_ext::offset_to_position(text, b), (Position{0, 3}));
  lsp::Lsp lsp;
  ASSERT_TRUE(lsp.apply_semantic_tokens(decode_semantic_tokens(
      {std::nullopt, {0, 1, 1, 0, 0, 0, 2, 1, 0, 0, 0, 4, 50, 0, 0}}, {{"variable"}, {}})));
  const NumberedStyles styles({{"variable", 0.2f}});
  std::vector<ByteRange> got;
  for (auto& [r, s] : lsp.semantic_tokens_for_range(text, {0, text.len()}, styles))
    got.push_back(r);
  // é, then b, then from the "1"'s column to the line's end (the length is clamped).
  EXPECT_EQ(got, (std::vector<ByteRange>{{1, 3}, {b, b + 1}, {11, 12}}));
}

// ---- Requests while typing.

struct ProvidedEditor {
  // Members are destroyed in reverse order, so the app has to be declared before the field built
  // on it, and the observer last, so that its callback is gone before the counter it writes to.
  uifw::TestApp t;
  Editor f{t, state::CodeEditorLayout{}};
  std::shared_ptr<ScriptedColors> colors = std::make_shared<ScriptedColors>();
  std::shared_ptr<ScriptedTokens> tokens = std::make_shared<ScriptedTokens>();
  size_t notified = 0;
  uifw::Subscription observer;

  ProvidedEditor() {
    f.set("const color = |;");
    colors->answer = {{range(0, 6, 0, 11), {1, 0, 0, 1}}};
    tokens->token_legend = {{"keyword", "variable"}, {}};
    // Marks "const" (0 to 5) as keyword and "color" (6 to 11) as variable. The answer is fixed, so
    // it repeats whatever is typed after the equals sign.
    tokens->answer = {std::nullopt, {0, 0, 5, 0, 0, 0, 6, 5, 1, 0}};
    f.update([&](auto& s, auto&, auto&) {
      s.mode_state.lsp.document_color_provider = colors;
      s.mode_state.lsp.semantic_token_provider = tokens;
    });
    // The callback holds this, so a ProvidedEditor must stay where it was constructed.
    observer = t.app().observe(f.entity(), [this](auto, uifw::App&) { ++notified; });
  }
  const lsp::Lsp& lsp() const { return f.state().mode_state.lsp; }
};

TEST(LspRequestsTest, ABurstOfTypingAsksEachProviderOnce100msAfterTheLastKey) {
  ProvidedEditor e;
  const uifw::Instant start = e.t.app().foreground_executor().now();
  for (char c : std::string("green")) {
    e.f.type(std::string(1, c));
    e.t.advance_clock(20ms);
  }
  // The five keys fall at 0, 20, 40, 60 and 80 ms, and the clock then stands at 100 ms because the
  // loop also advances after the last one. Advancing by 99 - 20 = 79 ms therefore reaches 99 ms
  // after the last key, one short of the request.
  const uifw::Instant last_key = start + 80ms;
  e.t.advance_clock(99ms - 20ms);
  EXPECT_TRUE(e.colors->asked_at.empty());
  EXPECT_TRUE(e.tokens->asked_at.empty());
  e.t.advance_clock(1ms);
  ASSERT_EQ(e.colors->asked_at, std::vector<uifw::Instant>{last_key + 100ms});
  ASSERT_EQ(e.tokens->asked_at, std::vector<uifw::Instant>{last_key + 100ms});
  EXPECT_EQ(e.colors->texts[0].to_string(), "const color = green;");
  // The tokens are requested for the whole text, which is 20 bytes long.
  EXPECT_EQ(e.tokens->ranges, (std::vector<ByteRange>{{0, 20}}));
  EXPECT_EQ(e.lsp().document_colors().size(), 1u);
  EXPECT_EQ(decoded(e.lsp().semantic_tokens()),
            (std::vector<Decoded>{{0, 0, 5, "keyword"}, {0, 6, 11, "variable"}}));
  EXPECT_GT(e.notified, 0u);

  // The same answers after another key: stored as they are, nothing drawn again.
  e.f.type(" ");
  e.t.advance_clock(99ms);
  // The count is taken just before the request falls due, so notifications caused by the key
  // itself are left out and only those caused by the answer would show.
  const size_t before = e.notified;
  e.t.advance_clock(1ms);
  ASSERT_EQ(e.colors->asked_at.size(), 2u);
  EXPECT_EQ(e.notified, before);
}

TEST(LspRequestsTest, FailedLateAndCancelledAnswersAreDropped) {
  {
    ProvidedEditor e; // a provider that fails leaves what was shown
    e.f.type("1");
    e.t.advance_clock(100ms);
    ASSERT_EQ(e.lsp().document_colors().size(), 1u);
    e.colors->error = "server gone";
    e.tokens->error = "server gone";
    e.f.type("2");
    e.t.advance_clock(100ms);
    // Proves that the second request really went out; without this check the unchanged results
    // below could simply mean that nobody was asked.
    EXPECT_EQ(e.colors->asked_at.size(), 2u);
    EXPECT_EQ(e.lsp().document_colors().size(), 1u);
    EXPECT_EQ(e.lsp().semantic_tokens().size(), 2u);
  }
  {
    ProvidedEditor e; // replacing the whole value cancels the request in flight
    e.colors->delay = 50ms;
    e.tokens->delay = 50ms;
    e.f.type("1");
    // The request leaves at 100 ms and its answer is due at 150 ms, so at 120 ms it is in flight.
    // The 40 ms after the change lead to 160 ms, past the moment when the answer would have
    // arrived.
    e.t.advance_clock(120ms);
    ASSERT_EQ(e.colors->asked_at.size(), 1u);
    e.f.update([](auto& s, uifw::Window& w, auto& cx) { s.set_value("other", w, cx); });
    e.t.advance_clock(40ms);
    EXPECT_TRUE(e.lsp().document_colors().empty());
    EXPECT_TRUE(e.lsp().semantic_tokens().empty());
  }
  {
    ProvidedEditor e; // an answer for a text that changed meanwhile is not applied
    e.colors->delay = 50ms;
    e.f.type("1");
    e.t.advance_clock(120ms);
    // Assigning the text directly bypasses the editing methods, so nothing cancels the request.
    // The answer does arrive and has to be refused because the text is no longer the one it was
    // asked for.
    e.f.update([](auto& s, auto&, auto&) { s.text = Rope("changed behind the requests"); });
    e.t.advance_clock(40ms);
    EXPECT_TRUE(e.lsp().document_colors().empty());
  }
}

// ---- Diagnostics.

Diagnostic diagnostic(Range r, std::string message, Severity severity = Severity::Error) {
  Diagnostic d;
  d.range = r;
  d.severity = severity;
  d.message = std::make_shared<const std::string>(std::move(message));
  return d;
}

TEST(DiagnosticSetTest, AnOffsetFindsTheDiagnosticCoveringIt) {
  const Rope text("0123456789abcdefghijklmnopqrstuvwxyz");
  DiagnosticSet empty(text);
  // 36 is the length of the text, so the end position is covered as well.
  for (size_t at : {0u, 5u, 36u})
    EXPECT_EQ(empty.for_offset(at), nullptr);

  DiagnosticSet set(text);
  // Given out of order: kept by start.
  set.extend({diagnostic(range(0, 12, 0, 20), "second"), diagnostic(range(0, 4, 0, 9), "first"),
              diagnostic(range(0, 28, 0, 30), "inner-a"),
              diagnostic(range(0, 26, 0, 34), "outer")});
  struct Case {
    size_t offset;
    const char* want; // none when null
  };
  // A diagnostic also covers the offset at its end, 9 and 20 here, so a caret right behind the
  // word still finds it. At 29 both "outer" (26 to 34) and "inner-a" (28 to 30) match, and the one
  // that starts first is returned. Offset 400 is past the text and finds nothing.
  const std::vector<Case> cases = {
      {3, nullptr},  {4, "first"},  {9, "first"},  {10, nullptr}, {12, "second"}, {20, "second"},
      {25, nullptr}, {27, "outer"}, {29, "outer"}, {33, "outer"}, {35, nullptr},  {400, nullptr},
  };
  for (const Case& c : cases) {
    const DiagnosticSet::Entry* e = set.for_offset(c.offset);
    EXPECT_EQ(e ? *(*e)->diagnostic.message : "none", c.want ? c.want : "none") << c.offset;
  }
  EXPECT_EQ(set.size(), 4u);
  // "first" ends at 9, before the range, and "inner-a" starts at 28, behind it.
  EXPECT_EQ(set.entries_in({10, 27}).size(), 2u); // "second" and "outer"
}

TEST(DiagnosticSetTest, ProtocolSeveritiesMapToTheSetsOwnNumbering) {
  struct Case {
    std::optional<DiagnosticSeverity> in;
    Severity want;
    uint8_t byte;
  };
  // The numeric values are checked too, since they differ from the protocol, where Hint is 4 and
  // here it is 0. A diagnostic without a severity counts as an error.
  const std::vector<Case> cases = {
      {DiagnosticSeverity::Error, Severity::Error, 1},
      {DiagnosticSeverity::Warning, Severity::Warning, 2},
      {DiagnosticSeverity::Information, Severity::Information, 3},
      {DiagnosticSeverity::Hint, Severity::Hint, 0},
      {std::nullopt, Severity::Error, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diagnostics::severity_from_protocol(c.in), c.want);
    EXPECT_EQ(static_cast<uint8_t>(diagnostics::severity_from_protocol(c.in)), c.byte);
  }
  lsp::protocol::Diagnostic wire;
  wire.range = range(0, 1, 0, 2);
  wire.severity = DiagnosticSeverity::Hint;
  // The protocol allows a number or a string as the code; a number is stored as its decimal text.
  wire.code = int64_t{2304};
  wire.message = "unused";
  const Diagnostic d = Diagnostic::from_protocol(wire);
  EXPECT_EQ(d.severity, Severity::Hint);
  EXPECT_EQ(*d.code, "2304");
}

TEST(DiagnosticSetTest, DiagnosticsDifferingOnlyInTheirDataAreNotEqual) {
  Diagnostic a = diagnostic(range(0, 1, 0, 2), "m");
  Diagnostic b = diagnostic(range(0, 1, 0, 2), "m");
  EXPECT_TRUE(a.eq(b));
  a.data = R"({"fix":1})";
  b.data = R"({"fix":2})";
  EXPECT_FALSE(a.eq(b));
  // Makes the data equal again, so that the source is the only difference left for the last
  // comparison.
  b.data = a.data;
  b.source = std::make_shared<const std::string>("tsc");
  EXPECT_FALSE(a.eq(b));
}

TEST(DiagnosticSetTest, AnyEditEmptiesTheSet) {
  uifw::TestApp t;
  Editor f(t, state::CodeEditorLayout{});
  f.set("let a = 1;\nlet b = 2;|");
  auto fill = [&] {
    f.update([](auto& s, auto&, auto&) {
      std::get<state::CodeEditorLayout>(s.layout).diagnostics.extend(
          {diagnostic(range(0, 4, 0, 5), "unused")});
    });
  };
  // Reads the set from the state again on every call, so it sees the result of the latest edit.
  auto count = [&] {
    return std::get<state::CodeEditorLayout>(f.state().layout).diagnostics.size();
  };
  fill();
  ASSERT_EQ(count(), 1u);
  f.type(" "); // far from the diagnostic
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(std::get<state::CodeEditorLayout>(f.state().layout).diagnostics.text().to_string(),
            "let a = 1;\nlet b = 2; ");
  // The set is empty after each edit, so it is filled again before the next one; otherwise the
  // checks for undo and for replacing the value would pass without testing anything.
  fill();
  f.undo();
  EXPECT_EQ(count(), 0u);
  fill();
  f.update([](auto& s, uifw::Window& w, auto& cx) { s.set_value("x", w, cx); });
  EXPECT_EQ(count(), 0u);
}

} // namespace

} // namespace lsp_hooks_test
