// The run functions of the text element: the frame's styled runs cut down to one line piece,
// the placeholder's lines, colour swatches, the input method's underline and character
// boundaries.
#include <algorithm>

#include "plume_base/input/element.h"

namespace plume_base::input::element {

using uifw::TextRun;

// Treats the runs as laid end to end from byte 0, while `range` counts from `offset`. With offset
// 10 and range 2 to 6 the window is 12 to 16, so runs of 14 and 10 bytes yield two pieces of 2
// bytes each.
std::vector<TextRun> runs_for_range(std::span<const TextRun> runs, size_t offset, ByteRange range) {
  const size_t a = offset + range.start, b = offset + range.end;
  std::vector<TextRun> out;
  size_t s = 0;
  for (const TextRun& run : runs) {
    const size_t t = s + run.len;
    if (s >= b)
      break;
    if (t > a) {
      const size_t lo = std::max(a, s), hi = std::min(b, t);
      if (lo < hi) {
        TextRun piece = run;
        piece.len = hi - lo;
        out.push_back(std::move(piece));
      }
    }
    s = t;
  }
  return out;
}

// Sweeps both lists at once, each of which must be sorted and free of overlaps within itself.
// Where they overlap, the top style is applied over the base one. Base 0 to 10 with top 4 to 6
// gives 0 to 4 in base, 4 to 6 combined and 6 to 10 in base.
std::vector<HighlightRun> layer_highlights(std::span<const HighlightRun> base,
                                           std::span<const HighlightRun> top) {
  std::vector<HighlightRun> out;
  out.reserve(base.size() + 2 * top.size());
  size_t i = 0, j = 0;
  size_t at = 0; // everything before it is emitted
  while (i < base.size() || j < top.size()) {
    const HighlightRun* b = i < base.size() ? &base[i] : nullptr;
    const HighlightRun* t = j < top.size() ? &top[j] : nullptr;
    if (b && b->first.end <= at) {
      ++i;
      continue;
    }
    if (t && t->first.end <= at) {
      ++j;
      continue;
    }
    // SIZE_MAX marks a spent list: the other one then starts first and its run is not cut short.
    const size_t bs = b ? std::max(b->first.start, at) : SIZE_MAX;
    const size_t ts = t ? std::max(t->first.start, at) : SIZE_MAX;
    const size_t lo = std::min(bs, ts);
    size_t hi = 0;
    uifw::HighlightStyle style;
    if (bs < ts) {
      hi = std::min(b->first.end, ts);
      style = b->second;
    } else if (ts < bs) {
      hi = std::min(t->first.end, bs);
      style = t->second;
    } else {
      hi = std::min(b->first.end, t->first.end);
      style = b->second;
      style.highlight(t->second);
    }
    // An empty run starting past `at` gives lo == hi. Nothing is emitted, but `at` still moves
    // there, so the next pass drops the run.
    if (lo < hi)
      out.push_back({{lo, hi}, std::move(style)});
    at = hi;
  }
  return out;
}

// Both lists must be ascending, because `j` never moves back: a range ending before one style
// starts is taken as done for the later ones.
std::vector<HighlightRun> clip_styles_to_ranges(std::vector<HighlightRun> styles,
                                                std::span<const ByteRange> ranges) {
  std::vector<HighlightRun> out;
  out.reserve(styles.size());
  size_t j = 0;
  for (HighlightRun& h : styles) {
    const ByteRange r = h.first;
    while (j < ranges.size() && ranges[j].end <= r.start)
      ++j;
    // Uses its own index, since a range that reaches beyond this style may also cover the next.
    for (size_t k = j; k < ranges.size() && ranges[k].start < r.end; ++k) {
      const size_t lo = std::max(r.start, ranges[k].start), hi = std::min(r.end, ranges[k].end);
      if (lo < hi)
        out.push_back({{lo, hi}, h.second});
    }
  }
  return out;
}

// Newline bytes belong to no line, and the run lengths covering them are dropped. Empty text still
// gives one empty line, and "ab\n" gives "ab" and an empty one.
std::vector<std::pair<std::string, std::vector<TextRun>>>
placeholder_line_runs(std::string_view text, std::span<const TextRun> runs) {
  std::vector<std::pair<std::string, std::vector<TextRun>>> out;
  size_t o = 0;
  while (true) {
    const size_t nl = text.find('\n', o);
    const std::string_view line = text.substr(o, nl == std::string_view::npos ? nl : nl - o);
    out.emplace_back(std::string(line), runs_for_range(runs, o, {0, line.size()}));
    if (nl == std::string_view::npos)
      break;
    o = nl + 1;
  }
  return out;
}

// `start` is where the first run lies in the segments' offsets; segments must be ascending. Text
// over a dark segment turns white, over a light one black. A run of 10 bytes from 0 with a segment
// 3 to 6 becomes pieces of 3, 3 and 4.
std::vector<TextRun> split_runs_by_bg_segments(size_t start, std::span<const TextRun> runs,
                                               std::span<const ColorSegment> segments) {
  std::vector<TextRun> out;
  size_t pos = start;
  auto emit = [&](const TextRun& run, size_t len, std::optional<uifw::Hsla> color) {
    TextRun piece = run;
    piece.len = len;
    if (color)
      piece.color = *color;
    out.push_back(std::move(piece));
  };
  for (const TextRun& run : runs) {
    const size_t end = pos + run.len;
    for (const ColorSegment& seg : segments) {
      if (!(seg.first.start < end && seg.first.end > pos))
        continue;
      if (seg.first.start > pos)
        emit(run, seg.first.start - pos, std::nullopt);
      const size_t lo = std::max(seg.first.start, pos), hi = std::min(seg.first.end, end);
      if (lo < hi) {
        const float l = seg.second.l < 0.5f ? 1.0f : 0.0f;
        emit(run, hi - lo, uifw::Hsla{0, 0, l, 1});
        pos = seg.first.end;
      }
    }
    if (pos < end)
      emit(run, end - pos, std::nullopt);
    // A segment reaching past this run has left `pos` beyond its end. Setting it back lets the
    // next run start at its own first byte and take the rest of the segment.
    pos = end;
  }
  return out;
}

// `start` and `end` are the run's own bounds and must span run.len bytes, as the piece lengths are
// taken from them. A run 10 to 20 with 13 to 16 marked gives 3 plain, 3 underlined and 4 plain;
// empty pieces are left out, so `count` is at most three.
ImeSplit split_run_for_ime_underline(const TextRun& run, size_t start, size_t end,
                                     std::optional<ByteRange> marked,
                                     const uifw::UnderlineStyle& underline) {
  ImeSplit out;
  if (run.len == 0)
    return out;
  auto push = [&](size_t len, bool underlined) {
    if (len == 0)
      return;
    TextRun& r = out.runs[out.count++];
    r = run;
    r.len = len;
    if (underlined)
      r.underline = underline;
  };
  if (!marked || std::max(start, marked->start) >= std::min(end, marked->end)) {
    push(run.len, false);
    return out;
  }
  const size_t m0 = std::max(start, marked->start), m1 = std::min(end, marked->end);
  push(m0 - start, false);
  push(m1 - m0, true);
  push(end > m1 ? end - m1 : 0, false);
  return out;
}

namespace {

// False at the end of the text, which therefore counts as a boundary.
bool is_utf8_continuation(std::string_view text, size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

} // namespace

// Returns nullopt when the run ends already fit, so the caller can go on with the runs it has.
// Otherwise an end inside a character moves forward past it, and the run holding the character's
// first byte takes it whole. Two runs of 1 byte over a 2-byte character become one run of 2; the
// second has nothing left and is dropped.
std::optional<std::vector<TextRun>> align_runs_to_char_boundaries(std::string_view text,
                                                                  std::span<const TextRun> runs) {
  bool needed = false;
  size_t t = 0;
  for (const TextRun& run : runs) {
    t += run.len;
    if (t > text.size() || (t < text.size() && is_utf8_continuation(text, t))) {
      needed = true;
      break;
    }
  }
  if (!needed)
    return std::nullopt;
  std::vector<TextRun> out;
  size_t c = 0;
  t = 0;
  for (const TextRun& run : runs) {
    // Counts the ends as given, not as moved, so one shift does not push the later runs along.
    t = std::min(text.size(), t + run.len);
    if (t == 0)
      continue;
    size_t i = t;
    while (i < text.size() && is_utf8_continuation(text, i))
      ++i;
    if (i > c) {
      TextRun piece = run;
      piece.len = i - c;
      out.push_back(std::move(piece));
      c = i;
    }
  }
  return out;
}

} // namespace plume_base::input::element
