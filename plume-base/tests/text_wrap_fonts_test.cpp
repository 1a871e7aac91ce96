// Soft wrapping with the framework's shaping and the real fonts.
#include "plume_base/input/display_map/display_map.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/unicode.h"

namespace text_wrap_fonts_test {

namespace {

using namespace plume_base::input::display_map;
using plume_base::ByteRange;
using plume_base::rope::Rope;
using uifw::Pixels;
using uifw::px;

struct FontCase {
  const char* family;
  float size;
};
constexpr FontCase kFonts[] = {{"Inter", 14.0f}, {"JetBrains Mono", 13.0f}};

uifw::Font font_of(const char* family) {
  uifw::Font f;
  f.family = family;
  return f;
}

class TextWrapFontsTest : public testing::Test {
protected:
  static void SetUpTestSuite() { system_ = new uifw::TextSystem(); }
  static void TearDownTestSuite() {
    delete system_;
    system_ = nullptr;
  }

  // Wraps `text` and checks every row: it ends on a grapheme boundary of its line, and shaped on
  // its own it is no wider than the width (less the indent on continuation rows). Gives the rows
  // as text, one list per line.
  // With `caches`, the measurer shares what other measurers learnt of the font.
  std::vector<std::vector<std::string>>
  wrap_and_check(const FontCase& fc, float width, const std::string& text,
                 std::shared_ptr<text_measurer::AdvanceCaches> caches = nullptr) {
    text_measurer::TextSystemMeasurer measurer =
        caches ? text_measurer::TextSystemMeasurer(*system_, std::move(caches))
               : text_measurer::TextSystemMeasurer(*system_);
    uifw::Font font = font_of(fc.family);
    DisplayMap map(font, px(width), px(fc.size));
    map.on_text_changed(Rope(text), {0, 0}, text, measurer);
    const auto& wrapper = map.wrapper();
    std::vector<std::vector<std::string>> out;
    auto cursor = wrapper.lines().cursor<text_wrapper::BufferRows>();
    size_t start = 0;
    for (; cursor.item(); cursor.next()) {
      const auto& item = *cursor.item();
      std::string line = wrapper.text().text_in({start, start + item.len});
      std::vector<size_t> graphemes = plume_base::unicode::grapheme_ends(line);
      Pixels indent = measurer.advance(font, px(fc.size), U' ') * static_cast<float>(item.indent);
      out.emplace_back();
      for (size_t r = 0; r < item.rows.size(); ++r) {
        ByteRange row = item.rows[r];
        std::string row_text = line.substr(row.start, row.len());
        out.back().push_back(row_text);
        SCOPED_TRACE(testing::Message() << fc.family << " width " << width << " row [" << row_text
                                        << "] of [" << line << "]");
        if (row.end < line.size()) {
          EXPECT_TRUE(std::binary_search(graphemes.begin(), graphemes.end(), row.end))
              << "a row ends inside a grapheme";
        }
        Pixels shaped = measurer.carets(font, px(fc.size), row_text).back().second;
        Pixels avail = px(width) - (r == 0 ? px(0) : indent);
        // A row of one grapheme is allowed to be wider than a too-narrow row.
        auto first = std::upper_bound(graphemes.begin(), graphemes.end(), row.start);
        bool single = first != graphemes.end() && row.end == *first;
        if (!single) {
          EXPECT_LE(shaped.value, avail.value);
        }
      }
      start += item.len + 1;
    }
    return out;
  }

  static uifw::TextSystem* system_;
};

uifw::TextSystem* TextWrapFontsTest::system_ = nullptr;

TEST_F(TextWrapFontsTest, IdeographsBreakBetweenCharacters) {
  for (const FontCase& fc : kFonts) {
    for (const char* text : {"中文文本在这里按照宽度换行而不需要空格分隔", // Chinese
                             "日本語の文章は単語の間に空白がなくても折り返せます"}) {
      auto lines = wrap_and_check(fc, 100.0f, text);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_GT(lines[0].size(), 2u) << fc.family << ": " << text;
      // Every row but the last is full: the next ideograph would not have fitted.
      for (size_t r = 0; r + 1 < lines[0].size(); ++r) {
        std::string with_next = lines[0][r] + lines[0][r + 1].substr(0, 3);
        text_measurer::TextSystemMeasurer m(*system_);
        EXPECT_GT(m.carets(font_of(fc.family), px(fc.size), with_next).back().second.value, 100.0f)
            << fc.family << " row " << r << ": " << lines[0][r];
      }
    }
  }
}

TEST_F(TextWrapFontsTest, ClustersAreNeverSplitAndNoRowIsTooWide) {
  const std::string skin_tone = "\U0001F44D\U0001F3FD";
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  const std::string accent = "e\u0301";
  std::string clusters;
  for (int i = 0; i < 12; ++i)
    clusters += skin_tone + family + accent;
  for (const FontCase& fc : kFonts) {
    for (float width : {20.0f, 45.0f, 80.0f, 130.0f}) {
      auto lines = wrap_and_check(fc, width, clusters);
      std::string joined;
      for (const std::string& row : lines[0])
        joined += row;
      EXPECT_EQ(joined, clusters);
      for (const std::string& row : lines[0]) {
        // No row starts with the tail of a cluster.
        EXPECT_NE(row.substr(0, 3), "\u0301");
        EXPECT_NE(row.substr(0, 3), "\u200D");
        EXPECT_NE(row.substr(0, 4), "\U0001F3FD");
      }
    }
  }
}

// 80 lines of words of prose, code and other scripts, some indented.
std::string mixed_lines() {
  static const char* const words[] = {
      "the",        "quick",    "brown",  "fox",      "AVATAR",   "Wolfgang", "offline",
      "Typography", "ﬁnal",     "fn",     "->",       "(x)",      "{",        "}",
      "&&",         "!=",       "===",    "…",        "données",  "größe",    "日本語",
      "文字",       "テキスト", "中文",   "（全角）", "「引用」", "한국어",   "ｶﾀｶﾅ",
      "，。！",     "e\u0301",  "naïve",  "Ωμέγα",    "текст",    "\t",       "x\u0308y",
      "عربي",       "WAVE",     "LTAVYT", "To",       "Ty",       "Vo"};
  std::mt19937_64 rng(7);
  std::string text;
  for (int line = 0; line < 80; ++line) {
    text.append((rng() % 3) * 2, ' ');
    size_t n = 3 + rng() % 40;
    for (size_t w = 0; w < n; ++w) {
      if (w > 0 && rng() % 5 != 0)
        text += ' ';
      text += words[rng() % std::size(words)];
    }
    text += '\n';
  }
  return text;
}

TEST_F(TextWrapFontsTest, ProseCodeAndMixedScriptsStayInsideTheWidth) {
  const std::string text = mixed_lines();
  for (const FontCase& fc : kFonts)
    for (float width : {60.0f, 157.5f, 333.0f, 640.0f})
      wrap_and_check(fc, width, text);
}

// Lines of measured characters are taken whole without measuring them again when they surely
// fit: every prefix of a line full of kerning pairs and ligatures, around the width, is one row
// when it fits (shaped) with a pixel to spare and never gives a row wider than the width.
TEST_F(TextWrapFontsTest, LinesAroundTheWidthAreOneRowOnlyWhenTheyFit) {
  const std::string sentence = "AVATAR To Ty WAVE -> => === != LTAVYT fi fl {x} VoWa // 0x1F";
  text_measurer::TextSystemMeasurer m(*system_);
  for (const FontCase& fc : kFonts) {
    const auto shaped = [&](const std::string& line) {
      return m.carets(font_of(fc.family), px(fc.size), line).back().second.value;
    };
    for (float width : {120.0f, 200.0f, 333.0f}) {
      // The whole sentence first, so that its characters are measured before the prefixes.
      std::string text = sentence + '\n';
      std::vector<std::string> lines;
      for (size_t n = 1; n <= sentence.size(); ++n)
        if (sentence[n - 1] != ' ')
          lines.push_back(sentence.substr(0, n));
      for (const std::string& line : lines)
        text += line + '\n';
      const auto rows = wrap_and_check(fc, width, text);
      ASSERT_EQ(rows.size(), lines.size() + 2);
      for (size_t i = 0; i < lines.size(); ++i) {
        if (shaped(lines[i]) <= width - 1) {
          EXPECT_EQ(rows[i + 1].size(), 1u) << fc.family << " " << width << ": " << lines[i];
        }
      }
    }
  }
}

// Counts the shaping calls that pass through to the text system.
class CountingMeasurer final : public text_measurer::TextMeasurer {
public:
  explicit CountingMeasurer(uifw::TextSystem& system) : inner_(system) {}
  CountingMeasurer(uifw::TextSystem& system, std::shared_ptr<text_measurer::AdvanceCaches> caches)
      : TextMeasurer(std::move(caches)), inner_(system) {}
  Pixels advance(const uifw::Font& font, Pixels size, char32_t c) override {
    return inner_.advance(font, size, c);
  }
  text_measurer::Carets carets(const uifw::Font& font, Pixels size,
                               std::string_view text) override {
    ++shaped;
    shaped_bytes += text.size();
    return inner_.carets(font, size, text);
  }
  std::vector<uifw::WrapBoundary> wrap_pieces(const uifw::Font& font, Pixels size,
                                              std::span<const uifw::LineFragment> pieces,
                                              Pixels width) override {
    return inner_.wrap_pieces(font, size, pieces, width);
  }
  size_t shaped = 0;
  size_t shaped_bytes = 0;

private:
  text_measurer::TextSystemMeasurer inner_;
};

TEST_F(TextWrapFontsTest, CodeFullOfComparisonsWrapsWithoutShapingEveryRow) {
  // Runs of "=" next to "<", ">" and "!" are where a font's contextual alternates would change
  // widths; rows of plain characters that plainly fit are still taken from the measured pairs.
  std::string text;
  for (int line = 0; line < 200; ++line)
    text += "    if count == 0 && index <= limit { value = buffer[index] != last; } // === done\n";
  for (const FontCase& fc : kFonts) {
    CountingMeasurer measurer(*system_);
    DisplayMap warm(font_of(fc.family), px(300), px(fc.size));
    warm.on_text_changed(Rope("a == b"), {0, 0}, "a == b", measurer);
    measurer.shaped = 0;
    DisplayMap map(font_of(fc.family), px(300), px(fc.size));
    map.on_text_changed(Rope(text), {0, 0}, text, measurer);
    EXPECT_LT(measurer.shaped, 100u) << fc.family << ": 200 lines of two or three rows each";
  }
  for (const FontCase& fc : kFonts)
    wrap_and_check(fc, 300.0f, text);
}

TEST_F(TextWrapFontsTest, AShortTextMeasuresThePairsOfItsOwnCharactersOnly) {
  // A field showing a line or two is drawn in the frame that opens it: the pairs of the 95
  // printable characters with one another are measured as characters turn up, not all at once.
  const std::string text = "first line\nSecond line of the day";
  for (const FontCase& fc : kFonts) {
    CountingMeasurer measurer(*system_);
    DisplayMap map(font_of(fc.family), px(120), px(fc.size));
    map.on_text_changed(Rope(text), {0, 0}, text, measurer);
    // 16 characters, each against every other both ways (about 200 bytes), and the rows.
    EXPECT_LT(measurer.shaped_bytes, 16u * 200u + 400u) << fc.family;
    EXPECT_GT(measurer.shaped_bytes, 0u) << fc.family;
  }
  for (const FontCase& fc : kFonts)
    for (float width : {60.0f, 120.0f, 640.0f})
      wrap_and_check(fc, width, text);
}

// The rows as row lengths in bytes, "," between rows and ";" between lines.
std::string row_lengths(const std::vector<std::vector<std::string>>& lines) {
  std::string out;
  for (const auto& rows : lines) {
    if (!out.empty())
      out += ';';
    for (size_t r = 0; r < rows.size(); ++r)
      out += (r ? "," : "") + std::to_string(rows[r].size());
  }
  return out;
}

TEST_F(TextWrapFontsTest, MixedTextBreaksWhereItAlwaysHas) {
  // Code, kerning pairs and contextual forms, prose, accents and ideographs, wrapped at widths
  // that cut through their words. The rows were taken from the wrapper as it was when it measured
  // each character against all 95 printable ones: how the pairs are measured may change, where
  // rows end may not.
  const std::string text = "    fn main() { let v = vec![1, 2, 3]; println!(\"{:?}\", v); }\n"
                           "AVATAR To Ty WAVE -> => === != LTAVYT fi fl {x} VoWa // 0x1F\n"
                           "if (a<=b && c!=d) { return \"x\" + 'y'; } // ~!@#$%^&*()_+-=[]|;:,./?\n"
                           "Mixed 日本語のテキスト and English, 中文 text; café naïve Ωμέγα\n"
                           "first line\n"
                           "Second line of the day";
  struct Case {
    const char* family;
    float size;
    float width;
    const char* rows;
  };
  const Case cases[] = {
      {"Inter", 14.0f, 61.0f,
       "7,6,9,6,7,4,7,1,9,5;7,6,5,6,7,7,10,8,4;9,9,9,6,12,3,8,11;9,12,10,4,9,7,6,6,7,10;10;7,8,7"},
      {"Inter", 14.0f, 157.5f, "24,23,14;18,23,19;18,27,22;27,24,29;10;22"},
      {"Inter", 14.0f, 333.0f, "61;48,12;48,19;57,23;10;22"},
      {"JetBrains Mono", 13.0f, 61.0f,
       "7,3,3,1,3,3,2,2,3,1,3,1,3,3,1,3,3,2,3,3,3,3,2;7,6,5,6,7,7,6,4,7,5;3,6,5,4,7,6,2,7,5,3,7,2,"
       "7,3;9,12,10,4,7,9,6,6,7,10;6,4;7,5,7,3"},
      {"JetBrains Mono", 13.0f, 157.5f, "20,15,12,14;18,20,18,4;18,15,15,19;27,24,19,10;10;19,3"},
      {"JetBrains Mono", 13.0f, 333.0f, "39,22;41,19;33,34;51,29;10;22"},
  };
  for (const Case& c : cases) {
    const FontCase fc{c.family, c.size};
    EXPECT_EQ(row_lengths(wrap_and_check(fc, c.width, text)), c.rows)
        << c.family << " at " << c.width;
  }
  // The 80 lines of mixed words too, whose rows are many: their lengths hashed (FNV-1a).
  const std::string lines = mixed_lines();
  struct Hashed {
    const char* family;
    float size;
    float width;
    uint64_t hash;
  };
  const Hashed hashed[] = {
      {"Inter", 14.0f, 60.0f, 10502445111619858407ull},
      {"Inter", 14.0f, 157.5f, 11006680738078276330ull},
      {"Inter", 14.0f, 333.0f, 1469029693371675613ull},
      {"JetBrains Mono", 13.0f, 60.0f, 2685437576865766569ull},
      {"JetBrains Mono", 13.0f, 157.5f, 3987002935847537676ull},
      {"JetBrains Mono", 13.0f, 333.0f, 7228065995486387683ull},
  };
  for (const Hashed& h : hashed) {
    uint64_t fnv = 0xcbf29ce484222325ull;
    for (const char ch : row_lengths(wrap_and_check({h.family, h.size}, h.width, lines)))
      fnv = (fnv ^ static_cast<unsigned char>(ch)) * 0x100000001b3ull;
    EXPECT_EQ(fnv, h.hash) << h.family << " at " << h.width;
  }
}

TEST_F(TextWrapFontsTest, FieldsSharingWhatTheyMeasuredBreakWhereEachAloneWould) {
  // Every field and editor of an application measures through one store: a new one starts from
  // whatever the others left, a few pairs of a short line or every pair. Its rows must be those
  // of a field that measured alone, and a short line met again is not measured again.
  const std::string recorded = "    fn main() { let v = vec![1, 2, 3]; println!(\"{:?}\", v); }\n"
                               "AVATAR To Ty WAVE -> => === != LTAVYT fi fl {x} VoWa // 0x1F\n"
                               "Mixed 日本語のテキスト and English, 中文 text; café naïve Ωμέγα";
  const std::string texts[] = {"first line", "a == b", "first line\nSecond line of the day",
                               "Ty WAVE", recorded, mixed_lines(), "zq{|}~ first"};
  for (const FontCase& fc : kFonts) {
    auto caches = std::make_shared<text_measurer::AdvanceCaches>();
    for (const std::string& text : texts)
      for (float width : {61.0f, 157.5f}) {
        EXPECT_EQ(row_lengths(wrap_and_check(fc, width, text, caches)),
                  row_lengths(wrap_and_check(fc, width, text)))
            << fc.family << " at " << width << ": " << text.substr(0, 40);
      }
    CountingMeasurer again(*system_, caches);
    DisplayMap map(font_of(fc.family), px(640), px(fc.size));
    map.on_text_changed(Rope("first line"), {0, 0}, "first line", again);
    EXPECT_EQ(again.shaped, 0u) << fc.family;
  }
}

} // namespace

} // namespace text_wrap_fonts_test
