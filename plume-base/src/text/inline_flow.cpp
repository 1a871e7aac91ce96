#include "plume_base/text/inline_flow.h"

#include "plume_base/text/state.h"
#include "plume_base/text_selection.h"
#include "plume_base/theme.h"
#include "plume_base/unicode.h"
#include "plume_base/utf8.h"
#include "uifw/check.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace plume_base::text::inline_flow {

bool is_word_char(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
    return true;
  switch (c) {
  case '!':
  case '"':
  case '#':
  case '$':
  case '%':
  case '\'':
  case ')':
  case ',':
  case '-':
  case '.':
  case ':':
  case ';':
  case '=':
  case '@':
  case ']':
  case '^':
  case '_':
  case '}':
  case '~':
  case 0x00A0:
  case 0x00BB:
  case 0x2011:
  case 0x2018:
  case 0x2019:
  case 0x201D:
  case 0x2026:
  case 0x202F:
  case 0x22EF:
    return true;
  default:
    break;
  }
  return (c >= 0x00C0 && c <= 0x00FF) || (c >= 0x0100 && c <= 0x024F) ||
         (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0x0300 && c <= 0x036F) ||
         (c >= 0x0400 && c <= 0x04FF) || (c >= 0x0980 && c <= 0x09FF);
}

size_t next_wrap(const CharAdvance& advance, std::span<const uifw::LineFragment> fragments,
                 size_t start, size_t end, Pixels wrap_width) {
  Pixels width{};
  size_t offset = 0;
  struct Candidate {
    size_t offset;
    Pixels width;
  };
  std::optional<Candidate> candidate;
  std::optional<char32_t> previous;
  bool seen = false;
  const auto after_space = [&] { return previous == U' ' && seen; };

  // Adds a unit of `unit_width` and `len` bytes; returns the break offset when it overflows.
  const auto take = [&](Pixels unit_width, size_t len) -> std::optional<size_t> {
    width += unit_width;
    if (width > wrap_width && offset > 0) {
      if (candidate && width - candidate->width <= wrap_width)
        return candidate->offset;
      return offset;
    }
    offset += len;
    return std::nullopt;
  };

  for (const uifw::LineFragment& fragment : fragments) {
    if (!fragment.is_text) {
      if (after_space())
        candidate = Candidate{offset, width};
      seen = true;
      if (const auto at = take(fragment.width, fragment.len))
        return std::min(end, start + *at);
      continue;
    }
    const std::string_view text = fragment.text;
    for (size_t i = 0; i < text.size();) {
      const size_t len = std::min(utf8::sequence_len(text[i]), text.size() - i);
      const char32_t c = utf8::decode(text.substr(i, len), 0);
      i += len;
      if (c == U'\n') {
        offset += 1;
        continue;
      }
      if (c != U' ') {
        if (is_word_char(c) ? after_space() : seen)
          candidate = Candidate{offset, width};
        seen = true;
      }
      previous = c;
      if (const auto at = take(advance(c), len))
        return std::min(end, start + *at);
    }
  }
  return end;
}

// ---- measure items and keys

MeasureItem MeasureItem::from(const InlineFlowItem& item) {
  if (const auto* t = std::get_if<TextItem>(&item))
    return {Text{t->links, t->highlights, t->text}};
  if (const auto* o = std::get_if<ObjectItem>(&item))
    return {Object{o->style, o->text, o->renderer, o->id}};
  const auto& i = std::get<ImageItem>(item);
  return {Image{i.source, i.width, i.height}};
}

bool MeasureItem::operator==(const MeasureItem& other) const {
  if (const auto* a = std::get_if<Text>(&value)) {
    const auto* b = std::get_if<Text>(&other.value);
    return b && same_text(a->text, b->text) && a->links == b->links &&
           a->highlights == b->highlights;
  }
  if (const auto* a = std::get_if<Image>(&value)) {
    const auto* b = std::get_if<Image>(&other.value);
    return b && a->width == b->width && a->height == b->height;
  }
  return false;
}

namespace {

using uifw::px;
using uifw::TextStyle;

size_t flow_len(const MeasureItem& item) {
  if (const auto* t = std::get_if<MeasureItem::Text>(&item.value))
    return view(t->text).size();
  return 1;
}

// round(v) with halves towards zero.
float round_half_down(float v) {
  return std::copysign(std::ceil(std::fabs(v) - 0.5f), v);
}

// A text piece shaped as one line, with the x of its glyphs by byte index for width checks.
struct ShapedSpan {
  bool is_text = false;
  size_t item = 0;
  Pixels width{};  // of an element
  ByteRange range; // flow offsets
  Pixels pad{};
  Pixels line_width{};
  std::vector<std::pair<size_t, Pixels>> glyph_x; // (byte index in the span, x), by index
  Pixels ascent{};
  Pixels descent{};
  Pixels cap{}; // the cap height of its fonts, for inline code

  // x of the first glyph at or after byte i of the span, the line's width past the last.
  Pixels x_at(size_t i) const {
    const auto it = std::lower_bound(glyph_x.begin(), glyph_x.end(), i,
                                     [](const auto& g, size_t v) { return g.first < v; });
    return it == glyph_x.end() ? line_width : it->second;
  }
};

struct WrapPiece {
  size_t start = 0; // flow offset
  uifw::LineFragment fragment;
};

// What a layout call works with: the items, where they start, the style and the text system.
// The entries of `ranges` meeting `range`, clipped and shifted as `slice_ranges` does, for
// ranges in order that do not overlap (an inline text's marks): the first is found by halving.
template <class T>
std::vector<std::pair<ByteRange, T>> slice_ordered(std::span<const std::pair<ByteRange, T>> ranges,
                                                   ByteRange range) {
  const auto first = std::partition_point(ranges.begin(), ranges.end(), [&](const auto& r) {
    return r.first.end <= range.start;
  });
  const auto last = std::partition_point(first, ranges.end(), [&](const auto& r) {
    return r.first.start < range.end;
  });
  return slice_ranges<T>(std::span<const std::pair<ByteRange, T>>(first, last), range);
}

// Whether `ranges` are in order and do not overlap, so that `slice_ordered` may take them.
template <class T> bool ordered(std::span<const std::pair<ByteRange, T>> ranges) {
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first.start < ranges[i - 1].first.end)
      return false;
  return true;
}

struct Flow {
  std::span<const MeasureItem> items;
  std::span<const std::optional<Size<Pixels>>> image_sizes;
  const MeasuredObjects& objects;
  const TextStyle& style;
  uifw::Window& window;
  Pixels font_px;
  Pixels line; // the snapped line height
  std::vector<size_t> starts;

  uifw::ShapedLine shape(std::string_view text, Pixels size,
                         std::span<const HighlightRange> highlights) const {
    const auto runs = inline_::text_runs(text.size(), style, highlights);
    return window.text_system().shape_line(std::string(text), size, runs);
  }
  // Calls f(index, flow start, length) for each item meeting [s, e). The items lie end to end
  // in order, so the first is found by halving: a paragraph of thousands of items is laid out
  // line by line without going over all of them for each line.
  template <class F> void for_each_overlapping(size_t s, size_t e, F&& f) const {
    size_t i = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), s) -
                                   starts.begin());
    i = i > 0 ? i - 1 : 0;
    for (; i < items.size() && starts[i] < e; ++i) {
      const size_t b = starts[i];
      const size_t n = flow_len(items[i]);
      if (b + n > s)
        f(i, b, n);
    }
  }
};

// The text span of `spans` holding flow offsets [s, e), if any.
const ShapedSpan* text_span_of(std::span<const ShapedSpan> spans, size_t s, size_t e) {
  for (const ShapedSpan& span : spans)
    if (span.is_text && span.range.start <= s && e <= span.range.end)
      return &span;
  return nullptr;
}

// One element per piece of inline code that fits, else per word segment, else per cluster; each
// `pad` wider than its text. Widths are those of the hard line's shaped text.
void push_text_wrap_fragments(const Flow& flow, std::string_view text, size_t flow_start,
                              const HighlightRange& code, Pixels pad, Pixels wrap_width,
                              std::span<const ShapedSpan> spans, std::vector<WrapPiece>& out) {
  const ShapedSpan* span = text_span_of(spans, flow_start, flow_start + text.size());
  const float scale = code.second.text_scale.value_or(1.0f);
  const auto measure = [&](size_t at, size_t len) {
    if (span) {
      const size_t s = flow_start + at - span->range.start;
      return span->x_at(s + len) - span->x_at(s);
    }
    const HighlightRange whole{{0, len}, code.second};
    return flow.shape(text.substr(at, len), flow.font_px * scale, std::span(&whole, 1)).width();
  };
  const Pixels all = measure(0, text.size());
  if (all + pad <= wrap_width) {
    out.push_back({flow_start, uifw::LineFragment::element(all + pad, text.size())});
    return;
  }
  for (const ByteRange& seg : unicode::word_segments(text)) {
    const std::string_view piece = text.substr(seg.start, seg.end - seg.start);
    const Pixels w = measure(seg.start, piece.size());
    if (w + pad <= wrap_width) {
      out.push_back({flow_start + seg.start, uifw::LineFragment::element(w + pad, piece.size())});
      continue;
    }
    size_t at = 0;
    for (const size_t end : unicode::grapheme_ends(piece)) {
      out.push_back(
          {flow_start + seg.start + at,
           uifw::LineFragment::element(measure(seg.start + at, end - at) + pad, end - at)});
      at = end;
    }
  }
}

std::vector<WrapPiece> wrap_fragments(const Flow& flow, size_t s, size_t e, Pixels wrap_width,
                                      std::span<const ShapedSpan> spans) {
  std::vector<WrapPiece> out;
  flow.for_each_overlapping(s, e, [&](size_t i, size_t b, size_t n) {
    const MeasureItem& item = flow.items[i];
    if (std::holds_alternative<MeasureItem::Image>(item.value)) {
      if (b < s || b + n > e)
        return;
      const auto& size = flow.image_sizes[i];
      uifw::check(size.has_value(), "image size should be measured before wrapping");
      out.push_back({b, uifw::LineFragment::element(size->width, 1)});
      return;
    }
    if (std::holds_alternative<MeasureItem::Object>(item.value)) {
      const auto& object = flow.objects[i];
      uifw::check(object.has_value(), "object should be measured before wrapping");
      out.push_back({b, uifw::LineFragment::element(object->width, 1)});
      return;
    }
    const auto& text_item = std::get<MeasureItem::Text>(item.value);
    const std::string_view text = view(text_item.text);
    const size_t p = std::max(s, b) - b;
    const size_t q = std::min(e, b + n) - b;
    size_t cursor = p;
    for (const auto& h : text_item.highlights) {
      if (!h.second.font_family || h.first.end <= p || h.first.start >= q)
        continue;
      const size_t hs = std::max(h.first.start, p);
      const size_t he = std::min(h.first.end, q);
      if (hs > cursor)
        out.push_back({b + cursor, uifw::LineFragment::of_text(text.substr(cursor, hs - cursor))});
      const Pixels pad = px(h.second.text_scale ? 4.0f : 0.0f);
      push_text_wrap_fragments(flow, text.substr(hs, he - hs), b + hs, h, pad, wrap_width, spans,
                               out);
      cursor = he;
    }
    if (q > cursor)
      out.push_back({b + cursor, uifw::LineFragment::of_text(text.substr(cursor, q - cursor))});
  });
  return out;
}

std::vector<ShapedSpan> shaped_spans(const Flow& flow, size_t s, size_t e) {
  std::vector<ShapedSpan> out;
  uifw::TextSystem& ts = flow.window.text_system().text_system();
  flow.for_each_overlapping(s, e, [&](size_t i, size_t b, size_t n) {
    const MeasureItem& item = flow.items[i];
    if (std::holds_alternative<MeasureItem::Object>(item.value)) {
      out.push_back({false, i, flow.objects[i]->width, {b, b + 1}, {}, {}, {}});
      return;
    }
    if (std::holds_alternative<MeasureItem::Image>(item.value)) {
      if (flow.image_sizes[i])
        out.push_back({false, i, flow.image_sizes[i]->width, {b, b + 1}, {}, {}, {}});
      return;
    }
    const auto& text_item = std::get<MeasureItem::Text>(item.value);
    const std::string_view text = view(text_item.text);
    const size_t p = std::max(s, b) - b;
    const size_t q = std::min(e, b + n) - b;
    for (const auto& [range, scale] :
         inline_::text_size_ranges(text.size(), text_item.highlights)) {
      const size_t u = std::max(range.start, p);
      const size_t v = std::min(range.end, q);
      if (u >= v)
        continue;
      const auto sliced = slice_ranges<inline_::InlineHighlight>(text_item.highlights, {u, v});
      const bool code = std::any_of(sliced.begin(), sliced.end(),
                                    [](const HighlightRange& h) { return h.second.text_scale; });
      const Pixels size = flow.font_px * scale;
      const auto runs = inline_::text_runs(v - u, flow.style, sliced);
      const uifw::ShapedLine line =
          flow.window.text_system().shape_line(std::string(text.substr(u, v - u)), size, runs);
      ShapedSpan span{true, i, {}, {b + u, b + v}, px(code ? 4.0f : 0.0f), line.width(), {}};
      span.ascent = line.ascent();
      span.descent = line.descent();
      if (code)
        for (const auto& run : runs)
          span.cap = span.cap.max(ts.cap_height(ts.font_id(run.font), size));
      for (const auto& run : line.layout().runs)
        for (const auto& g : run.glyphs)
          span.glyph_x.emplace_back(g.index, g.position.x);
      std::sort(span.glyph_x.begin(), span.glyph_x.end(),
                [](const auto& x, const auto& y) { return x.first < y.first; });
      out.push_back(std::move(span));
    }
  });
  return out;
}

// The true width of the line [start, c) as shaped. The spans are in flow order: only those
// from the first that ends past `start` up to `c` are looked at.
Pixels shaped_width(std::span<const ShapedSpan> spans, size_t start, size_t c) {
  Pixels total{};
  for (auto it = std::partition_point(spans.begin(), spans.end(),
                                      [&](const ShapedSpan& x) { return x.range.end <= start; });
       it != spans.end() && it->range.start < c; ++it) {
    const ShapedSpan& span = *it;
    if (!span.is_text) {
      if (span.range.start >= start && span.range.end <= c)
        total += span.width;
      continue;
    }
    const size_t s = std::max(span.range.start, start);
    const size_t e = std::min(span.range.end, c);
    if (s >= e)
      continue;
    total += span.x_at(e - span.range.start) - span.x_at(s - span.range.start) + span.pad;
  }
  return total;
}

// The wrap fragments of `pieces` from flow offset `start` on.
std::vector<uifw::LineFragment> fragments_from(std::span<const WrapPiece> pieces, size_t start) {
  std::vector<uifw::LineFragment> out;
  out.reserve(pieces.size());
  for (const WrapPiece& piece : pieces) {
    const size_t end = piece.start + piece.fragment.len;
    if (end <= start)
      continue;
    if (piece.fragment.is_text && piece.start < start)
      out.push_back(uifw::LineFragment::of_text(piece.fragment.text.substr(start - piece.start)));
    else
      out.push_back(piece.fragment);
  }
  return out;
}

void break_hard_line(const Flow& flow, const CharAdvance& advance, size_t s, size_t e,
                     Pixels wrap_width, std::span<const ShapedSpan> spans,
                     std::vector<ByteRange>& lines) {
  const std::vector<WrapPiece> pieces = wrap_fragments(flow, s, e, wrap_width, spans);
  const std::span<const WrapPiece> all(pieces);
  size_t start = s;
  size_t first = 0; // the first piece that ends past `start`
  while (true) {
    while (first < pieces.size() && pieces[first].start + pieces[first].fragment.len <= start)
      ++first;
    // A line is looked for among the next few pieces, and among twice as many while it runs
    // to their end: a long paragraph is broken without copying all of its rest for each line.
    std::vector<uifw::LineFragment> fragments;
    size_t c = start;
    size_t window_end = e;
    for (size_t take = 64;; take *= 2) {
      const size_t last = std::min(pieces.size(), first + take);
      window_end = last < pieces.size() ? pieces[last].start : e;
      fragments = fragments_from(all.subspan(first, last - first), start);
      c = next_wrap(advance, fragments, start, window_end, wrap_width);
      if (c < window_end || last == pieces.size())
        break;
    }
    Pixels over = shaped_width(spans, start, c) - wrap_width;
    if (over > px(0.0f)) {
      // Too wide as shaped: ask for the break at ever smaller widths until it fits.
      Pixels narrower = wrap_width;
      Pixels step = over;
      while (true) {
        narrower -= step > px(0.5f) ? step : px(0.5f);
        if (narrower <= px(0.0f))
          break;
        const size_t c2 = next_wrap(advance, fragments, start, window_end, narrower);
        if (c2 >= c) {
          step = step * 2.0f;
          continue;
        }
        c = c2;
        over = shaped_width(spans, start, c2) - wrap_width;
        step = over;
        if (over <= px(0.0f))
          break;
      }
    }
    lines.push_back({start, c});
    if (c >= e)
      break;
    start = c;
  }
}

std::optional<uifw::Hsla> first_background(std::span<const HighlightRange> highlights) {
  for (const auto& h : highlights)
    if (h.second.style.background_color)
      return h.second.style.background_color;
  return std::nullopt;
}

struct LineFragmentLayout {
  // The text piece, or the object, or the image (by item kind).
  LinkRanges links;
  std::vector<HighlightRange> highlights;
  std::string text;
  std::optional<Chip> chip; // top relative to the fragment's top
  Pixels font_size{};
  size_t item = 0;
  Pixels width{};
  Pixels height{};
  ByteRange range;
  Pixels ascent{};
  std::shared_ptr<MeasuredInlineObject> object;
  enum class Kind : uint8_t { Text, Object, Image } kind = Kind::Text;
};

} // namespace

struct FlowShapes {
  std::vector<std::vector<ShapedSpan>> hard_lines; // the spans of each hard line
};

std::shared_ptr<FlowShapes> make_flow_shapes() {
  return std::make_shared<FlowShapes>();
}

InlineFlowLayout layout_measured_flow(std::span<const MeasureItem> items,
                                      std::span<const std::optional<Size<Pixels>>> image_sizes,
                                      std::span<const std::optional<MeasuredInlineObject>> objects,
                                      const TextStyle& style, std::optional<Pixels> wrap_width,
                                      uifw::Window& window, uifw::App&, FlowShapes* shapes) {
  InlineFlowLayout out;
  out.wrap_width = wrap_width;
  const Pixels rem = window.rem_size();
  const Pixels font_px = style.font_size_in_pixels(rem);
  const Pixels l0 = style.line_height_in_pixels(rem);
  size_t total = 0;
  for (const auto& item : items)
    total += flow_len(item);
  if (items.empty() || total == 0)
    return out;
  const float scale_factor = window.scale_factor();
  const Pixels line = px(round_half_down(l0.value * scale_factor) / scale_factor);

  MeasuredObjects measured(objects.begin(), objects.end());
  if (wrap_width)
    for (auto& object : measured)
      if (object && !object->element && object->width > px(0.0f))
        object->scale(std::min((wrap_width->max(px(0.0f))) / object->width, 1.0f));

  Flow flow{items, image_sizes, measured, style, window, font_px, line, {}};
  flow.starts.reserve(items.size());
  std::vector<ByteRange> hard;
  {
    size_t offset = 0;
    size_t line_start = 0;
    for (const auto& item : items) {
      flow.starts.push_back(offset);
      if (const auto* t = std::get_if<MeasureItem::Text>(&item.value)) {
        const std::string_view text = view(t->text);
        for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
          hard.push_back({line_start, offset + i});
          line_start = offset + i + 1;
        }
      }
      offset += flow_len(item);
    }
    hard.push_back({line_start, offset});
  }

  // Each hard line's text is shaped once, in pieces of one item and text size: the breaks are
  // checked against it and the lines' pieces take their widths and extents from it.
  FlowShapes own;
  if (!shapes)
    shapes = &own;
  std::vector<std::vector<ShapedSpan>>& hard_spans = shapes->hard_lines;
  if (hard_spans.size() != hard.size()) {
    hard_spans.clear();
    hard_spans.reserve(hard.size());
    for (const ByteRange& h : hard)
      hard_spans.push_back(h.start == h.end ? std::vector<ShapedSpan>{}
                                            : shaped_spans(flow, h.start, h.end));
  } else {
    // Objects narrow with the wrap width.
    for (auto& spans : hard_spans)
      for (ShapedSpan& span : spans)
        if (!span.is_text && measured[span.item])
          span.width = measured[span.item]->width;
  }
  std::vector<ByteRange> visual;
  std::vector<size_t> hard_of; // the hard line of each visual line
  uifw::TextSystem& ts = window.text_system().text_system();
  const uifw::FontId font = ts.font_id(uifw::font_of(style));
  const CharAdvance advance = [&](char32_t c) { return ts.advance(font, font_px, c); };
  for (size_t h = 0; h < hard.size(); ++h) {
    if (!wrap_width || hard[h].start == hard[h].end)
      visual.push_back(hard[h]);
    else
      break_hard_line(flow, advance, hard[h].start, hard[h].end, *wrap_width, hard_spans[h],
                      visual);
    hard_of.resize(visual.size(), h);
  }

  // The strut: every line is at least one line height tall, its baseline where a space's is.
  const uifw::ShapedLine strut = flow.shape(" ", font_px, {});
  const Pixels a = strut.ascent();
  const Pixels d = strut.descent();
  const Pixels baseline_in_line = a + (line - a - d) * 0.5f;
  const Pixels overflow_above = (a - baseline_in_line).max(px(0.0f));
  const Pixels overflow_below = (d - (line - baseline_in_line)).max(px(0.0f));

  // What each text item's lines share, made at its first line: its text-size ranges, and
  // whether its marks are in order (they are as the reader makes them) so that each line finds
  // its own by halving rather than going over all of them.
  struct ItemMarks {
    bool ready = false;
    std::vector<std::pair<ByteRange, float>> sizes;
    bool ordered_highlights = false;
    bool ordered_links = false;
  };
  std::vector<ItemMarks> marks(items.size());

  Pixels top{};
  for (size_t line_index = 0; line_index < visual.size(); ++line_index) {
    const ByteRange vl = visual[line_index];
    const std::vector<ShapedSpan>& spans = hard_spans[hard_of[line_index]];
    Pixels above = baseline_in_line;
    Pixels below = line - baseline_in_line;
    Pixels x{};
    std::vector<LineFragmentLayout> pieces;
    flow.for_each_overlapping(vl.start, vl.end, [&](size_t i, size_t b, size_t n) {
      const MeasureItem& item = items[i];
      LineFragmentLayout f;
      f.item = i;
      if (std::holds_alternative<MeasureItem::Image>(item.value)) {
        if (b < vl.start || b + n > vl.end)
          return;
        const auto& size = image_sizes[i];
        uifw::check(size.has_value(), "image size should be measured before layout");
        f.kind = LineFragmentLayout::Kind::Image;
        f.width = size->width;
        f.height = size->height;
        f.range = {0, 1};
        f.ascent = (baseline_in_line + f.height * 0.5f - line * 0.5f).clamp(px(0.0f), f.height);
        above = above.max(f.ascent);
        below = below.max(f.height - f.ascent);
        x += f.width;
        pieces.push_back(std::move(f));
        return;
      }
      if (std::holds_alternative<MeasureItem::Object>(item.value)) {
        uifw::check(measured[i].has_value(), "object should be measured before layout");
        f.kind = LineFragmentLayout::Kind::Object;
        f.object = std::make_shared<MeasuredInlineObject>(*measured[i]);
        f.width = f.object->width;
        f.height = f.object->height;
        f.range = {0, 1};
        f.ascent = f.object->baseline;
        above = above.max(f.ascent);
        below = below.max(f.height - f.ascent);
        x += f.width;
        pieces.push_back(std::move(f));
        return;
      }
      const auto& t = std::get<MeasureItem::Text>(item.value);
      const std::string_view text = view(t.text);
      const size_t p = std::max(vl.start, b) - b;
      const size_t q = std::min(vl.end, b + n) - b;
      ItemMarks& m = marks[i];
      if (!m.ready) {
        m.sizes = inline_::text_size_ranges(text.size(), t.highlights);
        m.ordered_highlights = ordered<inline_::InlineHighlight>(t.highlights);
        m.ordered_links = ordered<node::LinkMark>(t.links);
        m.ready = true;
      }
      // The size ranges cover the text end to end, in order.
      const auto first_size = std::partition_point(
          m.sizes.begin(), m.sizes.end(), [&](const auto& r) { return r.first.end <= p; });
      for (auto it = first_size; it != m.sizes.end() && it->first.start < q; ++it) {
        const auto& [range, scale] = *it;
        const size_t u = std::max(range.start, p);
        const size_t v = std::min(range.end, q);
        if (u >= v)
          continue;
        LineFragmentLayout piece;
        piece.item = i;
        piece.text.assign(text.substr(u, v - u));
        piece.highlights =
            m.ordered_highlights ? slice_ordered<inline_::InlineHighlight>(t.highlights, {u, v})
                                 : slice_ranges<inline_::InlineHighlight>(t.highlights, {u, v});
        piece.links = m.ordered_links ? slice_ordered<node::LinkMark>(t.links, {u, v})
                                      : slice_ranges<node::LinkMark>(t.links, {u, v});
        piece.font_size = font_px * scale;
        // The hard line's spans are in flow order: the search starts at the first that does
        // not end before the piece.
        const auto holds = [&](const ShapedSpan& x) {
          return x.is_text && x.range.start <= b + u && b + v <= x.range.end;
        };
        auto span = std::find_if(
            std::partition_point(spans.begin(), spans.end(),
                                 [&](const ShapedSpan& x) { return x.range.end <= b + u; }),
            spans.end(), holds);
        if (span == spans.end())
          span = std::find_if(spans.begin(), spans.end(), holds);
        uifw::check(span != spans.end(), "a line's text lies in a shaped span of its hard line");
        piece.width = span->x_at(b + v - span->range.start) - span->x_at(b + u - span->range.start);
        piece.ascent = span->ascent;
        piece.height = span->ascent + span->descent;
        if (span->pad > px(0.0f)) {
          const Pixels pad_v = piece.font_size * 0.125f + span->descent * 0.5f;
          piece.width += span->pad;
          if (const auto color = first_background(piece.highlights))
            piece.chip = Chip{{{px(0.0f), piece.ascent - span->cap - pad_v},
                               {piece.width, span->cap + pad_v * 2.0f}},
                              *color};
          for (auto& h : piece.highlights)
            h.second.style.background_color.reset();
        }
        piece.range = {u, v};
        above = above.max(piece.ascent - overflow_above);
        below = below.max(piece.height - piece.ascent - overflow_below);
        x += piece.width;
        pieces.push_back(std::move(piece));
      }
    });

    const Pixels height = above + below;
    const Pixels baseline = top + above;
    Pixels fx{};
    for (auto& f : pieces) {
      switch (f.kind) {
      case LineFragmentLayout::Kind::Text: {
        const Pixels slack =
            (above - f.ascent).min(below - (f.height - f.ascent)).max(f.height * -0.5f);
        const Pixels ascent = f.ascent + slack;
        PositionedText placed{std::move(f.links),
                              std::move(f.highlights),
                              std::move(f.text),
                              f.item,
                              {{fx, baseline - ascent}, {f.width, f.height + slack * 2.0f}},
                              f.range,
                              {{fx, top}, {f.width, height}},
                              std::nullopt,
                              f.font_size};
        if (f.chip)
          placed.chip =
              Chip{{{fx, baseline - f.ascent + f.chip->bounds.top()}, f.chip->bounds.size},
                   f.chip->color};
        out.fragments.emplace_back(std::move(placed));
        break;
      }
      case LineFragmentLayout::Kind::Object:
        out.fragments.emplace_back(PositionedObject{std::move(f.object),
                                                    f.item,
                                                    {fx, baseline - f.ascent},
                                                    {{fx, top}, {f.width, height}}});
        break;
      case LineFragmentLayout::Kind::Image:
        out.fragments.emplace_back(
            PositionedImage{f.item, {{fx, baseline - f.ascent}, {f.width, f.height}}});
        break;
      }
      fx += f.width;
    }
    out.size.width = out.size.width.max(x);
    top += height;
  }
  out.size.height = top;
  return out;
}

Size<Pixels> measure_image_size(const uifw::ImageSource& source,
                                std::optional<uifw::DefiniteLength> width,
                                std::optional<uifw::DefiniteLength> height, Pixels base,
                                Pixels rem_size, uifw::Window& window, uifw::App& cx) {
  const auto resolve = [&](const uifw::DefiniteLength& l) { return *l.resolve(base, rem_size); };
  if (width && height)
    return {resolve(*width), resolve(*height)};
  // Only the image's shape matters here: its pixel size once it has loaded (the load starts on
  // first asking, as the image element drawing it would start it).
  Size<Pixels> natural;
  if (const auto image = uifw::resolve_image(source, 0, window, cx))
    natural = {px(static_cast<float>(image->width)), px(static_cast<float>(image->height))};
  const bool known = natural.width > px(0.0f) && natural.height > px(0.0f);
  const auto at_least_one = [](Pixels v) { return v > px(1.0f) ? v : px(1.0f); };
  if (!width && !height) {
    const Pixels t = base * 0.75f;
    const float ratio = known ? natural.width / natural.height : 1.0f;
    return {at_least_one(t * ratio), at_least_one(t)};
  }
  if (height) {
    const Pixels h = resolve(*height);
    return {known ? h * (natural.width / natural.height) : h, h};
  }
  const Pixels w = resolve(*width);
  return {w, known ? w * (natural.height / natural.width) : base};
}

MeasuredObjects prepare_objects(std::span<const MeasureItem> items, const TextStyle& style,
                                uifw::Window& window, uifw::App& cx) {
  MeasuredObjects out(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const auto* object = std::get_if<MeasureItem::Object>(&items[i].value);
    if (!object)
      continue;
    TextStyle s = style;
    const auto& h = object->style;
    if (h.color)
      s.color = s.color.blend(*h.color);
    if (h.fade_out)
      s.color.a *= 1.0f - std::clamp(*h.fade_out, 0.0f, 1.0f);
    if (h.font_weight)
      s.font_weight = *h.font_weight;
    if (h.font_style)
      s.font_style = *h.font_style;
    const Pixels rem = window.rem_size();
    const inline_element::InlineRenderContext context{
        s, s.font_size_in_pixels(rem), px(std::round(s.line_height_in_pixels(rem).value)), rem};
    std::unique_ptr<inline_element::InlineElement> element;
    const uifw::ElementId id("inline-object", object->id);
    uifw::detail::push_element_id(window, id);
    window.with_text_style(inline_::as_refinement(s), [&] {
      if (object->renderer && *object->renderer)
        element = (*object->renderer)(context, window, cx);
      out[i] = MeasuredInlineObject::measure(view(object->text), std::move(element), s, window, cx);
    });
    uifw::detail::pop_element_id(window, id);
  }
  return out;
}

Pixels intrinsic_width(std::span<const InlineFlowItem> items, uifw::Window& window, uifw::App& cx) {
  std::vector<MeasureItem> measure;
  measure.reserve(items.size());
  for (const auto& item : items)
    measure.push_back(MeasureItem::from(item));
  const TextStyle style = window.text_style();
  const Pixels base = style.line_height_in_pixels(window.rem_size());
  ImageSizes sizes(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    if (const auto* image = std::get_if<ImageItem>(&items[i]))
      sizes[i] = measure_image_size(image->source, image->width, image->height, base,
                                    window.rem_size(), window, cx);
  const MeasuredObjects objects = prepare_objects(measure, style, window, cx);
  return layout_measured_flow(measure, sizes, objects, style, std::nullopt, window, cx).size.width;
}

// ---- flows drawn inside an element

// A text fragment of a layout as the flow draws it: its text laid out once for the layout (the
// first prepaint shapes it) and kept while the layout is the frame's.
struct DrawnText {
  size_t fragment = 0; // in the layout's fragments
  Pixels pad{};        // the inline-code chip's inset on either side
  uifw::StyledText text{std::string()};
  inline_::TextPiece piece;
};

struct FlowFrame {
  std::optional<FlowLayoutKey> key;
  // The list the key was last made from and its (empty) objects, for a list without objects:
  // given again, the key stands without being made and compared anew. Not owned: the list holds
  // the node state that this frame state is kept for while it lives.
  std::weak_ptr<const std::vector<InlineFlowItem>> prepared_items;
  std::shared_ptr<const MeasuredObjects> prepared_objects;
  std::vector<std::shared_ptr<const InlineFlowLayout>> layouts; // oldest first, at most 3
  std::shared_ptr<FlowShapes> shapes = make_flow_shapes();      // shared by the layouts of the key
  // Names the key among every flow's keys, given anew when the key changes: flows of equal
  // version lay out alike at every width, so their layout results may be shared across frames.
  uint64_t version = 0;
  // The text fragments of `drawn_for`, the layout last drawn.
  std::shared_ptr<const InlineFlowLayout> drawn_for;
  std::shared_ptr<std::vector<DrawnText>> drawn;
  bool busy = false;
};

// One frame's text fragments: each piece where it is drawn (window coordinates), and the bounds
// in which it takes the pointer.
struct DrawnFlows {
  std::vector<std::shared_ptr<std::vector<DrawnText>>> kept; // what `texts` point into
  std::vector<uifw::StyledText*> texts;
  std::vector<inline_::TextPiece> pieces;
  std::vector<Bounds<Pixels>> bounds;
  std::vector<Backgrounds> backgrounds;
  std::vector<std::optional<Chip>> chips;
  std::vector<std::optional<Bounds<Pixels>>> clips;
  std::vector<bool> active; // the piece shows or makes a selection: a release follows no link
  // Objects and images, with what may be seen of each; painted, they are let go.
  std::vector<uifw::AnyElement> children;
  std::vector<std::optional<Bounds<Pixels>>> child_clips;
  // The text view the flows are drawn in (null outside one), looked up by the first flow placed:
  // a table places one flow per cell.
  std::optional<inline_::ViewHandle> view;
};

std::shared_ptr<DrawnFlows> make_drawn_flows() {
  return std::make_shared<DrawnFlows>();
}

namespace {

thread_local uint64_t g_flow_layouts_built = 0;
thread_local uint64_t g_flows_measured = 0;
std::atomic<uint64_t> g_flow_versions{0};

// Frame states of flows by the address of the state their first text item collects its
// selection in (its paragraph node's), kept while that node lives: a paragraph that a scrolling
// view measured before showing it, or that left the view and comes back, finds its layouts
// again instead of shaping its text anew.
struct KeptFrames {
  struct Entry {
    std::weak_ptr<Locked<node::InlineState>> owner;
    std::shared_ptr<FlowFrame> frame;
  };
  std::unordered_map<uintptr_t, Entry> map;
  // As the retained text layouts: the next prune runs at twice what the last one left.
  size_t prune_at = 4096;
};

// Exclusive access to a flow's frame state: the phases never overlap.
template <class F> decltype(auto) with_frame(FlowFrame& frame, F&& f) {
  uifw::check(!frame.busy, "the inline flow's frame state is in use");
  frame.busy = true;
  struct Release {
    FlowFrame& s;
    ~Release() { s.busy = false; }
  } release{frame};
  return f(frame);
}

// Runs f with the window's rem size and text style as they were at request layout.
template <class F>
decltype(auto) with_typography(uifw::Window& window, Pixels rem, const TextStyle& style, F&& f) {
  const Pixels saved = window.rem_size();
  window.set_rem_size(rem);
  struct Restore {
    uifw::Window& w;
    Pixels rem;
    ~Restore() { w.set_rem_size(rem); }
  } restore{window, saved};
  return window.with_text_style(inline_::as_refinement(style), std::forward<F>(f));
}

// The text fragments of `layout` ready to draw: those kept for it, else laid out anew.
std::shared_ptr<std::vector<DrawnText>>
drawn_texts(FlowFrame& frame, const std::shared_ptr<const InlineFlowLayout>& layout,
            std::span<const InlineFlowItem> items, const TextStyle& base, Pixels rem,
            uifw::Window& window, uifw::App& cx) {
  return with_frame(frame, [&](FlowFrame& f) {
    if (f.drawn && f.drawn_for == layout)
      return f.drawn;
    auto drawn = std::make_shared<std::vector<DrawnText>>();
    for (size_t i = 0; i < layout->fragments.size(); ++i) {
      const auto* t = std::get_if<PositionedText>(&layout->fragments[i]);
      if (!t)
        continue;
      const auto* item = std::get_if<TextItem>(&items[t->item]);
      if (!item)
        continue;
      const bool code = std::any_of(t->highlights.begin(), t->highlights.end(),
                                    [](const HighlightRange& h) { return h.second.text_scale; });
      TextStyle style = base;
      style.font_size = uifw::AbsoluteLength(t->font_size);
      style.line_height = uifw::DefiniteLength(t->bounds.size.height);
      style.white_space = uifw::WhiteSpace::Nowrap;
      // Each fragment is laid out at its own width: the flow aligns whole lines.
      style.text_align = uifw::TextAlign::Left;
      DrawnText& d = drawn->emplace_back();
      d.fragment = i;
      d.pad = px(code ? 2.0f : 0.0f);
      d.text = uifw::StyledText(t->text);
      std::move(d.text).with_runs(inline_::text_runs(t->text.size(), style, t->highlights));
      // Takes the fragment's style; the layout node it asks for is never used, the flow placing
      // the text itself.
      with_typography(window, rem, style, [&] { d.text.request_layout(nullptr, window, cx); });
      d.piece.text = std::make_shared<const std::string>(t->text);
      d.piece.layout = d.text.layout();
      d.piece.align = style.text_align;
      d.piece.links = std::make_shared<const LinkRanges>(t->links);
      d.piece.state = std::make_shared<Locked<node::InlineState>>();
      d.piece.shared_range = t->range;
      inline_::count_layout_built();
    }
    f.drawn_for = layout;
    f.drawn = drawn;
    return drawn;
  });
}

// The left of a fragment and the extent right of it, whatever its kind.
std::pair<Pixels, Pixels> fragment_extent(const PositionedFragment& fragment) {
  if (const auto* t = std::get_if<PositionedText>(&fragment))
    return {t->line_bounds.left(), t->line_bounds.right()};
  if (const auto* o = std::get_if<PositionedObject>(&fragment))
    return {o->slot.left(), o->slot.right()};
  const auto& image = std::get<PositionedImage>(fragment);
  return {image.bounds.left(), image.bounds.right()};
}

// How far each fragment moves right for its line to align in `width`: lines start where a
// fragment lies left of the one before it.
std::vector<Pixels> line_shifts(const InlineFlowLayout& layout, Pixels width,
                                uifw::TextAlign align) {
  std::vector<Pixels> shifts(layout.fragments.size());
  if (align == uifw::TextAlign::Left)
    return shifts;
  const float factor = align == uifw::TextAlign::Center ? 0.5f : 1.0f;
  size_t first = 0;
  Pixels right{};
  const auto close = [&](size_t end) {
    const Pixels shift = ((width - right) * factor).max(px(0.0f));
    for (size_t k = first; k < end; ++k)
      shifts[k] = shift;
  };
  for (size_t i = 0; i < layout.fragments.size(); ++i) {
    const auto [left, end] = fragment_extent(layout.fragments[i]);
    if (i > first && left < fragment_extent(layout.fragments[i - 1]).first + px(0.01f)) {
      close(i);
      first = i;
      right = px(0.0f);
    }
    right = right.max(end);
  }
  close(layout.fragments.size());
  return shifts;
}

// An image of the flow in a box of its laid-out size, following its link on click.
uifw::AnyElement image_element(const ImageItem& item, const PositionedImage& image, size_t fragment,
                               const text_view::SharedLinkHandler& link_handler) {
  uifw::Div box = uifw::div()
                      .id(uifw::ElementId(fragment))
                      .w(image.bounds.size.width)
                      .h(image.bounds.size.height)
                      .child(uifw::img(item.source)
                                 .max_w(uifw::relative(1.0f))
                                 .w(image.bounds.size.width)
                                 .h(image.bounds.size.height));
  if (item.link)
    box = follow_link_on_click(std::move(box), item.link->url, link_handler);
  return uifw::AnyElement(std::move(box));
}

} // namespace

std::shared_ptr<FlowFrame> kept_flow_frame(std::span<const InlineFlowItem> items) {
  const node::SharedInlineState* owner = nullptr;
  for (const auto& item : items)
    if (const auto* t = std::get_if<TextItem>(&item); t && t->state) {
      owner = &t->state;
      break;
    }
  if (!owner)
    return std::make_shared<FlowFrame>();
  thread_local KeptFrames kept;
  const auto key = reinterpret_cast<uintptr_t>(owner->get());
  if (const auto it = kept.map.find(key); it != kept.map.end())
    // Taken only while no element holds it: the same paragraph drawn twice in one frame keeps
    // a frame state of its own for each.
    if (it->second.owner.lock() == *owner && it->second.frame.use_count() == 1)
      return it->second.frame;
  if (kept.map.size() >= kept.prune_at) {
    std::erase_if(kept.map, [](const auto& kv) { return kv.second.owner.expired(); });
    kept.prune_at = std::max<size_t>(4096, 2 * kept.map.size());
  }
  auto made = std::make_shared<FlowFrame>();
  kept.map.insert_or_assign(key, KeptFrames::Entry{*owner, made});
  return made;
}

PreparedFlow prepare_flow(const SharedFlowItems& shared, std::shared_ptr<FlowFrame> frame,
                          uifw::Window& window, uifw::App& cx) {
  const std::span<const InlineFlowItem> items = *shared;
  InlineFlowTypography typography{window.text_style(), window.rem_size(), {}};
  typography.line_height = typography.text_style.line_height_in_pixels(typography.rem_size);

  ImageSizes sizes(items.size());
  bool objects_in = false;
  for (size_t i = 0; i < items.size(); ++i) {
    if (const auto* image = std::get_if<ImageItem>(&items[i]))
      sizes[i] = measure_image_size(image->source, image->width, image->height,
                                    typography.line_height, typography.rem_size, window, cx);
    objects_in = objects_in || std::holds_alternative<ObjectItem>(items[i]);
  }

  // Objects are rendered and measured every frame: a list with one is always compared.
  std::shared_ptr<const MeasuredObjects> objects;
  if (!objects_in)
    objects = with_frame(*frame, [&](FlowFrame& f) -> std::shared_ptr<const MeasuredObjects> {
      if (f.key && f.prepared_items.lock() == shared && f.key->typography == typography &&
          f.key->image_sizes == sizes)
        return f.prepared_objects;
      return nullptr;
    });
  if (objects)
    return {std::move(typography), std::move(frame), std::move(objects)};

  std::vector<MeasureItem> measure;
  measure.reserve(items.size());
  for (const auto& item : items)
    measure.push_back(MeasureItem::from(item));
  objects = std::make_shared<const MeasuredObjects>(
      prepare_objects(measure, typography.text_style, window, cx));

  with_frame(*frame, [&](FlowFrame& f) {
    FlowLayoutKey key{typography, std::move(measure), std::move(sizes)};
    if (!f.key || !(*f.key == key)) {
      f.layouts.clear();
      f.shapes = make_flow_shapes();
      f.version = ++g_flow_versions;
    }
    f.key = std::move(key);
    f.prepared_items = shared;
    f.prepared_objects = objects;
  });
  return {std::move(typography), std::move(frame), std::move(objects)};
}

std::shared_ptr<const InlineFlowLayout> flow_layout(const PreparedFlow& flow,
                                                    std::optional<Pixels> wrap,
                                                    uifw::Window& window, uifw::App& cx) {
  const TextStyle& style = flow.typography.text_style;
  return with_frame(*flow.frame, [&](FlowFrame& f) {
    for (const auto& cached : f.layouts)
      if (cached->wrap_width == wrap)
        return cached;
    uifw::check(f.key.has_value(), "set by prepare_flow");
    auto made = std::make_shared<const InlineFlowLayout>(
        with_typography(window, flow.typography.rem_size, style, [&] {
          return layout_measured_flow(f.key->items, f.key->image_sizes, *flow.objects, style, wrap,
                                      window, cx, f.shapes.get());
        }));
    ++g_flow_layouts_built;
    if (f.layouts.size() > 2)
      f.layouts.erase(f.layouts.begin());
    f.layouts.push_back(made);
    return made;
  });
}

void place_flow(std::span<const InlineFlowItem> items, const PreparedFlow& flow,
                const std::shared_ptr<const InlineFlowLayout>& layout, const FlowPlace& place,
                DrawnFlows& drawn, const text_view::SharedLinkHandler& link_handler,
                uifw::Window& window, uifw::App& cx) {
  const TextStyle& base = flow.typography.text_style;
  const Pixels rem = flow.typography.rem_size;
  const std::vector<Pixels> shifts = line_shifts(*layout, place.width, place.align);
  const auto corner = [&](size_t fragment) {
    return place.origin + Point<Pixels>{shifts[fragment], px(0.0f)};
  };

  // The text fragment that reports the reveal: the first one reaching past the offset.
  std::optional<size_t> reveal_fragment;
  for (size_t i = 0; i < layout->fragments.size(); ++i) {
    const auto* t = std::get_if<PositionedText>(&layout->fragments[i]);
    if (!t)
      continue;
    const auto* item = std::get_if<TextItem>(&items[t->item]);
    if (!item || !item->reveal)
      continue;
    reveal_fragment = i;
    if (t->range.end > item->reveal->offset)
      break;
  }

  if (!drawn.view)
    drawn.view = inline_::current_view(cx);
  const inline_::ViewHandle& view = *drawn.view;
  auto texts = drawn_texts(*flow.frame, layout, items, base, rem, window, cx);
  const size_t count = texts->size();
  // Flows placed one after another into the same `drawn` (a table's cells) grow it as vectors
  // grow; reserving each one's exact count would copy everything placed before it every time.
  if (drawn.pieces.empty()) {
    drawn.texts.reserve(count);
    drawn.pieces.reserve(count);
    drawn.bounds.reserve(count);
    drawn.backgrounds.reserve(count);
    drawn.chips.reserve(count);
    drawn.clips.reserve(count);
    drawn.active.reserve(count);
  }
  for (size_t k = 0; k < count; ++k) {
    DrawnText& d = (*texts)[k];
    const auto& t = std::get<PositionedText>(layout->fragments[d.fragment]);
    const auto& item = std::get<TextItem>(items[t.item]);
    const Point<Pixels> origin = corner(d.fragment);
    const Bounds<Pixels> at{origin + t.bounds.origin + Point<Pixels>{d.pad, px(0.0f)},
                            {t.bounds.size.width - d.pad * 2.0f, t.bounds.size.height}};
    uifw::StyledText::RequestLayoutState text_state;
    d.text.prepaint(nullptr, at, text_state, window, cx);
    inline_::record_line_span(view, {at.top().value, at.bottom().value, t.bounds.size.height.value},
                              cx);
    inline_::TextPiece piece = d.piece;
    // The node collecting the item's selection is the one this frame's items name.
    piece.shared_selection = item.state;
    piece.line_bounds = Bounds<Pixels>{{place.origin.x, place.origin.y + t.line_bounds.top()},
                                       {place.width, t.line_bounds.size.height}};
    if (reveal_fragment == d.fragment) {
      const size_t offset = item.reveal->offset;
      const size_t relative =
          offset < t.range.start ? 0 : std::min(offset, t.range.end) - t.range.start;
      inline_::report_reveal(piece, range_highlight::RevealAt{item.reveal->slot, relative}, window);
    }
    drawn.backgrounds.emplace_back();
    if (!item.backgrounds.empty())
      drawn.backgrounds.back() = slice_ranges<uifw::Hsla>(item.backgrounds, t.range);
    std::optional<Chip> chip;
    if (t.chip)
      chip = Chip{{t.chip->bounds.origin + origin, t.chip->bounds.size}, t.chip->color};
    drawn.chips.push_back(chip);
    drawn.texts.push_back(&d.text);
    drawn.pieces.push_back(std::move(piece));
    drawn.bounds.push_back(at.intersect(place.hit));
    drawn.clips.push_back(place.clip);
    drawn.active.push_back(false);
  }
  drawn.kept.push_back(std::move(texts));

  for (size_t i = 0; i < layout->fragments.size(); ++i) {
    const PositionedFragment& fragment = layout->fragments[i];
    const Point<Pixels> origin = corner(i);
    if (const auto* o = std::get_if<PositionedObject>(&fragment)) {
      const auto* item = std::get_if<ObjectItem>(&items[o->item]);
      if (!item)
        continue;
      inline_object::InlineObject object(
          uifw::ElementId("inline-object", item->id), item->text, item->alternate_text, *o->object,
          item->selected, {{origin.x + o->slot.left(), origin.y + o->slot.top()}, o->slot.size},
          {{place.origin.x, place.origin.y + o->slot.top()}, {place.width, o->slot.size.height}});
      uifw::AnyElement child(item->link ? std::move(object).link(item->link, link_handler)
                                        : std::move(object));
      child.prepaint_as_root(origin + o->corner,
                             {uifw::AvailableSpace::definite(o->object->width),
                              uifw::AvailableSpace::definite(o->object->height)},
                             window, cx);
      drawn.children.push_back(std::move(child));
      drawn.child_clips.push_back(place.clip);
    } else if (const auto* image = std::get_if<PositionedImage>(&fragment)) {
      const auto* item = std::get_if<ImageItem>(&items[image->item]);
      if (!item)
        continue;
      uifw::AnyElement child = image_element(*item, *image, i, link_handler);
      child.prepaint_as_root(origin + image->bounds.origin,
                             {uifw::AvailableSpace::definite(image->bounds.size.width),
                              uifw::AvailableSpace::definite(image->bounds.size.height)},
                             window, cx);
      drawn.children.push_back(std::move(child));
      drawn.child_clips.push_back(place.clip);
    }
  }
}

void reset_flow_selection(std::span<const InlineFlowItem> items, const state::TextViewState* view) {
  if (view && view->selection_stale)
    return;
  for (const auto& item : items)
    if (const auto* t = std::get_if<TextItem>(&item))
      if (t->state)
        t->state->with([](node::InlineState& s) { s.selection.reset(); });
}

void paint_flows(const std::shared_ptr<DrawnFlows>& drawn_flows,
                 const std::optional<uifw::Hitbox>& hit,
                 const text_view::SharedLinkHandler& link_handler, uifw::Window& window,
                 uifw::App& cx) {
  const inline_::ViewHandle view = inline_::current_view(cx);
  const state::TextViewState* view_state = view ? &view->read(cx) : nullptr;
  const Pixels radius = px(theme::Theme::global(cx).tokens.radius_sm);
  const Bounds<Pixels> mask = window.content_mask();

  bool selectable = false;
  bool any_link = false;
  std::optional<std::pair<size_t, ByteRange>> hovered; // the piece and the link under the pointer
  if (drawn_flows) {
    DrawnFlows& drawn = *drawn_flows;
    // Runs f under the piece's clip, when it has one.
    const auto clipped = [&](const std::optional<Bounds<Pixels>>& clip, const auto& f) {
      if (clip)
        window.with_content_mask(*clip, f);
      else
        f();
    };
    for (size_t k = 0; k < drawn.chips.size(); ++k)
      if (const auto& chip = drawn.chips[k]; chip && chip->bounds.intersects(mask))
        clipped(drawn.clips[k], [&] {
          window.paint_quad(
              uifw::Quad{chip->bounds, {radius, radius, radius, radius}, chip->color});
        });
    const Point<Pixels> mouse = window.mouse_position();
    for (size_t k = 0; k < drawn.pieces.size(); ++k) {
      const inline_::TextPiece& piece = drawn.pieces[k];
      const Bounds<Pixels> at = piece.layout.bounds();
      const inline_::PieceSelection frame =
          inline_::piece_selection(piece, at, view_state, window, cx);
      clipped(drawn.clips[k], [&] {
        // Rows a scrolling view keeps ready above and below what it shows are wholly clipped:
        // their glyphs are not drawn (the selection below still reads their layout).
        if (at.intersects(mask)) {
          inline_::paint_backgrounds(piece, drawn.backgrounds[k], window);
          uifw::StyledText::RequestLayoutState text_layout_state;
          uifw::StyledText::PrepaintState text_prepaint_state;
          drawn.texts[k]->paint(nullptr, at, text_layout_state, text_prepaint_state, window, cx);
        }
        if (frame.range)
          inline_::paint_piece_selection(piece, *frame.range, at, view_state, window, cx);
      });
      selectable = frame.in_selectable_view;
      drawn.active[k] = frame.active;
      inline_::keep_piece_selection(piece, frame.range);
      if (!piece.links->empty()) {
        any_link = true;
        if (!hovered)
          if (const auto link = inline_::link_at(piece, mouse))
            hovered = std::pair{k, (*piece.links)[*link].first};
      }
    }
    for (size_t k = 0; k < drawn.children.size(); ++k)
      clipped(drawn.child_clips[k], [&] { drawn.children[k].paint(window, cx); });
    // Elements end with their frame; the listeners below keep the rest.
    drawn.children.clear();
  }
  if (!drawn_flows || drawn_flows->pieces.empty() || !hit)
    return;

  const uifw::Hitbox hitbox = *hit;
  std::shared_ptr<const DrawnFlows> drawn = drawn_flows;
  // A window keeps the first cursor asked for a hitbox: the link's hand comes before the I-beam.
  if (hovered)
    window.set_cursor_style(uifw::CursorStyle::PointingHand, hitbox);
  else if (selectable)
    window.set_cursor_style(uifw::CursorStyle::IBeam, hitbox);

  if (selectable && view) {
    view->update(cx, [&](state::TextViewState& v, uifw::Context<state::TextViewState>&) {
      for (size_t k = 0; k < drawn->pieces.size(); ++k)
        inline_::add_selection_rows(v, drawn->pieces[k], drawn->bounds[k], window);
    });
    window.on_mouse_event<uifw::MouseDownEvent>(
        [hitbox, drawn, view](const uifw::MouseDownEvent& e, uifw::DispatchPhase phase,
                              uifw::Window& w, uifw::App& app) {
          if (phase != uifw::DispatchPhase::Bubble || e.button != uifw::MouseButton::Left ||
              !hitbox.is_hovered(w))
            return;
          for (size_t k = 0; k < drawn->pieces.size(); ++k)
            if (drawn->bounds[k].contains(e.position)) {
              inline_::press_piece(e, drawn->pieces[k], drawn->bounds[k], view, w, app);
              return;
            }
        });
  }

  if (!any_link)
    return;
  auto last = std::make_shared<std::optional<std::pair<size_t, ByteRange>>>(hovered);
  window.on_mouse_event<uifw::MouseMoveEvent>(
      [hitbox, drawn, last, view](const uifw::MouseMoveEvent& e, uifw::DispatchPhase phase,
                                  uifw::Window& w, uifw::App& app) {
        if (phase != uifw::DispatchPhase::Bubble)
          return;
        std::optional<std::pair<size_t, ByteRange>> now;
        if (hitbox.is_hovered(w))
          for (size_t k = 0; k < drawn->pieces.size() && !now; ++k)
            if (const auto link = inline_::link_at(drawn->pieces[k], e.position))
              now = std::pair{k, (*drawn->pieces[k].links)[*link].first};
        if (now != *last) {
          *last = now;
          inline_::notify_view(view, w, app);
        }
      });
  window.on_mouse_event<uifw::MouseUpEvent>(
      [hitbox, drawn, handler = link_handler, view](
          const uifw::MouseUpEvent& e, uifw::DispatchPhase phase, uifw::Window& w, uifw::App& app) {
        if (phase != uifw::DispatchPhase::Bubble || !hitbox.is_hovered(w))
          return;
        if (inline_::view_is_selecting(view, app))
          return;
        for (size_t k = 0; k < drawn->pieces.size(); ++k) {
          if (drawn->active[k])
            continue;
          const auto link = inline_::link_at(drawn->pieces[k], e.position);
          if (!link)
            continue;
          text_selection::TextSelection::end(w, app);
          w.stop_propagation();
          text_view::handle_link_click(handler, (*drawn->pieces[k].links)[*link].second.url,
                                       inline_::click_of_release(e), w, app);
          return;
        }
      });
}

// ---- the element

uifw::Div follow_link_on_click(uifw::Div box, SharedString url,
                               text_view::SharedLinkHandler handler) {
  const auto open = [url = std::move(url), handler = std::move(handler)](
                        const uifw::ClickEvent& e, uifw::Window& w, uifw::App& cx) {
    text_selection::TextSelection::end(w, cx);
    w.stop_propagation();
    text_view::handle_link_click(handler, url, e, w, cx);
  };
  return std::move(box).cursor_pointer().on_click(open).on_mouse_up(
      uifw::MouseButton::Middle,
      [open](const uifw::MouseUpEvent& e, uifw::Window& w, uifw::App& cx) {
        open(inline_::click_of_release(e), w, cx);
      });
}

uint64_t flow_layouts_built() {
  return g_flow_layouts_built;
}

uint64_t flows_measured() {
  return g_flows_measured;
}

InlineFlow::InlineFlow(uifw::ElementId id, SharedFlowItems items,
                       text_view::SharedLinkHandler link_handler)
    : id_(std::move(id)), items_(std::move(items)), link_handler_(std::move(link_handler)) {}

std::pair<uifw::LayoutId, InlineFlow::RequestLayoutState>
InlineFlow::request_layout(const uifw::GlobalElementId* id, uifw::Window& window, uifw::App& cx) {
  uifw::check(id != nullptr, "an inline flow has an id");
  auto frame = window.with_element_state<std::shared_ptr<FlowFrame>>(
      *id, [&] { return kept_flow_frame(*items_); }, [](std::shared_ptr<FlowFrame>& s) { return s; });
  PreparedFlow flow = prepare_flow(items_, std::move(frame), window, cx);
  // A flow without objects (measured anew every frame) has its size from its key alone: the
  // engine may then keep its results, and those of the boxes around it, from frame to frame
  // instead of laying them out again, and measures it only where they are new.
  std::optional<std::string> content_key;
  if (std::none_of(items_->begin(), items_->end(), [](const InlineFlowItem& item) {
        return std::holds_alternative<ObjectItem>(item);
      }))
    content_key = "inline-flow:" + std::to_string(flow.frame->version);

  LayoutSlot slot = std::make_shared<std::shared_ptr<const InlineFlowLayout>>();
  const uifw::LayoutId layout = window.request_measured_layout(
      uifw::Style{}, cx,
      [flow, slot](Size<std::optional<Pixels>> known, Size<uifw::AvailableSpace> space,
                   uifw::Window& w, uifw::App& app) -> Size<Pixels> {
        ++g_flows_measured;
        // The layout engine shrinks a flex item no narrower than its min-content width, so
        // that is measured as the text element measures it: wrapped at 0, the widest unit.
        std::optional<Pixels> wrap;
        if (flow.typography.text_style.white_space != uifw::WhiteSpace::Nowrap) {
          if (known.width)
            wrap = known.width;
          else if (space.width.kind == uifw::AvailableSpace::Kind::Definite)
            wrap = space.width.value;
          else if (space.width.kind == uifw::AvailableSpace::Kind::MinContent)
            wrap = px(0.0f);
        }
        const auto chosen = flow_layout(flow, wrap, w, app);
        *slot = chosen;
        return chosen->size;
      },
      std::move(content_key));
  return {layout, {std::move(flow), std::move(slot)}};
}

InlineFlow::PrepaintState InlineFlow::prepaint(const uifw::GlobalElementId*, Bounds<Pixels> bounds,
                                               RequestLayoutState& state, uifw::Window& window,
                                               uifw::App& cx) {
  PrepaintState out;
  std::shared_ptr<const InlineFlowLayout> layout = *state.slot;
  const bool wraps = state.flow.typography.text_style.white_space != uifw::WhiteSpace::Nowrap;
  // Not measured this frame: the engine kept the results of an earlier one.
  if (!layout)
    layout = flow_layout(state.flow, wraps ? std::optional(bounds.size.width) : std::nullopt,
                         window, cx);
  // The engine may have measured last at another width than the one it settled on.
  if (wraps) {
    const Pixels width = bounds.size.width;
    const bool fits =
        layout->wrap_width ? *layout->wrap_width == width : layout->size.width <= width;
    if (!fits)
      layout = flow_layout(state.flow, width, window, cx);
  }
  // Under the objects' and images' hitboxes, which come after it: theirs take the pointer.
  out.hitbox = window.insert_hitbox(bounds);
  out.drawn = make_drawn_flows();
  place_flow(*items_, state.flow, layout,
             FlowPlace{bounds.origin, bounds.size.width, uifw::TextAlign::Left, out.hitbox->bounds,
                       std::nullopt},
             *out.drawn, link_handler_, window, cx);
  return out;
}

void InlineFlow::paint(const uifw::GlobalElementId*, Bounds<Pixels>, RequestLayoutState&,
                       PrepaintState& prepainted, uifw::Window& window, uifw::App& cx) {
  const inline_::ViewHandle view = inline_::current_view(cx);
  reset_flow_selection(*items_, view ? &view->read(cx) : nullptr);
  paint_flows(prepainted.drawn, prepainted.hitbox, link_handler_, window, cx);
}

} // namespace plume_base::text::inline_flow
