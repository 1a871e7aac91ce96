// What soft wrapping needs of the text system: the advance of a character, the caret positions
// of a shaped piece of one line, and the framework's line wrapper for lines with fixed-width
// pieces (inline token chips). Always in a given font and size.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "uifw/text.h"

namespace plume_base::input::display_map {

// What wrapping learns of a font and size (advances, pairs), defined by the wrapper.
struct AdvanceCache;

namespace text_measurer {

// (byte offset, x) at every character boundary of a shaped text, ascending, from (0, 0) to
// (length, width).
using Carets = std::vector<std::pair<size_t, uifw::Pixels>>;

// The wrapper's caches, one per font and size, shared by the measurers that hold the store.
class AdvanceCaches {
public:
  // Empty until a wrapper fills it.
  std::shared_ptr<AdvanceCache>& of(const uifw::Font& font, uifw::Pixels size);

private:
  struct Entry {
    uifw::Font font;
    uifw::Pixels size;
    std::shared_ptr<AdvanceCache> cache;
  };
  std::vector<Entry> entries_;
};

class TextMeasurer {
public:
  virtual ~TextMeasurer() = default;
  virtual uifw::Pixels advance(const uifw::Font& font, uifw::Pixels size, char32_t c) = 0;
  // Shapes `text` (part of one line, no line feed) as one run.
  virtual Carets carets(const uifw::Font& font, uifw::Pixels size, std::string_view text) = 0;
  // Where the framework's line wrapper starts new rows of the pieces laid end to end.
  virtual std::vector<uifw::WrapBoundary> wrap_pieces(const uifw::Font& font, uifw::Pixels size,
                                                      std::span<const uifw::LineFragment> pieces,
                                                      uifw::Pixels width) = 0;

  // The wrapper's cache for a font and size, kept here so that every wrapper measuring through
  // this measurer (and every measurer sharing its store) shares what was measured; empty until
  // the wrapper fills it.
  std::shared_ptr<AdvanceCache>& advance_cache(const uifw::Font& font, uifw::Pixels size) {
    return caches_->of(font, size);
  }

protected:
  // A store of its own.
  TextMeasurer();
  // A store shared with other measurers, which must measure every font and size alike.
  explicit TextMeasurer(std::shared_ptr<AdvanceCaches> caches);

private:
  std::shared_ptr<AdvanceCaches> caches_;
};

// Measures through the application's text system (its advance cache and its shaping).
class TextSystemMeasurer final : public TextMeasurer {
public:
  explicit TextSystemMeasurer(uifw::TextSystem& text_system) : text_system_(&text_system) {}
  // Shares `caches` with the other measurers of the same text system.
  TextSystemMeasurer(uifw::TextSystem& text_system, std::shared_ptr<AdvanceCaches> caches)
      : TextMeasurer(std::move(caches)), text_system_(&text_system) {}
  uifw::Pixels advance(const uifw::Font& font, uifw::Pixels size, char32_t c) override;
  Carets carets(const uifw::Font& font, uifw::Pixels size, std::string_view text) override;
  std::vector<uifw::WrapBoundary> wrap_pieces(const uifw::Font& font, uifw::Pixels size,
                                              std::span<const uifw::LineFragment> pieces,
                                              uifw::Pixels width) override;

private:
  uifw::TextSystem* text_system_;
};

// A measurer on which every character, in every font and size, advances by `advance` and shapes
// to exactly the sum of its advances; chips wrap through the framework's own line wrapper.
std::unique_ptr<TextMeasurer> fixed_advance_measurer(uifw::Pixels advance);

} // namespace text_measurer
} // namespace plume_base::input::display_map
