// The changed-file column beside the diff text pane: its title, the "Tree"/"List" toggle, the
// filter field and the virtualised list "diff-files" of folder and file rows, with what their
// clicks do.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/views/change_counts.h"
#include "kelmo/views/changed_files.h"
#include "kelmo/views/common.h"
#include "kelmo/views/compare_view.h"
#include "kelmo/views/root.h"
#include "kelmo/views/text_line.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/input/input.h"
#include "plume_component/scroll.h"
#include "plume_component/sizing.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::root {

using diff_view::DiffListRow;
using diff_view::FileListTarget;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::Hsla;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

// The helpers have a namespace of their own: the root view's files are compiled in batches.
namespace diff_file_list {

// Change colours, the same in both modes.
inline constexpr uint32_t kAdded = 0x1A7F37;
inline constexpr uint32_t kModified = 0xD97706;
inline constexpr uint32_t kDeleted = 0xCF222E;
inline constexpr float kTreeRowHeight = 28.0f;
inline constexpr float kFlatRowHeight = 48.0f;
inline constexpr uifw::Rems kRowGap = rems(0.5f); // between a file row's parts

// A file row's texts as shaped for its box: the status letter, the name and in the list form
// the folder (both cut to the room left), and the counts.
struct FileLineShapes {
  uifw::ShapedLine letter, name;
  std::optional<uifw::ShapedLine> folder;
  change_counts::Shaped counts;
};

// What a file row shaped in a frame before, and for what: its styles and its width. A still or
// scrolled column draws the rows it drew a moment ago, and shaping and cutting every text of
// every row again was a good part of the column's frame.
struct KeptFileLine {
  uifw::TextStyle small, name;
  uifw::Pixels rem{}, width{}; // the styles' sizes are in rems
  FileLineShapes lines;
};
using KeptFileLines = std::vector<std::optional<KeptFileLine>>;

// The rows of the last frame and what they were made from: a still or scrolled column makes
// the same rows again, and the items, the filter and the tree of a thousand files cost more to
// make than to draw.
struct Rows {
  std::vector<diff_view::ChangedFile> items; // of the whole diff, before the filter
  std::string query;
  bool tree = true;
  diff_view::PathSet folded;
  size_t kept = 0; // items the filter kept
  std::shared_ptr<const std::vector<DiffListRow>> rows;
  std::shared_ptr<KeptFileLines> shaped; // by row, beside `rows`
};

// What every row of one frame shares.
struct Frame {
  std::shared_ptr<const std::vector<DiffListRow>> rows;
  std::shared_ptr<KeptFileLines> shaped;
  bool tree = true;
  FileListTarget target{};
  Hsla fg, muted, muted_bg, accent_bg, primary_bg;
  uifw::WeakEntity<RootView> root;
  uifw::WeakEntity<WorkspaceState> workspace;
};

uint32_t letter_colour(kelmo_core::diff::ChangeStatus status) {
  using kelmo_core::diff::ChangeStatus;
  return status == ChangeStatus::Added     ? kAdded
         : status == ChangeStatus::Deleted ? kDeleted
                                           : kModified;
}

uifw::Div row_base(const Frame& f) {
  return h_flex()
      .w_full()
      .h(px(f.tree ? kTreeRowHeight : kFlatRowHeight))
      .pr(rems(0.75f))
      .items_center()
      .cursor_pointer();
}

uifw::Div one_line(uifw::Div text) {
  return std::move(text).flex_1().min_w(px(0)).truncate();
}

AnyElement folder_row(const DiffListRow& row, const Frame& f) {
  return AnyElement(
      row_base(f)
          .id(fmt::format("diff-dir-{}", row.path))
          .pl(px(float(row.depth) * 14.0f + 8.0f))
          .gap(rems(0.25f))
          .text_size(rems(0.75f))
          .text_color(f.muted)
          .hover([bg = f.muted_bg](auto s) { return s.bg(bg); })
          .on_click(parts::on_view(f.root,
                                   [path = row.path](RootView& v, uifw::Window&, Cx& c) {
                                     if (!v.repo.diff_tree_folded.erase(path))
                                       v.repo.diff_tree_folded.insert(path);
                                     c.notify();
                                   }))
          .child(common::box_icon(row.collapsed ? "chevron-right" : "chevron-down", 0.75f))
          .child(one_line(uifw::div()).child(uifw::text(row.name))));
}

// A file row's status letter, name (and in the list form its folder under it) and line counts
// as one element: the letter in its cell, the texts cut with "…" to the room the counts leave
// them. The column shows a screen of these rows in every frame, and as boxes of texts they took
// six to eight elements each.
class FileLine {
public:
  // `kept` is the row's place for its shaped texts; the frame keeps it.
  FileLine(const DiffListRow& row, const Frame& f, std::optional<KeptFileLine>& kept)
      : row_(row), name_colour_(f.fg), kept_(kept) {
    if (!f.tree)
      folder_colour_ = f.muted;
  }

  struct RequestLayoutState {
    uifw::TextStyle small, name; // the letter's, the counts' and the folder's; the name's
    uifw::Pixels small_height{}, name_height{}, gap{};
  };
  using PrepaintState = const FileLineShapes*;
  std::optional<uifw::ElementId> id() const { return std::nullopt; }

  std::pair<uifw::LayoutId, RequestLayoutState>
  request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App&) {
    const uifw::Pixels rem = window.rem_size();
    RequestLayoutState s;
    s.small = s.name = window.text_style();
    s.small.font_size = rems(0.75f);
    s.name.font_size = rems(0.875f);
    s.name.color = name_colour_;
    s.small_height = s.small.line_height_in_pixels(rem);
    s.name_height = s.name.line_height_in_pixels(rem);
    s.gap = uifw::AbsoluteLength(kRowGap).to_pixels(rem);
    uifw::Style layout;
    layout.flex_grow = 1.0f;
    layout.flex_shrink = 1.0f;
    layout.flex_basis = uifw::relative(0.0f);
    layout.min_size.width = px(0.0f);
    layout.size.height =
        std::max(s.small_height, s.name_height + (folder_colour_ ? s.small_height : px(0)));
    return {window.request_layout(layout, {}), std::move(s)};
  }

  PrepaintState prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
                         RequestLayoutState& s, uifw::Window& window, uifw::App&) {
    // The folder's colour is part of the small style the row is kept for.
    uifw::TextStyle folder = s.small;
    if (folder_colour_)
      folder.color = *folder_colour_;
    const uifw::Pixels rem = window.rem_size();
    if (!kept_ || kept_->width != bounds.size.width || kept_->rem != rem ||
        kept_->small != folder || kept_->name != s.name)
      kept_ = KeptFileLine{folder, s.name, rem, bounds.size.width,
                           shape(bounds, s, folder, window)};
    return &kept_->lines;
  }

  void paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
             RequestLayoutState& s, PrepaintState& shaped, uifw::Window& window, uifw::App&) {
    const FileLineShapes& p = *shaped;
    const uifw::Pixels left = bounds.origin.x, top = bounds.origin.y;
    // Each part stands centred on the row, as its own box would.
    const uifw::Pixels small_top = top + (bounds.size.height - s.small_height) / 2.0f;
    p.letter.paint({left, small_top}, s.small_height, window);
    const uifw::Pixels name_left = left + px(kLetterWidth) + s.gap;
    const uifw::Pixels texts = s.name_height + (p.folder ? s.small_height : px(0));
    const uifw::Pixels name_top = top + (bounds.size.height - texts) / 2.0f;
    p.name.paint({name_left, name_top}, s.name_height, window);
    if (p.folder)
      p.folder->paint({name_left, name_top + s.name_height}, s.small_height, window);
    if (!p.counts.empty())
      p.counts.paint({left + bounds.size.width - p.counts.width(),
                      top + (bounds.size.height - p.counts.line_height) / 2.0f},
                     window);
  }

private:
  static constexpr float kLetterWidth = 12.0f;

  FileLineShapes shape(uifw::Bounds<uifw::Pixels> bounds, const RequestLayoutState& s,
                       const uifw::TextStyle& folder, uifw::Window& window) const {
    FileLineShapes out;
    uifw::TextStyle letter = s.small;
    letter.color = uifw::rgb(letter_colour(row_.status)).to_hsla();
    out.letter =
        text_line::shape(window, std::string(diff_view::status_letter(row_.status)), letter);
    out.counts = change_counts::shape(row_.added, row_.removed,
                                      {uifw::rgb(kAdded).to_hsla(), uifw::rgb(kDeleted).to_hsla(),
                                       rems(0.75f), kRowGap},
                                      window);
    const uifw::Pixels fit = name_width(bounds, s, out.counts);
    out.name = text_line::shape(window, row_.name, s.name, fit);
    if (folder_colour_)
      out.folder = text_line::shape(
          window, row_.folder_part.empty() ? std::string("·") : row_.folder_part, folder, fit);
    return out;
  }

  // What is left for the name between the letter's cell and the counts.
  static uifw::Pixels name_width(uifw::Bounds<uifw::Pixels> bounds, const RequestLayoutState& s,
                                 const change_counts::Shaped& counts) {
    uifw::Pixels width = bounds.size.width - px(kLetterWidth) - s.gap;
    if (!counts.empty())
      width -= s.gap + counts.width();
    return width;
  }

  const DiffListRow& row_;
  Hsla name_colour_;
  std::optional<Hsla> folder_colour_; // the list form's folder line
  std::optional<KeptFileLine>& kept_;
};

AnyElement file_item(size_t i, const DiffListRow& row, const Frame& f) {
  uifw::Div out =
      row_base(f)
          .id(uifw::ElementId("diff-file", row.index))
          .pl(px(f.tree ? float(row.depth) * 14.0f + 8.0f : 12.0f))
          .gap(kRowGap)
          .hover([bg = f.accent_bg](auto s) { return s.bg(bg); })
          .on_click(parts::on_view(f.root, [index = row.index, target = f.target](
                                               RootView& v, uifw::Window&,
                                               Cx& c) { v.click_diff_file(index, target, c); }))
          .child(AnyElement(FileLine(row, f, (*f.shaped)[i])));
  if (row.selected)
    std::move(out).bg(f.accent_bg);
  if (f.target.round)
    std::move(out).child(
        uifw::div()
            .id(uifw::ElementId("snap-file-rb", row.index))
            .flex_none()
            .px(rems(0.25f))
            .rounded(rems(0.25f))
            .text_size(rems(0.75f))
            .text_color(f.muted)
            .cursor_pointer()
            .hover([c = f.primary_bg](auto s) { return s.text_color(c); })
            .on_click([ws = f.workspace, round = *f.target.round,
                       path = row.path](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
              w.stop_propagation();
              ws.update(app, [&](WorkspaceState& s, uifw::Context<WorkspaceState>& c) {
                s.rollback_snapshot_file(round, path, c);
              });
            })
            .child(common::box_icon("undo-2", 0.75f)));
  return AnyElement(std::move(out));
}

} // namespace diff_file_list

void RootView::click_diff_file(size_t index, FileListTarget target, Cx& cx) {
  if (repo.diff_lines_cache && index < repo.diff_lines_cache->rows.file_starts->size())
    scrolls.diff_rows.scroll_to_item((*repo.diff_lines_cache->rows.file_starts)[index],
                                     uifw::ScrollStrategy::Top);
  projects.ws->update(cx, [&](WorkspaceState& s, uifw::Context<WorkspaceState>& c) {
    if (target.inspected) {
      if (index < s.inspected_files.size())
        s.set_inspected_file(index, c);
      return;
    }
    if (index < s.diff_files.size()) {
      s.diff_selected_file = index;
      c.notify();
    }
  });
  cx.notify();
}

AnyElement RootView::render_diff_file_list(std::span<const kelmo_core::diff::FileDiff> files,
                                           std::optional<size_t> selected, bool truncated,
                                           bool computing, FileListTarget target,
                                           uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const auto& t = i18n::messages().diff;
  const std::string query = diff_view::file_query(fields.diff_filter_input->read(cx).value());
  const size_t total = files.size();
  const bool tree = repo.diff_tree;
  // Kept per list (the compare tab's, the inspected files'), made again only when what they
  // show changed.
  auto rows = window.with_element_state<std::shared_ptr<diff_file_list::Rows>>(
      window.child_global_id(uifw::ElementId("diff-file-rows", target.inspected ? 1 : 0)),
      [] { return std::make_shared<diff_file_list::Rows>(); },
      [](std::shared_ptr<diff_file_list::Rows>& r) { return r; });
  if (!rows->rows || rows->tree != tree || rows->query != query ||
      !diff_view::same_changed_files(rows->items, files, selected) ||
      (tree && rows->folded != repo.diff_tree_folded)) {
    rows->items = diff_view::changed_files(files, selected);
    const std::vector<diff_view::ChangedFile> kept = diff_view::kept_files(rows->items, query);
    rows->rows = std::make_shared<const std::vector<DiffListRow>>(
        tree ? diff_view::build_diff_tree(kept, repo.diff_tree_folded)
             : diff_view::flat_diff_rows(kept));
    rows->shaped = std::make_shared<diff_file_list::KeptFileLines>(rows->rows->size());
    rows->kept = kept.size();
    rows->query = query;
    rows->tree = tree;
    rows->folded = repo.diff_tree_folded;
  }
  const size_t kept_count = rows->kept;
  auto frame = std::make_shared<const diff_file_list::Frame>(diff_file_list::Frame{
      .rows = rows->rows,
      .shaped = rows->shaped,
      .tree = tree,
      .target = target,
      .fg = c.foreground,
      .muted = c.muted_foreground,
      .muted_bg = c.muted_background,
      .accent_bg = c.accent_background,
      .primary_bg = c.primary_background,
      .root = cx.weak_entity(),
      .workspace = projects.ws->downgrade(),
  });
  const size_t n = frame->rows->size();

  uifw::Div title = h_flex()
                        .w_full()
                        .flex_none()
                        .px(rems(0.75f))
                        .py(rems(0.375f))
                        .gap(rems(0.5f))
                        .items_center()
                        .border_b_1()
                        .border_color(c.border)
                        .text_size(rems(0.75f))
                        .text_color(c.muted_foreground)
                        .child(uifw::div()
                                   .id("diff-files-title")
                                   .flex_1()
                                   .min_w(px(0))
                                   .truncate()
                                   .child(uifw::text(diff_view::file_list_title(
                                       kept_count, total, truncated, computing, !query.empty()))))
                        .child(uifw::div()
                                   .id("diff-tree-toggle")
                                   .flex_none()
                                   .px(rems(0.375f))
                                   .rounded(rems(0.25f))
                                   .cursor_pointer()
                                   .text_color(tree ? c.foreground : c.muted_foreground)
                                   .hover([fg = c.foreground](auto s) { return s.text_color(fg); })
                                   .on_click(parts::on_view(cx.weak_entity(),
                                                            [](RootView& v, uifw::Window&, Cx& vc) {
                                                              v.repo.diff_tree = !v.repo.diff_tree;
                                                              vc.notify();
                                                            }))
                                   .child(uifw::text(std::string(tree ? t.tree : t.list))));
  uifw::Div filter =
      uifw::div()
          .w_full()
          .flex_none()
          .px(rems(0.5f))
          .py(rems(0.375f))
          .border_b_1()
          .border_color(c.border)
          .child(AnyElement(plume_component::input::input::Input(*fields.diff_filter_input)
                                .id("diff-filter")
                                .size(plume_component::sizing::Size::Small)));
  uifw::Div list =
      uifw::div()
          .id("diff-files-box")
          .relative()
          .flex_1()
          .min_h(px(0))
          .w_full()
          .child(uifw::uniform_list(
                     "diff-files", n,
                     [frame](uifw::ItemRange range, uifw::Window&, uifw::App&) {
                       std::vector<AnyElement> out;
                       out.reserve(range.size());
                       for (size_t i = range.start; i < range.end && i < frame->rows->size(); ++i) {
                         const DiffListRow& row = (*frame->rows)[i];
                         out.push_back(row.folder ? diff_file_list::folder_row(row, *frame)
                                                  : diff_file_list::file_item(i, row, *frame));
                       }
                       return out;
                     })
                     .size_full()
                     .track_scroll(scrolls.diff_files));
  return AnyElement(
      v_flex()
          .id("diff-file-column")
          .w(px(300))
          .flex_none()
          .h_full()
          .min_h(px(0))
          .border_r_1()
          .border_color(c.border)
          .child(std::move(title))
          .child(std::move(filter))
          .child(plume_component::scroll::scrollbar(
              std::move(list), plume_base::scrollbar::scrollbar_handle(scrolls.diff_files),
              plume_component::scroll::ScrollbarAxis::Vertical)));
}

} // namespace kelmo::views::root
