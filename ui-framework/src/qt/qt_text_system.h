// The Qt implementation of the platform text system: faces are QRawFonts, lines are shaped with
// QTextLayout (which also picks fallback faces for characters a font lacks).
#pragma once

#include "uifw/text.h"

#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QString>

#include <map>
#include <optional>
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

private:
  struct Face {
    QRawFont raw;               // at the reference size
    std::optional<QFont> qfont; // for faces asked for by a Font; fallback faces have none
  };
  FontId face_for_raw(const QRawFont& raw);
  QFont qfont_at(FontId id, Pixels size);

  std::vector<Face> faces_;
  // Faces at the sizes used so far: a face keeps its rendered glyphs, so reuse spares the
  // rasteriser.
  std::map<std::pair<uint32_t, float>, QRawFont> sized_faces_;
  // A face's font at each whole pixel size used so far: its copies share the font engines Qt
  // found for it, per script, instead of looking them up for each line.
  std::map<std::pair<uint32_t, int>, QFont> sized_qfonts_;
  QHash<QString, FontId> faces_by_key_;
  std::vector<QRawFont> fallback_faces_; // the fallback families, for advances
};

} // namespace uifw::qt
