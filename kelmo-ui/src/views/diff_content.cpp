// The diff text pane: the memo of the rows (RootView::diff_rows), the virtualised list of rows
// with its palette, gutters, file header bars and their toggles, the floating copy button, and
// copying the selection.
#include "kelmo/views/root.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/change_counts.h"
#include "kelmo/views/common.h"
#include "kelmo/views/diff_view.h"
#include "kelmo/views/selectable_line.h"
#include "kelmo/views/text_line.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/notification.h"
#include "plume_component/scroll.h"
#include "plume_component/theme.h"
#include "plume_component/window_ext.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"
#include "uifw/platform.h"

namespace kelmo::views::root {

using diff_view::DiffLine;
using diff_view::DiffLineKind;
using diff_view::DiffRows;
using diff_view::PathSet;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::Hsla;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

// The helpers have a namespace of their own: the root view's files are compiled in batches.
namespace diff_pane {

// The pane's colours: five fixed ones by the theme's mode, the rest the theme's.
struct Palette {
  Hsla added_bg, added_fg, removed_bg, removed_fg, selection;
  Hsla fg, muted, bg, secondary, accent, border;
};

Palette palette_of(const Theme& theme) {
  const bool dark = theme.mode == plume_component::theme::ThemeMode::Dark;
  const auto& c = theme.colors;
  auto fixed = [dark](uint32_t light, uint32_t dark_rgba) {
    return dark ? Hsla(uifw::rgba(dark_rgba)) : Hsla(uifw::rgb(light));
  };
  return {fixed(0xE6FFEC, 0x2EA04326),
          fixed(0x1A7F37, 0x3FB950FF),
          fixed(0xFFEBE9, 0xF8514926),
          fixed(0x82071E, 0xFF7B72FF),
          fixed(0xB3D7FF, 0x388BFD55),
          c.foreground,
          c.muted_foreground,
          c.background,
          c.secondary_background,
          c.accent_background,
          c.border};
}

// The gutter's texts as frames before shaped them: the ten digits of the gutter's face, size
// and colour, the line numbers laid from them and the signs. A still pane draws the same rows
// again every frame, and a scrolled one mostly numbers it drew a moment ago; laying each number
// out again was a layout allocated per number per row per frame.
struct GutterLines {
  uifw::ShapedLine digits;
  Hsla colour{}; // of the digits and the numbers
  std::unordered_map<uint32_t, uifw::ShapedLine> numbers;
  std::deque<std::pair<std::pair<std::string, Hsla>, uifw::ShapedLine>> signs; // kept in place

  // Brought to this frame's digits: other digits (another face, size or colour) forget the
  // lines laid from the old ones. Called before the rows are laid out, never while a frame's
  // rows hold lines of it.
  void refresh(uifw::ShapedLine now, Hsla now_colour) {
    if (&now.layout() != &digits.layout() || now_colour != colour ||
        numbers.size() > kMostNumbers) {
      numbers.clear();
      signs.clear();
    }
    digits = std::move(now);
    colour = now_colour;
  }

  // The line of number `n`, laid out once.
  const uifw::ShapedLine& number(uint32_t n, uifw::Window& window, const std::string& font);
  // The sign `text` in `colour`, shaped once.
  const uifw::ShapedLine& sign(const char* text, Hsla colour, uifw::Window& window,
                               const std::string& font);

private:
  // About a large file's worth of numbers: a pane scrolled through many files starts over.
  static constexpr size_t kMostNumbers = 8192;
};

// What every row of one frame shares.
struct RowFrame {
  DiffRows rows;
  PathSet expanded, collapsed;
  Palette palette;
  std::string font;
  std::optional<diff_view::SelRange> selection;
  float gutter = 0.0f;
  uifw::FocusHandle focus;
  uifw::WeakEntity<RootView> root;
  std::string changes_only, full_file;
  std::shared_ptr<GutterLines> gutter_lines;
};

// Toggles `path` in the set `member` names, forgetting the selection.
void toggle_set(RootView& v, std::set<std::string> RepoViews::*member, const std::string& path) {
  std::set<std::string>& set = v.repo.*member;
  if (!set.erase(path))
    set.insert(path);
  v.repo.diff_sel_anchor.reset();
  v.repo.diff_sel_head.reset();
}

// `text` in the gutter's face at its size (0.75 rem) in `colour`.
uifw::ShapedLine gutter_text(std::string text, Hsla colour, uifw::Window& window,
                             const std::string& font) {
  uifw::TextRun run;
  run.len = text.size();
  run.font.family = font;
  run.color = colour;
  return window.text_system().shape_line(std::move(text), px(window.rem_size().value * 0.75f),
                                         std::span(&run, 1));
}

const uifw::ShapedLine& GutterLines::number(uint32_t n, uifw::Window& window,
                                            const std::string& font) {
  if (auto kept = numbers.find(n); kept != numbers.end())
    return kept->second;
  // Laid from the digits (a hit of the line cache): the rows scrolled into view cost no
  // shaping for their numbers.
  std::optional<uifw::ShapedLine> composed = text_line::compose(std::to_string(n), digits, colour);
  return numbers
      .emplace(n, composed ? std::move(*composed)
                           : gutter_text(std::to_string(n), colour, window, font))
      .first->second;
}

const uifw::ShapedLine& GutterLines::sign(const char* text, Hsla colour, uifw::Window& window,
                                          const std::string& font) {
  for (const auto& [key, line] : signs)
    if (key.second == colour && key.first == text)
      return line;
  signs.push_back({{text, colour}, gutter_text(text, colour, window, font)});
  return signs.back().second;
}

// The two line-number cells and the sign of a line row, drawn as one element: three short
// texts in the monospace family, the numbers right-aligned in cells of the gutter width less
// their 0.5 rem padding. One element in place of six keeps a row's cost low.
class Gutter {
public:
  Gutter(const DiffLine& line, const char* sign, Hsla sign_colour, const RowFrame& f)
      : line_(line), sign_(sign), sign_colour_(sign_colour), f_(f) {}

  using RequestLayoutState = uifw::NoState;
  // The lines of the frame's gutter lines; a number the line does not have is null.
  struct PrepaintState {
    const uifw::ShapedLine *old_no = nullptr, *new_no = nullptr, *sign = nullptr;
  };
  std::optional<uifw::ElementId> id() const { return std::nullopt; }
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId*,
                                                          uifw::Window& window, uifw::App&) {
    uifw::Style style;
    style.size.width = px(2 * f_.gutter + kSignWidth);
    style.size.height = uifw::relative(1.0f);
    style.flex_shrink = 0.0f;
    return {window.request_layout(style, {}), {}};
  }
  PrepaintState prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>, uifw::NoState&,
                         uifw::Window& window, uifw::App&) {
    GutterLines& lines = *f_.gutter_lines;
    auto number = [&](const std::optional<uint32_t>& n) -> const uifw::ShapedLine* {
      return n ? &lines.number(*n, window, f_.font) : nullptr;
    };
    return {number(line_.old_line), number(line_.new_line),
            &lines.sign(sign_, sign_colour_, window, f_.font)};
  }
  void paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds, uifw::NoState&,
             PrepaintState& state, uifw::Window& window, uifw::App&) {
    const float pad = window.rem_size().value * 0.5f;
    const uifw::Pixels h = bounds.size.height;
    auto right_aligned = [&](const uifw::ShapedLine* line, float cell_left) {
      if (!line)
        return;
      const float x = cell_left + f_.gutter - pad - line->width().value;
      line->paint({bounds.origin.x + px(x), bounds.origin.y}, h, window);
    };
    right_aligned(state.old_no, 0.0f);
    right_aligned(state.new_no, f_.gutter);
    state.sign->paint({bounds.origin.x + px(2 * f_.gutter), bounds.origin.y}, h, window);
  }

private:
  static constexpr float kSignWidth = 12.0f;
  const DiffLine& line_;
  const char* sign_;
  Hsla sign_colour_;
  const RowFrame& f_;
};

AnyElement line_row(size_t i, const DiffLine& line, const RowFrame& f) {
  const Palette& p = f.palette;
  Hsla bg = p.bg, fg = p.fg;
  const char* sign = " ";
  switch (line.kind) {
  case DiffLineKind::Gap:
    bg = p.secondary, fg = p.muted, sign = "";
    break;
  case DiffLineKind::Added:
    bg = p.added_bg, fg = p.added_fg, sign = "+";
    break;
  case DiffLineKind::Removed:
    bg = p.removed_bg, fg = p.removed_fg, sign = "-";
    break;
  default:
    break;
  }
  namespace sl = selectable_line;
  return AnyElement(h_flex()
                        .id(uifw::ElementId("diff-line", i))
                        .w_full()
                        .h(px(diff_view::kRowHeight))
                        .pr(rems(0.75f))
                        .bg(bg)
                        .text_color(fg)
                        .text_size(rems(0.75f))
                        .cursor_text()
                        .child(Gutter(line, sign, fg, f))
                        .child(sl::SelectableLine(sl::SelectableLine::Props{
                            .text = line.text,
                            .font = f.font,
                            .row = i,
                            .colour = fg,
                            .selection_colour = p.selection,
                            .selection = diff_view::row_selection(f.selection, i, line.text.size()),
                            .focus = f.focus,
                            .root = f.root,
                        })));
}

AnyElement header_row(size_t i, const RowFrame& f) {
  const Palette& p = f.palette;
  const diff_view::FileSummary& file = (*f.rows.files)[f.rows.file_of_row(i)];
  const bool collapsed = f.collapsed.contains(file.path);
  uifw::Div bar =
      h_flex()
          .id(uifw::ElementId("diff-head", i))
          .absolute()
          .top(px(0))
          .left(px(0))
          .right(px(0))
          .h(px(2 * diff_view::kRowHeight))
          .px(rems(0.75f))
          .gap(rems(0.5f))
          .items_center()
          .bg(p.secondary)
          .border_t_1()
          .border_b_1()
          .border_color(p.border)
          .text_size(rems(0.75f))
          .cursor_pointer()
          .on_click(parts::on_view(f.root,
                                   [path = file.path](RootView& v, uifw::Window&, Cx& c) {
                                     toggle_set(v, &RepoViews::diff_collapsed, path);
                                     c.notify();
                                   }))
          .child(uifw::div()
                     .size(rems(0.875f))
                     .flex_none()
                     .text_color(p.muted)
                     .child(common::box_icon(collapsed ? "chevron-right" : "chevron-down", 0.875f)))
          .child(uifw::div()
                     .flex_1()
                     .min_w(px(0))
                     .truncate()
                     .text_color(p.fg)
                     .font_family(f.font)
                     .child(uifw::text(file.path)));
  if (std::optional<AnyElement> counts = change_counts::change_counts(
          file.added, file.removed, {p.added_fg, p.removed_fg, std::nullopt, rems(0.5f)}))
    std::move(bar).child(std::move(*counts));
  if (!collapsed && file.has_text)
    std::move(bar).child(
        uifw::div()
            .id(uifw::ElementId("diff-full-toggle", i))
            .flex_none()
            .px(rems(0.5f))
            .py(rems(0.125f))
            .rounded(rems(0.25f))
            .border_1()
            .border_color(p.border)
            .bg(p.bg)
            .hover([bg = p.accent](auto s) { return s.bg(bg); })
            .text_color(p.fg)
            .on_click([root = f.root, path = file.path](const uifw::ClickEvent&, uifw::Window& w,
                                                        uifw::App& cx) {
              w.stop_propagation();
              root.update(cx, [&](RootView& v, Cx& c) {
                toggle_set(v, &RepoViews::diff_expanded, path);
                c.notify();
              });
            })
            .child(uifw::text(f.expanded.contains(file.path) ? f.changes_only : f.full_file)));
  return AnyElement(
      uifw::div().relative().w_full().h(px(diff_view::kRowHeight)).child(std::move(bar)));
}

AnyElement diff_row(size_t i, const RowFrame& f) {
  const DiffLine& line = f.rows[i];
  switch (line.kind) {
  case DiffLineKind::FileHeader:
    return header_row(i, f);
  case DiffLineKind::HeaderGap:
  case DiffLineKind::FileSeparator:
    return AnyElement(uifw::div().w_full().h(px(diff_view::kRowHeight)));
  case DiffLineKind::Notice:
    return AnyElement(uifw::div()
                          .w_full()
                          .h(px(diff_view::kRowHeight))
                          .px(rems(0.75f))
                          .text_size(rems(0.75f))
                          .text_color(f.palette.muted)
                          .child(uifw::text(line.text)));
  default:
    return line_row(i, line, f);
  }
}

} // namespace diff_pane

using namespace diff_pane;

DiffRows RootView::diff_rows(std::span<const kelmo_core::diff::FileDiff> files,
                             std::optional<size_t> selected, Cx&) {
  std::optional<diff_view::DiffLinesCache>& cache = repo.diff_lines_cache;
  const bool same_files = cache && diff_view::same_files(cache->files, files);
  if (same_files && cache->expanded == repo.diff_expanded &&
      cache->collapsed == repo.diff_collapsed)
    return cache->rows;
  DiffRows rows = diff_view::build_rows(files, repo.diff_expanded, repo.diff_collapsed);
  if (!same_files) {
    // The positions of a selection name rows of the diff shown before: another diff's rows
    // must not be copied under them.
    repo.diff_sel_anchor.reset();
    repo.diff_sel_head.reset();
    const size_t top =
        selected && *selected < rows.file_starts->size() ? (*rows.file_starts)[*selected] : 0;
    if (top < rows.size())
      scrolls.diff_rows.scroll_to_item(top, uifw::ScrollStrategy::Top);
    cache.emplace(diff_view::DiffLinesCache{diff_view::key_of(files), {}, {}, {}});
  }
  cache->expanded = repo.diff_expanded;
  cache->collapsed = repo.diff_collapsed;
  cache->rows = rows;
  return rows;
}

AnyElement RootView::render_diff_content(DiffRows rows, bool computing, std::string font,
                                         uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().diff;
  uifw::Div pane = v_flex()
                       .id("diff-content")
                       .flex_1()
                       .min_w(px(0))
                       .min_h(px(0))
                       .relative()
                       .track_focus(diff_focus)
                       .key_context("DiffContent");
  if (rows.empty())
    return AnyElement(std::move(pane)
                          .items_center()
                          .justify_center()
                          .text_color(theme.colors.muted_foreground)
                          // Wrapped in a narrow pane rather than cut at both sides.
                          .child(uifw::div()
                                     .id("diff-empty")
                                     .max_w(uifw::relative(1.0f))
                                     .px(rems(1.0f))
                                     .text_center()
                                     .child(uifw::text(std::string(
                                         computing ? t.computing_diff : t.pick_file_on_left_to)))));

  const std::optional<diff_view::SelRange> selection =
      diff_view::ordered(repo.diff_sel_anchor, repo.diff_sel_head);
  const Palette palette = palette_of(theme);
  auto gutter_lines = window.with_element_state<std::shared_ptr<GutterLines>>(
      window.child_global_id("diff-gutter-lines"), [] { return std::make_shared<GutterLines>(); },
      [](std::shared_ptr<GutterLines>& kept) { return kept; });
  gutter_lines->refresh(gutter_text("0123456789", palette.muted, window, font), palette.muted);
  auto frame = std::make_shared<const RowFrame>(RowFrame{
      .rows = rows,
      .expanded = repo.diff_expanded,
      .collapsed = repo.diff_collapsed,
      .palette = palette,
      .font = std::move(font),
      .selection = selection,
      .gutter = diff_view::gutter_width(rows.max_line),
      .focus = diff_focus,
      .root = cx.weak_entity(),
      .changes_only = std::string(t.changes_only),
      .full_file = std::string(t.full_file),
      .gutter_lines = std::move(gutter_lines),
  });
  const size_t n = rows.size();
  uifw::Div list =
      uifw::div()
          .id("diff-lines-box")
          .relative()
          .size_full()
          .child(uifw::uniform_list("diff-lines", n,
                                    [frame](uifw::ItemRange range, uifw::Window&, uifw::App&) {
                                      std::vector<AnyElement> out;
                                      out.reserve(range.size());
                                      for (size_t i = range.start;
                                           i < range.end && i < frame->rows.size(); ++i)
                                        out.push_back(diff_row(i, *frame));
                                      return out;
                                    })
                     .size_full()
                     .track_scroll(scrolls.diff_rows));
  std::move(pane).child(plume_component::scroll::scrollbar(
      std::move(list), plume_base::scrollbar::scrollbar_handle(scrolls.diff_rows),
      plume_component::scroll::ScrollbarAxis::Vertical));
  if (selection && !selection->empty())
    std::move(pane).child(
        uifw::div()
            .id("diff-copy-sel")
            .occlude() // a press here is not a press on the row under it
            .absolute()
            .bottom(px(12))
            .right(px(16))
            .px(rems(0.5f))
            .py(rems(0.25f))
            .rounded(rems(0.375f))
            .border_1()
            .border_color(theme.colors.border)
            .bg(theme.colors.background)
            .shadow({uifw::BoxShadow{Hsla(uifw::rgba(0x0000001A)), {px(0), px(1)}, px(2), px(0)}})
            .hover([bg = theme.colors.accent_background](auto s) { return s.bg(bg); })
            .cursor_pointer()
            .text_size(rems(0.75f))
            .text_color(theme.colors.foreground)
            .on_click(parts::on_view(cx.weak_entity(), [](RootView& v, uifw::Window& w,
                                                          Cx& c) { v.copy_diff_selection(w, c); }))
            .child(uifw::text(std::string(t.copy_selection_c))));
  return AnyElement(std::move(pane));
}

void RootView::copy_diff_selection(uifw::Window& window, Cx& cx) {
  const std::optional<diff_view::SelRange> range =
      diff_view::ordered(repo.diff_sel_anchor, repo.diff_sel_head);
  if (!range || !repo.diff_lines_cache)
    return;
  std::string text = diff_view::selected_text(repo.diff_lines_cache->rows, *range);
  if (text.empty())
    return;
  const size_t chars = keel::text::char_count(text);
  uifw::platform(cx).write_to_clipboard(uifw::ClipboardItem{std::move(text), {}});
  const auto& t = i18n::messages().diff;
  using plume_component::notification::Notification;
  plume_component::window_ext::WindowExt::push_notification(
      window, cx,
      Notification()
          .notification_type(plume_component::notification::NotificationType::Success)
          .title(std::string(t.copied))
          .message(t.copied_selection_characters(chars)));
}

} // namespace kelmo::views::root
