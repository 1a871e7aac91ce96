#include "qt/qt_text_system.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QTextLayout>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>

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
}

std::vector<std::string> QtTextSystem::all_font_names() {
  std::vector<std::string> out;
  for (const QString& f : QFontDatabase::families())
    out.push_back(f.toStdString());
  return out;
}

FontId QtTextSystem::font_id(const Font& font) {
  QString family = QString::fromStdString(font.family);
  if (!QFontDatabase::hasFamily(family))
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
  faces_.push_back({QRawFont::fromFont(qfont), qfont});
  faces_by_key_.insert(key, id);
  return id;
}

FontId QtTextSystem::face_for_raw(const QRawFont& raw) {
  QString key = QStringLiteral("raw:") + raw.familyName() + u'|' + raw.styleName() + u'|' +
                QString::number(raw.weight()) + u'|' + QString::number(raw.style());
  if (auto it = faces_by_key_.find(key); it != faces_by_key_.end())
    return *it;
  auto id = static_cast<FontId>(faces_.size());
  QRawFont copy = raw;
  copy.setPixelSize(kReferenceSize);
  faces_.push_back({copy, std::nullopt});
  faces_by_key_.insert(key, id);
  return id;
}

std::string QtTextSystem::family_name(FontId id) {
  return faces_.at(static_cast<uint32_t>(id)).raw.familyName().toStdString();
}

QRawFont QtTextSystem::raw_font(FontId id, Pixels size) {
  auto key = std::pair(static_cast<uint32_t>(id), size.value);
  auto it = sized_faces_.find(key);
  if (it == sized_faces_.end()) {
    QRawFont raw = faces_.at(key.first).raw;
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
  QRawFont raw = raw_font(id, size);
  return {px(static_cast<float>(raw.ascent())), px(static_cast<float>(raw.descent()))};
}

Pixels QtTextSystem::cap_height(FontId id, Pixels size) {
  return px(static_cast<float>(raw_font(id, size).capHeight()));
}

Pixels QtTextSystem::advance(FontId id, Pixels size, char32_t c) {
  auto advance_in = [&](QRawFont raw) -> std::optional<Pixels> {
    if (!raw.supportsCharacter(static_cast<uint>(c)))
      return std::nullopt;
    raw.setPixelSize(size.value);
    QString s = QString::fromUcs4(&c, 1);
    QList<quint32> glyphs = raw.glyphIndexesForString(s);
    QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    qreal sum = 0;
    for (const QPointF& a : advances)
      sum += a.x();
    return px(static_cast<float>(sum));
  };
  const QRawFont& face = faces_.at(static_cast<uint32_t>(id)).raw;
  if (auto a = advance_in(face))
    return *a;
  for (const QRawFont& f : fallback_faces_)
    if (auto a = advance_in(f))
      return *a;
  // Nothing has it: it will be drawn as the face's missing-glyph box.
  QRawFont raw = face;
  raw.setPixelSize(size.value);
  return px(static_cast<float>(raw.averageCharWidth()));
}

LineLayout QtTextSystem::layout_line(std::string_view text, Pixels font_size,
                                     std::span<const FontRun> runs) {
  LineLayout out;
  // Fonts are laid out at whole pixel sizes.
  font_size = px(std::max(1.0f, std::round(font_size.value)));
  out.font_size = font_size;
  out.len = text.size();

  // UTF-16 form of the text and the byte offset of each UTF-16 unit (plus the end). Bytes that
  // are not UTF-8 become one U+FFFD per ill-formed sequence (its longest valid-looking start, as
  // everywhere else in the text system), so that every unit still maps onto its own bytes.
  QString s;
  s.reserve(static_cast<qsizetype>(text.size()));
  std::vector<std::size_t> byte_of;
  byte_of.reserve(text.size() + 1);
  {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    for (int32_t b = 0; b < n;) {
      const auto start = static_cast<std::size_t>(b);
      UChar32 c;
      U8_NEXT(bytes, b, n, c);
      if (c < 0)
        c = 0xFFFD;
      if (U_IS_SUPPLEMENTARY(c)) {
        s.append(QChar(U16_LEAD(c)));
        s.append(QChar(U16_TRAIL(c)));
        byte_of.push_back(start);
      } else {
        s.append(QChar(static_cast<char16_t>(c)));
      }
      byte_of.push_back(start);
    }
    byte_of.push_back(text.size());
  }
  auto utf16_of = [&](std::size_t byte) {
    auto it = std::lower_bound(byte_of.begin(), byte_of.end() - 1, byte);
    return static_cast<int>(it - byte_of.begin());
  };

  QTextLayout layout(s);
  QList<QTextLayout::FormatRange> formats;
  std::size_t at = 0;
  FontId first_font = runs.empty() ? FontId{} : runs.front().font_id;
  // A line in one face takes it from the layout's font alone: a format range would give each
  // of its items a font resolved afresh, which looks its engines up in the font database again.
  const bool one_face = std::all_of(runs.begin(), runs.end(),
                                    [&](const FontRun& r) { return r.font_id == first_font; });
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
  // Carets at each code point start. Text of characters that shape one glyph each, left to right
  // (printable ASCII, Latin-1 and the Latin extensions, punctuation, kana, ideographs, Hangul
  // syllables, full-width forms), whose glyphs come out one per character in order, takes each
  // caret from its glyph's pen position: a cursor position costs a walk over the line's items,
  // every label of a language switch asks for one per character, and text measured a character
  // at a time (soft wrap's pair table, long lines) asks for thousands of them. Anything else
  // (combining marks, joiners, right-to-left and complex scripts, characters beyond the BMP), or
  // glyphs that do not line up, is asked of the line position by position.
  const bool plain = std::all_of(s.begin(), s.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u < 0x300 && u != 0xAD) || (u >= 0x2010 && u < 0x2028) ||
           (u >= 0x2030 && u < 0x205F) || (u >= 0x2190 && u < 0x2200) ||
           (u >= 0x2500 && u < 0x2600) || (u >= 0x3000 && u < 0x3099) ||
           (u >= 0x309B && u < 0x3100) || (u >= 0x3400 && u < 0x4DC0) ||
           (u >= 0x4E00 && u < 0xA000) || (u >= 0xAC00 && u < 0xD7A4) ||
           (u >= 0xF900 && u < 0xFB00) || (u >= 0xFF01 && u < 0xFFF0);
  });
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

} // namespace uifw::qt

namespace uifw {

std::unique_ptr<PlatformTextSystem> make_platform_text_system() {
  return std::make_unique<qt::QtTextSystem>();
}

} // namespace uifw
