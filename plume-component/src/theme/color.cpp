/*
 * Turns colour text into colour values and does arithmetic on them. A gradient string is split by
 * parse_linear_gradient, which hands each stop to parse_linear_color_stop and that in turn to
 * try_parse_color, which reads either hex or a palette name with an optional step and opacity.
 * Names are looked up in a palette read once from embedded JSON on first use and shared from then
 * on. Reader failures come back as error results, but a broken built-in palette stops the program.
 * Mixing runs through Oklab, weighted by alpha.
 */
#include "plume_component/theme/color.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "keel/text.h"
#include "theme/builtin.h"
#include "theme/json_reader.h"

namespace plume_component::theme::color {
namespace {

using keel::Error;
namespace text = keel::text;

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The parts of `s` between runs of Unicode white space; white space at either end gives no
// part.
std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t len = 1;
    const bool space = text::is_unicode_space(text::decode_at(s, i, &len));
    if (space && start != std::string_view::npos) {
      parts.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    // Advances by the decoded length, so a multi-byte space such as U+3000 is treated as one
    // character.
    i += len;
  }
  if (start != std::string_view::npos)
    parts.push_back(s.substr(start));
  return parts;
}

// A decimal number with nothing around it: optional sign, digits with an optional fraction
// (at least one digit), optional exponent. The grammar is checked before converting, so
// "nan", "inf", hexadecimal floats and blanks, which a library reader would take, are not
// numbers here.
std::optional<float> parse_decimal(std::string_view s) {
  // digits counts both sides of the point, so "5." and ".5" pass while "." and "-" fail.
  size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    ++i;
  for (; i < s.size() && is_digit(s[i]); ++i)
    ++digits;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && is_digit(s[i]); ++i)
      ++digits;
  if (digits == 0)
    return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      ++i;
    size_t exponent_digits = 0;
    for (; i < s.size() && is_digit(s[i]); ++i)
      ++exponent_digits;
    if (exponent_digits == 0)
      return std::nullopt;
  }
  // Anything left over refuses the whole text, so "12px" is not read as 12.
  if (i != s.size())
    return std::nullopt;
  // Correctly rounded, out-of-range values go to infinity or zero, and the decimal point is
  // "." whatever locale the application has set.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string z(s);
  return strtof_l(z.c_str(), nullptr, c_locale);
}

Error number_error(std::string_view s) {
  return Error(fmt::format("invalid number \"{}\"", s));
}

// Spellings of NaN and infinity that a library number reader accepts.
bool names_non_finite(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-'))
    s.remove_prefix(1);
  const std::string lower = text::ascii_lower(s);
  return lower == "nan" || lower == "inf" || lower == "infinity";
}

// ASCII digits with at most one leading "+", within 64 bits.
std::optional<uint64_t> parse_step(std::string_view s) {
  if (!s.empty() && s[0] == '+')
    s.remove_prefix(1);
  if (s.empty())
    return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c))
      return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests v * 10 + d against the limit without overflowing. With v = 1844674407370955161 a last
    // digit of 5 gives exactly UINT64_MAX and passes, while 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - d) / 10)
      return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// The sRGB curve has a straight part near black and a power part above it; 0.5 becomes about
// 0.214, and linear_to_srgb takes it back.
float srgb_to_linear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float c) {
  // Negative input, which oklab_to_rgb can produce, takes the straight branch, so pow does not get
  // a negative base, which would give NaN.
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

} // namespace

// Compares bit patterns, so 0.0 and -0.0 differ and a NaN equals itself when its bits match.
bool identical(const Hsla& x, const Hsla& y) {
  return std::bit_cast<uint32_t>(x.h) == std::bit_cast<uint32_t>(y.h) &&
         std::bit_cast<uint32_t>(x.s) == std::bit_cast<uint32_t>(y.s) &&
         std::bit_cast<uint32_t>(x.l) == std::bit_cast<uint32_t>(y.l) &&
         std::bit_cast<uint32_t>(x.a) == std::bit_cast<uint32_t>(y.a);
}

// Compares the solid colour, angle and stops whatever the kind, so a difference in a part the kind
// does not use still makes two fills unequal. Angle and stop positions use ordinary float
// equality, unlike the colours.
bool operator==(const Background& x, const Background& y) {
  const auto stop_equal = [](const LinearColorStop& p, const LinearColorStop& q) {
    return identical(p.color, q.color) && p.position == q.position;
  };
  return x.kind == y.kind && x.color_space == y.color_space && identical(x.solid, y.solid) &&
         x.angle == y.angle && stop_equal(x.stops[0], y.stops[0]) &&
         stop_equal(x.stops[1], y.stops[1]);
}

// ---- Arithmetic

Background fill_opacity(const Background& fill, float f) {
  // The factor is limited to 0..1, so a fill can only become more transparent. It scales the
  // existing alpha: 0.5 on alpha 0.8 gives 0.4. The solid colour and both stops are scaled
  // together, whichever of them the kind uses.
  const float k = clamp01(f);
  Background out = fill;
  out.solid.a *= k;
  for (auto& stop : out.stops)
    stop.color.a *= k;
  return out;
}

uifw::Fill to_fill(const Background& fill) {
  uifw::Fill out;
  // These casts carry the numeric value over, so the enums on both sides must keep matching
  // values.
  out.kind = static_cast<uifw::Fill::Kind>(fill.kind);
  out.color_space = static_cast<uifw::ColorSpace>(fill.color_space);
  out.solid = fill.solid;
  out.angle = fill.angle;
  for (size_t i = 0; i < 2; ++i)
    out.stops[i] = {fill.stops[i].color, fill.stops[i].position};
  return out;
}

namespace oklab {

// Alpha is not carried into Oklab; mix_oklab handles it separately. White comes out as lightness 1
// with both colour axes near 0.
Oklab rgb_to_oklab(const Rgba& c) {
  const float r = srgb_to_linear(c.r), g = srgb_to_linear(c.g), b = srgb_to_linear(c.b);
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

Rgba oklab_to_rgb(float L, float a, float b) {
  const float l_ = L + 0.3963377774f * a + 0.2158037573f * b;
  const float m_ = L - 0.1055613458f * a - 0.0638541728f * b;
  const float s_ = L - 0.0894841775f * a - 1.2914855480f * b;
  const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  const float r = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
  const float g = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
  const float bl = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
  // Values outside the sRGB range are clipped channel by channel. Alpha is set to 1 here and
  // replaced by mix_oklab.
  return {clamp01(linear_to_srgb(r)), clamp01(linear_to_srgb(g)), clamp01(linear_to_srgb(bl)),
          1.0f};
}

} // namespace oklab

// factor is the share of self: 1 gives self, 0 gives other. Colour is weighted by alpha, so a
// faint colour tints less. With factor 0.25, self opaque and other at alpha 0.5, alpha is 0.25 +
// 0.375 = 0.625, and self counts for 0.25 / 0.625 = 0.4 of the colour, other for 0.6.
Hsla mix_oklab(const Hsla& self, const Hsla& other, float factor) {
  const float t = clamp01(factor), u = 1.0f - t;
  const float alpha = t * self.a + u * other.a;
  // Avoids dividing by zero below; with nothing visible there is no colour to average.
  if (alpha == 0.0f)
    return {};
  const Oklab x = oklab::rgb_to_oklab(self.to_rgba());
  const Oklab y = oklab::rgb_to_oklab(other.to_rgba());
  const float wx = t * self.a, wy = u * other.a;
  const Rgba rgb = oklab::oklab_to_rgb((wx * x.l + wy * y.l) / alpha, (wx * x.a + wy * y.a) / alpha,
                                       (wx * x.b + wy * y.b) / alpha);
  Hsla out = rgb.to_hsla();
  out.a = alpha;
  return out;
}

// ---- Readers

Result<Hsla> parse_hex_color(std::string_view s) {
  if (const auto rgba = uifw::parse_hex(text::trim(s)))
    return rgba->to_hsla();
  return Error(fmt::format("Invalid hex color \"{}\"", s));
}

// Accepts hex after "#" or a palette name. For "red-600/50" the name is red, the step 600 and
// alpha is halved; "red/50" has no step and uses 500.
Result<Hsla> try_parse_color(std::string_view s) {
  if (s.empty())
    return Error("Empty color name");
  if (s[0] == '#')
    return parse_hex_color(s);

  // name[-scale][/opacity], split in one pass from the left.
  const size_t name_end = s.find_first_of("-/");
  const std::string_view name = s.substr(0, name_end);
  std::string_view scale_text, opacity_text;
  bool has_opacity = false;
  if (name_end != std::string_view::npos) {
    std::string_view rest = s.substr(name_end + 1);
    if (s[name_end] == '-') {
      const size_t slash = rest.find('/');
      scale_text = rest.substr(0, slash);
      if (slash != std::string_view::npos) {
        has_opacity = true;
        opacity_text = rest.substr(slash + 1);
      }
    } else {
      has_opacity = true;
      opacity_text = rest;
    }
  }
  if (name.empty())
    return Error("Empty color name");
  auto color_name = ColorName::try_from(name);
  if (!color_name)
    return std::move(color_name).error();
  // A missing or unreadable step is treated as 500 rather than an error, and scale also falls back
  // to 500 for a step the family lacks.
  Hsla color = color_name->scale(parse_step(scale_text).value_or(500));

  if (has_opacity) {
    if (const auto opacity = parse_decimal(opacity_text)) {
      // Also catches values that overflow to infinity, such as "1e99". Negative values pass this
      // test and are clamped to 0.
      if (*opacity > 100.0f)
        return Error("Invalid color opacity");
      color.a *= clamp01(*opacity / 100.0f);
    } else if (names_non_finite(opacity_text)) {
      // Unreadable opacity text is ignored, but one that spells NaN or infinity is refused
      // rather than letting it reach the alpha.
      return Error("Invalid color opacity");
    }
  }
  return color;
}

// The position is optional and stands last, as in "#fff 50%", which gives 0.5. Positions outside
// 0% to 100% are clamped.
Result<LinearColorStop> parse_linear_color_stop(std::string_view s, float default_position) {
  std::vector<std::string_view> words = split_whitespace(s);
  float position = default_position;
  if (!words.empty() && words.back().ends_with('%')) {
    const std::string_view number = words.back().substr(0, words.back().size() - 1);
    const auto value = parse_decimal(number);
    if (!value)
      return number_error(number);
    position = *value / 100.0f;
    words.pop_back();
  }
  if (words.empty())
    return Error("Expected color in linear-gradient color stop");
  std::string color_text;
  for (const auto& w : words) {
    if (!color_text.empty())
      color_text += ' ';
    color_text += w;
  }
  auto color = try_parse_color(color_text);
  if (!color)
    return std::move(color).error();
  return LinearColorStop{*color, clamp01(position)};
}

namespace {

// Returns degrees with 0 pointing up and growing clockwise, as in CSS: "to right" is 90.
Result<float> parse_direction(std::string_view part) {
  const std::string lower = text::ascii_lower(part);
  const auto angle_error = [&] { return Error("Unsupported linear-gradient angle: " + lower); };
  size_t chars = 0;
  for (char c : lower)
    chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (chars < 3)
    return angle_error();
  const std::string_view l = lower;
  if (l.ends_with("deg")) {
    const std::string_view number = text::trim(l.substr(0, l.size() - 3));
    const auto value = parse_decimal(number);
    // An infinite angle has no direction; it would turn into NaN below.
    if (!value || !std::isfinite(*value))
      return number_error(number);
    // Brings the angle into one turn: 450 becomes 90, and -90 stays -90 after fmod, then becomes
    // 270.
    float angle = std::fmod(*value, 360.0f);
    if (angle < 0)
      angle += 360.0f;
    return angle;
  }
  if (l.starts_with("to ")) {
    const std::string_view rest = l.substr(3);
    const auto direction_error = [&] {
      return Error(fmt::format("Unsupported linear-gradient direction: {}", rest));
    };
    // Flags make word order and repeats irrelevant: "right top" and "top right" both give 45.
    // Opposite sides in one direction are refused.
    bool top = false, left = false, right = false, bottom = false;
    for (const auto& word : split_whitespace(rest)) {
      if (word == "top")
        top = true;
      else if (word == "left")
        left = true;
      else if (word == "right")
        right = true;
      else if (word == "bottom")
        bottom = true;
      else
        return direction_error();
    }
    if ((top && bottom) || (left && right))
      return direction_error();
    if (top)
      return right ? 45.0f : left ? 315.0f : 0.0f;
    if (bottom)
      return right ? 135.0f : left ? 225.0f : 180.0f;
    if (right)
      return 90.0f;
    if (left)
      return 270.0f;
    return direction_error();
  }
  return angle_error();
}

} // namespace

Result<LinearGradient> parse_linear_gradient(std::string_view s) {
  constexpr std::string_view kPrefix = "linear-gradient(";
  const std::string_view t = text::trim(s);
  if (t.size() <= kPrefix.size() || text::ascii_lower(t.substr(0, kPrefix.size())) != kPrefix ||
      t.back() != ')')
    return Error("Unsupported background value");
  const std::string_view inner = t.substr(kPrefix.size(), t.size() - kPrefix.size() - 1);

  // Split at the commas outside parentheses.
  std::vector<std::string_view> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '(') {
      ++depth;
    } else if (inner[i] == ')') {
      // Held at 0 so that a stray closing bracket cannot stop later commas from splitting.
      depth = std::max(0, depth - 1);
    } else if (inner[i] == ',' && depth == 0) {
      parts.push_back(text::trim(inner.substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(text::trim(inner.substr(start)));

  if (parts.size() != 2 && parts.size() != 3)
    return Error("Expected linear-gradient with two color stops, e.g. "
                 "linear-gradient(135deg, #000, #fff)");
  LinearGradient gradient;
  // Two parts mean no direction was written, and 180 makes the gradient run from top to bottom.
  gradient.angle = 180.0f;
  size_t first_stop = 0;
  if (parts.size() == 3) {
    auto angle = parse_direction(parts[0]);
    if (!angle)
      return std::move(angle).error();
    gradient.angle = *angle;
    first_stop = 1;
  }
  auto from = parse_linear_color_stop(parts[first_stop], 0.0f);
  if (!from)
    return std::move(from).error();
  auto to = parse_linear_color_stop(parts[first_stop + 1], 1.0f);
  if (!to)
    return std::move(to).error();
  gradient.from = *from;
  gradient.to = *to;
  return gradient;
}

// ---- Palette names

namespace {

// The order must match ColorName's values, because try_from casts the index straight to one.
// Families missing here, such as slate, are in the palette but cannot be named in colour text.
constexpr std::array<std::string_view, 21> kColorNames = {
    "white",  "black",  "neutral", "gray",    "red",     "orange", "amber",
    "yellow", "lime",   "green",   "emerald", "teal",    "cyan",   "sky",
    "blue",   "indigo", "violet",  "purple",  "fuchsia", "pink",   "rose"};

} // namespace

Result<ColorName> ColorName::try_from(std::string_view name) {
  // Full Unicode lower-casing, so that for instance the Kelvin sign reads as "k".
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  // The root locale keeps the result independent of the user's language; under Turkish rules the
  // "I" in "PINK" would not become a plain "i".
  u.toLower(icu::Locale::getRoot());
  std::string lower;
  u.toUTF8String(lower);
  for (size_t k = 0; k < kColorNames.size(); ++k)
    if (kColorNames[k] == lower)
      return ColorName(static_cast<Value>(k));
  return Error("Invalid color name");
}

// White and black have a single colour and ignore the step. Other names pick a family, so a new
// value needs its own case here or family stays null at the lookup.
Hsla ColorName::scale(uint64_t step) const {
  const BrindleColors& p = default_colors();
  const ColorScale* family = nullptr;
  switch (value_) {
  case White:
    return p.white.hsla;
  case Black:
    return p.black.hsla;
  case Neutral:
    family = &p.neutral;
    break;
  case Gray:
    family = &p.gray;
    break;
  case Red:
    family = &p.red;
    break;
  case Orange:
    family = &p.orange;
    break;
  case Amber:
    family = &p.amber;
    break;
  case Yellow:
    family = &p.yellow;
    break;
  case Lime:
    family = &p.lime;
    break;
  case Green:
    family = &p.green;
    break;
  case Emerald:
    family = &p.emerald;
    break;
  case Teal:
    family = &p.teal;
    break;
  case Cyan:
    family = &p.cyan;
    break;
  case Sky:
    family = &p.sky;
    break;
  case Blue:
    family = &p.blue;
    break;
  case Indigo:
    family = &p.indigo;
    break;
  case Violet:
    family = &p.violet;
    break;
  case Purple:
    family = &p.purple;
    break;
  case Fuchsia:
    family = &p.fuchsia;
    break;
  case Pink:
    family = &p.pink;
    break;
  case Rose:
    family = &p.rose;
    break;
  }
  if (auto it = family->find(step); it != family->end())
    return it->second;
  // Every built-in family has step 500; a family without it gives transparent black.
  auto it = family->find(500);
  return it != family->end() ? it->second : Hsla{};
}

// ---- Palette reader

Result<Hsla> from_hsl_channel(std::string_view s) {
  const auto parts = split_whitespace(s);
  if (parts.size() != 3)
    return Error("expected hslChannel has 3 parts, e.g: '210 40% 98%'");
  std::array<float, 3> v{};
  for (size_t k = 0; k < 3; ++k) {
    std::string_view part = parts[k];
    while (part.ends_with('%'))
      part.remove_suffix(1);
    const auto value = parse_decimal(part);
    if (!value)
      return Error("failed to parse number");
    v[k] = *value;
  }
  return Hsla{clamp01(v[0] / 360.0f), clamp01(v[1] / 100.0f), clamp01(v[2] / 100.0f), 1.0f};
}

namespace {

using json::Kind;
using json::Reader;

// The first two fields are single entries and the rest are families, so index k here pairs with
// kFamilies[k - 2]: red is 7 here and 5 there. Adding a family means extending both tables at the
// same place.
constexpr std::array<std::string_view, 24> kPaletteFields = {
    "black",  "white", "slate",  "gray",   "zinc",   "neutral", "stone", "red",
    "orange", "amber", "yellow", "lime",   "green",  "emerald", "teal",  "cyan",
    "sky",    "blue",  "indigo", "violet", "purple", "fuchsia", "pink",  "rose"};

constexpr std::array<ColorScale BrindleColors::*, 22> kFamilies = {
    &BrindleColors::slate,  &BrindleColors::gray,   &BrindleColors::zinc,   &BrindleColors::neutral,
    &BrindleColors::stone,  &BrindleColors::red,    &BrindleColors::orange, &BrindleColors::amber,
    &BrindleColors::yellow, &BrindleColors::lime,   &BrindleColors::green,  &BrindleColors::emerald,
    &BrindleColors::teal,   &BrindleColors::cyan,   &BrindleColors::sky,    &BrindleColors::blue,
    &BrindleColors::indigo, &BrindleColors::violet, &BrindleColors::purple, &BrindleColors::fuchsia,
    &BrindleColors::pink,   &BrindleColors::rose};

// Repeats the channel error through the reader, which adds line and column; the reader then stands
// just past the string.
Result<Hsla> read_channel(Reader& r) {
  auto s = r.expect_string("a string");
  if (!s)
    return std::move(s).error();
  auto c = from_hsl_channel(*s);
  if (!c)
    return r.error(c.error().message());
  return c;
}

// The step may be left out and then keeps BrindleColor's initial value; the colour is required.
// "hslChannel" fills the same slot as "hsla", so giving both counts as a duplicate.
Result<BrindleColor> read_entry(Reader& r) {
  static constexpr std::array<std::string_view, 2> kFields = {"scale", "hsla"};
  static constexpr std::array<std::pair<std::string_view, size_t>, 1> kAliases = {
      {{"hslChannel", 1}}};
  BrindleColor entry;
  auto given = json::read_struct(
      r, {"struct BrindleColor", kFields, json::ShortArray::LengthError, kAliases}, [&](size_t k) {
        return k == 0 ? json::assign(r.expect_unsigned(UINT64_MAX, "u64"), entry.scale)
                      : json::assign(read_channel(r), entry.hsla);
      });
  if (!given)
    return std::move(given).error();
  if (!(*given)[1])
    return r.error("missing field `hsla`");
  return entry;
}

// A family: an array of entries; a step given twice keeps the later colour.
Result<ColorScale> read_family(Reader& r) {
  ColorScale family;
  auto read = json::read_seq(r, [&]() -> Result<void> {
    auto entry = read_entry(r);
    if (!entry)
      return std::move(entry).error();
    family[entry->scale] = entry->hsla;
    return keel::ok();
  });
  if (!read)
    return std::move(read).error();
  return family;
}

// Every listed colour must be present, even those that colour text cannot name; unknown members
// are skipped by read_struct.
Result<BrindleColors> read_brindle_colors(Reader& r) {
  BrindleColors palette;
  auto given = json::read_struct(r, {"struct BrindleColors", kPaletteFields}, [&](size_t k) {
    if (k < 2)
      return json::assign(read_entry(r), k == 0 ? palette.black : palette.white);
    return json::assign(read_family(r), palette.*kFamilies[k - 2]);
  });
  if (!given)
    return std::move(given).error();
  for (size_t k = 0; k < given->size(); ++k)
    if (!(*given)[k])
      return r.error(fmt::format("missing field `{}`", kPaletteFields[k]));
  return palette;
}

} // namespace

Result<BrindleColors> read_palette(std::string_view json) {
  Reader r(json);
  auto palette = read_brindle_colors(r);
  if (!palette)
    return palette;
  if (auto end = r.finish(); !end)
    return std::move(end).error();
  return palette;
}

// Read on first use and kept for the life of the program; concurrent first calls wait for one to
// finish. The palette reader must not look up colours by name, since ColorName::scale would call
// back here while the value is still being built.
const BrindleColors& default_colors() {
  static const BrindleColors palette = [] {
    constexpr std::string_view kFailure = "failed to parse default-colors.json";
    auto p = read_palette(builtin_data("default-colors.json", kFailure));
    if (!p)
      fatal(fmt::format("{}: {}", kFailure, p.error().to_string()));
    return std::move(*p);
  }();
  return palette;
}

} // namespace plume_component::theme::color
