#include "uifw/elements/text.h"

#include "ascii_advances.h"
#include "uifw/window.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace uifw {

struct TextLayout::State {
  std::string text;
  std::vector<TextRun> runs;
  TextStyle style;
  Pixels font_size{};
  Pixels line_height{};
  // What the lines depend on but the width: the measure key with the runs' colours.
  std::string lines_key;
  // The lines (none before the text is laid out) and the width they were fitted to, if any.
  std::shared_ptr<const std::vector<WrappedLine>> lines;
  std::optional<Pixels> laid_out_width;
  // This frame's first fits, with their sizes once measured: the layout measures a text several
  // times over at a few widths.
  struct Fit {
    std::optional<Pixels> width;
    std::shared_ptr<const std::vector<WrappedLine>> lines;
    std::optional<Size<Pixels>> size;
  };
  std::array<Fit, 3> fits;
  std::size_t fit_count = 0;
  Bounds<Pixels> bounds{};
};

namespace {

using State = TextLayout::State;

// The runs of `runs` (covering the text) that cover the bytes [from, to), cut to them.
std::vector<TextRun> runs_between(const std::vector<TextRun>& runs, std::size_t from,
                                  std::size_t to) {
  std::vector<TextRun> out;
  std::size_t at = 0;
  for (const TextRun& r : runs) {
    const std::size_t start = std::max(at, from), end = std::min(at + r.len, to);
    if (start < end) {
      out.push_back(r);
      out.back().len = end - start;
    }
    at += r.len;
  }
  if (out.empty() && !runs.empty())
    out.push_back(runs.back()), out.back().len = 0;
  return out;
}

// Keeps the wrapped lines to their first `limit` rows: the last row kept is cut where it and
// "…" fit, and the lines show the text up to there.
void clamp_rows(std::vector<WrappedLine>& lines, const State& s, WindowTextSystem& ts,
                Pixels width, std::size_t limit) {
  std::size_t rows = 0, line_start = 0;
  for (const WrappedLine& line : lines) {
    if (rows + line.row_count() > limit ||
        (rows + line.row_count() == limit && line_start + line.len() < s.text.size())) {
      const std::size_t row = limit - 1 - rows;
      const std::size_t from = line_start + line.row_range(row).first;
      const std::size_t to = line_start + line.len();
      std::vector<TextRun> tail = runs_between(s.runs, from, to);
      if (tail.empty())
        return;
      LineWrapper wrapper = ts.text_system().line_wrapper(tail.front().font, s.font_size);
      const std::string last = wrapper.end_line_with(
          std::string_view(s.text).substr(from, to - from), width, "…", &tail);
      std::vector<TextRun> runs = runs_between(s.runs, 0, from);
      if (from == 0)
        runs.clear();
      runs.insert(runs.end(), tail.begin(), tail.end());
      const std::string shown = s.text.substr(0, from) + last;
      lines = ts.shape_text(shown, s.font_size, runs, width);
      return;
    }
    rows += line.row_count();
    line_start += line.len() + 1;
  }
}

// Whether `line` in `runs` of one font is wider than `width` for certain, unshaped: it is
// printable ASCII as far as its summed advances pass the width by a quarter. Kerning and
// ligatures change such a line's width by a few percent; other text can be drawn far narrower
// than its characters' advances (marks, joining scripts, faces falling back), so it is shaped.
bool surely_wider(std::string_view line, const std::vector<TextRun>& runs, Pixels font_size,
                  Pixels width, TextSystem& text_system) {
  for (const TextRun& r : runs)
    if (!(r.font == runs.front().font))
      return false;
  const Pixels limit = width * 1.25f;
  detail::AsciiAdvances advance_of(text_system, text_system.font_id(runs.front().font), font_size);
  // Spaces count once text follows them: a shaped line's width leaves its trailing ones out.
  Pixels x{}, spaces{};
  for (const char c : line) {
    if (c < 0x20 || c > 0x7E)
      return false;
    const Pixels advance = advance_of(static_cast<char32_t>(c));
    if (c == ' ') {
      spaces += advance;
      continue;
    }
    x += spaces + advance;
    spaces = Pixels{};
    if (x > limit)
      return true;
  }
  return false;
}

// The text's lines fitted to `width` (none: as wide as it wants): wrapped, or cut with the
// ellipsis.
std::vector<WrappedLine> fit(const State& s, WindowTextSystem& ts, std::optional<Pixels> width) {
  if (!width || s.style.white_space == WhiteSpace::Normal) {
    std::vector<WrappedLine> lines = ts.shape_text(s.text, s.font_size, s.runs, width);
    if (width && s.style.line_clamp)
      clamp_rows(lines, s, ts, *width, *s.style.line_clamp);
    return lines;
  }
  if (!s.style.text_overflow)
    return ts.shape_text(s.text, s.font_size, s.runs, std::nullopt);
  // One row per line, each cut to the width.
  std::vector<WrappedLine> lines;
  std::size_t start = 0, run_ix = 0, run_used = 0;
  while (true) {
    std::size_t nl = s.text.find('\n', start);
    std::size_t end = nl == std::string::npos ? s.text.size() : nl;
    std::vector<TextRun> line_runs;
    for (std::size_t need = end - start; need > 0 && run_ix < s.runs.size();) {
      TextRun r = s.runs[run_ix];
      r.len = std::min(need, s.runs[run_ix].len - run_used);
      need -= r.len;
      run_used += r.len;
      if (run_used == s.runs[run_ix].len)
        ++run_ix, run_used = 0;
      line_runs.push_back(std::move(r));
    }
    if (line_runs.empty() && !s.runs.empty())
      line_runs.push_back(s.runs.back()), line_runs.back().len = 0;
    std::string line = s.text.substr(start, end - start);
    // Whether the line fits is decided on its shaped width, the one its layout was measured
    // with: summed advances leave out kerning, and would cut a line given exactly its width.
    // Only a line far too long is cut without shaping it whole first: a new one costs as much
    // to shape as it is long, and a title or a path is often many times the width it is shown
    // in.
    ShapedLine shaped;
    if (!line_runs.empty() &&
        surely_wider(line, line_runs, s.font_size, *width, ts.text_system())) {
      LineWrapper wrapper = ts.text_system().line_wrapper(line_runs.front().font, s.font_size);
      line = wrapper.end_line_with(line, *width, s.style.text_overflow->ellipsis, &line_runs);
      shaped = ts.shape_line(std::move(line), s.font_size, line_runs);
    } else {
      shaped = ts.shape_line(line, s.font_size, line_runs);
      if (!line_runs.empty() && shaped.width() > *width) {
        LineWrapper wrapper = ts.text_system().line_wrapper(line_runs.front().font, s.font_size);
        line = wrapper.truncate_line(line, *width, s.style.text_overflow->ellipsis, &line_runs);
        shaped = ts.shape_line(std::move(line), s.font_size, line_runs);
      }
    }
    lines.emplace_back(std::move(shaped), std::vector<std::size_t>{});
    if (nl == std::string::npos)
      break;
    if (run_ix < s.runs.size() && ++run_used >= s.runs[run_ix].len)
      ++run_ix, run_used = 0;
    start = nl + 1;
  }
  return lines;
}

// Lays the text out at `width`, with the lines the window kept for it when it has them: a text
// drawn again is laid out again each frame (the layout engine's kept sizes skip only the
// measure), and fitting it anew split, looked up and copied every line. The frame's fit, if it is
// among the first few.
State::Fit* lay_out(State& s, WindowTextSystem& ts, std::optional<Pixels> width) {
  s.laid_out_width = width;
  for (std::size_t k = 0; k < s.fit_count; ++k)
    if (s.fits[k].width == width) {
      s.lines = s.fits[k].lines;
      return &s.fits[k];
    }
  if (!(s.lines = ts.laid_out_lines(s.lines_key, width))) {
    auto lines = std::make_shared<const std::vector<WrappedLine>>(fit(s, ts, width));
    ts.keep_laid_out_lines(s.lines_key, width, lines);
    s.lines = std::move(lines);
  }
  if (s.fit_count == s.fits.size())
    return nullptr;
  s.fits[s.fit_count] = {width, s.lines, std::nullopt};
  return &s.fits[s.fit_count++];
}

// Everything the text's measured size depends on: the text, the fonts of its runs, the font size,
// line height, wrapping and truncation. Colours and decorations leave the size alone.
std::string measure_key(const State& s) {
  std::string key;
  // Sized once: every text of every frame builds its key, and growing it piece by piece cost
  // several allocations each.
  std::size_t size = 64 + s.text.size();
  if (s.style.text_overflow)
    size += s.style.text_overflow->ellipsis.size();
  for (const TextRun& r : s.runs) {
    size += 48 + r.font.family.size();
    for (const std::string& f : r.font.fallbacks)
      size += 8 + f.size();
  }
  key.reserve(size);
  auto add_number = [&](auto v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  auto add_text = [&](std::string_view t) {
    add_number(t.size());
    key.append(t);
  };
  add_number(s.font_size.value);
  add_number(s.line_height.value);
  add_number(s.style.white_space);
  add_number(s.style.line_clamp.value_or(0));
  add_number(s.style.text_overflow.has_value());
  if (s.style.text_overflow)
    add_text(s.style.text_overflow->ellipsis);
  add_number(s.runs.size());
  for (const TextRun& r : s.runs) {
    add_number(r.len);
    add_text(r.font.family);
    add_number(r.font.fallbacks.size());
    for (const std::string& f : r.font.fallbacks)
      add_text(f);
    add_number(r.font.weight.value);
    add_number(r.font.style);
    add_number(r.font.ligatures);
  }
  add_text(s.text);
  return key;
}

// The measure key with what else the lines hold: the runs' colours and decorations.
std::string lines_key(const State& s, const std::string& measure_key) {
  std::string key;
  key.reserve(measure_key.size() + s.runs.size() * 64);
  key = measure_key;
  auto add_number = [&](auto v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  auto add_color = [&](const Hsla& c) {
    add_number(c.h), add_number(c.s), add_number(c.l), add_number(c.a);
  };
  for (const TextRun& r : s.runs) {
    add_color(r.color);
    add_number(r.background_color.has_value());
    if (r.background_color)
      add_color(*r.background_color);
    add_number(r.underline.has_value());
    if (r.underline) {
      add_number(r.underline->thickness.value);
      add_number(r.underline->wavy);
      add_number(r.underline->color.has_value());
      if (r.underline->color)
        add_color(*r.underline->color);
    }
    add_number(r.strikethrough.has_value());
    if (r.strikethrough) {
      add_number(r.strikethrough->thickness.value);
      add_number(r.strikethrough->color.has_value());
      if (r.strikethrough->color)
        add_color(*r.strikethrough->color);
    }
  }
  return key;
}

Size<Pixels> text_size(const State& s) {
  Size<Pixels> out{};
  for (const WrappedLine& l : *s.lines) {
    Size<Pixels> ls = l.size(s.line_height);
    out.width = out.width.max(ls.width);
    out.height += ls.height;
  }
  return out;
}

} // namespace

// ---- TextLayout

TextLayout::TextLayout() : state_(std::make_shared<State>()) {}

Bounds<Pixels> TextLayout::bounds() const {
  return state_->bounds;
}

Pixels TextLayout::line_height() const {
  return state_->line_height;
}

const std::vector<WrappedLine>& TextLayout::lines() const {
  static const std::vector<WrappedLine> none;
  return state_->lines ? *state_->lines : none;
}

std::size_t TextLayout::len() const {
  // The text shown: a line clamp may have cut it.
  if (!state_->lines)
    return state_->text.size();
  std::size_t len = 0;
  for (const WrappedLine& line : *state_->lines)
    len += line.len() + 1;
  return len == 0 ? 0 : len - 1;
}

std::optional<std::size_t> TextLayout::index_for_position(Point<Pixels> position) const {
  const State& s = *state_;
  Point<Pixels> p = position - s.bounds.origin;
  std::size_t offset = 0;
  Pixels top{};
  for (const WrappedLine& line : lines()) {
    Pixels height = line.size(s.line_height).height;
    if (p.y >= top && p.y < top + height) {
      auto ix = line.index_for_position({p.x, p.y - top}, s.line_height);
      return ix ? std::optional(offset + *ix) : std::nullopt;
    }
    top += height;
    offset += line.len() + 1;
  }
  return std::nullopt;
}

std::size_t TextLayout::closest_index_for_position(Point<Pixels> position) const {
  const State& s = *state_;
  Point<Pixels> p = position - s.bounds.origin;
  std::size_t offset = 0;
  Pixels top{};
  const std::vector<WrappedLine>& all = lines();
  for (std::size_t k = 0; k < all.size(); ++k) {
    const WrappedLine& line = all[k];
    Pixels height = line.size(s.line_height).height;
    if (p.y < top + height || k + 1 == all.size())
      return offset + line.closest_index_for_position({p.x, p.y - top}, s.line_height);
    top += height;
    offset += line.len() + 1;
  }
  return 0;
}

std::optional<Point<Pixels>> TextLayout::position_for_index(std::size_t index) const {
  const State& s = *state_;
  std::size_t offset = 0;
  Pixels top{};
  for (const WrappedLine& line : lines()) {
    if (index <= offset + line.len()) {
      Point<Pixels> p = line.position_for_index(index - offset, s.line_height);
      return s.bounds.origin + Point<Pixels>{p.x, p.y + top};
    }
    top += line.size(s.line_height).height;
    offset += line.len() + 1;
  }
  return std::nullopt;
}

// ---- StyledText

StyledText::StyledText(std::string text) : text_(std::move(text)) {}

StyledText&& StyledText::with_highlights(std::vector<Highlight> highlights) {
  highlights_ = merge_highlights(highlights);
  return std::move(*this);
}

StyledText&& StyledText::with_runs(std::vector<TextRun> runs) {
  runs_ = std::move(runs);
  return std::move(*this);
}

std::pair<LayoutId, StyledText::RequestLayoutState>
StyledText::request_layout(const GlobalElementId*, Window& window, App& cx) {
  State& s = *layout_.state_;
  s.text = text_;
  s.lines.reset();
  s.laid_out_width.reset();
  s.fit_count = 0;
  s.style = window.text_style();
  s.font_size = s.style.font_size_in_pixels(window.rem_size());
  s.line_height = s.style.line_height_in_pixels(window.rem_size());
  s.runs = runs_ ? *runs_ : runs_with_highlights(text_.size(), s.style, highlights_);
  std::string key = measure_key(s);
  s.lines_key = lines_key(s, key);
  Style style;
  std::shared_ptr<State> state = layout_.state_;
  LayoutId id = window.request_measured_layout(
      style, cx,
      [state](Size<std::optional<Pixels>> known, Size<AvailableSpace> available, Window& w, App&) {
        std::optional<Pixels> width = known.width;
        if (!width && available.width.is_definite())
          width = available.width.value;
        else if (!width && available.width.kind == AvailableSpace::Kind::MinContent)
          width = px(0.0f);
        State::Fit* fit = lay_out(*state, w.text_system(), width);
        if (fit && !fit->size)
          fit->size = text_size(*state);
        Size<Pixels> size = fit ? *fit->size : text_size(*state);
        if (known.width)
          size.width = *known.width;
        return size;
      },
      std::move(key));
  return {id, {}};
}

StyledText::PrepaintState StyledText::prepaint(const GlobalElementId*, Bounds<Pixels> bounds,
                                               RequestLayoutState&, Window& window, App&) {
  State& s = *layout_.state_;
  s.bounds = bounds;
  // The layout may have measured at other widths than the one it settled on.
  if (!s.lines || s.laid_out_width != bounds.size.width)
    lay_out(s, window.text_system(), bounds.size.width);
  return {};
}

void StyledText::paint(const GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState&,
                       PrepaintState&, Window& window, App&) {
  State& s = *layout_.state_;
  s.bounds = bounds;
  TextAlign align = s.style.text_align;
  Pixels top = bounds.top();
  // Each line is as tall as its rows: only its widths need the carets.
  for (const WrappedLine& line : *s.lines) {
    line.paint_background({bounds.left(), top}, s.line_height, window, align, bounds.size.width);
    top += s.line_height * static_cast<float>(line.row_count());
  }
  top = bounds.top();
  for (const WrappedLine& line : *s.lines) {
    line.paint({bounds.left(), top}, s.line_height, window, align, bounds.size.width);
    top += s.line_height * static_cast<float>(line.row_count());
  }
}

} // namespace uifw
