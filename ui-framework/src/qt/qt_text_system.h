// The Qt implementation of the platform text system: faces are QRawFonts, lines are shaped with
// QTextLayout (which also picks fallback faces for characters a font lacks).
#pragma once

#include "uifw/text.h"

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace uifw::qt {

// Makes the process's QGuiApplication when there is none yet; without a display, on the
// offscreen platform.
void ensure_gui_application();

class QtTextSystem final : public PlatformTextSystem {
public:
  QtTextSystem();

  std::vector<std::string> all_font_names() override;
  FontId font_id(const Font& font) override;
  std::string family_name(FontId id) override;
  std::pair<Pixels, Pixels> metrics(FontId id, Pixels size) override;
  Pixels cap_height(FontId id, Pixels size) override;
  Pixels advance(FontId id, Pixels size, char32_t c) override;
  LineLayout layout_line(std::string_view text, Pixels font_size,
                         std::span<const FontRun> runs) override;

  // The face at `size`, for painting glyph runs.
  QRawFont raw_font(FontId id, Pixels size);

  // Makes ahead of the lines that will ask for it one of the font engines they may need: every
  // face of a family (its weights) at every size text was laid out or measured at and at
  // `default_size` (the size of text whose style names none), and the CJK face such a face
  // falls back to, at its weight and the sizes of its family. Each is a font engine with the glyphs of its
  // script's common characters loaded (a face's file opened and read, fontconfig asked): a
  // millisecond or two, which the frame that first shows a text in another weight, size or
  // script would otherwise pay. False when none is left to make. On the UI thread, while it
  // waits for input: Qt keeps font engines per thread, so engines made on another thread are
  // made again on this one.
  bool prepare_next_font(Pixels default_size);
  // Text in `font` at `size` is coming (expect_text): its face's own font is made ahead of
  // all other preparations, and the size counts as used.
  void expect(const Font& font, Pixels size, bool in_first_frame);
  // Makes the fonts expected in a window's first frame, as prepare_next_font makes a face's
  // own font.
  void prepare_first_frame_fonts();
  // Makes the next expected font; false when none is left. Each is one engine: it may run
  // between frames that come close together.
  bool prepare_expected_font();
  bool expecting() const { return !expected_.empty(); }

  // Rasterises the glyphs of the lines laid out so far that no call has drawn yet, into a
  // throwaway picture, as a window's picture at each of `scales` draws them: at each of the
  // four places within a pixel that the rasteriser keeps glyphs apart by. A line laid out
  // ahead of the frame that shows it (the window in a language switched to next) would
  // otherwise leave its glyphs to that frame's painting, some tens of microseconds each,
  // through FreeType into the face's glyph cache. A few glyphs a call: it runs while the
  // windows wait for input. False when none is left. The glyphs of lines that frames have shown
  // since are found in the cache and only copied.
  bool warm_next_glyphs(std::span<const float> scales);
  bool warming() const { return !to_warm_.empty(); }
  // Called when a line laid out leaves glyphs to warm.
  void on_glyphs_to_warm(std::function<void()> wake) { wake_ = std::move(wake); }

private:
  // A CJK fallback face whose ideographs and ideographic punctuation are set without the
  // shaper: each such character is one glyph from the face's character map, advanced by its
  // width in the face's metrics table. The shaper does nothing else to them in these faces (it
  // kerns kana only), but it loads every glyph's metrics again for each size and weight it
  // shapes them at, the face's layout tables too (a language switch: tens of milliseconds in
  // one frame). Its kana are set the same way, kerned as its positioning table kerns them, or
  // shaped in the face alone where that table says more (see wide_qfont).
  struct WideFace {
    QRawFont raw; // at the size of the line that first needed it
    FontId id{};
    QByteArray hmtx; // the horizontal metrics, read as glyphs are set
    uint16_t metrics = 0, glyphs = 0, units_per_em = 0;
    // The positioning table and the pair adjustments of its kerning feature, read as pairs are
    // asked about. Unread (a table this reader does not know): kana stay with the shaper.
    QByteArray gpos;
    // Each kerning lookup's pair adjustment subtables, where they start, in order.
    std::vector<std::vector<qsizetype>> kern_lookups;
    bool kerning_read = false;
    // The character map's glyphs of the characters met so far (the map costs a lookup through
    // the font engine each time).
    std::unordered_map<char16_t, quint32> glyph_of;
    // A glyph's advance in font units (glyph < glyphs).
    uint16_t advance(quint32 glyph) const;
    // The glyphs of `n` UTF-16 units (no surrogates) from the character map, 0 for those it lacks.
    void glyphs_of(const QChar* units, std::size_t n, quint32* out);
    // Reads which lookups the kerning feature applies; leaves kerning_read false when any is not
    // a pair adjustment or the table is cut short.
    void read_kerning(QByteArray table);
    // The change the shaper makes to the advance of `first` when `second` follows it in one
    // run, in font units; none when it may move them otherwise (or the kerning is unread).
    // Kept by pair: the same kana pairs come back line after line.
    std::optional<int> kerning(quint32 first, quint32 second);
    std::optional<int> read_pair_kerning(quint32 first, quint32 second) const;
    std::unordered_map<uint64_t, std::optional<int>> kerning_of;
  };
  // The CJK faces a face falls back to, in its order, each made when a character is first
  // looked for past the ones before it. Broken: the next one is missing or unreadable, so no
  // character may be set from a face after those made (the shaper would take another).
  struct WideChain {
    std::vector<std::shared_ptr<WideFace>> faces;
    bool broken = false;
    // wide_face_for's answers so far, -1 for none: the same characters come back line after line.
    std::unordered_map<char16_t, int8_t> face_of;
  };
  struct Face {
    // A face asked for by a Font is made at the first size it is used at, from its font there:
    // the font engine its lines are shaped with at that size (one more at a reference size
    // would cost a second engine, fontconfig's settings for it included). Fallback faces are
    // made at the reference size.
    QRawFont raw;
    std::optional<QFont> qfont; // for faces asked for by a Font; fallback faces have none
    bool made = true;           // whether `raw` is made (it may still be invalid)
    // Whether CJK text may be set from the fallback faces' tables: in upright faces that name
    // no fallbacks of their own (others shape everything).
    bool wide_fallbacks = false;
    // Whether the face has each character asked about so far (in lines with CJK text).
    std::unordered_map<char16_t, bool> has;
  };
  // A stretch of a line laid out by QTextLayout on its own, relative to where it starts: the
  // x of each UTF-16 unit's caret, its glyph runs, and its room. Japanese lines alternate kana
  // and ideographs, so the same few kana stretches come back line after line, and each shaping
  // has a fixed cost far above that of its few glyphs.
  struct ShapedStretch {
    std::vector<qreal> carets; // one a unit
    struct Run {
      FontId id{};
      QList<quint32> glyphs;
      QList<QPointF> positions; // from the start of the stretch, y down from the line's top
    };
    std::vector<Run> runs;
    qreal ascent = 0, descent = 0, baseline = 0;
    qreal natural_width = 0; // as the end of a line: its text
    qreal advance = 0;       // inside a line: its trailing spaces too
  };
  // `text` laid out in `font` (a face's font at `font_size`, or one of its CJK faces alone),
  // kept by face, size and that font's `shaper`: -1 the face's own font, else the CJK face's
  // index in its chain.
  const ShapedStretch* shaped_stretch(const QString& text, FontId face, Pixels font_size,
                                      int shaper, const QFont& font);
  FontId face_for_raw(const QRawFont& raw);
  // The face `id`, made at `size` if it is not made yet.
  const QRawFont& face_raw(FontId id, Pixels size);
  QFont qfont_at(FontId id, Pixels size);
  // The font of `id`'s CJK face `f` alone at `pixels`, at the weight and style of `id`, with no
  // fallbacks. Kana the face lacks shaped in it come out as in the face's own font, which
  // falls back to that CJK face for them, without a fallback font engine per script (each of
  // which asks fontconfig for the families that cover the script); the CJK face's character
  // map and tables are read from it too, so that both share one font engine a size.
  QFont wide_qfont(FontId id, std::size_t f, int pixels);
  // The index in `id`'s chain of the first CJK face that has `c`, making faces as needed (at
  // `pixels`); none when no face may set it.
  std::optional<std::size_t> wide_face_for(FontId id, QChar c, int pixels);
  // The same, asked of the faces themselves.
  std::optional<std::size_t> first_wide_face(WideChain& chain, FontId id, QChar c, int pixels);
  WideChain& wide_chain(FontId id);
  // The line laid out in stretches: the face's own text through QTextLayout, the characters it
  // falls back to a CJK face for set from that face's tables or, kana, shaped in that face. None
  // when the line has nothing to set that way, or anything that needs the whole line shaped
  // (marks, other scripts, ...).
  std::optional<LineLayout> layout_with_wide_text(std::string_view text, Pixels font_size,
                                                  FontId face);

  // What prepare_next_font makes next, or nothing.
  struct Preparation {
    FontId face{};
    int pixels = 0;
    int step = 0; // 0 the face's own font, then its CJK face and its kana (a few slices)
    auto operator<=>(const Preparation&) const = default;
  };
  std::optional<Preparation> next_preparation(int default_pixels);
  // A face's own font at `pixels` (a preparation's step 0), with printable ASCII laid out in
  // it when `glyphs`, else its engines made only (the glyphs are loaded by the lines that show
  // them).
  void make_own_font(FontId face, int pixels, bool glyphs);
  // Fonts named by expect, in the order named, not yet made.
  struct Expected {
    Font font;
    int pixels = 0;
    bool in_first_frame = false;
  };
  std::vector<Expected> expected_;
  // Makes `e`'s font unless it is prepared already; false then.
  bool make_expected(const Expected& e);
  // The faces a face's weights share (its families, style and ligatures), as a key.
  QString family_key(FontId id) const;
  LineLayout shape_line(std::string_view text, Pixels font_size, std::span<const FontRun> runs);
  // Notes the glyphs of `line` that warm_next_glyphs has not met yet.
  void note_glyphs(const LineLayout& line);
  // Glyphs by face, whole pixel size and glyph index, packed, in the order they were laid out;
  // and all met so far.
  std::deque<uint64_t> to_warm_;
  std::unordered_set<uint64_t> glyphs_met_;
  std::function<void()> wake_;
  QImage warm_picture_;
  // Notes that a line was laid out in `id` at `pixels` (or measured there).
  void note_laid_out(FontId id, int pixels);

  std::vector<Face> faces_;
  // The faces and whole pixel sizes lines were laid out or measured in (the last one apart:
  // they come in runs of one), and the sizes by family key.
  std::set<std::pair<FontId, int>> laid_out_;
  std::pair<FontId, int> last_laid_out_{FontId{}, 0};
  QHash<QString, std::set<int>> sizes_by_family_;
  std::set<int> sizes_; // of every family
  // The preparations made.
  std::set<Preparation> prepared_;
  // Faces at the sizes used so far: a face keeps its rendered glyphs, so reuse spares the
  // rasteriser.
  std::map<std::pair<uint32_t, float>, QRawFont> sized_faces_;
  // A face's font at each whole pixel size used so far: its copies share the font engines Qt
  // found for it, per script, instead of looking them up for each line.
  std::map<std::pair<uint32_t, int>, QFont> sized_qfonts_;
  // And the fonts of its CJK faces alone, by face, CJK face and whole pixel size.
  std::map<std::tuple<uint32_t, std::size_t, int>, QFont> sized_wide_qfonts_;
  QHash<QString, FontId> faces_by_key_;
  // Whether the font database has each family asked for so far (it looks through every family).
  QHash<QString, bool> has_family_;
  // The faces of the glyph runs seen so far, by their font engine: a run's face is looked up
  // for every run of every line shaped.
  QHash<QRawFont, FontId> faces_by_engine_;
  std::vector<QRawFont> fallback_faces_; // the fallback families, for advances
  std::map<std::pair<std::size_t, float>, QRawFont> sized_fallbacks_; // and at the sizes used
  // The shaper picks glyph forms by the process's locale: in a Chinese, Japanese or Korean one
  // the CJK faces' local forms apply, so every line goes through it.
  bool wide_without_shaper_ = true;
  // The CJK faces by family, weight and style, shared by the faces that fall back to them, and
  // the ones each face falls back to, in its order, made on first use (empty: none set from
  // tables).
  QHash<QString, std::shared_ptr<WideFace>> wide_by_key_;
  std::map<uint32_t, WideChain> wide_chains_;
  // The stretches shaped so far, by face, whole pixel size and shaper, then text; emptied when
  // full.
  std::map<std::tuple<uint32_t, int, int>, QHash<QString, ShapedStretch>> stretches_;
  std::size_t stretch_count_ = 0;
};

} // namespace uifw::qt
