// The file tree of the right-hand panel: the current worktree's files and folders as one list
// of 22 px rows indented by depth, with chevrons, icons, the overlap triangle and the git dot,
// a context menu per row; a folder click folds it, a file click opens it in the file tab.
#include "kelmo/views/root.h"

#include <algorithm>
#include <utility>

#include "kelmo/views/common.h"
#include "kelmo/views/file.h"
#include "kelmo/views/tokens.h"
#include "plume_base/styled.h"
#include "plume_component/menu/context_menu.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::file {

std::optional<uifw::Hsla> mark_colour(kelmo_core::filetree::FileGitStatus status,
                                      const plume_component::theme::Theme& theme) {
  using kelmo_core::filetree::FileGitStatus;
  switch (status) {
  case FileGitStatus::Clean:
    return std::nullopt;
  case FileGitStatus::Untracked:
    return theme.colors.muted_foreground;
  case FileGitStatus::Staged:
    return tokens::ok();
  case FileGitStatus::Modified:
    return tokens::warn();
  case FileGitStatus::Conflicted:
    return tokens::danger();
  }
  return std::nullopt;
}

} // namespace kelmo::views::file

namespace kelmo::views::root {

namespace fs = std::filesystem;
using kelmo_core::filetree::FileGitStatus;
using kelmo_core::filetree::FileNode;
using plume_base::styled::h_flex;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

namespace {

constexpr float kFileTreeRowHeight = 22.0f;

// The colours of one frame's rows.
struct TreeRowLook {
  uifw::Hsla fg, muted, primary, accent;
  const Theme* theme = nullptr;
};

AnyElement tree_row(const FileNode& node, size_t index, bool selected, bool folded,
                    const TreeRowLook& look, uifw::WeakEntity<RootView> self) {
  uifw::Div row =
      h_flex()
          .id(uifw::ElementId("file-row", index))
          .w_full()
          .h(px(kFileTreeRowHeight))
          .pr(rems(0.5f))
          .pl(px(static_cast<float>(node.depth) * 10.0f + 8.0f))
          .gap(rems(0.25f))
          .items_center()
          .rounded(rems(0.25f))
          .cursor_pointer()
          .hover([bg = look.accent](auto s) { return s.bg(bg); })
          .on_click([self, path = node.path, is_dir = node.is_dir](const uifw::ClickEvent&,
                                                                   uifw::Window&, uifw::App& app) {
            self.update(app, [&](RootView& v, Cx& c) {
              if (is_dir) {
                v.projects.ws->update(c,
                                      [&](WorkspaceState& ws, uifw::Context<WorkspaceState>& wc) {
                                        ws.toggle_dir(path, wc);
                                      });
                return;
              }
              // The click itself never scrolls the tree.
              v.repo.revealed_file = path;
              v.projects.ws->update(c, [&](WorkspaceState& ws, uifw::Context<WorkspaceState>& wc) {
                ws.open_file_as(path, true, wc);
              });
              v.set_tab(tab::kFile, c);
              c.notify();
            });
          })
          // The tree's menu is built for the row pressed last, at the press's own point.
          .on_mouse_down(uifw::MouseButton::Right, [self, path = node.path, is_dir = node.is_dir](
                                                       const uifw::MouseDownEvent& e, uifw::Window&,
                                                       uifw::App& app) {
            self.update(app, [&](RootView& v, Cx&) {
              v.file_tab.tree.pressed =
                  file::TreeRows::Pressed{path, is_dir, e.position.x.value, e.position.y.value};
            });
          });
  if (selected)
    std::move(row).bg(look.accent);
  // The icons take their colours themselves: a wrapper apiece would double the row's elements.
  if (node.is_dir)
    std::move(row)
        .child(common::box_icon(folded ? "chevron-right" : "chevron-down", 0.75f)
                   .text_color(look.muted))
        .child(common::box_icon(folded ? "folder" : "folder-open", 0.875f)
                   .text_color(look.primary.opacity(0.75f)));
  else // past the room of a folder's chevron (0.75 rem) and the gap after it
    std::move(row).child(
        common::box_icon(file::file_icon(node.name), 0.875f).ml(rems(1.0f)).text_color(look.muted));
  std::move(row).child(uifw::div()
                           .flex_grow()
                           .min_w(px(0))
                           .truncate()
                           .text_size(rems(0.75f))
                           .text_color(selected ? look.primary : look.fg)
                           .child(uifw::text(node.name)));
  if (node.overlap)
    std::move(row).child(uifw::div()
                             .id(uifw::ElementId("file-row-overlap", index))
                             .flex_none()
                             .text_color(tokens::warn())
                             .child(common::box_icon("triangle-alert", 0.75f)));
  if (const std::optional<uifw::Hsla> dot = file::mark_colour(node.status, *look.theme))
    std::move(row).child(uifw::div()
                             .id(uifw::ElementId("file-row-mark", index))
                             .flex_none()
                             .size(px(6))
                             .rounded_full()
                             .bg(*dot));
  return AnyElement(std::move(row));
}

} // namespace

AnyElement RootView::render_file_tree(uifw::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const WorkspaceState& ws = active(cx);
  // The visible rows change only with the tree or its folded folders.
  file::TreeRows& cache = file_tab.tree;
  if (cache.owner != projects.ws->entity_id() || cache.tree_version != ws.file_tree_version ||
      cache.folded_version != ws.folded_version) {
    cache.owner = projects.ws->entity_id();
    cache.tree_version = ws.file_tree_version;
    cache.folded_version = ws.folded_version;
    cache.rows = file::visible_nodes(ws.file_tree, ws.folded_dirs);
  }
  const std::vector<size_t>& rows = cache.rows;
  // Each newly opened file is brought into view once; the user may scroll away from it.
  if (ws.open_file && repo.revealed_file != ws.open_file) {
    const auto at = std::find_if(rows.begin(), rows.end(),
                                 [&](size_t i) { return ws.file_tree[i].path == *ws.open_file; });
    if (at != rows.end()) {
      scrolls.file_tree.scroll_to_item(static_cast<size_t>(at - rows.begin()),
                                       uifw::ScrollStrategy::Center);
      repo.revealed_file = ws.open_file;
    }
  }
  if (rows.empty() && !ws.file_tree_loaded)
    return AnyElement(uifw::div()
                          .size_full()
                          .overflow_hidden()
                          .pt(rems(0.25f))
                          .px(rems(0.75f))
                          .child(common::skeleton_list(20, false, true, 26.0f)));
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const TreeRowLook look{theme.colors.foreground, theme.colors.muted_foreground,
                         theme.colors.primary_background, theme.colors.accent_background, &theme};
  // One context menu for the whole tree (one per row cost each row an element of its own):
  // the entries of the row a right press landed on, none for a press beside the rows.
  return AnyElement(plume_component::menu::context_menu::ContextMenuExt::context_menu(
      uifw::div()
          .id("file-tree-box")
          .relative()
          .size_full()
          .min_h(px(0))
          .child(uifw::uniform_list(
                     "file-tree", rows.size(),
                     [self, look](uifw::ItemRange range, uifw::Window&, uifw::App& app) {
                       std::vector<AnyElement> out;
                       const std::optional<uifw::Entity<RootView>> view = self.upgrade();
                       if (!view)
                         return out;
                       const RootView& v = view->read(app);
                       const WorkspaceState& s = v.projects.ws->read(app);
                       const std::vector<size_t>& shown = v.file_tab.tree.rows;
                       for (size_t i = range.start; i < range.end && i < shown.size(); ++i) {
                         const FileNode& node = s.file_tree[shown[i]];
                         const bool selected = !node.is_dir && s.open_file == node.path;
                         out.push_back(tree_row(node, i, selected,
                                                node.is_dir && s.folded_dirs.contains(node.path),
                                                look, self));
                       }
                       return out;
                     })
                     .size_full()
                     .track_scroll(scrolls.file_tree)),
      [self, worktree = ws.current_path](PopupMenu menu, uifw::Window& window,
                                         uifw::Context<PopupMenu>& mcx) {
        const std::optional<uifw::Entity<RootView>> view = self.upgrade();
        if (!view)
          return menu;
        std::optional<file::TreeRows::Pressed> pressed;
        view->update(mcx, [&](RootView& v, Cx&) {
          pressed = std::exchange(v.file_tab.tree.pressed, std::nullopt);
        });
        const uifw::Point<uifw::Pixels> at = window.mouse_position();
        if (!pressed || pressed->x != at.x.value || pressed->y != at.y.value)
          return menu;
        return file::file_menu(std::move(menu), self, worktree, pressed->path, pressed->is_dir);
      }));
}

} // namespace kelmo::views::root
