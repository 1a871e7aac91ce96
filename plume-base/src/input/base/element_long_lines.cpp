// The widths along lines too long to shape whole: pieces of about 1 KB measured from their
// characters' advances, kept per line and measured again only where an edit changed the line
// (found by comparing the line with the text it was measured from, from both ends, in place).
#include <algorithm>
#include <cstring>

#include <unicode/utf8.h>

#include "plume_base/input/element.h"

namespace plume_base::input::element {

namespace {

constexpr size_t kPiece = 1024;
constexpr size_t kKeptLines = 4;

bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The end of the piece starting at `from`: about kPiece bytes on, moved to a character start.
size_t piece_end(const std::string& text, size_t from) {
  size_t end = std::min(text.size(), from + kPiece);
  while (end < text.size() && continuation(text[end]))
    ++end;
  return end;
}

Pixels measure(const std::string& text, size_t from, size_t to, uifw::FontId font, Pixels size,
               uifw::TextSystem& system) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  float width = 0;
  for (auto at = static_cast<int32_t>(from); at < static_cast<int32_t>(to);) {
    UChar32 c;
    U8_NEXT(bytes, at, static_cast<int32_t>(to), c);
    width += system.advance(font, size, c < 0 ? U'\uFFFD' : static_cast<char32_t>(c)).value;
  }
  return Pixels{width};
}

// Cuts text[from, to) into pieces and appends their starts and widths.
void measure_pieces(const std::string& text, size_t from, size_t to, uifw::FontId font, Pixels size,
                    uifw::TextSystem& system, std::vector<size_t>& starts,
                    std::vector<Pixels>& widths) {
  for (size_t at = from; at < to;) {
    const size_t end = std::min(piece_end(text, at), to);
    starts.push_back(at);
    widths.push_back(measure(text, at, end, font, size, system));
    at = end;
  }
}

void sum_up(LongLineWidths& w, const std::vector<Pixels>& widths) {
  w.x.assign(1, Pixels{0});
  w.x.reserve(widths.size() + 1);
  for (Pixels piece : widths)
    w.x.push_back(w.x.back() + piece);
}

// The bytes line [start, end) of `text` shares with `old` from its start, and then from its end
// (not counting those shared from the start), compared in place chunk by chunk: copying a line
// of megabytes out of the rope on every keystroke cost more than the comparison.
std::pair<size_t, size_t> common_ends(const std::string& old, const rope::Rope& text, size_t start,
                                      size_t end) {
  const size_t shorter = std::min(old.size(), end - start);
  size_t head = 0;
  for (std::string_view chunk : text.chunks(start)) {
    const size_t n = std::min(chunk.size(), shorter - head);
    if (std::memcmp(old.data() + head, chunk.data(), n) != 0) {
      for (size_t i = 0; old[head] == chunk[i]; ++i)
        ++head;
      break;
    }
    head += n;
    if (head == shorter)
      break;
  }
  const size_t room = shorter - head;
  size_t tail = 0;
  for (std::string_view chunk : text.chunks(end, rope::Direction::Backward)) {
    if (tail == room)
      break;
    const size_t n = std::min(chunk.size(), room - tail);
    const char* mine = old.data() + old.size() - tail - n;
    const char* theirs = chunk.data() + chunk.size() - n;
    if (std::memcmp(mine, theirs, n) != 0) {
      for (size_t i = n; i > 0 && mine[i - 1] == theirs[i - 1]; --i)
        ++tail;
      break;
    }
    tail += n;
  }
  return {head, tail};
}

// Brings `w` to line [start, end) of `text`: the middle that differs is replaced in the kept
// copy, the pieces wholly inside the common start and end keep their widths, and those between
// them are cut and measured anew.
void update(LongLineWidths& w, const rope::Rope& text, size_t start, size_t end, uifw::FontId font,
            uifw::TextSystem& system) {
  const auto [head, tail] = common_ends(w.text, text, start, end);
  const size_t old_size = w.text.size();
  const size_t new_size = end - start;
  if (head == old_size && head == new_size)
    return;
  w.text.replace(head, old_size - head - tail, text.text_in({start + head, end - tail}));
  const std::string& now = w.text;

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
  measure_pieces(now, redo_from, shift_to, font, w.font_size, system, starts, widths);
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
      found->text.size() == text.line_end(line) - text.line_start(line))
    return *found;
  const uifw::FontId id = system.font_id(font);
  const size_t start = text.line_start(line), end = text.line_end(line);
  if (found == cache.end()) {
    std::string now = text.text_in({start, end});
    if (cache.size() >= kKeptLines)
      cache.erase(cache.begin());
    LongLineWidths fresh;
    fresh.line = line;
    fresh.font = font;
    fresh.font_size = font_size;
    std::vector<Pixels> widths;
    measure_pieces(now, 0, now.size(), id, font_size, system, fresh.starts, widths);
    fresh.starts.push_back(now.size());
    sum_up(fresh, widths);
    fresh.text = std::move(now);
    cache.push_back(std::move(fresh));
    found = cache.end() - 1;
  } else {
    update(*found, text, start, end, id, system);
  }
  found->revision = revision;
  return *found;
}

} // namespace plume_base::input::element
