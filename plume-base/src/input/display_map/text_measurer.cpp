/*
 * Measures text for the wrapper and holds the advance caches, one for each pair of font and size.
 * TextSystemMeasurer forwards its questions to the text system. The fixed-advance measurer takes
 * the same route over a platform that gives every character one width, so its results can be
 * worked out by hand.
 */
#include "plume_base/input/display_map/text_measurer.h"

#include "plume_base/utf8.h"

namespace plume_base::input::display_map::text_measurer {

using uifw::Pixels;

// Returns the slot itself: a pair seen for the first time gets a null pointer, which the caller
// can fill through the reference.
std::shared_ptr<AdvanceCache>& AdvanceCaches::of(const uifw::Font& font, Pixels size) {
  for (Entry& e : entries_)
    if (e.size == size && e.font == font)
      return e.cache;
  return entries_.push_back({font, size, nullptr}), entries_.back().cache;
}

TextMeasurer::TextMeasurer() : caches_(std::make_shared<AdvanceCaches>()) {}

// Entries are told apart by font and size alone, so caches should be shared only between measurers
// that give the same widths.
TextMeasurer::TextMeasurer(std::shared_ptr<AdvanceCaches> caches) : caches_(std::move(caches)) {}

Pixels TextSystemMeasurer::advance(const uifw::Font& font, Pixels size, char32_t c) {
  return text_system_->advance(text_system_->font_id(font), size, c);
}

Carets TextSystemMeasurer::carets(const uifw::Font& font, Pixels size, std::string_view text) {
  uifw::TextRun run;
  // The single run has to span the whole text, in bytes.
  run.len = text.size();
  run.font = font;
  return text_system_->layout_line(text, size, std::span(&run, 1))->carets;
}

std::vector<uifw::WrapBoundary>
TextSystemMeasurer::wrap_pieces(const uifw::Font& font, Pixels size,
                                std::span<const uifw::LineFragment> pieces, Pixels width) {
  return text_system_->line_wrapper(font, size).wrap_line(pieces, width);
}

namespace {

// Every character the same advance in one face; shaping is the sum of the advances.
class FixedAdvancePlatform final : public uifw::PlatformTextSystem {
public:
  explicit FixedAdvancePlatform(Pixels advance) : advance_(advance) {}
  std::vector<std::string> all_font_names() override { return {"Fixed"}; }
  uifw::FontId font_id(const uifw::Font&) override { return uifw::FontId{0}; }
  std::string family_name(uifw::FontId) override { return "Fixed"; }
  std::pair<Pixels, Pixels> metrics(uifw::FontId, Pixels size) override {
    return {size * 0.8f, size * 0.2f};
  }
  Pixels cap_height(uifw::FontId, Pixels size) override { return size * 0.7f; }
  Pixels advance(uifw::FontId, Pixels, char32_t) override { return advance_; }
  // Gives a caret at the start of each character and one at the end, so even empty text has one.
  // With an advance of 10, "aé" gives x 0 at byte 0, 10 at byte 1 and 20 at byte 3.
  uifw::LineLayout layout_line(std::string_view text, Pixels font_size,
                               std::span<const uifw::FontRun>) override {
    uifw::LineLayout out;
    out.font_size = font_size;
    out.len = text.size();
    Pixels x{};
    for (size_t i = 0; i < text.size(); i += utf8::sequence_len(text[i])) {
      out.carets.emplace_back(i, x);
      x += advance_;
    }
    out.carets.emplace_back(text.size(), x);
    out.width = x;
    return out;
  }

private:
  Pixels advance_;
};

class FixedAdvanceMeasurer final : public TextMeasurer {
public:
  explicit FixedAdvanceMeasurer(Pixels advance)
      : text_system_(std::make_unique<FixedAdvancePlatform>(advance)), measurer_(text_system_) {}
  Pixels advance(const uifw::Font& font, Pixels size, char32_t c) override {
    return measurer_.advance(font, size, c);
  }
  Carets carets(const uifw::Font& font, Pixels size, std::string_view text) override {
    return measurer_.carets(font, size, text);
  }
  std::vector<uifw::WrapBoundary> wrap_pieces(const uifw::Font& font, Pixels size,
                                              std::span<const uifw::LineFragment> pieces,
                                              Pixels width) override {
    return measurer_.wrap_pieces(font, size, pieces, width);
  }

private:
  // Declared before measurer_, which is constructed from it; members are initialized in
  // declaration order.
  uifw::TextSystem text_system_;
  TextSystemMeasurer measurer_;
};

} // namespace

std::unique_ptr<TextMeasurer> fixed_advance_measurer(Pixels advance) {
  return std::make_unique<FixedAdvanceMeasurer>(advance);
}

} // namespace plume_base::input::display_map::text_measurer
