// Quick open: the ranking of the current worktree's files against the typed text, kept until
// the text or the tree changes, and the overlay over the window (the field, the badge of shown
// and candidate files, the list of hits whose scroll follows the selection, the footer) with
// its keys: up and down move the selection, Enter opens the file in the file tab, Escape and a
// click beside the panel close it.
#include "kelmo/views/quick_open.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kelmo/fuzzy.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/file.h"
#include "kelmo/views/root.h"
#include "overlay_keys.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/input/input.h"
#include "plume_component/scroll.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/deferred.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::quick_open {

using kelmo_core::filetree::FileNode;

// Splits at the last slash: src/ui/a.cpp gives the directory src/ui and the name a.cpp. A path
// without a slash is all name and leaves dir empty. The icon is chosen from the name, so it has to
// come after the split.
Hit::Hit(std::string_view whole) : path(whole) {
  const size_t slash = whole.rfind('/');
  if (slash != std::string_view::npos) {
    dir = std::string(whole.substr(0, slash));
    name = std::string(whole.substr(slash + 1));
  } else {
    name = path;
  }
  icon = file::file_icon(name);
}

// Moves the selection by delta and wraps at both ends. Of 5 rows, 0 moved by -1 gives -1 and then
// 4, and 4 moved by +1 gives 0. A selection left over from a longer list is brought into range
// first: 7 of 5 counts as 2. An empty list gives 0, which also keeps the modulo from dividing by
// zero.
size_t step(size_t selected, int32_t delta, size_t count) {
  if (count == 0)
    return 0;
  // The sum is done in signed numbers because it can fall below zero; the remainder keeps the sign
  // of its dividend, hence the correction on return.
  const auto n = static_cast<int64_t>(count);
  const int64_t moved = (static_cast<int64_t>(selected % count) + delta) % n;
  return static_cast<size_t>(moved < 0 ? moved + n : moved);
}

// What one ranking leaves for the next: the tree it was made for, that tree's files, the matches
// of the last text and the finished hits. It remembers one tree and one text at a time.
struct Ranking::State {
  TreeKey key{};
  const FileNode* tree_data = nullptr;
  size_t tree_size = 0;
  fuzzy::Candidates files{};  // the tree's file paths, in tree order
  fuzzy::Narrowing matched{}; // the files the last text matches, kept for a text typed further
  std::shared_ptr<const Hits> hits{};

  // The key alone does not decide: the node array must also have the same address and length. The
  // stored pointer is only compared, never read through, so it may outlive the array.
  bool same_tree(TreeKey other, std::span<const FileNode> tree) const {
    return other == key && tree.data() == tree_data && tree.size() == tree_size;
  }
};

Ranking::Ranking() = default;
Ranking::~Ranking() = default;
Ranking::Ranking(Ranking&&) noexcept = default;
Ranking& Ranking::operator=(Ranking&&) noexcept = default;

// Takes the cheapest of three ways: the same tree and text return the stored list, a text typed
// further narrows the last matches, and anything else ranks the tree's files from scratch. The
// list is shared and const, and a new ranking makes a new one, so a caller still holding the old
// list is not disturbed.
std::shared_ptr<const Hits> Ranking::hits(TreeKey key, std::span<const FileNode> tree,
                                          std::string_view query) {
  // Before the first call there is no state, so this is false and the early return below never
  // touches a null state_.
  const bool same_tree = state_ != nullptr && state_->same_tree(key, tree);
  if (same_tree && query == state_->matched.query())
    return state_->hits;
  if (!same_tree) {
    // Directories are left out here, so they are neither matched nor counted as candidates.
    std::vector<std::string_view> paths;
    paths.reserve(tree.size());
    for (const FileNode& node : tree)
      if (!node.is_dir)
        paths.push_back(node.path);
    // A new tree keeps nothing of the last: its matches point into the last one's files.
    state_ = std::make_unique<State>();
    state_->key = key;
    state_->tree_data = tree.data();
    state_->tree_size = tree.size();
    state_->files = fuzzy::Candidates(paths);
  }
  State& state = *state_;
  // A reference into state.matched, which is replaced below; narrows has to be worked out before
  // that.
  const std::string& last = state.matched.query();
  // Every file a longer text matches holds the shorter text's characters in order too, and
  // takes them where the shorter one did: only the shorter one's matches are carried on, by the
  // added characters. The text of the field is whole UTF-8, so a byte prefix is a prefix of
  // characters.
  const bool narrows = same_tree && query.size() > last.size() && query.starts_with(last);
  const fuzzy::Candidates& files = state.files;
  // After ab, the text abc extends the kept matches. Going back to a, or changing to xb, starts
  // again from the whole list, since files dropped earlier may match now.
  state.matched =
      narrows ? state.matched.extended(query, files) : fuzzy::Narrowing::of(query, files);
  // Counts the rankings actually done; a call answered from the stored list returns before this
  // line.
  ++rankings_;

  auto fresh = std::make_shared<Hits>();
  // This is the number of files ranked, not of those that matched. The badge shows it beside the
  // number of hits, which come from best() with kHitLimit.
  fresh->candidates = files.size();
  for (const auto& [file, match] : state.matched.best(files, kHitLimit))
    fresh->hits.emplace_back(file->text);
  state.hits = std::move(fresh);
  return state.hits;
}

} // namespace kelmo::views::quick_open

namespace kelmo::views::root {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using quick_open::Hits;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;
using LineState = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;

// Drawing, moving and confirming all ask here, so they work on the same list as long as text and
// tree stand still, and repeated calls cost no new ranking. The entity id in the key tells
// workspaces apart, and the version tells one state of a workspace's tree from the next.
std::shared_ptr<const Hits> RootView::quick_hits(const uifw::App& cx) {
  const WorkspaceState& ws = projects.ws->read(cx);
  return overlays.quick_open_ranking.hits(
      quick_open::TreeKey{projects.ws->entity_id(), ws.file_tree_version}, ws.file_tree,
      fields.quick_open_input->read(cx).value());
}

// Without hits the selection and the scroll stay as they are. Otherwise the new row is scrolled
// into view, which matters when the selection wraps from one end of the list to the other.
void RootView::quick_open_move(int32_t delta, Cx& cx) {
  const size_t count = quick_hits(cx)->hits.size();
  if (count == 0)
    return;
  overlays.quick_open_sel = quick_open::step(overlays.quick_open_sel, delta, count);
  scrolls.quick_open.scroll_to_item(overlays.quick_open_sel);
  cx.notify();
}

// The selection returns to the first row in both directions. The field is emptied and focused on
// opening only, so each opening starts with a blank text, the list at its top and the keys going
// to the field.
void RootView::toggle_quick_open(uifw::Window& window, Cx& cx) {
  overlays.quick_open_open = !overlays.quick_open_open;
  overlays.quick_open_sel = 0;
  if (overlays.quick_open_open) {
    fields.quick_open_input->update(cx, [&](LineState& s, uifw::Context<LineState>& c) {
      s.set_value(std::string(), window, c);
      s.focus(window, c);
    });
    scrolls.quick_open.scroll_to_item(0);
  }
  cx.notify();
}

// Opens the selected hit in the active project's workspace, closes the overlay and goes to the
// file tab. The range check covers an empty list too; in that case the overlay stays open.
void RootView::quick_open_confirm(uifw::Window&, Cx& cx) {
  const std::shared_ptr<const Hits> hits = quick_hits(cx);
  if (overlays.quick_open_sel >= hits->hits.size())
    return;
  // The hit list is shared and const, so the path is copied out of it, and the copy is then moved
  // into the workspace.
  std::string path = hits->hits[overlays.quick_open_sel].path;
  overlays.quick_open_open = false;
  projects.ws->update(cx, [&](WorkspaceState& ws, uifw::Context<WorkspaceState>& wc) {
    ws.open_file_as(std::move(path), true, wc);
  });
  // As a click in the file tree does: the file tab remembers where to go back to.
  set_tab(tab::kFile, cx);
}

namespace {

// The colours a row needs, held by value: rows are built later, inside the list's callback, which
// can copy this instead of holding on to a theme reference.
struct RowLook {
  uifw::Hsla foreground, muted, selected;
};

// Builds one row of the list. The index serves both as the row's element id and as what a click
// selects, so it must be the position in the full hit list and not in the visible range.
AnyElement hit_row(const quick_open::Hit& hit, size_t index, bool selected, const RowLook& look,
                   const uifw::WeakEntity<RootView>& self) {
  uifw::Div row = h_flex()
                      .id(uifw::ElementId("quick-hit", index))
                      .w_full()
                      .h(px(quick_open::kRowHeight))
                      .px(rems(0.75f))
                      .gap(rems(0.5f))
                      .items_center()
                      .cursor_pointer()
                      .hover([bg = look.selected](auto s) { return s.bg(bg); })
                      .on_click(parts::on_view(self,
                                               [index](RootView& v, uifw::Window& w, Cx& c) {
                                                 // quick_open_confirm takes no row of its own and
                                                 // reads the selection, so this has to be set first.
                                                 v.overlays.quick_open_sel = index;
                                                 v.quick_open_confirm(w, c);
                                               }))
                      .child(common::box_icon(hit.icon, 1.0f).flex_none().text_color(look.muted))
                      .child(uifw::div()
                                 .flex_none()
                                 .text_size(rems(0.875f))
                                 .text_color(look.foreground)
                                 .child(uifw::text(hit.name)))
                      .child(uifw::div()
                                 .flex_1()
                                 .min_w(px(0))
                                 .text_size(rems(0.75f))
                                 .text_color(look.muted)
                                 .truncate()
                                 .child(uifw::text(hit.dir)));
  if (selected)
    std::move(row).bg(look.selected);
  return AnyElement(std::move(row));
}

} // namespace

AnyElement RootView::render_quick_open(uifw::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().find;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  std::shared_ptr<const Hits> hits = quick_hits(cx);
  const size_t count = hits->hits.size();
  // Keeps the highlighted row inside the list. The empty list is handled apart because count - 1
  // would wrap round to a huge unsigned number.
  const size_t shown = count == 0 ? 0 : std::min(overlays.quick_open_sel, count - 1);
  const uifw::Hsla muted = theme.colors.muted_foreground;

  uifw::Div search_line =
      h_flex()
          .id("quick-open-search")
          .py(rems(0.5f))
          .px(rems(0.75f))
          .gap(rems(0.5f))
          .items_center()
          .border_b_1()
          .border_color(theme.colors.border)
          .child(common::box_icon("search", 1.0f).flex_none().text_color(muted))
          .child(uifw::div().flex_1().min_w(px(0)).child(
              AnyElement(plume_component::input::input::Input(*fields.quick_open_input)
                             .id("quick-open-field"))))
          .child(uifw::div()
                     .id("quick-open-count")
                     .flex_none()
                     .px(rems(0.375f))
                     .rounded(rems(0.375f))
                     .bg(theme.colors.secondary_background)
                     .text_size(rems(0.75f))
                     .text_color(muted)
                     .child(uifw::text(fmt::format("{} / {}", count, hits->candidates))));

  // Either a line saying that nothing matches or the scrolling list, wrapped as one element so
  // that the panel below need not know which.
  AnyElement results = [&] {
    if (count == 0)
      return AnyElement(h_flex()
                            .id("quick-open-empty")
                            .py(rems(1.0f))
                            .px(rems(0.75f))
                            .gap(rems(0.5f))
                            .items_center()
                            .text_size(rems(0.875f))
                            .text_color(muted)
                            .child(common::box_icon("file", 1.0f).flex_none())
                            .child(uifw::text(std::string(t.no_matching_files))));
    const RowLook look{theme.colors.foreground, muted, theme.colors.accent_background};
    // The callback holds its own share of the hits, so rows built after this function has returned
    // still read the list that count was taken from.
    uifw::UniformList list =
        uifw::uniform_list(
            "quick-open-list", count,
            [hits, shown, look, self](uifw::ItemRange range, uifw::Window&, uifw::App&) {
              std::vector<AnyElement> rows;
              // Only the requested range is built, and the second bound keeps the index inside the
              // hits whatever range is asked for.
              for (size_t i = range.start; i < range.end && i < hits->hits.size(); ++i)
                rows.push_back(hit_row(hits->hits[i], i, i == shown, look, self));
              return rows;
            })
            .size_full()
            .track_scroll(scrolls.quick_open);
    // The list fills its parent, so the parent needs a definite height: 3 hits give 3 row heights,
    // and beyond kShownRows the height stops growing and the rest is reached by scrolling.
    const float height =
        quick_open::kRowHeight * static_cast<float>(std::min(count, quick_open::kShownRows));
    return AnyElement(plume_component::scroll::scrollbar(
        uifw::div().relative().w_full().h(px(height)).flex_none().child(std::move(list)),
        plume_base::scrollbar::scrollbar_handle(scrolls.quick_open),
        plume_component::scroll::ScrollbarAxis::Vertical));
  }();

  uifw::Div footer = h_flex()
                         .id("quick-open-footer")
                         .py(rems(0.25f))
                         .px(rems(0.75f))
                         .gap(rems(0.75f))
                         .items_center()
                         .border_t_1()
                         .border_color(theme.colors.border)
                         .text_size(rems(0.75f))
                         .text_color(muted)
                         .child(uifw::text(std::string(t.select)))
                         .child(uifw::text(std::string(t.open)))
                         .child(uifw::text(std::string(t.esc_close)));

  const uifw::Hsla shadow = uifw::black().alpha(0.1f);
  // The panel occludes what lies beneath it, so a click on it does not land on the scrim and close
  // the overlay.
  uifw::Div panel = v_flex()
                        .id("quick-open")
                        .w(px(600))
                        .rounded(rems(0.5f))
                        .border_1()
                        .border_color(theme.colors.border)
                        .bg(theme.colors.background)
                        .shadow({uifw::BoxShadow{shadow, {px(0), px(10)}, px(15), px(-3)},
                                 uifw::BoxShadow{shadow, {px(0), px(4)}, px(6), px(-4)}})
                        .overflow_hidden()
                        .occlude()
                        .child(std::move(search_line))
                        .child(std::move(results))
                        .child(std::move(footer));

  // Covers the whole area and holds the scrim first and the panel second, so the panel lies on
  // top. The key handler sits on this layer, above the field in the tree, which is what lets it
  // see a key before the field does.
  uifw::Div layer =
      uifw::div()
          .id("quick-open-layer")
          .absolute()
          .inset_0()
          // Before the field's own bindings: up and down move the selection, not the caret.
          .capture_key_down(parts::overlay_keys(
              self, [](RootView& v, int step, uifw::Window&, Cx& c) { v.quick_open_move(step, c); },
              [](RootView& v, uifw::Window&, Cx& c) {
                // If the overlay is closed already, Escape changes nothing and asks for no redraw.
                if (v.overlays.quick_open_open) {
                  v.overlays.quick_open_open = false;
                  c.notify();
                }
              }))
          .child(uifw::div()
                     .id("quick-open-scrim")
                     .absolute()
                     .inset_0()
                     .on_click(parts::on_view(self,
                                              [](RootView& v, uifw::Window&, Cx& c) {
                                                v.overlays.quick_open_open = false;
                                                c.notify();
                                              })))
          .child(h_flex().absolute().top(px(80)).left(px(0)).right(px(0)).justify_center().child(
              std::move(panel)));
  // Above the drop-down lists of the views below, under the menus.
  return AnyElement(uifw::deferred(std::move(layer)).priority(2));
}

} // namespace kelmo::views::root
