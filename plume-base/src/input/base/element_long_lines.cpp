// The widths along lines too long to shape whole: pieces of about 1 KB measured from their
// characters' advances, kept per line and measured again only where an edit changed the line.
// The line is kept as a slice of the field's rope, so its unchanged ends are found by passing
// over the chunks both still share: comparing a line of megabytes byte by byte, and copying it,
// cost more than the rest of a keystroke's frame.
#include <algorithm>

#include <unicode/utf8.h>

#include "plume_base/input/element.h"

namespace plume_base::input::element {

namespace {

constexpr size_t kPiece = 1024;
constexpr size_t kKeptLines = 4;

// Cuts text[from, to) into pieces, each ending at the first character start at least kPiece
// bytes after its own (or at `to`), and appends their starts and widths. The rope's chunks never
// split a character, so each is decoded on its own.
void measure_pieces(const rope::Rope& text, size_t from, size_t to, uifw::FontId font, Pixels size,
                    uifw::TextSystem& system, std::vector<size_t>& starts,
                    std::vector<Pixels>& widths) {
  if (from >= to)
    return;
  size_t piece = from; // the open piece's start
  size_t at = from;
  float width = 0;
  starts.push_back(piece);
  for (std::string_view chunk : text.chunks(from)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.data());
    const auto n = static_cast<int32_t>(std::min(chunk.size(), to - at));
    for (int32_t i = 0; i < n;) {
      if (at > piece && at - piece >= kPiece) {
        widths.push_back(Pixels{width});
        width = 0;
        piece = at;
        starts.push_back(piece);
      }
      const int32_t before = i;
      UChar32 c;
      U8_NEXT(bytes, i, n, c);
      width += system.advance(font, size, c < 0 ? U'\uFFFD' : static_cast<char32_t>(c)).value;
      at += static_cast<size_t>(i - before);
    }
    if (at >= to)
      break;
  }
  widths.push_back(Pixels{width});
}

void sum_up(LongLineWidths& w, const std::vector<Pixels>& widths) {
  w.x.assign(1, Pixels{0});
  w.x.reserve(widths.size() + 1);
  for (Pixels piece : widths)
    w.x.push_back(w.x.back() + piece);
}

// Brings `w` to `now`, the line as it stands: the pieces wholly inside the ends it shares with
// the line as measured keep their widths, and those between them are cut and measured anew.
void update(LongLineWidths& w, rope::Rope now, uifw::FontId font, uifw::TextSystem& system) {
  const size_t old_size = w.text.len();
  const size_t new_size = now.len();
  const size_t shorter = std::min(old_size, new_size);
  const size_t head = std::min(w.text.common_prefix(now), shorter);
  if (head == old_size && head == new_size)
    return;
  // Not counting what the start shares: either can reach into the other's run.
  const size_t tail = std::min(w.text.common_suffix(now), shorter - head);
  w.text = std::move(now);

  std::vector<size_t> starts;
  std::vector<Pixels> widths;
  const size_t n = w.pieces();
  starts.reserve(n + 4);
  widths.reserve(n + 4);
  size_t i = 0;
  for (; i < n && w.starts[i + 1] <= head; ++i) {
    starts.push_back(w.starts[i]);
    widths.push_back(w.x[i + 1] - w.x[i]);
  }
  const size_t redo_from = starts.empty() ? 0 : w.starts[i];
  // The first old piece lying wholly inside the common end.
  size_t k = i;
  while (k < n && w.starts[k] < old_size - tail)
    ++k;
  const size_t shift_to = new_size - (old_size - (k < n ? w.starts[k] : old_size));
  measure_pieces(w.text, redo_from, shift_to, font, w.font_size, system, starts, widths);
  for (; k < n; ++k) {
    starts.push_back(w.starts[k] - old_size + new_size);
    widths.push_back(w.x[k + 1] - w.x[k]);
  }
  starts.push_back(new_size);
  w.starts = std::move(starts);
  sum_up(w, widths);
}

} // namespace

size_t LongLineWidths::piece_at(size_t offset) const {
  if (pieces() == 0)
    return 0;
  auto it = std::upper_bound(starts.begin(), starts.end() - 1, offset);
  return it == starts.begin() ? 0 : static_cast<size_t>(it - starts.begin()) - 1;
}

size_t LongLineWidths::piece_at_x(Pixels at) const {
  if (pieces() == 0)
    return 0;
  auto it = std::upper_bound(x.begin(), x.end() - 1, at);
  return it == x.begin() ? 0 : static_cast<size_t>(it - x.begin()) - 1;
}

const LongLineWidths& long_line_widths(std::vector<LongLineWidths>& cache, const rope::Rope& text,
                                       size_t line, uint64_t revision, const uifw::Font& font,
                                       Pixels font_size, uifw::TextSystem& system) {
  auto found = std::find_if(cache.begin(), cache.end(), [&](const LongLineWidths& w) {
    return w.line == line && w.font == font && w.font_size == font_size;
  });
  // The revision moves with every recorded edit; the length catches those made without one.
  if (found != cache.end() && found->revision == revision &&
      found->text.len() == text.line_end(line) - text.line_start(line))
    return *found;
  const uifw::FontId id = system.font_id(font);
  rope::Rope now = text.slice({text.line_start(line), text.line_end(line)});
  if (found == cache.end()) {
    if (cache.size() >= kKeptLines)
      cache.erase(cache.begin());
    LongLineWidths fresh;
    fresh.line = line;
    fresh.font = font;
    fresh.font_size = font_size;
    std::vector<Pixels> widths;
    measure_pieces(now, 0, now.len(), id, font_size, system, fresh.starts, widths);
    fresh.starts.push_back(now.len());
    sum_up(fresh, widths);
    fresh.text = std::move(now);
    cache.push_back(std::move(fresh));
    found = cache.end() - 1;
  } else {
    update(*found, std::move(now), id, system);
  }
  found->revision = revision;
  return *found;
}

} // namespace plume_base::input::element
