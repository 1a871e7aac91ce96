// The graph tab's drawers: a commit row expanding into the commit drawer under the list, the
// commit kept by its id across reloads, and the stash drawer at the right edge with its rows.
#include "kelmo/views/root.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/changed_files.h"
#include "kelmo/views/common.h"
#include "kelmo/views/graph_view.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/scroll.h"
#include "plume_component/text.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::root {

namespace gv = graph_view;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;
using WsCx = uifw::Context<WorkspaceState>;

namespace {

// Both sizes also scale the slide: the visible strip is the motion's progress times the constant.
// At progress 0.5 the stash drawer shows 170 pixels of its width and the commit drawer 150 of its
// height.
constexpr float kStashDrawerWidth = 340.0f;
constexpr float kCommitDrawerHeight = 300.0f;
// The markdown library's inline pass slows with the square of a paragraph's links after
// unmatched emphasis: a few hundred kilobytes of them take seconds, four megabytes minutes.
// The drawer reads the message up to this many bytes, cut at a line end, and marks the cut.
constexpr size_t kDrawerMessageBytes = 16 * 1024;
// The same two values colour the totals in the header and the counts in the file rows, so both
// agree.
constexpr uint32_t kAdded = 0x16A34A;
constexpr uint32_t kRemoved = 0xDC2626;

// What the drawer reads as markdown of `message`: the whole of it when short enough, else its
// head up to the last line end (or character) within the limit, then an ellipsis.
std::string drawer_message(const std::string& message) {
  if (message.size() <= kDrawerMessageBytes)
    return message;
  // The search runs backwards from the limit, and a line end exactly at the limit counts. The line
  // end itself is not kept, since substr stops before it.
  size_t cut = message.rfind('\n', kDrawerMessageBytes);
  // A line end at position 0 would leave an empty head, so it is treated like a text without one
  // and cut at the limit.
  if (cut == std::string::npos || cut == 0) {
    cut = kDrawerMessageBytes;
    // In UTF-8 the bytes after a character's first have 10 as their top bits. If a three-byte
    // character starts at 16383, byte 16384 is such a byte, the cut steps back to 16383 and the
    // character is left out whole. Reading message[cut] stays in range because the message is
    // longer than the limit.
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80)
      --cut; // not inside a character
  }
  // The empty line makes the ellipsis a paragraph of its own instead of a part of the last line
  // kept.
  return message.substr(0, cut) + "\n\n\u2026";
}

// The commit drawer's file rows of the last frame and what of the files they were made from:
// a still or scrolled drawer shows the same rows, and a tree of a commit's files costs more to
// build than the rows a frame draws.
struct DrawerFileRows {
  // The fields of a file by which a change is noticed. If the rows come to show another field of
  // FileDiff, it has to be added here too, or a change in it would leave the old rows standing.
  struct Shown {
    std::string path;
    diff_view::ChangeStatus status;
    uint32_t added, removed;
    bool operator==(const Shown&) const = default;
  };
  bool tree = true;
  std::vector<Shown> files;
  std::shared_ptr<const std::vector<diff_view::FileRow>> rows;

  // Before the first build rows is null and the answer is no. The comparison takes both ends of
  // both lists, so a list that merely grew or shrank differs too, and the order of the files
  // counts.
  bool shows(std::span<const diff_view::FileDiff> now, bool as_tree) const {
    return rows && tree == as_tree &&
           std::equal(files.begin(), files.end(), now.begin(), now.end(),
                      [](const Shown& a, const diff_view::FileDiff& b) {
                        return a == Shown{b.path, b.status, b.added, b.removed};
                      });
  }
};

// The header row of a drawer: a full-width row with a line below.
uifw::Div drawer_header(std::string_view id, uifw::Hsla border) {
  return h_flex()
      .id(uifw::ElementId(std::string(id)))
      .w_full()
      .flex_none()
      .py(rems(0.5f))
      .px(rems(0.75f))
      .gap(rems(0.5f))
      .items_center()
      .border_b_1()
      .border_color(border);
}

// A drawer's note in place of its list ("Loading…", an empty list), centred.
AnyElement centred_note(std::string_view id, std::string_view text, uifw::Hsla colour) {
  return AnyElement(h_flex()
                        .id(uifw::ElementId(std::string(id)))
                        .size_full()
                        .justify_center()
                        .items_center()
                        .text_size(rems(0.875f))
                        .text_color(colour)
                        .child(uifw::text(std::string(text))));
}

// A small button of the drawer's header: "Tree", "List" and the message toggle share its box.
uifw::Div header_button(uifw::ElementId id) {
  // The horizontal padding is left to the caller: the message toggle and the form buttons set
  // different ones.
  return h_flex()
      .id(std::move(id))
      .flex_none()
      .py(rems(0.125f))
      .rounded(rems(0.375f))
      .items_center()
      .text_size(rems(0.75f))
      .cursor_pointer();
}

} // namespace

// ---- The commit drawer's commit

void RootView::toggle_commit_expand(size_t index, Cx& cx) {
  // A click on the open row closes the drawer. A click on another row switches the drawer to that
  // commit without closing it first, since the target just stays at 1.
  Drawer& drawer = panels.commit_drawer;
  // Rows are compared by index here. That holds across reloads because follow_expanded_commit
  // moves the index along with the commit.
  if (panels.expanded_commit == index) {
    // The drawer keeps its commit while it slides shut; the motion lets it go.
    drawer.target = 0.0f;
  } else {
    panels.expanded_commit = index;
    drawer.target = 1.0f;
    const WorkspaceState& ws = active(cx);
    // An index past the loaded commits still opens the drawer, but with no id and no files to
    // load.
    if (index < ws.commits.size()) {
      const gv::CommitNode& commit = ws.commits[index];
      panels.expanded_id = commit.id;
      // The files are loaded against the first parent, which for a merge is the branch merged
      // into. A root commit has no parent and passes none.
      const std::optional<std::string> parent =
          commit.parents.empty() ? std::nullopt : std::optional(commit.parents.front());
      projects.ws->update(
          cx, [&](WorkspaceState& w, WsCx& wc) { w.load_commit_files(commit.id, parent, wc); });
    } else {
      // With an empty id follow_expanded_commit returns at once, so it does not search for a
      // commit that was not there.
      panels.expanded_id.clear();
    }
  }
  // One motion at a time: a click in the middle of a slide changes the target and starts no second
  // animation beside the first.
  if (!drawer.running) {
    drawer.running = true;
    start_drawer_anim(cx);
  }
  cx.notify();
}

// Keeps the drawer on its commit when the list has changed, by the id remembered in
// toggle_commit_expand. The index alone would point at whatever commit now stands in that row.
void RootView::follow_expanded_commit(Cx& cx) {
  if (!panels.expanded_commit || panels.expanded_id.empty())
    return;
  const std::vector<gv::CommitNode>& commits = active(cx).commits;
  const size_t index = *panels.expanded_commit;
  // The usual case, an unchanged row, costs one comparison and spares the search through the whole
  // list.
  if (index < commits.size() && commits[index].id == panels.expanded_id)
    return;
  // The list changed under the drawer: its commit moved, or it is no longer loaded.
  const auto found = std::find_if(commits.begin(), commits.end(), [&](const gv::CommitNode& c) {
    return c.id == panels.expanded_id;
  });
  if (found != commits.end()) {
    // If two new commits arrive on top, the commit in row 5 is found in row 7 and the index
    // follows. The files need no new load, as they belong to the same id.
    panels.expanded_commit = size_t(found - commits.begin());
    return;
  }
  // The commit is no longer in the list, so there is nothing left to draw while sliding. Progress
  // and target are both set to 0 and the drawer vanishes at once instead of moving shut.
  panels.expanded_commit.reset();
  panels.expanded_id.clear();
  panels.commit_drawer.progress = panels.commit_drawer.target = 0.0f;
  // The project's files are cleared after the present update is over, not in the middle of it.
  cx.defer([](RootView& v, Cx& c) {
    v.projects.ws->update(c, [](WorkspaceState& w, WsCx& wc) { w.clear_commit_files(wc); });
  });
}

// ---- The commit drawer

std::optional<AnyElement> RootView::render_graph_drawer(uifw::Window& window, Cx& cx) {
  // The index stays set while the drawer slides shut, so the content is still drawn until the
  // motion has ended.
  if (!panels.expanded_commit)
    return std::nullopt;
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const auto& t = i18n::messages().graph;
  const WorkspaceState& ws = active(cx);
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const size_t index = *panels.expanded_commit;
  // Null when the index is past the list. The id, the parent, the row item and the message test
  // below each have an empty form for that case.
  const gv::CommitNode* commit = index < ws.commits.size() ? &ws.commits[index] : nullptr;
  const GraphFlags& flags = repo.graph_flags;

  // Every label as a chip, whatever the list's tag and merged toggles hide.
  gv::FilterContext chips_ctx;
  chips_ctx.worktree_of = gv::branch_worktrees(ws.worktrees);
  chips_ctx.merged = ws.merged_branches;
  // The graph's rows may be fewer than the commits, so they get a bound test of their own and a
  // missing row is passed as null.
  const gv::GraphRowItem item =
      commit ? gv::row_item(*commit, index < ws.graph_rows.size() ? &ws.graph_rows[index] : nullptr,
                            chips_ctx)
             : gv::GraphRowItem{};
  // The id and the parent are copies because the list's row callback keeps them beyond this
  // method.
  const std::string id = commit ? commit->id : std::string();
  const std::optional<std::string> parent =
      commit && !commit->parents.empty() ? std::optional(commit->parents.front()) : std::nullopt;
  // A line end means that the message has more than its subject line. A true value also proves
  // that commit is not null, which the message block below relies on when it reads
  // commit->message.
  const bool long_message = commit && commit->message.find('\n') != std::string::npos;

  uint32_t added = 0, removed = 0;
  for (const diff_view::FileDiff& f : ws.commit_files) {
    added += f.added;
    removed += f.removed;
  }

  uifw::Div title = uifw::div()
                        .id("graph-drawer-title")
                        .flex_1()
                        .min_w(px(0))
                        .text_size(rems(0.875f))
                        .text_color(c.foreground)
                        .truncate()
                        .child(uifw::text(item.subject));
  // A subject of 49 characters or more gets a tooltip with the whole text, as the title may be
  // truncated. The test counts characters and does not measure the width.
  if (keel::text::char_count(item.subject) > 48)
    title = common::with_tooltip(std::move(title), item.subject);

  uifw::Div header = drawer_header("graph-drawer-header", c.border)
                         .child(uifw::div()
                                    .flex_none()
                                    .font_family(theme.mono_font_family)
                                    .text_size(rems(0.75f))
                                    .text_color(c.muted_foreground)
                                    .child(uifw::text(std::string(keel::text::first_chars(id, 9)))))
                         .child(std::move(title));
  if (long_message) {
    const bool open = flags.drawer_message_open;
    // The header is still used after std::move: the cast selects the builder's form for rvalues,
    // which adds the child to the same element, so the returned value can be dropped.
    std::move(header).child(
        header_button("graph-drawer-msg-toggle")
            .px(rems(0.375f))
            .gap(rems(0.25f))
            .border_1()
            .border_color(open ? c.accent_background : c.border)
            .text_color(open ? c.foreground : c.muted_foreground)
            .hover([bg = c.muted_background](auto s) { return s.bg(bg); })
            .on_click(parts::on_view(self,
                                     [](RootView& v, uifw::Window&, Cx& vc) {
                                       // The click flips the flag as it stands at that moment and
                                       // not the value this frame was drawn with.
                                       bool& shown = v.repo.graph_flags.drawer_message_open;
                                       shown = !shown;
                                       vc.notify();
                                     }))
            .child(common::box_icon("message-square-text", 0.75f))
            .child(common::box_icon(open ? "chevron-up" : "chevron-down", 0.75f)));
  }
  const auto small = [&](std::string text, uifw::Hsla colour) {
    return uifw::div()
        .flex_none()
        .text_size(rems(0.75f))
        .text_color(colour)
        .child(uifw::text(std::move(text)));
  };
  // The translated label is also the element's id, so the two labels must differ in every
  // language. The button sets its own form instead of flipping, so a click on the chosen one
  // changes nothing.
  const auto form = [&](std::string_view label, bool tree) {
    const bool chosen = flags.drawer_file_tree == tree;
    uifw::Div b = header_button(uifw::ElementId(std::string(label)))
                      .px(rems(0.5f))
                      .text_color(chosen ? c.foreground : c.muted_foreground)
                      .on_click(parts::on_view(self,
                                               [tree](RootView& v, uifw::Window&, Cx& vc) {
                                                 v.repo.graph_flags.drawer_file_tree = tree;
                                                 vc.notify();
                                               }))
                      .child(uifw::text(std::string(label)));
    if (chosen)
      std::move(b).bg(c.secondary_background);
    return b;
  };
  // The close button passes the index this frame was drawn with. While that is still the expanded
  // one, toggle_commit_expand takes its closing branch, the same as a second click on the row.
  std::move(header)
      .child(small(t.files(ws.commit_files.size()), c.muted_foreground).id("graph-drawer-count"))
      .child(small(fmt::format("+{}", added), uifw::rgb(kAdded).to_hsla()).id("graph-drawer-added"))
      .child(small(fmt::format("-{}", removed), uifw::rgb(kRemoved).to_hsla())
                 .id("graph-drawer-removed"))
      .child(h_flex()
                 .flex_none()
                 .gap(rems(0.25f))
                 .child(form(t.tree, true))
                 .child(form(t.list, false)))
      .child(uifw::div()
                 .id("graph-drawer-close")
                 .flex_none()
                 .px(rems(0.375f))
                 .cursor_pointer()
                 .text_color(c.muted_foreground)
                 .hover([fg = c.foreground](auto s) { return s.text_color(fg); })
                 .on_click(
                     parts::on_view(self, [index](RootView& v, uifw::Window&,
                                                  Cx& vc) { v.toggle_commit_expand(index, vc); }))
                 .child(common::box_icon("x", 0.75f)));

  uifw::Div content = v_flex().w_full().h(px(kCommitDrawerHeight)).child(std::move(header));

  // A commit without labels gets no chip row at all, so no empty band with a border takes height
  // from the files.
  if (!item.refs.empty()) {
    uifw::Div chips = h_flex()
                          .id("graph-drawer-chips")
                          .w_full()
                          .flex_none()
                          .flex_wrap()
                          .gap(rems(0.25f))
                          .py(rems(0.375f))
                          .px(rems(0.75f))
                          .border_b_1()
                          .border_color(c.border);
    const uifw::Hsla lane = gv::lane_colour(item.color);
    for (const gv::RowRef& ref : item.refs)
      std::move(chips).child(
          gv::ref_chip(ref, lane, c.secondary_background, false, true, ws.current, self));
    std::move(content).child(std::move(chips));
  }

  // The flag is kept in the view and not per commit, so an opened message stays open for the next
  // commit that has one. A commit of one line shows nothing here and leaves the flag alone. The
  // block scrolls beyond 120 pixels, so that the files keep some of the drawer's 300.
  if (long_message && flags.drawer_message_open)
    std::move(content).child(uifw::div()
                                 .id("graph-drawer-msg")
                                 .w_full()
                                 .flex_none()
                                 .max_h(px(120))
                                 .overflow_y_scroll()
                                 .py(rems(0.5f))
                                 .px(rems(0.75f))
                                 .border_b_1()
                                 .border_color(c.border)
                                 .text_size(rems(0.875f))
                                 .child(plume_component::text::TextView::markdown(
                                            "graph-drawer-msg-text",
                                            drawer_message(commit->message))
                                            .render(window, cx)));

  // One of three things fills the rest of the drawer: the loading note, the note for no files, or
  // the list. Loading is tested first, because a list still empty during a load would otherwise be
  // reported as a commit without changes.
  AnyElement files = [&] {
    if (ws.commit_files_loading)
      return centred_note("graph-drawer-loading", t.loading_changes, c.muted_foreground);
    // The state belongs to the window under this id and outlives the frame. The callback returns a
    // copy of the shared pointer, so the rows can be read and replaced after the call.
    auto kept = window.with_element_state<std::shared_ptr<DrawerFileRows>>(
        window.child_global_id("graph-drawer-file-rows"),
        [] { return std::make_shared<DrawerFileRows>(); },
        [](std::shared_ptr<DrawerFileRows>& r) { return r; });
    if (!kept->shows(ws.commit_files, flags.drawer_file_tree)) {
      kept->rows = std::make_shared<const std::vector<diff_view::FileRow>>(
          flags.drawer_file_tree ? diff_view::build_file_tree(ws.commit_files)
                                 : diff_view::flat_file_rows(ws.commit_files));
      // The form and the files have to be stored together with the rows they produced. If they
      // were left as they were, shows() would go on answering no and the tree would be built again
      // in every frame.
      kept->tree = flags.drawer_file_tree;
      kept->files.clear();
      for (const diff_view::FileDiff& f : ws.commit_files)
        kept->files.push_back({f.path, f.status, f.added, f.removed});
    }
    // A rebuild puts a new vector in place and does not change the old one, so a list that
    // captured these rows can go on reading them.
    const std::shared_ptr<const std::vector<diff_view::FileRow>> rows = kept->rows;
    if (rows->empty())
      return centred_note("graph-drawer-empty", t.no_file_changes_or_root, c.muted_foreground);
    const diff_view::FileRowLook look{.name = c.foreground,
                                      .folder = c.muted_foreground,
                                      .hover = c.muted_background,
                                      .added = kAdded,
                                      .deleted = kRemoved,
                                      .mono_font = theme.mono_font_family};
    const size_t count = rows->size();
    // The list asks for the range of rows it is about to draw, so elements are made for those and
    // not for the whole commit. The callback holds the rows, the id and the parent itself, since
    // it runs after this method has returned.
    uifw::UniformList list = uifw::uniform_list(
        "graph-drawer-files", count,
        [rows, look, id, parent, self](uifw::ItemRange range, uifw::Window&, uifw::App&) {
          std::vector<AnyElement> out;
          // The second bound guards against a range reaching past the rows, since the list got its
          // count separately.
          for (size_t i = range.start; i < range.end && i < rows->size(); ++i)
            out.push_back(diff_view::file_row(i, (*rows)[i], look, id, parent, self));
          return out;
        });
    // List and scrollbar are given the same handle, so dragging the bar moves the rows and
    // scrolling the rows moves the bar.
    return AnyElement(plume_component::scroll::scrollbar(
        uifw::div().size_full().child(
            std::move(list).size_full().track_scroll(scrolls.drawer_files)),
        plume_base::scrollbar::scrollbar_handle(scrolls.drawer_files),
        plume_component::scroll::ScrollbarAxis::Vertical));
  }();
  // The files take the height left under the header, the chips and the message. Without the
  // minimum of 0 a flex item does not shrink below its content, and a long list would push past
  // the drawer instead of scrolling.
  std::move(content).child(uifw::div().flex_1().min_h(px(0)).w_full().child(std::move(files)));

  // The content keeps its height and shows through a strip as tall as the motion makes it.
  const float shown = std::clamp(panels.commit_drawer.progress, 0.0f, 1.0f) * kCommitDrawerHeight;
  return AnyElement(uifw::div()
                        .id("graph-drawer")
                        .w_full()
                        .flex_none()
                        .h(px(shown))
                        .overflow_hidden()
                        .border_t_1()
                        .border_color(c.border)
                        .child(std::move(content)));
}

// ---- The stash drawer

void RootView::toggle_stash_drawer(Cx& cx) {
  // The open flag changes at once and the progress follows through the motion, so for a while the
  // two disagree. The rendering below tests both for that reason.
  const bool was_open = panels.stash_drawer_open;
  panels.stash_drawer_open = !was_open;
  panels.stash_drawer.target = was_open ? 0.0f : 1.0f;
  // The stashes are read again at each opening, as they may have changed while the drawer was
  // shut. Closing needs no load.
  if (!was_open)
    projects.ws->update(cx, [](WorkspaceState& w, WsCx& wc) { w.reload_stashes(wc); });
  // A click during the slide turns the running motion round by its target. A second animation is
  // not started.
  if (!panels.stash_drawer.running) {
    panels.stash_drawer.running = true;
    start_stash_anim(cx);
  }
  cx.notify();
}

std::optional<AnyElement> RootView::render_stash_drawer(Cx& cx) {
  // While closing, the flag is already false and the remaining progress keeps the drawer drawn.
  // While opening, the flag is true and the drawer is drawn from a width of 0. Below 0.001 the
  // strip would be less than a pixel wide.
  if (!panels.stash_drawer_open && panels.stash_drawer.progress <= 0.001f)
    return std::nullopt;
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const auto& t = i18n::messages().graph;
  const WorkspaceState& ws = active(cx);
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  // There may be no current worktree. The title then gets an empty branch name, and dirty is
  // false, which leaves the button for stashing without a click.
  const state::workspace::WorktreeInfo* current = ws.current_worktree();
  const bool dirty = current && current->dirty;
  // The index is copied for the handlers, so a click acts on the worktree this frame was drawn
  // for.
  const size_t worktree = ws.current;

  uifw::Div header =
      drawer_header("stash-header", c.border)
          .child(common::box_icon("package", 0.875f).flex_none().text_color(c.muted_foreground))
          .child(uifw::div()
                     .id("stash-title")
                     .flex_1()
                     .min_w(px(0))
                     .text_size(rems(0.875f))
                     .text_color(c.foreground)
                     .truncate()
                     .child(uifw::text(t.stashes_in(current ? current->branch : std::string()))))
          .child(uifw::div()
                     .id("stash-count")
                     .flex_none()
                     .text_size(rems(0.75f))
                     .text_color(c.muted_foreground)
                     .child(uifw::text(std::to_string(ws.stashes.size()))))
          .child(uifw::div()
                     .id("stash-close")
                     .flex_none()
                     .p(rems(0.25f))
                     .rounded(rems(0.25f))
                     .cursor_pointer()
                     .text_color(c.muted_foreground)
                     .hover([bg = c.muted_background, fg = c.foreground](auto s) {
                       return s.bg(bg).text_color(fg);
                     })
                     .on_click(parts::on_view(self, [](RootView& v, uifw::Window&,
                                                       Cx& vc) { v.toggle_stash_drawer(vc); }))
                     .child(common::box_icon("x", 0.75f)));

  uifw::Div create = h_flex()
                         .id("stash-create")
                         .w_full()
                         .flex_none()
                         .justify_center()
                         .px(rems(0.75f))
                         .py(rems(0.5f))
                         .text_size(rems(0.875f));
  // Only a worktree with changes gets a click handler and the pointer. The clean form looks muted
  // and says why there is nothing to stash.
  if (dirty)
    std::move(create)
        .bg(c.primary_background)
        .text_color(c.primary_foreground)
        .cursor_pointer()
        .on_click(parts::on_view(self,
                                 [worktree](RootView& v, uifw::Window& w, Cx& vc) {
                                   // Calls run_git_op directly, past the table's entry step, so
                                   // the stash is made at once, with an empty text and no
                                   // question.
                                   v.run_git_op(worktree, GitOp::StashPush, std::string(),
                                                std::nullopt, w, vc);
                                 }))
        .child(uifw::text(std::string(t.stash_current_changes)));
  else
    std::move(create)
        .bg(c.secondary_background)
        .text_color(c.muted_foreground)
        .child(uifw::text(std::string(t.working_tree_clean_nothing_to)));

  // As in the commit drawer, loading comes before the test for an empty list, so the note for no
  // stashes does not appear while they are still being read.
  AnyElement body = [&] {
    if (ws.stash_loading)
      return centred_note("stash-loading", t.loading, c.muted_foreground);
    if (ws.stashes.empty())
      return centred_note("stash-empty", t.no_stashed_changes, c.muted_foreground);
    const gv::StashLook look{.text = c.foreground,
                             .date = c.muted_foreground,
                             .separator = c.border,
                             .button_hover = c.accent_background,
                             .row_hover = c.muted_background,
                             .apply = c.primary_background};
    // The callback owns a copy of the stashes, taken together with the count, so a reload between
    // this call and the drawing cannot change the rows under it.
    uifw::UniformList list =
        uifw::uniform_list("stash-list", ws.stashes.size(),
                           [stashes = ws.stashes, look, worktree, self](uifw::ItemRange range,
                                                                        uifw::Window&, uifw::App&) {
                             std::vector<AnyElement> out;
                             for (size_t i = range.start; i < range.end && i < stashes.size(); ++i)
                               out.push_back(gv::stash_row(stashes[i].reference, stashes[i].subject,
                                                           stashes[i].date, worktree, look, self));
                             return out;
                           });
    return AnyElement(plume_component::scroll::scrollbar(
        uifw::div().size_full().child(std::move(list).size_full().track_scroll(scrolls.stash_rows)),
        plume_base::scrollbar::scrollbar_handle(scrolls.stash_rows),
        plume_component::scroll::ScrollbarAxis::Vertical));
  }();

  // The panel keeps its width and is shown through a strip as wide as the motion makes it.
  const float shown = std::clamp(panels.stash_drawer.progress, 0.0f, 1.0f) * kStashDrawerWidth;
  return AnyElement(
      uifw::div()
          .id("stash-drawer")
          .flex_none()
          .h_full()
          .w(px(shown))
          .overflow_hidden()
          .border_l_1()
          .border_color(c.border)
          .child(v_flex()
                     .w(px(kStashDrawerWidth))
                     .h_full()
                     .bg(c.background)
                     .child(std::move(header))
                     .child(std::move(create))
                     .child(uifw::div().flex_1().min_h(px(0)).w_full().child(std::move(body)))));
}

} // namespace kelmo::views::root
