/*
 * Turns the files of a diff into rows for a list, either as a folder tree or flat, and draws such
 * rows for a commit's files. Both tree builders place input positions in a tree of folders and
 * then walk it with their own callbacks, which write the rows. Rows made from ChangedFile carry
 * the file's input index, so sorting doesn't lose the link to the diff. A click on a drawn file
 * row goes through open_commit_file, which switches the tab and asks the workspace for that file's
 * diff.
 */
#include "kelmo/views/changed_files.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "kelmo/views/change_counts.h"
#include "kelmo/views/common.h"
#include "kelmo/views/root.h"
#include "plume_base/styled.h"
#include "uifw/elements/div.h"
#include "uifw/elements/svg.h"
#include "uifw/elements/text.h"

namespace kelmo::views::diff_view {

using plume_base::styled::h_flex;
using uifw::px;
using uifw::rems;

// The helpers have a namespace of their own: the view files are compiled in batches.
namespace changed_tree {

// A folder of the tree being built: its entries (input positions, in input order) and its
// subfolders by name, in byte order of the names.
struct Node {
  std::vector<size_t> entries{};
  std::map<std::string, Node, std::less<>> folders{};
};

// The path's components, empty ones skipped.
std::vector<std::string_view> components(std::string_view path) {
  // The parts are views into `path`, which must outlive them. "a//b/" gives "a" and "b": an empty
  // stretch has `end` equal to `at` and is skipped.
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos)
      end = path.size();
    if (end > at)
      out.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The last component of the path; the path itself when it has none.
std::string_view last_component(std::string_view path) {
  // "src/a.cpp" gives "a.cpp", while "/" has no components and comes back whole.
  const std::vector<std::string_view> parts = components(path);
  return parts.empty() ? path : parts.back();
}

// Places entry i of n under the folders of its path (`path_of(i)`).
template <class PathOf> Node tree_of(size_t n, PathOf path_of) {
  Node root;
  for (size_t i = 0; i < n; ++i) {
    // The parts point into the string behind path_of's answer, so path_of must return a view of a
    // stored path and not a temporary copy.
    const std::vector<std::string_view> parts = components(path_of(i));
    Node* node = &root;
    // All parts but the last become folders, created on first use. Writing `c + 1 <` instead of
    // subtracting keeps an empty path from wrapping around; its entry lands in the root. The
    // pointer stays valid because std::map doesn't move its nodes on insertion.
    for (size_t c = 0; c + 1 < parts.size(); ++c)
      node = &node->folders[std::string(parts[c])];
    node->entries.push_back(i);
  }
  return root;
}

// Walks the tree depth first: each folder (`folder(name, path, depth)`, whose answer says
// whether to go into it) before the node's entries (`files(entries, depth)`).
template <class Folder, class Files>
void emit(const Node& node, size_t depth, const std::string& prefix, Folder& folder, Files& files) {
  for (const auto& [name, sub] : node.folders) {
    // Folder paths are joined again from the components, so a file "a//b/x" sits in the folder
    // "a/b". Top-level folders get no leading slash.
    const std::string path = prefix.empty() ? name : fmt::format("{}/{}", prefix, name);
    // A refusal skips the whole subtree, its files included.
    if (folder(name, path, depth))
      emit(sub, depth + 1, path, folder, files);
  }
  // Called once for every node entered, even with no entries, and after the subfolders, so folders
  // are listed above files.
  files(node.entries, depth);
}

} // namespace changed_tree

std::vector<ChangedFile> changed_files(std::span<const FileDiff> files,
                                       std::optional<size_t> selected) {
  std::vector<ChangedFile> out;
  out.reserve(files.size());
  // An empty `selected` equals no index, so no file is then marked.
  for (size_t i = 0; i < files.size(); ++i)
    out.push_back({.index = i,
                   .path = files[i].path,
                   .status = files[i].status,
                   .added = files[i].added,
                   .removed = files[i].removed,
                   .binary = files[i].binary,
                   .selected = selected == i});
  return out;
}

bool same_changed_files(std::span<const ChangedFile> items, std::span<const FileDiff> files,
                        std::optional<size_t> selected) {
  // Tells whether changed_files would give the same list again, without building it. The equal
  // sizes also keep both indices in range below.
  if (items.size() != files.size())
    return false;
  for (size_t i = 0; i < files.size(); ++i) {
    const ChangedFile& item = items[i];
    const FileDiff& file = files[i];
    // The path is compared last, so strings are looked at only when all the cheap fields agree.
    if (item.index != i || item.selected != (selected == i) || item.status != file.status ||
        item.added != file.added || item.removed != file.removed || item.binary != file.binary ||
        item.path != file.path)
      return false;
  }
  return true;
}

namespace changed_tree {

DiffListRow file_of(const ChangedFile& item, std::string name, std::string folder_part,
                    size_t depth) {
  return {.folder = false,
          .name = std::move(name),
          .folder_part = std::move(folder_part),
          .path = item.path,
          .depth = depth,
          .index = item.index,
          .added = item.added,
          .removed = item.removed,
          .selected = item.selected,
          .status = item.status};
}

} // namespace changed_tree

std::vector<DiffListRow> build_diff_tree(std::span<const ChangedFile> items,
                                         const PathSet& collapsed) {
  const changed_tree::Node root = changed_tree::tree_of(
      items.size(), [&](size_t i) -> std::string_view { return items[i].path; });
  std::vector<DiffListRow> out;
  auto folder = [&](const std::string& name, const std::string& path, size_t depth) {
    // A collapsed folder still gets its own row; only what lies under it is left out. The set must
    // hold paths in the joined form that emit produces.
    const bool folded = collapsed.contains(path);
    out.push_back(
        {.folder = true, .name = name, .path = path, .depth = depth, .collapsed = folded});
    return !folded;
  };
  auto files = [&](const std::vector<size_t>& entries, size_t depth) {
    std::vector<size_t> sorted = entries;
    // Entries of one folder are ordered by full path; the stable sort leaves equal paths in input
    // order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](size_t a, size_t b) { return items[a].path < items[b].path; });
    for (size_t i : sorted)
      out.push_back(changed_tree::file_of(
          items[i], std::string(changed_tree::last_component(items[i].path)), {}, depth));
  };
  changed_tree::emit(root, 0, {}, folder, files);
  return out;
}

std::vector<DiffListRow> flat_diff_rows(std::span<const ChangedFile> items) {
  std::vector<DiffListRow> out;
  out.reserve(items.size());
  for (const ChangedFile& item : items) {
    // Rows keep the input order and depth 0, with the folder split off into its own field so that
    // the name can stand alone.
    auto [folder, name] = common::split_path(item.path);
    out.push_back(changed_tree::file_of(item, std::move(name), std::move(folder), 0));
  }
  return out;
}

std::vector<FileRow> build_file_tree(std::span<const FileDiff> files) {
  const changed_tree::Node root = changed_tree::tree_of(
      files.size(), [&](size_t i) -> std::string_view { return files[i].path; });
  std::vector<FileRow> out;
  auto folder = [&](const std::string& name, const std::string& path, size_t depth) {
    // These folders can't be collapsed: the walk enters each one.
    out.push_back({.name = name, .path = path, .depth = depth, .folder = true});
    return true;
  };
  auto rows = [&](const std::vector<size_t>& entries, size_t depth) {
    // The names are views into the paths of `files`, which don't change while the rows are built.
    std::vector<std::pair<std::string_view, size_t>> named;
    named.reserve(entries.size());
    for (size_t i : entries)
      named.emplace_back(changed_tree::last_component(files[i].path), i);
    // Pairs compare by name and then by position, so equal names keep their input order: "a.cpp"
    // at 1 comes before "a.cpp" at 4.
    std::sort(named.begin(), named.end());
    for (const auto& [name, i] : named)
      out.push_back({.name = std::string(name),
                     .path = files[i].path,
                     .depth = depth,
                     .added = files[i].added,
                     .removed = files[i].removed,
                     .status = files[i].status});
  };
  changed_tree::emit(root, 0, {}, folder, rows);
  return out;
}

std::vector<FileRow> flat_file_rows(std::span<const FileDiff> files) {
  std::vector<FileRow> out;
  out.reserve(files.size());
  // Here the name is the whole path, unlike in flat_diff_rows, which splits it.
  for (const FileDiff& f : files)
    out.push_back({.name = f.path,
                   .path = f.path,
                   .added = f.added,
                   .removed = f.removed,
                   .status = f.status});
  return out;
}

std::string_view status_letter(ChangeStatus status) {
  // Any status other than added or deleted is shown as modified.
  switch (status) {
  case ChangeStatus::Added:
    return "A";
  case ChangeStatus::Deleted:
    return "D";
  default:
    return "M";
  }
}

void open_commit_file(root::RootView& view, const std::string& commit,
                      const std::optional<std::string>& parent, const std::string& path,
                      uifw::Context<root::RootView>& cx) {
  // The tab is changed directly on the view, so the notify at the end is needed to have the view
  // drawn again.
  view.tabs.tab = root::tab::kDiff;
  view.projects.ws->update(cx, [&](state::workspace::WorkspaceState& w,
                                   uifw::Context<state::workspace::WorkspaceState>& wc) {
    w.show_commit_diff(commit, parent, path, std::nullopt, wc);
  });
  cx.notify();
}

uifw::AnyElement file_row(size_t position, const FileRow& row, const FileRowLook& look,
                          std::string commit, std::optional<std::string> parent,
                          uifw::WeakEntity<root::RootView> root) {
  // Each level indents by 14 px on top of the 12 px margin, so depth 2 starts at 40 px.
  uifw::Div base = h_flex()
                       .w_full()
                       .h(px(kFileRowHeight))
                       .pr(px(12))
                       .pl(px(float(row.depth) * 14.0f + 12.0f))
                       .items_center();
  // Folder rows return here without an id or a click handler, so the commit, parent and root
  // arguments go unused.
  if (row.folder)
    return uifw::AnyElement(std::move(base)
                                .gap(px(6))
                                .text_size(rems(0.75f))
                                .text_color(look.folder)
                                .child(common::box_icon("chevron-right", 0.75f))
                                .child(uifw::text(row.name)));
  // A file row without a status is treated as modified, for its letter and its colour alike.
  const ChangeStatus status = row.status.value_or(ChangeStatus::Modified);
  const uint32_t letter_colour = status == ChangeStatus::Added     ? look.added
                                 : status == ChangeStatus::Deleted ? look.deleted
                                                                   : kModifiedColour;
  // The id comes from the row's position, so positions must differ within one list. The click
  // handler owns its commit, parent and path because it runs long after this call, and it holds
  // the root weakly so that a row doesn't keep the view alive.
  uifw::Div out =
      std::move(base)
          .id(uifw::ElementId("drawer-file", position))
          .gap(px(8))
          .cursor_pointer()
          .hover([bg = look.hover](auto s) { return s.bg(bg); })
          .on_click([root = std::move(root), commit = std::move(commit), parent = std::move(parent),
                     path = row.path](const uifw::ClickEvent&, uifw::Window&, uifw::App& cx) {
            root.update(cx, [&](root::RootView& v, uifw::Context<root::RootView>& c) {
              open_commit_file(v, commit, parent, path, c);
            });
          })
          .child(uifw::div()
                     .w(px(14))
                     .flex_none()
                     .font_family(look.mono_font)
                     .text_size(rems(0.75f))
                     .text_color(uifw::rgb(letter_colour))
                     .child(uifw::text(std::string(status_letter(status)))))
          .child(uifw::div()
                     .flex_1()
                     .min_w(px(0))
                     .truncate()
                     .text_size(rems(0.875f))
                     .text_color(look.name)
                     .child(uifw::text(row.name)));
  // With no added and no removed lines there is no element, so the row gets no empty child and no
  // extra gap.
  if (std::optional<uifw::AnyElement> counts = change_counts::change_counts(
          row.added, row.removed,
          {uifw::rgb(look.added).to_hsla(), uifw::rgb(look.deleted).to_hsla(), rems(0.75f),
           px(8)}))
    std::move(out).child(std::move(*counts));
  return uifw::AnyElement(std::move(out));
}

} // namespace kelmo::views::diff_view
