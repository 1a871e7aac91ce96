#include "qt/qt_text_system.h"

#include "uifw/app.h"
#include "uifw/text_ahead.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace uifw::qt {
namespace {

// The family drawing UI text when a style names a family this machine lacks.
constexpr const char* kDefaultFamily = "Inter";
// Tried, in order, for characters the named families lack: Japanese and Chinese, then symbols.
constexpr const char* kFallbackFamilies[] = {"Noto Sans CJK SC", "Noto Sans CJK JP", "DejaVu Sans"};
// Faces are kept at this size and scaled when used.
constexpr qreal kReferenceSize = 16.0;

QFont::Weight qt_weight(FontWeight w) {
  return static_cast<QFont::Weight>(std::clamp(static_cast<int>(w.value), 1, 1000));
}

// The CJK families of kFallbackFamilies, in their order there.
constexpr std::size_t kWideFamilies = 2;
// In a line set in stretches, the mark of a unit shaped in a CJK face alone: this plus the
// face's index.
constexpr int8_t kShapedIn = 16;

// A line in UTF-16 with the byte offset of each UTF-16 unit (plus the end). Bytes that are not
// UTF-8 become one U+FFFD per ill-formed sequence (its longest valid-looking start, as everywhere
// else in the text system), so that every unit still maps onto its own bytes.
struct Utf16Line {
  QString s;
  std::vector<std::size_t> byte_of;
};

Utf16Line utf16_line(std::string_view text) {
  Utf16Line out;
  out.s.reserve(static_cast<qsizetype>(text.size()));
  out.byte_of.reserve(text.size() + 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t b = 0; b < n;) {
    const auto start = static_cast<std::size_t>(b);
    UChar32 c;
    U8_NEXT(bytes, b, n, c);
    if (c < 0)
      c = 0xFFFD;
    if (U_IS_SUPPLEMENTARY(c)) {
      out.s.append(QChar(U16_LEAD(c)));
      out.s.append(QChar(U16_TRAIL(c)));
      out.byte_of.push_back(start);
    } else {
      out.s.append(QChar(static_cast<char16_t>(c)));
    }
    out.byte_of.push_back(start);
  }
  out.byte_of.push_back(text.size());
  return out;
}

// Characters that shape one glyph each, left to right (printable ASCII, Latin-1 and the Latin
// extensions, punctuation, arrows, box drawing, kana, ideographs, Hangul syllables, full-width
// forms), whose glyphs come out one per character in order.
bool one_glyph_each(char16_t u) {
  return (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u < 0x300 && u != 0xAD) ||
         (u >= 0x2010 && u < 0x2028) || (u >= 0x2030 && u < 0x205F) ||
         (u >= 0x2190 && u < 0x2200) || (u >= 0x2500 && u < 0x2600) ||
         (u >= 0x3000 && u < 0x3099) || (u >= 0x309B && u < 0x3100) ||
         (u >= 0x3400 && u < 0x4DC0) || (u >= 0x4E00 && u < 0xA000) ||
         (u >= 0xAC00 && u < 0xD7A4) || (u >= 0xF900 && u < 0xFB00) || (u >= 0xFF01 && u < 0xFFF0);
}

// CJK characters a CJK face draws as its character map's glyph at its metrics' advance when
// measured alone: ideographs, kana, and the ideographic and full-width punctuation (not the
// compatibility ideographs, which the shaper may map to their unified forms, the ideographic
// space, the combining tone marks or the vertical repeat marks).
bool kana(char16_t u) {
  return (u >= 0x3041 && u < 0x3097) || (u >= 0x309D && u < 0x3100);
}

bool cjk_punctuation(char16_t u) {
  return (u >= 0x3001 && u < 0x302A) || u == 0x3030 || (u >= 0x3036 && u < 0x3040) ||
         (u >= 0xFF01 && u < 0xFF5F);
}

bool ideograph(char16_t u) {
  return (u >= 0x3400 && u < 0x4DC0) || (u >= 0x4E00 && u < 0xA000);
}

bool mapped_alone(char16_t u) {
  return ideograph(u) || kana(u) || cjk_punctuation(u);
}

// Of those, the ones a line may set that way: the CJK faces kern kana before kana and
// punctuation, and nothing else (an ideograph or a punctuation mark before anything, a kana
// before an ideograph). So ideographs, and punctuation marks not right after a kana.
bool mapped_in_line(char16_t u, char16_t before) {
  return ideograph(u) || (cjk_punctuation(u) && !kana(before));
}

// A glyph's advance of `units` at a whole pixel size, in 1/64 px: scaled as the font engine
// scales an unhinted advance (its 16.16 scale rounded, the product rounded, cut to 1/64 px).
int64_t design_advance_64(uint16_t units, uint16_t units_per_em, int64_t pixels) {
  const int64_t x_scale = (pixels * 64 * 65536 + units_per_em / 2) / units_per_em;
  const int64_t linear = (int64_t{units} * x_scale + 32) / 64;
  return linear >> 10;
}

// Lays `layout` out as one unwrapped line in `font`, in design metrics, keeping the glyphs
// shaped for it: without that, ending the layout drops them and asking for its glyph runs shapes
// every item again.
QTextLine lay_out_unwrapped(QTextLayout& layout, const QFont& font) {
  layout.setFont(font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid())
    line.setLineWidth(1e7);
  layout.endLayout();
  return line;
}

uint16_t be16(const QByteArray& table, qsizetype at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(table[at]) << 8) |
                               static_cast<uint8_t>(table[at + 1]));
}

} // namespace

void ensure_gui_application() {
  if (QGuiApplication::instance())
    return;
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "kelmo";
  static char* argv[] = {name, nullptr};
  // Process-wide: fonts and images need it for as long as anything draws, the file pickers need
  // it to be a widget application. Never destroyed:
  // once a window has existed, destroying it from the exit handlers touches Qt globals that
  // are already gone.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

QtTextSystem::QtTextSystem() {
  ensure_gui_application();
  for (const char* family : kFallbackFamilies) {
    QFont f(QString::fromUtf8(family));
    f.setPixelSize(static_cast<int>(kReferenceSize));
    QRawFont raw = QRawFont::fromFont(f);
    if (raw.isValid())
      fallback_faces_.push_back(raw);
  }
  // The shaper's default language is the one of the locale's character type (set by the
  // application above).
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  const std::string_view locale = ctype ? ctype : "";
  wide_without_shaper_ =
      !(locale.starts_with("ja") || locale.starts_with("ko") || locale.starts_with("zh"));
}

std::vector<std::string> QtTextSystem::all_font_names() {
  std::vector<std::string> out;
  for (const QString& f : QFontDatabase::families())
    out.push_back(f.toStdString());
  return out;
}

FontId QtTextSystem::font_id(const Font& font) {
  QString family = QString::fromStdString(font.family);
  auto known = has_family_.constFind(family);
  if (known == has_family_.constEnd())
    known = has_family_.insert(family, QFontDatabase::hasFamily(family));
  if (!*known)
    family = QString::fromUtf8(kDefaultFamily);
  QStringList families{family};
  for (const std::string& f : font.fallbacks)
    families << QString::fromStdString(f);
  for (const char* f : kFallbackFamilies)
    families << QString::fromUtf8(f);
  QFont qfont;
  qfont.setFamilies(families);
  qfont.setWeight(qt_weight(font.weight));
  qfont.setStyle(font.style == FontStyle::Normal   ? QFont::StyleNormal
                 : font.style == FontStyle::Italic ? QFont::StyleItalic
                                                   : QFont::StyleOblique);
  qfont.setPixelSize(static_cast<int>(kReferenceSize));
  qfont.setKerning(true);
  // Latin text skips the shaper's optional features, ligatures among them; scripts that need
  // shaping to be legible still get it.
  if (!font.ligatures)
    qfont.setStyleStrategy(QFont::PreferNoShaping);
  // A face per distinct request: the same family may be asked for with other fallbacks.
  QString key = families.join(u',') + u'|' + QString::number(qfont.weight()) + u'|' +
                QString::number(static_cast<int>(qfont.style())) +
                (font.ligatures ? QString() : QStringLiteral("|noliga"));
  if (auto it = faces_by_key_.find(key); it != faces_by_key_.end())
    return *it;
  auto id = static_cast<FontId>(faces_.size());
  faces_.push_back({QRawFont(), qfont, false, false, {}});
  faces_.back().wide_fallbacks = font.fallbacks.empty() && font.style == FontStyle::Normal;
  faces_by_key_.insert(key, id);
  return id;
}

uint16_t QtTextSystem::WideFace::advance(quint32 glyph) const {
  return be16(hmtx, qsizetype{std::min(glyph, quint32{metrics} - 1)} * 4);
}

void QtTextSystem::WideFace::glyphs_of(const QChar* units, std::size_t n, quint32* out) {
  for (std::size_t k = 0; k < n; ++k) {
    auto [it, added] = glyph_of.try_emplace(units[k].unicode(), 0);
    if (added) {
      int got = 1;
      if (!raw.glyphIndexesForChars(&units[k], 1, &it->second, &got) || got != 1)
        it->second = 0;
    }
    out[k] = it->second;
  }
}

namespace {

// Big-endian reads from a font table, bounds-checked: a read past the end gives none.
std::optional<uint16_t> u16_at(const QByteArray& t, qsizetype at) {
  if (at < 0 || at + 2 > t.size())
    return std::nullopt;
  return be16(t, at);
}

std::optional<qsizetype> u32_at(const QByteArray& t, qsizetype at) {
  const std::optional<uint16_t> high = u16_at(t, at), low = u16_at(t, at + 2);
  if (!high || !low)
    return std::nullopt;
  return (qsizetype{*high} << 16) | *low;
}

// The index of `glyph` in the coverage table at `at`; none when it is not covered (or the table
// is cut short).
std::optional<uint16_t> coverage_index(const QByteArray& t, qsizetype at, quint32 glyph) {
  const std::optional<uint16_t> format = u16_at(t, at), count = u16_at(t, at + 2);
  if (!format || !count)
    return std::nullopt;
  const qsizetype record = *format == 1 ? 2 : 6;
  if (*format != 1 && *format != 2)
    return std::nullopt;
  qsizetype lo = 0, hi = *count;
  while (lo < hi) {
    const qsizetype mid = (lo + hi) / 2, r = at + 4 + mid * record;
    const std::optional<uint16_t> first = u16_at(t, r);
    const std::optional<uint16_t> last = *format == 1 ? first : u16_at(t, r + 2);
    if (!first || !last)
      return std::nullopt;
    if (glyph < *first) {
      hi = mid;
    } else if (glyph > *last) {
      lo = mid + 1;
    } else if (*format == 1) {
      return static_cast<uint16_t>(mid);
    } else {
      const std::optional<uint16_t> start = u16_at(t, r + 4);
      if (!start)
        return std::nullopt;
      return static_cast<uint16_t>(*start + (glyph - *first));
    }
  }
  return std::nullopt;
}

// The class of `glyph` in the class definition at `at` (0, the default, when it has none).
std::optional<uint16_t> glyph_class(const QByteArray& t, qsizetype at, quint32 glyph) {
  const std::optional<uint16_t> format = u16_at(t, at);
  if (format == 1) {
    const std::optional<uint16_t> start = u16_at(t, at + 2), count = u16_at(t, at + 4);
    if (!start || !count)
      return std::nullopt;
    if (glyph < *start || glyph >= quint32{*start} + *count)
      return uint16_t{0};
    return u16_at(t, at + 6 + qsizetype{glyph - *start} * 2);
  }
  if (format != 2)
    return std::nullopt;
  const std::optional<uint16_t> count = u16_at(t, at + 2);
  if (!count)
    return std::nullopt;
  qsizetype lo = 0, hi = *count;
  while (lo < hi) {
    const qsizetype mid = (lo + hi) / 2, r = at + 4 + mid * 6;
    const std::optional<uint16_t> first = u16_at(t, r), last = u16_at(t, r + 2);
    if (!first || !last)
      return std::nullopt;
    if (glyph < *first)
      hi = mid;
    else if (glyph > *last)
      lo = mid + 1;
    else
      return u16_at(t, r + 4);
  }
  return uint16_t{0};
}

// Whether the value records of `bytes` bytes at `at` hold anything but zeros (a device table
// offset counts: it adjusts at some sizes).
std::optional<bool> any_value(const QByteArray& t, qsizetype at, qsizetype bytes) {
  if (at < 0 || at + bytes > t.size())
    return std::nullopt;
  for (qsizetype b = 0; b < bytes; ++b)
    if (t[at + b] != 0)
      return true;
  return false;
}

} // namespace

void QtTextSystem::WideFace::read_kerning(QByteArray table) {
  gpos = std::move(table);
  kern_lookups.clear();
  kerning_read = false;
  const QByteArray& t = gpos;
  const std::optional<uint16_t> feature_list = u16_at(t, 6), lookup_list = u16_at(t, 8);
  if (!feature_list || !lookup_list)
    return;
  const std::optional<uint16_t> features = u16_at(t, *feature_list);
  if (!features)
    return;
  // Every lookup of every kerning feature, whatever its script and language.
  std::vector<uint16_t> lookups;
  for (qsizetype f = 0; f < *features; ++f) {
    const qsizetype record = *feature_list + 2 + f * 6;
    if (record + 6 > t.size())
      return;
    if (t.mid(record, 4) != "kern")
      continue;
    const std::optional<uint16_t> offset = u16_at(t, record + 4);
    if (!offset)
      return;
    const qsizetype feature = *feature_list + *offset;
    const std::optional<uint16_t> count = u16_at(t, feature + 2);
    if (!count)
      return;
    for (qsizetype l = 0; l < *count; ++l) {
      const std::optional<uint16_t> index = u16_at(t, feature + 4 + l * 2);
      if (!index)
        return;
      lookups.push_back(*index);
    }
  }
  std::sort(lookups.begin(), lookups.end());
  lookups.erase(std::unique(lookups.begin(), lookups.end()), lookups.end());
  const std::optional<uint16_t> lookup_count = u16_at(t, *lookup_list);
  if (!lookup_count)
    return;
  for (const uint16_t index : lookups) {
    std::vector<qsizetype>& subtables = kern_lookups.emplace_back();
    const std::optional<uint16_t> offset = u16_at(t, *lookup_list + 2 + qsizetype{index} * 2);
    if (index >= *lookup_count || !offset)
      return;
    const qsizetype lookup = *lookup_list + *offset;
    const std::optional<uint16_t> type = u16_at(t, lookup), count = u16_at(t, lookup + 4);
    if (!type || !count || (*type != 2 && *type != 9))
      return;
    for (qsizetype k = 0; k < *count; ++k) {
      const std::optional<uint16_t> sub = u16_at(t, lookup + 6 + k * 2);
      if (!sub)
        return;
      qsizetype at = lookup + *sub;
      if (*type == 9) { // an extension: the pair adjustment is further on
        const std::optional<uint16_t> inner = u16_at(t, at + 2);
        const std::optional<qsizetype> further = u32_at(t, at + 4);
        if (inner != 2 || !further)
          return;
        at += *further;
      }
      const std::optional<uint16_t> format = u16_at(t, at);
      if (format != 1 && format != 2)
        return;
      subtables.push_back(at);
    }
  }
  kerning_read = true;
}

namespace {

// What the pair adjustment subtable at `at` does to `second` after `first`: none when it does not
// take the pair (the shaper tries the lookup's next subtable), else the change to the advance of
// `first` in font units, or zero with `other` set when it moves anything else or cannot be read.
struct PairMove {
  int16_t advance = 0;
  bool other = false;
};

std::optional<PairMove> pair_adjustment(const QByteArray& t, qsizetype at, quint32 first,
                                        quint32 second) {
  constexpr PairMove kUnknown{0, true};
  const std::optional<uint16_t> format = u16_at(t, at), coverage = u16_at(t, at + 2),
                                format1 = u16_at(t, at + 4), format2 = u16_at(t, at + 6);
  if (!format || !coverage || !format1 || !format2 || (*format1 & 0xFF00) || (*format2 & 0xFF00))
    return kUnknown;
  const std::optional<uint16_t> covered = coverage_index(t, at + *coverage, first);
  if (!covered)
    return std::nullopt;
  const qsizetype value1 = 2 * std::popcount(static_cast<unsigned>(*format1)),
                  value2 = 2 * std::popcount(static_cast<unsigned>(*format2));
  // The values at `r`: an advance alone is read, anything else that is not zero is unknown.
  const auto move_at = [&](qsizetype r) -> PairMove {
    if (*format1 == 0x0004 && *format2 == 0) {
      const std::optional<uint16_t> v = u16_at(t, r);
      return v ? PairMove{static_cast<int16_t>(*v), false} : kUnknown;
    }
    const std::optional<bool> any = any_value(t, r, value1 + value2);
    return any && !*any ? PairMove{} : kUnknown;
  };
  if (*format == 1) {
    // The pairs that start with `first`, by second glyph.
    const std::optional<uint16_t> set = u16_at(t, at + 10 + qsizetype{*covered} * 2);
    if (!set)
      return kUnknown;
    const qsizetype pairs = at + *set, record = 2 + value1 + value2;
    const std::optional<uint16_t> count = u16_at(t, pairs);
    if (!count)
      return kUnknown;
    qsizetype lo = 0, hi = *count;
    while (lo < hi) {
      const qsizetype mid = (lo + hi) / 2, r = pairs + 2 + mid * record;
      const std::optional<uint16_t> glyph = u16_at(t, r);
      if (!glyph)
        return kUnknown;
      if (second < *glyph)
        hi = mid;
      else if (second > *glyph)
        lo = mid + 1;
      else
        return move_at(r + 2);
    }
    return std::nullopt;
  }
  // By class: every pair that starts with a covered glyph has a record.
  const std::optional<uint16_t> defs1 = u16_at(t, at + 8), defs2 = u16_at(t, at + 10),
                                classes1 = u16_at(t, at + 12), classes2 = u16_at(t, at + 14);
  if (!defs1 || !defs2 || !classes1 || !classes2)
    return kUnknown;
  const std::optional<uint16_t> class1 = glyph_class(t, at + *defs1, first),
                                class2 = glyph_class(t, at + *defs2, second);
  if (!class1 || !class2 || *class1 >= *classes1 || *class2 >= *classes2)
    return kUnknown;
  return move_at(at + 16 + (qsizetype{*class1} * *classes2 + *class2) * (value1 + value2));
}

} // namespace

std::optional<int> QtTextSystem::WideFace::kerning(quint32 first, quint32 second) {
  auto [it, added] = kerning_of.try_emplace((uint64_t{first} << 32) | second);
  if (added)
    it->second = read_pair_kerning(first, second);
  return it->second;
}

std::optional<int> QtTextSystem::WideFace::read_pair_kerning(quint32 first, quint32 second) const {
  if (!kerning_read)
    return std::nullopt;
  // Each lookup applies its first subtable that takes the pair.
  int units = 0;
  for (const std::vector<qsizetype>& lookup : kern_lookups)
    for (const qsizetype at : lookup)
      if (const std::optional<PairMove> move = pair_adjustment(gpos, at, first, second)) {
        if (move->other)
          return std::nullopt;
        units += move->advance;
        break;
      }
  return units;
}

QtTextSystem::WideChain& QtTextSystem::wide_chain(FontId id) {
  WideChain& chain = wide_chains_[static_cast<uint32_t>(id)];
  // Only faces asked for by a Font fall back to the CJK faces by weight.
  if (!faces_.at(static_cast<uint32_t>(id)).qfont)
    chain.broken = true;
  return chain;
}

QFont QtTextSystem::wide_qfont(FontId id, std::size_t f, int pixels) {
  const auto key = std::tuple(static_cast<uint32_t>(id), f, pixels);
  auto it = sized_wide_qfonts_.find(key);
  if (it == sized_wide_qfonts_.end()) {
    // The face's own font with the CJK family in place of its families: the font engine the
    // own font falls back to is this one at the same weight, style and pixel size.
    QFont font = qfont_at(id, px(static_cast<float>(pixels)));
    font.setFamilies({QString::fromUtf8(kFallbackFamilies[f])});
    font.setStyleStrategy(
        static_cast<QFont::StyleStrategy>(font.styleStrategy() | QFont::NoFontMerging));
    it = sized_wide_qfonts_.emplace(key, std::move(font)).first;
  }
  return it->second;
}

std::optional<std::size_t> QtTextSystem::wide_face_for(FontId id, QChar c, int pixels) {
  WideChain& chain = wide_chain(id);
  // A face once found stays the first that has the character, and none stays none: the chain
  // only grows, and a broken one no more.
  if (auto known = chain.face_of.find(c.unicode()); known != chain.face_of.end())
    return known->second < 0 ? std::nullopt : std::optional<std::size_t>(known->second);
  const std::optional<std::size_t> found = first_wide_face(chain, id, c, pixels);
  chain.face_of.emplace(c.unicode(), found ? static_cast<int8_t>(*found) : int8_t{-1});
  return found;
}

std::optional<std::size_t> QtTextSystem::first_wide_face(WideChain& chain, FontId id, QChar c,
                                                         int pixels) {
  for (std::size_t f = 0; f < kWideFamilies; ++f) {
    if (f == chain.faces.size()) {
      if (chain.broken)
        return std::nullopt;
      // The next face the font falls back to, as it asks for it: its weight and style in that
      // family. One made for another face or size serves: its tables are the same.
      const QFont& font = *faces_[static_cast<uint32_t>(id)].qfont;
      const QString family = QString::fromUtf8(kFallbackFamilies[f]);
      const QString key = family + u'|' + QString::number(font.weight()) + u'|' +
                          QString::number(static_cast<int>(font.style()));
      if (auto known = wide_by_key_.constFind(key); known != wide_by_key_.constEnd()) {
        chain.faces.push_back(*known);
      } else {
        // The face loaded for advances when it is this one, else the one the line's kana are
        // shaped in at its size (one font engine for both).
        QRawFont raw;
        for (const QRawFont& loaded : fallback_faces_)
          if (loaded.familyName() == family && loaded.weight() == font.weight() &&
              loaded.style() == font.style())
            raw = loaded;
        if (!raw.isValid())
          raw = QRawFont::fromFont(wide_qfont(id, f, pixels));
        if (!raw.isValid() || raw.familyName() != family) {
          chain.broken = true;
          return std::nullopt;
        }
        auto made = std::make_shared<WideFace>();
        const QByteArray head = raw.fontTable("head"), hhea = raw.fontTable("hhea"),
                         maxp = raw.fontTable("maxp");
        made->hmtx = raw.fontTable("hmtx");
        if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6) {
          chain.broken = true;
          return std::nullopt;
        }
        made->units_per_em = be16(head, 18);
        made->metrics = be16(hhea, 34);
        made->glyphs = be16(maxp, 4);
        if (made->units_per_em == 0 || made->metrics == 0 || made->metrics > made->glyphs ||
            made->hmtx.size() < qsizetype{made->metrics} * 4) {
          chain.broken = true;
          return std::nullopt;
        }
        made->read_kerning(raw.fontTable("GPOS"));
        made->raw = raw;
        made->id = face_for_raw(raw);
        chain.faces.push_back(made);
        wide_by_key_.insert(key, std::move(made));
      }
    }
    if (chain.faces[f]->raw.supportsCharacter(c))
      return f;
  }
  return std::nullopt;
}

FontId QtTextSystem::face_for_raw(const QRawFont& raw) {
  if (auto it = faces_by_engine_.constFind(raw); it != faces_by_engine_.constEnd())
    return *it;
  QString key = QStringLiteral("raw:") + raw.familyName() + u'|' + raw.styleName() + u'|' +
                QString::number(raw.weight()) + u'|' + QString::number(raw.style());
  auto it = faces_by_key_.find(key);
  if (it == faces_by_key_.end()) {
    QRawFont copy = raw;
    copy.setPixelSize(kReferenceSize);
    faces_.push_back({copy, std::nullopt, true, false, {}});
    it = faces_by_key_.insert(key, static_cast<FontId>(faces_.size() - 1));
  }
  faces_by_engine_.insert(raw, *it);
  return *it;
}

const QRawFont& QtTextSystem::face_raw(FontId id, Pixels size) {
  Face& face = faces_.at(static_cast<uint32_t>(id));
  if (!face.made) {
    face.made = true;
    face.raw = QRawFont::fromFont(qfont_at(id, size));
  }
  return face.raw;
}

std::string QtTextSystem::family_name(FontId id) {
  return face_raw(id, px(static_cast<float>(kReferenceSize))).familyName().toStdString();
}

QRawFont QtTextSystem::raw_font(FontId id, Pixels size) {
  auto key = std::pair(static_cast<uint32_t>(id), size.value);
  auto it = sized_faces_.find(key);
  if (it == sized_faces_.end()) {
    QRawFont raw = face_raw(id, size);
    raw.setPixelSize(size.value);
    it = sized_faces_.emplace(key, std::move(raw)).first;
  }
  return it->second;
}

QFont QtTextSystem::qfont_at(FontId id, Pixels size) {
  const auto key =
      std::pair(static_cast<uint32_t>(id), std::max(1, static_cast<int>(std::lround(size.value))));
  auto it = sized_qfonts_.find(key);
  if (it == sized_qfonts_.end()) {
    const Face& face = faces_.at(key.first);
    QFont f;
    if (face.qfont) {
      f = *face.qfont;
    } else {
      f = QFont(face.raw.familyName());
      f.setWeight(static_cast<QFont::Weight>(face.raw.weight()));
      f.setStyle(face.raw.style());
    }
    f.setPixelSize(key.second);
    it = sized_qfonts_.emplace(key, std::move(f)).first;
  }
  return it->second;
}

std::pair<Pixels, Pixels> QtTextSystem::metrics(FontId id, Pixels size) {
  note_laid_out(id, std::max(1, static_cast<int>(std::lround(size.value))));
  QRawFont raw = raw_font(id, size);
  return {px(static_cast<float>(raw.ascent())), px(static_cast<float>(raw.descent()))};
}

Pixels QtTextSystem::cap_height(FontId id, Pixels size) {
  return px(static_cast<float>(raw_font(id, size).capHeight()));
}

Pixels QtTextSystem::advance(FontId id, Pixels size, char32_t c) {
  // What is measured at a size is laid out at it next (a terminal's cells before its first text).
  note_laid_out(id, std::max(1, static_cast<int>(std::lround(size.value))));
  // Each face at each size is made once: a face resized is a new font engine, with none of the
  // glyphs loaded that the last one loaded.
  auto advance_in = [&](const QRawFont& raw) -> std::optional<Pixels> {
    if (!raw.supportsCharacter(static_cast<uint>(c)))
      return std::nullopt;
    QString s = QString::fromUcs4(&c, 1);
    QList<quint32> glyphs = raw.glyphIndexesForString(s);
    QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    qreal sum = 0;
    for (const QPointF& a : advances)
      sum += a.x();
    return px(static_cast<float>(sum));
  };
  const Face& face = faces_.at(static_cast<uint32_t>(id));
  if (face_raw(id, size).supportsCharacter(static_cast<uint>(c)))
    return *advance_in(raw_font(id, size));
  // CJK text is measured from the fallback faces' tables, as lines set it.
  if (c < 0x10000 && wide_without_shaper_ && face.wide_fallbacks &&
      mapped_alone(static_cast<char16_t>(c)))
    if (const std::optional<std::size_t> f =
            wide_face_for(id, QChar(static_cast<char16_t>(c)),
                          static_cast<int>(std::max(1.0f, std::round(size.value))))) {
      const WideFace& wide = *wide_chains_[static_cast<uint32_t>(id)].faces[*f];
      const QChar ch(static_cast<char16_t>(c));
      quint32 glyph = 0;
      int n = 1;
      const float pixels = std::max(1.0f, std::round(size.value));
      // Sizes between whole pixels are measured by the face itself.
      if (wide.raw.glyphIndexesForChars(&ch, 1, &glyph, &n) && n == 1 && glyph != 0 &&
          glyph < wide.glyphs && pixels == size.value)
        return px(static_cast<float>(design_advance_64(wide.advance(glyph), wide.units_per_em,
                                                       static_cast<int64_t>(pixels))) /
                  64.0f);
    }
  for (std::size_t f = 0; f < fallback_faces_.size(); ++f) {
    auto key = std::pair(f, size.value);
    auto it = sized_fallbacks_.find(key);
    if (it == sized_fallbacks_.end()) {
      QRawFont raw = fallback_faces_[f];
      raw.setPixelSize(size.value);
      it = sized_fallbacks_.emplace(key, std::move(raw)).first;
    }
    if (auto a = advance_in(it->second))
      return *a;
  }
  // Nothing has it: it will be drawn as the face's missing-glyph box.
  return px(static_cast<float>(raw_font(id, size).averageCharWidth()));
}

const QtTextSystem::ShapedStretch* QtTextSystem::shaped_stretch(const QString& text, FontId face,
                                                                Pixels font_size, int shaper,
                                                                const QFont& font) {
  constexpr std::size_t kMaxStretches = 4096;
  const auto key =
      std::tuple(static_cast<uint32_t>(face), static_cast<int>(font_size.value), shaper);
  QHash<QString, ShapedStretch>& known = stretches_[key];
  if (auto it = known.constFind(text); it != known.constEnd())
    return &*it;
  QTextLayout layout(text);
  const QTextLine line = lay_out_unwrapped(layout, font);
  if (!line.isValid())
    return nullptr;
  ShapedStretch out;
  out.ascent = line.ascent();
  out.descent = line.descent();
  out.baseline = line.y() + line.ascent();
  out.natural_width = line.naturalTextWidth();
  out.advance = line.horizontalAdvance();
  const QList<QGlyphRun> glyph_runs = line.glyphRuns();
  // Each unit's caret from its glyph when they line up, else from the line.
  const auto units = static_cast<std::size_t>(text.size());
  bool lined_up = true;
  for (const QGlyphRun& run : glyph_runs) {
    for (const QPointF& p : run.positions()) {
      const std::size_t k = out.carets.size();
      lined_up = k < units && (k == 0 ? p.x() == 0 : p.x() >= out.carets.back());
      if (!lined_up)
        break;
      out.carets.push_back(p.x());
    }
    if (!lined_up)
      break;
  }
  if (!lined_up || out.carets.size() != units) {
    out.carets.clear();
    for (std::size_t u = 0; u < units; ++u)
      out.carets.push_back(line.cursorToX(static_cast<int>(u)));
  }
  for (const QGlyphRun& run : glyph_runs)
    out.runs.push_back({face_for_raw(run.rawFont()), run.glyphIndexes(), run.positions()});
  if (stretch_count_ >= kMaxStretches) {
    stretches_.clear();
    stretch_count_ = 0;
  }
  ++stretch_count_;
  return &*stretches_[key].insert(text, std::move(out));
}

std::optional<LineLayout> QtTextSystem::layout_with_wide_text(std::string_view text,
                                                              Pixels font_size, FontId face) {
  if (!wide_without_shaper_ || !faces_.at(static_cast<uint32_t>(face)).wide_fallbacks)
    return std::nullopt;
  const Utf16Line utf16 = utf16_line(text);
  const QString& s = utf16.s;
  const auto pixels = static_cast<int64_t>(font_size.value);
  // Which face sets each unit: -1 the line's own face through the shaper (and the fallbacks it
  // picks), a CJK face's index for a character set from its tables, kShapedIn plus that index
  // for one shaped in it alone (kana, and punctuation after them).
  const auto units = static_cast<std::size_t>(s.size());
  std::vector<int8_t> setter(units, -1);
  const QRawFont own = face_raw(face, font_size);
  // Whether every character the face lacks is CJK that its CJK faces have: then its kana are
  // shaped in those faces alone, apart from the rest. Else they stay with the characters next
  // to them that the shaper's fallbacks set (it may kern them in the same face).
  bool cjk_only = true;
  std::vector<bool> lacked(units, false);
  std::unordered_map<char16_t, bool>& own_has = faces_.at(static_cast<uint32_t>(face)).has;
  for (std::size_t u = 0; u < units; ++u) {
    const char16_t c = s[static_cast<qsizetype>(u)].unicode();
    if (!one_glyph_each(c))
      return std::nullopt;
    if (c < 0x80 && !mapped_alone(c))
      continue;
    auto [has, added] = own_has.try_emplace(c, false);
    if (added)
      has->second = own.supportsCharacter(QChar(c));
    if (has->second)
      continue;
    lacked[u] = true;
    cjk_only = cjk_only && mapped_alone(c);
  }
  bool any_wide = false;
  for (std::size_t u = 0; u < units; ++u) {
    const char16_t c = s[static_cast<qsizetype>(u)].unicode();
    if (!lacked[u] || !mapped_alone(c) || (!cjk_only && kana(c)))
      continue;
    const bool from_tables =
        mapped_in_line(c, u > 0 ? s[static_cast<qsizetype>(u) - 1].unicode() : u' ');
    if (!from_tables && !cjk_only)
      continue;
    const std::optional<std::size_t> f = wide_face_for(face, QChar(c), static_cast<int>(pixels));
    if (!f) {
      if (from_tables)
        return std::nullopt;
      continue;
    }
    setter[u] = static_cast<int8_t>(from_tables ? *f : kShapedIn + *f);
    any_wide = true;
  }
  if (!any_wide)
    return std::nullopt;
  const WideChain& chain = wide_chains_[static_cast<uint32_t>(face)]; // stays where it is
  // Kana are set from their face's tables too, kerned as the shaper kerns them there, unless the
  // face moves them in ways this reader does not know. The shaper kerns a pair only inside one
  // run of a script (punctuation and other characters of no script of their own taking that of
  // the text they follow).
  std::vector<int> kerning_64(units, 0); // the change to each unit's advance, in 1/64 px
  std::vector<uint16_t> script_run;      // each unit's run of one script, made when needed
  for (std::size_t from = 0; from < units;) {
    const int8_t by = setter[from];
    std::size_t to = from + 1;
    while (to < units && setter[to] == by)
      ++to;
    if (by >= kShapedIn) {
      if (script_run.empty()) {
        script_run.resize(units);
        uint16_t run = 0;
        QChar::Script script = QChar::Script_Common;
        for (std::size_t u = 0; u < units; ++u) {
          const QChar::Script next = s[static_cast<qsizetype>(u)].script();
          if (next > QChar::Script_Common && next != script) {
            if (script > QChar::Script_Common)
              ++run;
            script = next;
          }
          script_run[u] = run;
        }
      }
      const auto f = static_cast<int8_t>(by - kShapedIn);
      WideFace& wide = *chain.faces[static_cast<std::size_t>(f)];
      // The run with the characters of the same face on either side.
      const std::size_t first = from > 0 && setter[from - 1] == f ? from - 1 : from;
      const std::size_t last = to < units && setter[to] == f ? to + 1 : to;
      std::vector<quint32> glyphs(last - first);
      wide.glyphs_of(s.constData() + first, glyphs.size(), glyphs.data());
      bool known = true;
      std::vector<int> kerned(glyphs.size(), 0);
      const int64_t x_mult = (pixels * 64 * 65536) / wide.units_per_em;
      for (std::size_t g = 0; known && g + 1 < glyphs.size(); ++g) {
        if (script_run[first + g] != script_run[first + g + 1])
          continue;
        const std::optional<int> units_kerned = wide.kerning(glyphs[g], glyphs[g + 1]);
        known = units_kerned.has_value();
        // Scaled as the shaper scales a font unit: 16.16 fixed point, rounded.
        if (known)
          kerned[g] = static_cast<int>((*units_kerned * x_mult + 32768) >> 16);
      }
      if (known) {
        std::fill(setter.begin() + static_cast<std::ptrdiff_t>(from),
                  setter.begin() + static_cast<std::ptrdiff_t>(to), f);
        for (std::size_t g = 0; g < glyphs.size(); ++g)
          if (kerned[g] != 0)
            kerning_64[first + g] = kerned[g];
      }
    }
    from = to;
  }

  LineLayout out;
  out.font_size = font_size;
  out.len = text.size();
  const QRawFont base = raw_font(face, font_size);
  out.ascent = px(static_cast<float>(base.ascent()));
  out.descent = px(static_cast<float>(base.descent()));
  out.carets.reserve(static_cast<std::size_t>(s.size()) + 1);
  qreal pen = 0; // where the next stretch starts
  for (qsizetype from = 0; from < s.size();) {
    const int8_t by = setter[static_cast<std::size_t>(from)];
    qsizetype to = from + 1;
    while (to < s.size() && setter[static_cast<std::size_t>(to)] == by)
      ++to;
    // Punctuation, spaces and digits right after CJK text belong to its script, as the shaper
    // splits a whole line by script: they are shaped apart from the letters after them, which
    // are not kerned against them.
    if (by < 0 && from > 0 && setter[static_cast<std::size_t>(from - 1)] >= 0) {
      qsizetype letters = from;
      while (letters < to && s[letters].script() <= QChar::Script_Common)
        ++letters;
      if (letters > from && letters < to)
        to = letters;
    }
    const std::size_t first_caret = out.carets.size();
    if (by >= 0 && by < kShapedIn) {
      WideFace& wide = *chain.faces[static_cast<std::size_t>(by)];
      const QRawFont sized = raw_font(wide.id, font_size);
      out.ascent = out.ascent.max(px(static_cast<float>(sized.ascent())));
      out.descent = out.descent.max(px(static_cast<float>(sized.descent())));
      ShapedRun run{wide.id, {}};
      run.glyphs.reserve(static_cast<std::size_t>(to - from));
      std::vector<quint32> glyphs(static_cast<std::size_t>(to - from));
      wide.glyphs_of(s.constData() + from, glyphs.size(), glyphs.data());
      for (qsizetype u = from; u < to; ++u) {
        const quint32 glyph = glyphs[static_cast<std::size_t>(u - from)];
        if (glyph == 0 || glyph >= wide.glyphs)
          return std::nullopt;
        const std::size_t byte = utf16.byte_of[static_cast<std::size_t>(u)];
        const Pixels x = px(static_cast<float>(pen));
        out.carets.emplace_back(byte, x);
        run.glyphs.push_back({glyph, {x, px(0.0f)}, byte});
        pen +=
            static_cast<qreal>(design_advance_64(wide.advance(glyph), wide.units_per_em, pixels) +
                               kerning_64[static_cast<std::size_t>(u)]) /
            64.0;
      }
      out.runs.push_back(std::move(run));
    } else {
      const int shaper = by < 0 ? -1 : by - kShapedIn;
      const ShapedStretch* stretch =
          shaped_stretch(s.mid(from, to - from), face, font_size, shaper,
                         shaper < 0 ? qfont_at(face, font_size)
                                    : wide_qfont(face, static_cast<std::size_t>(shaper),
                                                 static_cast<int>(pixels)));
      if (!stretch)
        return std::nullopt;
      out.ascent = out.ascent.max(px(static_cast<float>(stretch->ascent)));
      out.descent = out.descent.max(px(static_cast<float>(stretch->descent)));
      for (qsizetype u = from; u < to; ++u)
        out.carets.emplace_back(
            utf16.byte_of[static_cast<std::size_t>(u)],
            px(static_cast<float>(pen + stretch->carets[static_cast<std::size_t>(u - from)])));
      for (const ShapedStretch::Run& run : stretch->runs) {
        ShapedRun shaped{run.id, {}};
        shaped.glyphs.reserve(static_cast<std::size_t>(run.glyphs.size()));
        for (qsizetype g = 0; g < run.glyphs.size(); ++g) {
          const Pixels x = px(static_cast<float>(pen + run.positions[g].x()));
          // The character whose caret is the last at or before the glyph's origin.
          auto it = std::upper_bound(out.carets.begin() + static_cast<std::ptrdiff_t>(first_caret),
                                     out.carets.end(), x + px(0.01f),
                                     [](Pixels v, const auto& c) { return v < c.second; });
          const std::size_t index =
              it == out.carets.begin() + static_cast<std::ptrdiff_t>(first_caret)
                  ? out.carets[first_caret].first
                  : std::prev(it)->first;
          shaped.glyphs.push_back(
              {run.glyphs[g],
               {x, px(static_cast<float>(run.positions[g].y() - stretch->baseline))},
               index});
        }
        out.runs.push_back(std::move(shaped));
      }
      // A stretch ending the line is as wide as its text, as a whole line would be; one inside
      // it takes its trailing spaces' room too.
      pen += to == s.size() ? stretch->natural_width : stretch->advance;
    }
    from = to;
  }
  // A line ending in a glyph that reaches past its advance is as wide as its ink, as a line laid
  // out whole would be.
  if (setter.back() >= 0 && setter.back() < kShapedIn) {
    const ShapedRun& last = out.runs.back();
    const QRawFont sized = raw_font(last.font_id, font_size);
    const quint32 glyph = last.glyphs.back().id;
    const QList<QPointF> advance = sized.advancesForGlyphIndexes(QList<quint32>{glyph});
    const qreal ink = sized.boundingRect(glyph).right();
    // The shaper measures the ink against the advance the font engine's glyph metrics hold, in
    // whole pixels (not the unrounded one the glyph is set with).
    const qreal room = advance.isEmpty() ? ink : std::floor(advance.front().x() + 0.5);
    if (ink > room)
      pen += ink - room;
  }
  out.width = px(static_cast<float>(pen));
  out.carets.emplace_back(text.size(), out.width);
  for (std::size_t k = 1; k < out.carets.size(); ++k)
    out.carets[k].second = out.carets[k].second.max(out.carets[k - 1].second);
  return out;
}

LineLayout QtTextSystem::layout_line(std::string_view text, Pixels font_size,
                                     std::span<const FontRun> runs) {
  LineLayout out = shape_line(text, font_size, runs);
  note_glyphs(out);
  return out;
}

void QtTextSystem::note_glyphs(const LineLayout& line) {
  const std::size_t had = to_warm_.size();
  const auto pixels = static_cast<uint64_t>(line.font_size.value);
  if (pixels > 0xffff)
    return;
  for (const ShapedRun& run : line.runs)
    for (const ShapedGlyph& g : run.glyphs) {
      if (g.id > 0xffff)
        continue;
      const uint64_t key =
          uint64_t{static_cast<uint32_t>(run.font_id)} << 32 | pixels << 16 | g.id;
      if (glyphs_met_.insert(key).second)
        to_warm_.push_back(key);
    }
  if (to_warm_.size() > had && wake_)
    wake_();
}

namespace {
// Glyphs warmed a call: each up to four rasterisations (a CJK glyph at 13 px: about 10 us).
constexpr std::size_t kWarmGlyphs = 24;
} // namespace

bool QtTextSystem::warm_next_glyphs(std::span<const float> scales) {
  if (to_warm_.empty())
    return false;
  if (warm_picture_.isNull()) {
    warm_picture_ = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
    warm_picture_.fill(Qt::transparent);
  }
  QPainter p(&warm_picture_);
  // As the window's renderer paints (its glyph format comes from the picture's kind and format).
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                   QPainter::TextAntialiasing);
  p.setPen(Qt::black);
  for (std::size_t n = 0; n < kWarmGlyphs && !to_warm_.empty(); ++n) {
    const uint64_t key = to_warm_.front();
    to_warm_.pop_front();
    QGlyphRun run;
    run.setRawFont(raw_font(static_cast<FontId>(key >> 32), px(static_cast<float>(key >> 16 & 0xffff))));
    run.setGlyphIndexes({static_cast<quint32>(key & 0xffff)});
    run.setPositions({QPointF(0, 0)});
    for (float scale : scales) {
      p.resetTransform();
      p.scale(scale, scale);
      for (int quarter = 0; quarter < 4; ++quarter)
        p.drawGlyphRun(QPointF((4.0 + quarter / 4.0) / scale, 12.0 / scale), run);
    }
  }
  return !to_warm_.empty();
}

LineLayout QtTextSystem::shape_line(std::string_view text, Pixels font_size,
                                    std::span<const FontRun> runs) {
  LineLayout out;
  // Fonts are laid out at whole pixel sizes.
  font_size = px(std::max(1.0f, std::round(font_size.value)));
  out.font_size = font_size;
  out.len = text.size();
  for (const FontRun& r : runs)
    note_laid_out(r.font_id, static_cast<int>(font_size.value));

  FontId first_font = runs.empty() ? FontId{} : runs.front().font_id;
  // A line in one face takes it from the layout's font alone: a format range would give each
  // of its items a font resolved afresh, which looks its engines up in the font database again.
  const bool one_face = std::all_of(runs.begin(), runs.end(),
                                    [&](const FontRun& r) { return r.font_id == first_font; });
  if (one_face && !runs.empty())
    if (std::optional<LineLayout> wide = layout_with_wide_text(text, font_size, first_font))
      return std::move(*wide);

  const Utf16Line utf16 = utf16_line(text);
  const QString& s = utf16.s;
  const std::vector<std::size_t>& byte_of = utf16.byte_of;
  auto utf16_of = [&](std::size_t byte) {
    auto it = std::lower_bound(byte_of.begin(), byte_of.end() - 1, byte);
    return static_cast<int>(it - byte_of.begin());
  };

  QTextLayout layout(s);
  QList<QTextLayout::FormatRange> formats;
  std::size_t at = 0;
  for (const FontRun& r : one_face ? std::span<const FontRun>() : runs) {
    int from = utf16_of(at), to = utf16_of(std::min(text.size(), at + r.len));
    at += r.len;
    if (to <= from)
      continue;
    QTextCharFormat format;
    format.setFont(qfont_at(r.font_id, font_size), QTextCharFormat::FontPropertiesAll);
    formats.append({from, to - from, format});
  }
  layout.setFont(qfont_at(first_font, font_size));
  layout.setFormats(formats);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.setCacheEnabled(true); // as for a stretch
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid())
    line.setLineWidth(1e7);
  layout.endLayout();

  QRawFont base = raw_font(first_font, font_size);
  out.ascent = px(static_cast<float>(base.ascent()));
  out.descent = px(static_cast<float>(base.descent()));
  if (!line.isValid()) {
    out.carets = {{0, px(0.0f)}};
    return out;
  }
  out.width = px(static_cast<float>(line.naturalTextWidth()));
  out.ascent = out.ascent.max(px(static_cast<float>(line.ascent())));
  out.descent = out.descent.max(px(static_cast<float>(line.descent())));

  const QList<QGlyphRun> glyph_runs = line.glyphRuns();
  // Carets at each code point start. Text of characters that shape one glyph each takes each
  // caret from its glyph's pen position: a cursor position costs a walk over the line's items,
  // every label of a language switch asks for one per character, and text measured a character
  // at a time (soft wrap's pair table, long lines) asks for thousands of them. Anything else
  // (combining marks, joiners, right-to-left and complex scripts, characters beyond the BMP), or
  // glyphs that do not line up, is asked of the line position by position.
  const bool plain =
      std::all_of(s.begin(), s.end(), [](QChar c) { return one_glyph_each(c.unicode()); });
  if (plain) {
    const auto n = static_cast<std::size_t>(s.size());
    out.carets.reserve(n + 1);
    bool lined_up = true;
    for (const QGlyphRun& run : glyph_runs) {
      for (const QPointF& p : run.positions()) {
        const Pixels x = px(static_cast<float>(p.x()));
        lined_up = out.carets.size() < n &&
                   (out.carets.empty() ? x == px(0.0f) : x >= out.carets.back().second);
        if (!lined_up)
          break;
        out.carets.emplace_back(byte_of[out.carets.size()], x);
      }
      if (!lined_up)
        break;
    }
    if (!lined_up || out.carets.size() != n)
      out.carets.clear();
  }
  if (out.carets.empty() && !s.isEmpty())
    for (qsizetype u = 0; u < s.size(); ++u) {
      if (s[u].isLowSurrogate())
        continue;
      Pixels x = px(static_cast<float>(line.cursorToX(static_cast<int>(u))));
      out.carets.emplace_back(byte_of[static_cast<std::size_t>(u)], x);
    }
  out.carets.emplace_back(text.size(), out.width);
  // Characters inside one cluster share its caret; keep x ascending.
  for (std::size_t k = 1; k < out.carets.size(); ++k)
    out.carets[k].second = out.carets[k].second.max(out.carets[k - 1].second);

  qreal baseline = line.y() + line.ascent();
  for (const QGlyphRun& run : glyph_runs) {
    ShapedRun shaped{face_for_raw(run.rawFont()), {}};
    QList<quint32> ids = run.glyphIndexes();
    QList<QPointF> positions = run.positions();
    shaped.glyphs.reserve(static_cast<std::size_t>(ids.size()));
    for (qsizetype g = 0; g < ids.size(); ++g) {
      Pixels x = px(static_cast<float>(positions[g].x()));
      // The character whose caret is the last at or before the glyph's origin.
      auto it = std::upper_bound(out.carets.begin(), out.carets.end(), x + px(0.01f),
                                 [](Pixels v, const auto& c) { return v < c.second; });
      std::size_t index = it == out.carets.begin() ? 0 : std::prev(it)->first;
      shaped.glyphs.push_back(
          {ids[g], {x, px(static_cast<float>(positions[g].y() - baseline))}, index});
    }
    out.runs.push_back(std::move(shaped));
  }
  return out;
}

void QtTextSystem::note_laid_out(FontId id, int pixels) {
  if (last_laid_out_ == std::pair(id, pixels))
    return;
  last_laid_out_ = {id, pixels};
  if (!faces_.at(static_cast<uint32_t>(id)).qfont)
    return;
  if (laid_out_.insert(last_laid_out_).second) {
    sizes_by_family_[family_key(id)].insert(pixels);
    sizes_.insert(pixels);
  }
}

QString QtTextSystem::family_key(FontId id) const {
  const QFont& font = *faces_.at(static_cast<uint32_t>(id)).qfont;
  return font.families().join(u',') + u'|' + QString::number(static_cast<int>(font.style())) +
         u'|' + QString::number(static_cast<int>(font.styleStrategy()));
}

namespace {

// The characters whose glyphs a prepared font loads: printable ASCII in a face's own font; the
// kana and the punctuation around them in its CJK face, alone and as its own font falls back
// to it (a line whose face lacks a character that is not CJK shapes its kana in the face's font:
// an engine of its own); and the punctuation that most often ends a line as lines set it from
// the CJK face's tables.
const QString& common_latin() {
  static const QString text = [] {
    QString t;
    for (char16_t c = 0x21; c < 0x7F; ++c)
      t.append(QChar(c));
    return t;
  }();
  return text;
}

const QString& common_kana() {
  static const QString text = [] {
    QString t;
    for (char16_t c = 0x3041; c < 0x3097; ++c)
      t.append(QChar(c));
    for (char16_t c = 0x30A1; c < 0x30FB; ++c)
      t.append(QChar(c));
    t.append(QStringLiteral("\u30FC\u30FB\u3001\u3002\u300C\u300D\uFF08\uFF09\uFF01\uFF1F\uFF1A"));
    return t;
  }();
  return text;
}

constexpr char16_t kLineEnds[] = {u'\u3002', u'\u3001', u'\u300D', u'\uFF09', u'\uFF01', u'\uFF1F'};

// The kana are loaded in this many slices (a CJK face's glyphs cost ten times a Latin face's).
constexpr int kKanaSlices = 4;
// A face's preparations at a size: its own font, then its CJK face, that face's kana, and the
// kana in its own font.
constexpr int kPreparationSteps = 2 + 2 * kKanaSlices;

// Lays out `text` in `font`: its font engines made and its glyphs loaded, as a line would.
void lay_out_alone(const QString& text, const QFont& font) {
  QTextLayout layout(text);
  if (const QTextLine line = lay_out_unwrapped(layout, font); line.isValid())
    (void)line.glyphRuns();
}

} // namespace

std::optional<QtTextSystem::Preparation> QtTextSystem::next_preparation(int default_pixels) {
  // Every face's own fonts first (the next frame most likely shows Latin text in a weight or
  // size it has not shown yet), then the CJK faces, then their kana. A face's own font is
  // made at every size any family was used at (one type scale: the editor's and terminal's
  // text comes at the interface's sizes and the other way round), its CJK face at its family's.
  for (int step = 0; step < kPreparationSteps; ++step)
    for (std::size_t id = 0; id < faces_.size(); ++id) {
      const Face& face = faces_[id];
      if (!face.qfont || (step > 0 && !(face.wide_fallbacks && wide_without_shaper_)))
        continue;
      const auto it = sizes_by_family_.constFind(family_key(static_cast<FontId>(id)));
      if (it == sizes_by_family_.constEnd())
        continue;
      const auto prepared = [&](int pixels) {
        return prepared_.contains({static_cast<FontId>(id), pixels, step});
      };
      if (!prepared(default_pixels))
        return Preparation{static_cast<FontId>(id), default_pixels, step};
      for (const int pixels : step == 0 ? sizes_ : *it)
        if (!prepared(pixels))
          return Preparation{static_cast<FontId>(id), pixels, step};
    }
  return std::nullopt;
}

void QtTextSystem::make_own_font(FontId face, int pixels, bool glyphs) {
  const Pixels size = px(static_cast<float>(pixels));
  (void)face_raw(face, size);
  (void)raw_font(face, size);
  lay_out_alone(glyphs ? common_latin() : QStringLiteral("a"), qfont_at(face, size));
}

void QtTextSystem::expect(const Font& font, Pixels size, bool in_first_frame) {
  expected_.push_back(
      {font, std::max(1, static_cast<int>(std::lround(size.value))), in_first_frame});
}

bool QtTextSystem::make_expected(const Expected& e) {
  const FontId face = font_id(e.font);
  note_laid_out(face, e.pixels);
  if (!prepared_.insert({face, e.pixels, 0}).second)
    return false;
  make_own_font(face, e.pixels, !e.in_first_frame);
  return true;
}

void QtTextSystem::prepare_first_frame_fonts() {
  std::vector<Expected> first;
  std::erase_if(expected_, [&](const Expected& e) {
    if (e.in_first_frame)
      first.push_back(e);
    return e.in_first_frame;
  });
  for (const Expected& e : first)
    (void)make_expected(e);
}

bool QtTextSystem::prepare_expected_font() {
  while (!expected_.empty()) {
    const Expected e = expected_.front();
    expected_.erase(expected_.begin());
    if (make_expected(e))
      return true;
  }
  return false;
}

bool QtTextSystem::prepare_next_font(Pixels default_size) {
  const std::optional<Preparation> next =
      next_preparation(std::max(1, static_cast<int>(std::lround(default_size.value))));
  if (!next)
    return false;
  prepared_.insert(*next);
  const Pixels size = px(static_cast<float>(next->pixels));
  if (next->step == 0) {
    make_own_font(next->face, next->pixels, true);
    return true;
  }
  // The first CJK face of the chain: the one with the ideographs.
  const std::optional<std::size_t> f = wide_face_for(next->face, QChar(u'\u4E00'), next->pixels);
  if (!f)
    return true;
  const WideFace& wide = *wide_chains_[static_cast<uint32_t>(next->face)].faces[*f];
  if (next->step == 1) {
    // Its glyphs as lines set them from its tables, and as a line ending in one measures it.
    QRawFont sized = raw_font(wide.id, size);
    for (const char16_t c : kLineEnds) {
      const QChar ch(c);
      quint32 glyph = 0;
      int n = 1;
      if (sized.glyphIndexesForChars(&ch, 1, &glyph, &n) && n == 1 && glyph != 0) {
        (void)sized.advancesForGlyphIndexes(QList<quint32>{glyph});
        (void)sized.boundingRect(glyph);
      }
    }
    return true;
  }
  const QString& kana = common_kana();
  const qsizetype slice = (kana.size() + kKanaSlices - 1) / kKanaSlices;
  const int k = next->step - 2;
  lay_out_alone(kana.mid((k % kKanaSlices) * slice, slice),
                k < kKanaSlices ? wide_qfont(next->face, *f, next->pixels)
                                : qfont_at(next->face, size));
  return true;
}

} // namespace uifw::qt

namespace uifw {

void expect_text(App& cx, const Font& font, Pixels size, ExpectedText when) {
  if (auto* text = dynamic_cast<qt::QtTextSystem*>(&cx.text_system().platform()))
    text->expect(font, size, when == ExpectedText::FirstFrame);
}

std::unique_ptr<PlatformTextSystem> make_platform_text_system() {
  return std::make_unique<qt::QtTextSystem>();
}

} // namespace uifw
