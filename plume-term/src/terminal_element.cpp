#include "plume_term/terminal_element.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "keel/text.h"
#include "plume_term/ascii_glyphs.h"
#include "plume_term/terminal_view.h"
#include "plume_term/vt/buffer.h"
#include "uifw/window.h"

namespace plume_term::terminal_element {
namespace {

using uifw::Hsla;
using uifw::px;

Hsla to_hsla(vt::Rgb c, float alpha = 1.0f) {
  return uifw::Rgba{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha}.to_hsla();
}

// Appends cells to the last rectangle when they continue it on its line in its colour.
void add_rect(std::vector<CellRect>& rects, CellRect r) {
  if (!rects.empty()) {
    CellRect& last = rects.back();
    if (last.line == r.line && last.column + last.width == r.column && last.color == r.color) {
      last.width += r.width;
      return;
    }
  }
  rects.push_back(r);
}

// Calls f(visible line, first column, last column) for each line of start..end that the
// viewport shows; lines between the ends run over the whole width.
template <class F>
void per_line(vt::Point start, vt::Point end, size_t offset, uint32_t lines, uint32_t cols,
              bool block, F&& f) {
  for (int32_t line = start.line; line <= end.line; ++line) {
    const long visible = long(line) + long(offset);
    if (visible < 0 || visible >= long(lines))
      continue;
    uint32_t first = block || line == start.line ? start.column : 0;
    uint32_t last = block || line == end.line ? end.column : cols - 1;
    last = std::min(last, cols - 1);
    if (last < first)
      continue;
    f(uint32_t(visible), first, last);
  }
}

// What a cell's character is drawn as. The record circle U+23FA, which coding agents print
// before each reply and tool call, is missing from most monospace faces (a box instead); it is
// drawn as the black circle U+25CF, which they carry. The text, copies and searches keep it.
char32_t drawn_char(char32_t c) {
  return c == U'\u23FA' ? U'\u25CF' : c;
}

// Cell colours as drawn; conversions repeat along a row, so the last one is kept.
class Palette {
public:
  Palette(const theme::TerminalTheme& theme, const vt::ColorOverrides& overrides)
      : theme_(theme), overrides_(overrides) {}
  Hsla foreground(vt::Color color, bool dim) { return resolve(fg_, color, dim); }
  Hsla background(vt::Color color) { return resolve(bg_, color, false); }

private:
  struct Last {
    vt::Color color;
    bool dim = false;
    Hsla hsla;
    bool valid = false;
  };
  Hsla resolve(Last& last, vt::Color color, bool dim) {
    if (!last.valid || !(last.color == color) || last.dim != dim)
      last = {color, dim, to_hsla(theme_.resolve(color, overrides_), dim ? 0.7f : 1.0f), true};
    return last.hsla;
  }
  const theme::TerminalTheme& theme_;
  const vt::ColorOverrides& overrides_;
  Last fg_{}, bg_{};
};

// Where a line's cells go before any text is shaped.
struct LineCells {
  std::vector<CellRect>& backgrounds;
  std::vector<CellRect>& strikes;
  std::vector<TextBatch>& batches;
};

// The attributes that decide a word's colour, face and underline.
constexpr uint16_t kTextStyle =
    vt::flags::kBold | vt::flags::kDim | vt::flags::kItalic | vt::flags::kUnderlineMask;

// Walks cells [0, cols) of `row`, drawn on visible line `line`.
void collect_line(const vt::Row& row, uint32_t line, uint32_t cols, const std::string& family,
                  Palette& palette, LineCells out) {
  const auto cells = row.cells();
  const vt::Color default_bg = vt::kDefaultBackground;
  // The cell attributes of the last batch: a cell that continues it in the same ones joins it
  // without its colour, face and underline being worked out and compared again.
  vt::Color batch_fg{};
  uint16_t batch_style = 0;
  TextBatch* batch = nullptr;
  for (uint32_t col = 0; col < cols; ++col) {
    const vt::Cell& cell = col < cells.size() ? cells[col] : row.at(col);
    if (cell.wide_spacer())
      continue;
    const uint32_t width = cell.wide() ? 2 : 1;
    const bool inverse = cell.flags & vt::flags::kInverse;
    const vt::Color bg = inverse ? cell.fg : cell.bg;
    const vt::Color fg = inverse ? cell.bg : cell.fg;
    if (!(bg == default_bg))
      add_rect(out.backgrounds, {line, col, width, palette.background(bg)});
    if (cell.ch == U' ' || cell.ch == U'\t' || (cell.flags & vt::flags::kHidden))
      continue;
    const uint16_t style = cell.flags & kTextStyle;
    const bool continues = batch && batch->column + batch->width == col && !batch->ends_wide;
    if (!continues || !(fg == batch_fg) || style != batch_style) {
      const Hsla color = palette.foreground(fg, cell.flags & vt::flags::kDim);
      std::optional<uifw::UnderlineStyle> underline;
      if (cell.underline() != vt::UnderlineKind::None)
        underline = uifw::UnderlineStyle{px(1.0f), color,
                                         cell.underline() == vt::UnderlineKind::Curly};
      const uifw::FontWeight weight =
          (cell.flags & vt::flags::kBold) ? uifw::FontWeight::bold() : uifw::FontWeight::normal();
      const uifw::FontStyle font_style =
          (cell.flags & vt::flags::kItalic) ? uifw::FontStyle::Italic : uifw::FontStyle::Normal;
      // Other attributes may still give the same colour and face: the batch goes on then.
      if (!continues || !(batch->color == color) || !(batch->font.weight == weight) ||
          batch->font.style != font_style || !(batch->underline == underline)) {
        uifw::Font font;
        font.family = family;
        font.ligatures = false;
        font.weight = weight;
        font.style = font_style;
        out.batches.push_back({{}, line, col, 0, std::move(font), color, underline, false});
        batch = &out.batches.back();
      }
      batch_fg = fg;
      batch_style = style;
    }
    if (cell.flags & vt::flags::kStrike)
      add_rect(out.strikes, {line, col, width, batch->color});
    if (cell.ch < 0x80)
      batch->text.push_back(char(cell.ch));
    else
      keel::text::append_utf8(batch->text, drawn_char(cell.ch));
    if (cell.flags & vt::flags::kHasExtras)
      for (char32_t mark : row.extras(col))
        keel::text::append_utf8(batch->text, mark);
    batch->width += width;
    batch->ends_wide = cell.wide();
  }
}

// The cursor, search matches, the hovered link and the selection over the viewport's lines.
void collect_marks(const vt::Term& term, const vt::RenderableContent& content,
                   const theme::TerminalTheme& theme, const CellsInput& input, uint32_t lines,
                   uint32_t cols, Cells& out) {
  const vt::RenderableCursor& cursor = content.cursor;
  const long cursor_line = long(cursor.point.line) + long(content.display_offset);
  if (cursor.shape != vt::CursorShape::Hidden && cursor_line >= 0 && cursor_line < long(lines)) {
    out.cursor = CursorCell{uint32_t(cursor_line), std::min<uint32_t>(cursor.point.column, cols - 1),
                            cursor.wide ? 2u : 1u,
                            input.focused ? cursor.shape : vt::CursorShape::HollowBlock};
    const vt::Row& row = content.row(uint32_t(cursor_line));
    keel::text::append_utf8(out.cursor_char, row.at(cursor.point.column).ch);
  }

  const size_t offset = content.display_offset;
  if (input.search)
    for (size_t i = 0; i < input.search->matches.size(); ++i) {
      const vt::Match& m = input.search->matches[i];
      const Hsla color = i == input.search->active ? theme.search_active : theme.search_match;
      per_line(m.start, m.end, offset, lines, cols, false,
               [&](uint32_t line, uint32_t first, uint32_t last) {
                 out.search.push_back({line, first, last - first + 1, color});
               });
    }
  if (input.hovered_link)
    per_line(input.hovered_link->start, input.hovered_link->end, offset, lines, cols, false,
             [&](uint32_t line, uint32_t first, uint32_t last) {
               const vt::Row& row = content.row(line);
               while (first <= last && row.at(first).ch == U' ')
                 ++first;
               while (last >= first && last > 0 && row.at(last).ch == U' ')
                 --last;
               if (first <= last && row.at(last).ch != U' ')
                 out.links.push_back({line, first, last - first + 1, {}});
             });
  if (auto range = vt::selected_range(term))
    per_line(range->start, range->end, offset, lines, cols, range->block,
             [&](uint32_t line, uint32_t first, uint32_t last) {
               out.selection.push_back({line, first, last - first + 1, theme.selection});
             });
}

} // namespace

Cells collect_cells(const vt::Term& term, const theme::TerminalTheme& theme,
                    const CellsInput& input) {
  Cells out;
  const vt::RenderableContent content = term.renderable_content();
  const uint32_t lines = std::min<uint32_t>(input.lines, term.screen_lines());
  const uint32_t cols = std::min<uint32_t>(input.cols, term.columns());
  Palette palette(theme, term.colors());
  for (uint32_t line = 0; line < lines; ++line)
    collect_line(content.row(line), line, cols, input.font_family, palette,
                 {out.backgrounds, out.strikes, out.batches});
  collect_marks(term, content, theme, input, lines, cols, out);
  return out;
}

// ---- The lines of the last frame

namespace {

// The ASCII tables of the faces a terminal's words are in, each made when a word first needs
// it and filled as words need its characters.
class AsciiFaces {
public:
  // The table of `font`; none when its face does not qualify.
  AsciiGlyphs* find(const uifw::Font& font, Pixels size, Pixels cell_width) {
    for (auto& [f, table] : faces_)
      if (f == font)
        return table ? &*table : nullptr;
    auto& table = faces_.emplace_back(font, AsciiGlyphs::of(font, size, cell_width)).second;
    return table ? &*table : nullptr;
  }
  void clear() { faces_.clear(); }

private:
  std::vector<std::pair<uifw::Font, std::optional<AsciiGlyphs>>> faces_;
};

} // namespace

// What a line is drawn from besides its cells: a change to any of it draws every line anew.
struct LineLook {
  theme::TerminalTheme theme;
  vt::ColorOverrides overrides;
  std::string font_family;
  float font_size = 0;
  float line_height = 0;
  float cell_width = 0;
  bool operator==(const LineLook&) const = default;
};

// The lines drawn in this frame and the last one, each with the cells it was drawn from. A
// slot neither frame used takes the next new line, its room for the cells reused, and so is
// the room of the line it drew once no frame holds that any more: a busy terminal keeps about
// two screens of slots and allocates neither keys nor lines.
class LineCache {
public:
  // Starts a frame drawn with `look`.
  void begin(const LineLook& look) {
    if (!(look == look_)) {
      look_ = look;
      slots_.clear();
      ascii_.clear();
    }
    ++frame_;
  }
  // The ASCII tables of the faces drawn with the current look.
  AsciiFaces& ascii() { return ascii_; }

  // The slot of the line drawn from `cells` in this frame or the last one; else a slot taken
  // for it, `fresh`, whose line fill() gives.
  size_t slot(std::span<const vt::Cell> cells, uint64_t hash, bool& fresh) {
    std::optional<size_t> unused;
    for (size_t i = 0; i < slots_.size(); ++i) {
      Slot& s = slots_[i];
      if (s.frame + 1 < frame_) {
        unused = unused.value_or(i);
        continue;
      }
      if (s.hash == hash && std::equal(cells.begin(), cells.end(), s.cells.begin(), s.cells.end())) {
        s.frame = frame_;
        fresh = false;
        return i;
      }
    }
    const size_t i = unused.value_or(slots_.size());
    if (i == slots_.size())
      slots_.emplace_back();
    Slot& s = slots_[i];
    s.frame = frame_;
    s.hash = hash;
    s.cells.assign(cells.begin(), cells.end());
    fresh = true;
    return i;
  }

  // The line of a fresh slot to draw into: the one it drew before, emptied, while nothing else
  // holds it (the frames that showed it are gone), else a new one.
  std::shared_ptr<DrawnLine> fill(size_t slot) {
    Slot& s = slots_[slot];
    if (!s.line || s.line.use_count() > 1)
      s.line = std::make_shared<DrawnLine>();
    s.line->backgrounds.clear();
    s.line->strikes.clear();
    s.line->underlines.clear();
    return s.line;
  }
  std::shared_ptr<const DrawnLine> line(size_t slot) const { return slots_[slot].line; }

private:
  struct Slot {
    uint64_t frame = 0;
    uint64_t hash = 0;
    std::vector<vt::Cell> cells;
    std::shared_ptr<DrawnLine> line; // drawn from `cells` once fill() gave it
  };
  LineLook look_;
  uint64_t frame_ = 0;
  std::vector<Slot> slots_;
  AsciiFaces ascii_;
};

std::shared_ptr<LineCache> make_line_cache() {
  return std::make_shared<LineCache>();
}

namespace {

// A line's cells folded into 64 bits, two lanes of 8 bytes a cell: a screen's lines are hashed
// every frame, and a general byte hash took as long as walking them.
uint64_t hash_cells(std::span<const vt::Cell> cells) {
  uint64_t a = 0x9e3779b97f4a7c15ull, b = cells.size();
  for (const vt::Cell& c : cells) {
    uint64_t w[2];
    std::memcpy(w, &c, sizeof w);
    a = (a ^ w[0]) * 0x100000001b3ull;
    b = (b ^ w[1]) * 0xff51afd7ed558ccdull;
  }
  return a ^ (b >> 29) ^ (b << 35);
}

// A line walked this frame, its words not shaped yet: its cells' backgrounds and strikes are
// in the line it is drawn into already.
struct WalkedLine {
  uint32_t line = 0;
  std::shared_ptr<DrawnLine> into;
  std::vector<TextBatch> batches;
};

// Shapes a walked line's words and sets their glyphs on its cells; a word of printable ASCII
// is laid from its face's table instead. The glyph runs the line held before are filled again,
// their room kept.
void draw_line(WalkedLine& walked, uifw::WindowTextSystem& shaper, AsciiFaces& ascii,
               Pixels font_size, float cell_width, float line_height) {
  DrawnLine& out = *walked.into;
  size_t runs = 0; // of out.glyphs, drawn so far
  // The words' bytes from the current one on: room for the glyphs a new run may still take.
  size_t left = 0;
  for (const TextBatch& batch : walked.batches)
    left += batch.text.size();
  // The run a word's glyphs in `font_id` go to: the last one while it has the same face, size,
  // colour and baseline (neighbouring words are one run), else the next one, emptied.
  auto run_for = [&](uifw::FontId font_id, Pixels size, Hsla color,
                     uifw::Point<Pixels> baseline) -> uifw::GlyphRun& {
    uifw::GlyphRun* into = runs == 0 ? nullptr : &out.glyphs[runs - 1];
    if (!into || into->font_id != font_id || into->font_size != size || into->color != color ||
        into->origin.y != baseline.y) {
      if (runs == out.glyphs.size())
        out.glyphs.emplace_back();
      into = &out.glyphs[runs++];
      into->font_id = font_id;
      into->font_size = size;
      into->origin = baseline;
      into->color = color;
      into->glyph_ids.clear();
      into->positions.clear();
      into->glyph_ids.reserve(left);
      into->positions.reserve(left);
    }
    return *into;
  };
  auto baseline_of = [&](const TextBatch& batch, Pixels ascent, Pixels descent) {
    const Pixels padding_top = (px(line_height) - ascent - descent) / 2.0f;
    return uifw::Point<Pixels>{px(cell_width * float(batch.column)), padding_top + ascent};
  };
  auto underline = [&](const TextBatch& batch, uifw::Point<Pixels> baseline, Pixels x0, Pixels x1,
                       Pixels descent) {
    const Pixels thickness = batch.underline->thickness;
    out.underlines.push_back(
        uifw::Underline{{baseline.x + x0, baseline.y + descent * 0.5f - thickness / 2.0f},
                        x1 - x0,
                        thickness,
                        batch.underline->color.value_or(batch.color),
                        batch.underline->wavy});
  };
  for (TextBatch& batch : walked.batches) {
    const size_t bytes = batch.text.size();
    AsciiGlyphs* table = AsciiGlyphs::covers(batch.text)
                             ? ascii.find(batch.font, font_size, px(cell_width))
                             : nullptr;
    if (table && !table->take(shaper, batch.text))
      table = nullptr;
    if (table) {
      const uifw::Point<Pixels> baseline = baseline_of(batch, table->ascent(), table->descent());
      uifw::GlyphRun& into = run_for(table->font_id(), table->font_size(), batch.color, baseline);
      const Pixels shift = baseline.x - into.origin.x;
      for (size_t i = 0; i < bytes; ++i) {
        const uifw::Point<Pixels> at = table->position(i, batch.text[i]);
        into.glyph_ids.push_back(table->glyph(batch.text[i]));
        into.positions.push_back({at.x + shift, at.y});
      }
      if (batch.underline)
        underline(batch, baseline, px(0.0f), px(cell_width * float(bytes)), table->descent());
      left -= bytes;
      continue;
    }
    uifw::TextRun run{batch.text.size(), batch.font,      batch.color,
                      std::nullopt,      batch.underline, std::nullopt};
    const uifw::ShapedLine shaped = shaper.shape_grid_line(std::move(batch.text), font_size,
                                                           std::span(&run, 1), px(cell_width));
    const uifw::LineLayout& layout = shaped.layout();
    const uifw::Point<Pixels> baseline = baseline_of(batch, layout.ascent, layout.descent);
    for (const uifw::ShapedRun& shaped_run : layout.runs) {
      if (shaped_run.glyphs.empty())
        continue;
      uifw::GlyphRun& into = run_for(shaped_run.font_id, layout.font_size, batch.color, baseline);
      const Pixels shift = baseline.x - into.origin.x;
      for (const uifw::ShapedGlyph& g : shaped_run.glyphs) {
        into.glyph_ids.push_back(g.id);
        into.positions.push_back({g.position.x + shift, g.position.y});
      }
    }
    if (batch.underline)
      underline(batch, baseline, layout.x_for_index(0), layout.x_for_index(layout.len),
                layout.descent);
    left -= bytes;
  }
  out.glyphs.resize(runs);
}

} // namespace

// ---- TermInput

std::optional<uifw::Utf16Range> TermInput::marked_text_range(uifw::Window&, uifw::App& cx) {
  auto marked =
      view_.read_with(cx, [](const terminal_view::TerminalView& v) { return v.marked_text(); });
  if (!marked || !*marked)
    return std::nullopt;
  return uifw::Utf16Range{0, uifw::utf16_len(**marked)};
}

void TermInput::unmark_text(uifw::Window&, uifw::App& cx) {
  view_.update(cx,
               [](terminal_view::TerminalView& v, uifw::Context<terminal_view::TerminalView>& vcx) {
                 v.set_marked_text(std::nullopt, vcx);
               });
}

void TermInput::replace_text_in_range(std::optional<uifw::Utf16Range>, std::string_view text,
                                      uifw::Window&, uifw::App& cx) {
  view_.update(cx,
               [&](terminal_view::TerminalView& v,
                   uifw::Context<terminal_view::TerminalView>& vcx) { v.commit_text(text, vcx); });
}

void TermInput::replace_and_mark_text_in_range(std::optional<uifw::Utf16Range>,
                                               std::string_view text,
                                               std::optional<uifw::Utf16Range>, uifw::Window&,
                                               uifw::App& cx) {
  view_.update(
      cx, [&](terminal_view::TerminalView& v, uifw::Context<terminal_view::TerminalView>& vcx) {
        v.set_marked_text(text.empty() ? std::nullopt : std::optional<std::string>(text), vcx);
      });
}

std::optional<uifw::Bounds<Pixels>> TermInput::bounds_for_range(uifw::Utf16Range range,
                                                                uifw::Window&, uifw::App&) {
  if (!cursor_bounds_)
    return std::nullopt;
  uifw::Bounds<Pixels> b = *cursor_bounds_;
  b.origin.x += px(cell_width_ * float(range.start));
  return b;
}

// ---- TerminalElement

TerminalElement::TerminalElement(uifw::Entity<Terminal> terminal,
                                 uifw::WeakEntity<terminal_view::TerminalView> view,
                                 uifw::FocusHandle focus, std::string font_family, float font_size,
                                 float line_height, GridCell grid, std::shared_ptr<LineCache> lines,
                                 std::optional<std::string> marked_text, bool focused,
                                 std::optional<vt::Link> hovered_link)
    : terminal_(std::move(terminal)), view_(std::move(view)), focus_(std::move(focus)),
      font_family_(std::move(font_family)), font_size_(font_size), line_height_(line_height),
      grid_(std::move(grid)), lines_(std::move(lines)), marked_text_(std::move(marked_text)),
      focused_(focused), hovered_link_(std::move(hovered_link)) {}

std::pair<uifw::LayoutId, uifw::NoState>
TerminalElement::request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App&) {
  uifw::Style style;
  style.size.width = uifw::relative(1.0f);
  style.size.height = uifw::relative(1.0f);
  return {window.request_layout(style, {}), {}};
}

Layout TerminalElement::prepaint(const uifw::GlobalElementId*, uifw::Bounds<Pixels> bounds,
                                 uifw::NoState&, uifw::Window& window, uifw::App& cx) {
  Layout out;
  uifw::Font font;
  font.family = font_family_;
  font.ligatures = false;
  uifw::TextSystem& text = window.text_system().text_system();
  float cell_width = text.advance(text.font_id(font), px(font_size_), U'm').value;
  if (!(cell_width > 0))
    cell_width = font_size_ * 0.6f;
  const float line_height = std::round(font_size_ * line_height_);
  const uint32_t cols = std::max<uint32_t>(2, uint32_t(bounds.size.width.value / cell_width));
  const uint32_t lines = std::max<uint32_t>(1, uint32_t(bounds.size.height.value / line_height));
  const float scale = window.scale_factor();
  const uifw::Point<Pixels> origin{px(std::floor(bounds.origin.x.value * scale) / scale),
                                   px(std::floor(bounds.origin.y.value * scale) / scale)};
  out.grid = Grid{origin, cols, lines, cell_width, line_height};
  *grid_ = out.grid;
  terminal_.update(cx, [&](Terminal& t, auto&) {
    t.resize({cols, lines, cell_width, line_height});
  });

  const Terminal& term = terminal_.read(cx);
  const theme::TerminalTheme theme = term.theme();
  out.background = to_hsla(theme.background);
  out.foreground = to_hsla(theme.foreground);
  out.cursor_color = to_hsla(theme.cursor);
  out.selection_color = theme.selection;
  std::optional<vt::Search> search = term.search();
  const CellsInput input{cols,
                         lines,
                         font_family_,
                         focused_,
                         search ? &*search : nullptr,
                         hovered_link_ ? &*hovered_link_ : nullptr};
  LineCache& cache = *lines_;
  std::vector<WalkedLine> walked;
  std::vector<std::optional<size_t>> slots; // each visible line's
  term.with_term([&](const vt::Term& t) {
    const vt::RenderableContent content = t.renderable_content();
    const uint32_t shown = std::min<uint32_t>(lines, t.screen_lines());
    const uint32_t width = std::min<uint32_t>(cols, t.columns());
    cache.begin({theme, t.colors(), font_family_, font_size_, line_height, cell_width});
    Palette palette(theme, t.colors());
    slots.resize(shown);
    walked.reserve(shown);
    for (uint32_t line = 0; line < shown; ++line) {
      const vt::Row& row = content.row(line);
      const std::span<const vt::Cell> cells =
          row.cells().subspan(0, std::min<size_t>(width, row.cells().size()));
      const bool marks = std::any_of(cells.begin(), cells.end(), [](const vt::Cell& c) {
        return c.flags & vt::flags::kHasExtras;
      });
      bool fresh = true;
      if (!marks)
        slots[line] = cache.slot(cells, hash_cells(cells), fresh);
      if (!fresh)
        continue;
      WalkedLine& w = walked.emplace_back();
      w.line = line;
      // A line with combining marks is drawn afresh: its cells do not hold them.
      w.into = slots[line] ? cache.fill(*slots[line]) : std::make_shared<DrawnLine>();
      collect_line(row, 0, width, font_family_, palette,
                   {w.into->backgrounds, w.into->strikes, w.batches});
    }
    collect_marks(t, content, theme, input, shown, width, out.cells);
  });
  // Nobody types into a replay: a cursor at its end would only look like a prompt.
  if (term.display_only())
    out.cells.cursor.reset();

  // Shaped after the lock is released: the reader thread never waits on the shaper.
  const Pixels size = px(font_size_);
  uifw::WindowTextSystem& shaper = window.text_system();
  out.rows.resize(slots.size());
  for (WalkedLine& w : walked) {
    draw_line(w, shaper, cache.ascii(), size, cell_width, line_height);
    out.rows[w.line] = std::move(w.into);
  }
  for (size_t line = 0; line < slots.size(); ++line)
    if (slots[line])
      out.rows[line] = cache.line(*slots[line]);
  const auto& cursor = out.cells.cursor;
  if (focused_ && cursor && cursor->shape == vt::CursorShape::Block &&
      out.cells.cursor_char != " ") {
    uifw::TextRun run;
    run.len = out.cells.cursor_char.size();
    run.font = font;
    run.color = out.background;
    out.cursor_text = shaper.shape_line(out.cells.cursor_char, size, std::span(&run, 1));
  }
  if (marked_text_ && !marked_text_->empty()) {
    uifw::TextRun run;
    run.len = marked_text_->size();
    run.font = font;
    run.color = out.foreground;
    run.underline = uifw::UnderlineStyle{px(1.0f), out.foreground, false};
    out.marked_text = shaper.shape_line(*marked_text_, size, std::span(&run, 1));
  }
  out.hitbox = window.insert_hitbox(bounds);
  return out;
}

void TerminalElement::paint(const uifw::GlobalElementId*, uifw::Bounds<Pixels> bounds,
                            uifw::NoState&, Layout& layout, uifw::Window& window, uifw::App&) {
  const Grid& g = layout.grid;
  auto cell_origin = [&](uint32_t line, uint32_t column) {
    return uifw::Point<Pixels>{g.origin.x + px(g.cell_width * float(column)),
                               g.origin.y + px(g.line_height * float(line))};
  };
  auto cell_bounds = [&](const CellRect& r) {
    return uifw::Bounds<Pixels>{cell_origin(r.line, r.column),
                                {px(g.cell_width * float(r.width)), px(g.line_height)}};
  };
  auto fill = [&](uifw::Bounds<Pixels> b, Hsla color) {
    uifw::Quad quad;
    quad.bounds = b;
    quad.background = uifw::Fill(color);
    window.paint_quad(quad);
  };

  window.set_cursor_style(layout.cells.links.empty() ? uifw::CursorStyle::IBeam
                                                     : uifw::CursorStyle::PointingHand,
                          layout.hitbox);
  const auto& cursor = layout.cells.cursor;
  std::optional<uifw::Bounds<Pixels>> cursor_bounds;
  if (cursor)
    cursor_bounds =
        uifw::Bounds<Pixels>{cell_origin(cursor->line, cursor->column),
                             {px(g.cell_width * float(cursor->width)), px(g.line_height)}};
  window.handle_input(focus_, std::make_shared<TermInput>(view_, g.cell_width, cursor_bounds));
  // Modifier keys alone reach no element: listen window-wide.
  window.on_mouse_event<uifw::ModifiersChangedEvent>(
      [view = view_](const uifw::ModifiersChangedEvent& e, uifw::DispatchPhase phase,
                     uifw::Window& w, uifw::App& app) {
        if (phase == uifw::DispatchPhase::Bubble)
          view.update(app, [&](terminal_view::TerminalView& v,
                               uifw::Context<terminal_view::TerminalView>& c) {
            v.modifiers_changed(e.modifiers, w, c);
          });
      });

  window.with_content_mask(bounds, [&] {
    fill(bounds, layout.background);
    // A kept line's cells stand on line 0: each is drawn where its line is now.
    const auto on_line = [](CellRect r, uint32_t line) {
      r.line = line;
      return r;
    };
    for (uint32_t line = 0; line < layout.rows.size(); ++line)
      for (const CellRect& r : layout.rows[line]->backgrounds)
        fill(cell_bounds(on_line(r, line)), r.color);
    for (const CellRect& r : layout.cells.search)
      fill(cell_bounds(r), r.color);
    for (const CellRect& r : layout.cells.selection)
      fill(cell_bounds(r), layout.selection_color);
    for (uint32_t line = 0; line < layout.rows.size(); ++line) {
      const DrawnLine& drawn = *layout.rows[line];
      const uifw::Point<Pixels> top = cell_origin(line, 0);
      for (const uifw::GlyphRun& run : drawn.glyphs) {
        uifw::GlyphRun placed = run;
        placed.origin = {top.x + run.origin.x, top.y + run.origin.y};
        window.paint_glyph_run(std::move(placed));
      }
      for (uifw::Underline underline : drawn.underlines) {
        underline.origin = {top.x + underline.origin.x, top.y + underline.origin.y};
        window.paint_underline(underline);
      }
    }
    for (const CellRect& r : layout.cells.links) {
      uifw::Bounds<Pixels> b = cell_bounds(r);
      b.origin.y += px(g.line_height - 2.0f);
      b.size.height = px(1.0f);
      fill(b, layout.foreground);
    }
    for (uint32_t line = 0; line < layout.rows.size(); ++line)
      for (const CellRect& r : layout.rows[line]->strikes) {
        uifw::Bounds<Pixels> b = cell_bounds(on_line(r, line));
        b.origin.y += px(std::trunc(g.line_height / 2.0f));
        b.size.height = px(1.0f);
        fill(b, r.color);
      }
    if (!cursor_bounds)
      return;
    const uifw::Bounds<Pixels> c = *cursor_bounds;
    if (layout.marked_text) {
      fill({c.origin, {layout.marked_text->width(), px(g.line_height)}}, layout.background);
      layout.marked_text->paint(c.origin, px(g.line_height), window);
      return;
    }
    switch (cursor->shape) {
    case vt::CursorShape::Block:
      fill(c, layout.cursor_color);
      if (layout.cursor_text)
        layout.cursor_text->paint(c.origin, px(g.line_height), window);
      break;
    case vt::CursorShape::Underline:
      fill({{c.origin.x, c.origin.y + px(g.line_height - 2.0f)}, {c.size.width, px(2.0f)}},
           layout.cursor_color);
      break;
    case vt::CursorShape::Beam:
      fill({c.origin, {px(2.0f), c.size.height}}, layout.cursor_color);
      break;
    default: {
      uifw::Quad outline;
      outline.bounds = c;
      outline.background = uifw::Fill(uifw::transparent_black());
      outline.border_widths = {px(1.0f), px(1.0f), px(1.0f), px(1.0f)};
      outline.border_color = layout.cursor_color;
      window.paint_quad(outline);
      break;
    }
    }
  });
}

} // namespace plume_term::terminal_element
