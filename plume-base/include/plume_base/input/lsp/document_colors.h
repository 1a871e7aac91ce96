// Document colours: the colour literals a language server finds in the text, shown as swatches.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "keel/result.h"
#include "plume_base/byte_range.h"
#include "plume_base/input/lsp/protocol.h"
#include "plume_base/rope.h"
#include "uifw/color.h"
#include "uifw/executor.h"

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::input::lsp::document_colors {

// Answers the colour literals of the whole text.
class DocumentColorProvider {
public:
  virtual ~DocumentColorProvider() = default;
  virtual uifw::Task<keel::Result<std::vector<protocol::ColorInformation>>>
  document_colors(const rope::Rope& text, uifw::Window& window, uifw::App& cx) = 0;
};

// A colour over a range of the text.
struct DocumentColor {
  protocol::Range range;
  uifw::Hsla color;
  bool operator==(const DocumentColor&) const = default;
};

// More colours than this in one answer are not shown at all.
inline constexpr size_t kMaxDocumentColors = 10'000;

// The protocol's RGBA as hue (a fraction of a turn), saturation, lightness and alpha; channels
// are taken as they are, without clamping.
uifw::Hsla color_to_hsla(const protocol::Color& color);

// The answer's colours sorted by start (stable); none when it holds more than
// kMaxDocumentColors entries.
std::optional<std::vector<DocumentColor>>
document_colors_from_response(const std::vector<protocol::ColorInformation>& colors);

// The colours whose lines meet first_line..last_line (both inclusive), as byte ranges of `text`;
// empty ranges are left out.
std::vector<std::pair<ByteRange, uifw::Hsla>>
colors_for_lines(const std::vector<DocumentColor>& colors, const rope::Rope& text,
                 uint32_t first_line, uint32_t last_line);

} // namespace plume_base::input::lsp::document_colors
