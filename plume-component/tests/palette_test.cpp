/*
 * Checks how colour palettes are read from JSON text, from a single channel string up to the
 * complete set of 24 members, and what the built-in palette contains. A helper writes a complete
 * palette in which a test replaces or drops just the members it is about, and the reader returns
 * either the colours or an error whose text is compared. Colours are compared with a tolerance,
 * since hue and percentages are scaled to floats between 0 and 1.
 */
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "plume_component/theme/color.h"
#include "theme_testing.h"

namespace plume_component::theme::color {
namespace {

using theme_testing::hsl;
using theme_testing::near;

// The order matters. The array form is read by position, with the two single colours first and the
// families after them, and the test that builds such an array relies on `black` and `white` being
// at 0 and 1.
const std::vector<std::string> kFields = {
    "black",  "white", "slate",  "gray",   "zinc",   "neutral", "stone", "red",
    "orange", "amber", "yellow", "lime",   "green",  "emerald", "teal",  "cyan",
    "sky",    "blue",  "indigo", "violet", "purple", "fuchsia", "pink",  "rose"};

// A complete palette object with empty families, with members replaced or left out.
std::string palette(const std::map<std::string, std::string>& replace = {},
                    const std::vector<std::string>& leave_out = {}) {
  std::string out = "{";
  for (const auto& f : kFields) {
    // Leaving out wins over replacing when a field is named in both.
    if (std::find(leave_out.begin(), leave_out.end(), f) != leave_out.end())
      continue;
    std::string value = f == "black" || f == "white" ? R"({"hslChannel": "0 0% 0%"})" : "[]";
    if (auto it = replace.find(f); it != replace.end())
      value = it->second;
    // A length above 1 means that a member already follows the brace, so no comma is written first
    // even when `black` is left out. Replacements go in as raw text and may be broken JSON on
    // purpose; a key that is not in `kFields` has no effect.
    out += fmt::format("{}\"{}\": {}", out.size() > 1 ? ", " : "", f, value);
  }
  return out + "}";
}

std::string error_of(const std::string& text) {
  const auto got = read_palette(text);
  // A text that reads without error gives "(read)", so a test expecting an error fails with a
  // clear message.
  return got.ok() ? "(read)" : got.error().to_string();
}

TEST(Palette, ChannelTextsReadToTheirColourOrError) {
  const std::string three_parts = "expected hslChannel has 3 parts, e.g: '210 40% 98%'";
  // Hue is divided by 360 and the others by 100: 210 gives 0.58333 and 40% gives 0.4. Results are
  // clamped, so 400, 140% and -5% become 1, 1 and 0. Percent signs are optional at the end of any
  // part, even doubled, but one inside a number, as in `4%0`, is an error. `nan` is refused too.
  const std::vector<theme_testing::Case<Hsla>> cases = {
      {"210 40% 98%", {{0.5833333f, 0.4f, 0.98f, 1}}, ""},
      {"0 0% 100%", {{0, 0, 1, 1}}, ""},
      {"0 0% 0%", {{0, 0, 0, 1}}, ""},
      {" \t210\t 40%   98% \n", {{0.5833333f, 0.4f, 0.98f, 1}}, ""},
      {"210% 40 98%%", {{0.5833333f, 0.4f, 0.98f, 1}}, ""},
      {"400 140% -5%", {{1, 1, 0, 1}}, ""},
      {"-10 +5e1% .5%", {{0, 0.5f, 0.005f, 1}}, ""},
      {"210 40%", std::nullopt, three_parts},
      {"1 2% 3% 4", std::nullopt, three_parts},
      {"", std::nullopt, three_parts},
      {"x 40% 98%", std::nullopt, "failed to parse number"},
      {"% 40% 98%", std::nullopt, "failed to parse number"},
      {"210 4%0 98%", std::nullopt, "failed to parse number"},
      {"nan 40% 98%", std::nullopt, "failed to parse number"},
  };
  theme_testing::expect_cases(cases, from_hsl_channel,
                              [](Hsla got, Hsla want) { return near(got, want); });
}

TEST(Palette, ReadsEntriesFamiliesAndSkipsOtherMembers) {
  // `hsla` and `hslChannel` name the same member, and unknown ones such as `rgb` are skipped with
  // all they contain. The four red entries have steps 50, 0, 50 and 500, hence three keys; the
  // last is written as a pair of step and channels.
  const auto got = read_palette(
      palette({{"white", R"({"hex": "#ffffff", "rgb": {"r": [1]}, "hsla": "0 0% 100%"})"},
               {"red", R"([{"scale": 50, "hslChannel": "0 85.7% 97.3%"}, {"hslChannel": "1 1% 1%"},
                   {"scale": 50, "hslChannel": "0 10% 10%"}, [500, "0 84.2% 60.2%"]])"}}));
  ASSERT_TRUE(got.ok()) << got.error().to_string();
  EXPECT_TRUE(near(got->white.hsla, hsl(0, 0, 100)));
  EXPECT_EQ(got->white.scale, 0u);
  EXPECT_EQ(got->red.size(), 3u);
  EXPECT_TRUE(near(got->red.at(0), hsl(1, 1, 1)));    // no "scale": step 0
  EXPECT_TRUE(near(got->red.at(50), hsl(0, 10, 10))); // the later entry of a step wins
  EXPECT_TRUE(near(got->red.at(500), hsl(0, 84.2f, 60.2f)));
  EXPECT_TRUE(got->stone.empty());

  // Members that are no palette field are skipped whatever their value.
  EXPECT_TRUE(
      read_palette(R"({"inherit": "inherit", "_doc": {"a": [1, {}]}, )" + palette().substr(1))
          .ok());
  // The array form: 24 values in field order.
  std::string array = "[";
  for (size_t k = 0; k < kFields.size(); ++k)
    array += k < 2 ? R"([0, "0 0% 0%"], )" : (k + 1 < kFields.size() ? "[], " : "[]]");
  EXPECT_TRUE(read_palette(array).ok()) << error_of(array);
}

TEST(Palette, ReaderErrorsNameTheFault) {
  // Compares the beginning only, because the position follows the message; a failure prints the
  // whole error.
  const auto starts = [](const std::string& text, const std::string& message) {
    const std::string got = error_of(text);
    return got.starts_with(message) ? testing::AssertionSuccess()
                                    : testing::AssertionFailure() << got;
  };
  EXPECT_TRUE(starts(palette({}, {"stone"}), "missing field `stone` at line 1"));
  // With two fields missing, the earlier one in field order is named.
  EXPECT_TRUE(starts(palette({}, {"black", "rose"}), "missing field `black`"));
  EXPECT_TRUE(starts(palette({{"white", R"({"hsla": "0 0% 1%", "hslChannel": "0 0% 1%"})"}}),
                     "duplicate field `hsla`"));
  EXPECT_TRUE(starts(palette({{"red", R"([{"scale": 1, "scale": 2, "hsla": "0 0% 1%"}])"}}),
                     "duplicate field `scale`"));
  EXPECT_TRUE(starts(palette() + R"(, "red": [])", "trailing characters"));
  // The repeated key is reported before its value is read, so neither the broken `[}` nor the many
  // missing fields come up.
  EXPECT_TRUE(starts(R"({"red": [], "red": [})", "duplicate field `red`"));
  EXPECT_TRUE(starts(palette({{"white", "{}"}}), "missing field `hsla`"));
  EXPECT_TRUE(
      starts(palette({{"white", "5"}}), "invalid type: integer `5`, expected struct BrindleColor"));
  EXPECT_TRUE(starts(palette({{"red", "{}"}}), "invalid type: map, expected a sequence"));
  EXPECT_TRUE(starts("null", "invalid type: null, expected struct BrindleColors"));
  EXPECT_TRUE(starts("[[0, \"0 0% 0%\"]]",
                     "invalid length 1, expected struct BrindleColors with 24 elements"));
  EXPECT_TRUE(starts(palette({{"white", "[50]"}}),
                     "invalid length 1, expected struct BrindleColor with 2 elements"));
  EXPECT_TRUE(starts(palette({{"white", R"([50, "0 0% 0%", 1])"}}), "too many elements"));
  EXPECT_TRUE(starts(palette({{"red", R"([{"scale": -1, "hsla": "0 0% 1%"}])"}}),
                     "invalid value: integer `-1`, expected u64"));
  EXPECT_TRUE(starts(palette({{"red", R"([{"scale": 1.5, "hsla": "0 0% 1%"}])"}}),
                     "invalid type: floating point `1.5`, expected u64"));
  EXPECT_TRUE(starts(palette({{"white", R"({"hsla": "0 100%"})"}}),
                     "expected hslChannel has 3 parts, e.g: '210 40% 98%'"));
  EXPECT_TRUE(starts(palette({{"white", R"({"hsla": 7})"}}), "invalid type: integer `7`"));
  EXPECT_TRUE(starts(palette({{"red", "[{]"}}), "key must be a string"));
  // The position is where reading stopped.
  EXPECT_EQ(error_of("{\n  \"black\": {\n    \"hsla\": \"0 0%\"}}"),
            "expected hslChannel has 3 parts, e.g: '210 40% 98%' at line 3 column 19");
}

TEST(Palette, BuiltInPaletteHoldsElevenStepsPerFamily) {
  const BrindleColors& p = default_colors();
  EXPECT_EQ(&p, &default_colors());
  EXPECT_TRUE(near(p.black.hsla, hsl(0, 0, 0)));
  EXPECT_TRUE(near(p.white.hsla, hsl(0, 0, 100)));
  const std::vector<uint64_t> steps = {50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 950};
  for (const ColorScale* family :
       {&p.slate,  &p.gray,   &p.zinc,   &p.neutral, &p.stone, &p.red,  &p.orange, &p.amber,
        &p.yellow, &p.lime,   &p.green,  &p.emerald, &p.teal,  &p.cyan, &p.sky,    &p.blue,
        &p.indigo, &p.violet, &p.purple, &p.fuchsia, &p.pink,  &p.rose}) {
    std::vector<uint64_t> got;
    // Steps come out in the scale's own order, so the comparison checks their ascending order as
    // well as their number.
    for (const auto& [step, _] : *family)
      got.push_back(step);
    EXPECT_EQ(got, steps);
  }
  EXPECT_TRUE(near(p.slate.at(50), hsl(210, 40, 98)));
  EXPECT_TRUE(near(p.neutral.at(200), hsl(0, 0, 89.8f)));
  EXPECT_TRUE(near(p.rose.at(950), hsl(343.1f, 87.7f, 15.9f)));
  // 4 is not one of the steps, and gray answers with its 500 colour; white has no steps and gives
  // its single colour.
  EXPECT_TRUE(near(ColorName(ColorName::Gray).scale(4), p.gray.at(500)));
  EXPECT_TRUE(near(ColorName(ColorName::White).scale(50), p.white.hsla));
}

} // namespace
} // namespace plume_component::theme::color
