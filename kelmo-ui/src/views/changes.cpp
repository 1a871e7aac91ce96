// The right-hand panel's working-tree changes: the staged and unstaged files of the current
// worktree with their stage, unstage and discard buttons, "Stage all", "Unstage all", "Discard
// all" behind the More menu, and the commit box. The panel keeps nothing of its own: it reads
// the active project's status and acts through the workspace state and the git-operation flow.
#include "kelmo/views/changes.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/root.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/icon.h"
#include "plume_component/input/textarea.h"
#include "plume_component/menu/dropdown_menu.h"
#include "plume_component/scroll.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::changes {

// The index column decides: any mark but '.' there counts as staged. Untracked and conflicted
// entries are kept out whatever that column holds, so they appear only among the unstaged ones.
bool is_staged(const StatusEntry& entry) {
  return entry.index != '.' && !entry.untracked && !entry.conflicted;
}

// Not the opposite of `is_staged`: an entry with 'M' in both columns passes both tests and gets a
// row in each section. One with '.' in both columns and neither flag passes neither, so it has no
// row at all.
bool is_unstaged(const StatusEntry& entry) {
  return entry.worktree != '.' || entry.untracked || entry.conflicted;
}

// The flags win over the columns, so an untracked entry gives the single letter "A" and a
// conflicted one "UU". Otherwise both columns are kept with '.' blanked: index 'M' and worktree
// '.' give "M ", the reverse gives " M". The blank keeps the two cases apart.
std::string status_code(const StatusEntry& entry) {
  if (entry.untracked)
    return "A";
  if (entry.conflicted)
    return "UU";
  const auto shown = [](char c) { return c == '.' ? ' ' : c; };
  return {shown(entry.index), shown(entry.worktree)};
}

// Trimming lets "A " (added in the index) share the green of the plain "A" of an untracked file.
// "AM" is not equal to "A" after trimming, so it takes the last colour, as do "M " and "D ".
uint32_t code_colour(std::string_view code) {
  if (keel::text::trim(code) == "A")
    return 0x16a34a;
  if (code == "UU")
    return 0xdc2626;
  return 0xbf8700;
}

// Flattens the status into one run of rows: a header, its files, the next header, its files. With
// a staged entry 0, an entry 1 changed in both columns and an untracked entry 2, total is 3,
// staged and unstaged are 2 each, and the six items are header, 0, 1, header, 1, 2. A FileItem
// holds an index and not a copy, so the list is meaningful only beside the very entries it was
// made from.
ChangeList change_list(const std::vector<StatusEntry>& entries) {
  ChangeList list;
  list.total = entries.size();
  list.staged = static_cast<size_t>(std::count_if(entries.begin(), entries.end(), is_staged));
  list.unstaged = static_cast<size_t>(std::count_if(entries.begin(), entries.end(), is_unstaged));
  // Each comparison adds 1 for the header of a section that has files, so the size is exact: 2
  // staged and 0 unstaged files reserve 1 + 2 + 0 + 0 = 3 items.
  list.items.reserve((list.staged > 0) + list.staged + (list.unstaged > 0) + list.unstaged);
  // An empty section adds nothing, not even its header. A status without changes therefore gives
  // no items, which is what `render_changes_body` tests to choose its one-line form.
  const auto section = [&](size_t count, bool staged, bool (*member)(const StatusEntry&)) {
    if (count == 0)
      return;
    list.items.emplace_back(SectionHeader{count, staged});
    for (size_t i = 0; i < entries.size(); ++i)
      if (member(entries[i]))
        list.items.emplace_back(FileItem{i, staged});
  };
  section(list.staged, true, is_staged);
  section(list.unstaged, false, is_unstaged);
  return list;
}

// Works out the height the list would like and the least it may be squeezed to, with 8 px to spare
// in both. Ten items want 10 rows and may shrink to 3; with one to three items the two heights are
// equal, so the box does not shrink. No items want the room of one row and may go down to 34 px.
ListBox list_box(size_t items) {
  const auto rows = [](size_t n) { return static_cast<float>(n) * kRowHeight + 8.0f; };
  return {rows(std::max<size_t>(items, 1)), items == 0 ? 34.0f : rows(std::min<size_t>(items, 3))};
}

} // namespace kelmo::views::changes

namespace kelmo::views::root {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using Cx = uifw::Context<RootView>;
namespace changes = views::changes;

namespace {

// The same three values `code_colour` returns, so a button lights up in a colour already used for
// the status codes.
constexpr uint32_t kStageHover = 0x16a34a;
constexpr uint32_t kUnstageHover = 0xbf8700;
constexpr uint32_t kDiscardHover = 0xdc2626;

// What every row of one frame draws with.
struct RowLook {
  // Held by value, so the closure that builds the rows can keep a copy and needs no reference to
  // the theme.
  uifw::Hsla foreground, muted, header_background, hover_background;
};

// Sets no colour itself: `section_row` gives the icon one, while in `file_button` it is left to
// follow the button's text colour and so its hover colour.
uifw::Svg row_icon(std::string_view name) {
  return uifw::svg().path(fmt::format("lucide/{}.svg", name)).size(px(12)).flex_none();
}

// `i` is the row's place in the flat list, headers and files counted together, which keeps the ids
// of the two headers apart.
uifw::Div section_row(size_t i, const changes::SectionHeader& header, const RowLook& look) {
  const auto& t = i18n::messages().overview;
  return h_flex()
      .id(uifw::ElementId("st-sec", i))
      .w_full()
      .h(px(changes::kRowHeight))
      .px(px(8))
      .gap(px(4))
      .items_center()
      .bg(look.header_background)
      .child(row_icon(header.staged ? "check" : "pencil-line").text_color(look.muted))
      .child(uifw::div()
                 .text_size(px(12))
                 .font_weight(uifw::FontWeight::medium())
                 .text_color(look.foreground)
                 .child(uifw::text(
                     fmt::format("{} ({})", header.staged ? t.staged : t.changes, header.count))));
}

// A row button: its icon in the muted colour, `hover` while the pointer is over it; the click
// is the button's alone, so the row never opens the diff for it.
uifw::Div file_button(uifw::ElementId id, std::string_view icon, uint32_t hover,
                      const RowLook& look, std::function<void(uifw::Window&, uifw::App&)> act) {
  return uifw::div()
      .id(std::move(id))
      .px(px(4))
      .rounded(px(4))
      .flex_none()
      .cursor_pointer()
      .text_color(look.muted)
      .hover([c = uifw::rgb(hover)](auto s) { return s.text_color(c); })
      .on_click([act = std::move(act)](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
        w.stop_propagation();
        act(w, app);
      })
      .child(row_icon(icon));
}

// Builds the row for one appearance of an entry. An entry in both sections gets two rows, told
// apart by `i` in their ids and by `file.staged` in their buttons. `entry` is only read while
// building: the click handlers copy the paths they need, because the status may have been replaced
// by the time of the click.
uifw::Div file_row(size_t i, const changes::FileItem& file, const changes::StatusEntry& entry,
                   const RowLook& look, size_t worktree, const uifw::Entity<WorkspaceState>& ws,
                   const uifw::WeakEntity<RootView>& self) {
  auto [folder, name] = common::split_path(entry.path);
  // Both columns are shown whichever section the row is in, so a file staged and then edited again
  // reads "MM" in its two rows.
  const std::string code = changes::status_code(entry);
  uifw::Div row =
      h_flex()
          .id(uifw::ElementId("st-file", i))
          .w_full()
          .h(px(changes::kRowHeight))
          .pl(px(16))
          .pr(px(8))
          .gap(px(8))
          .items_center()
          .cursor_pointer()
          .hover([bg = look.hover_background](auto s) { return s.bg(bg); })
          .on_click(parts::on_view(self, [path = entry.path](RootView& v, uifw::Window&,
                                                             Cx& c) { v.open_changes(path, c); }))
          .child(uifw::div()
                     .w(px(20))
                     .flex_none()
                     .text_size(px(12))
                     .text_color(uifw::rgb(changes::code_colour(code)))
                     .whitespace_nowrap()
                     .child(uifw::text(code)))
          .child(uifw::div()
                     .flex_1()
                     .min_w(px(0))
                     .text_size(px(12))
                     .text_color(look.foreground)
                     .truncate()
                     .child(uifw::text(std::move(name))));
  // A file without a folder gets no box, since even an empty one would cost the row another 8 px
  // gap. The setters chained on `std::move(row)` change `row` in place and their result is
  // dropped, which is why `row` can still be used and returned afterwards.
  if (!folder.empty())
    std::move(row).child(uifw::div()
                             .max_w(px(80))
                             .flex_none()
                             .text_size(px(12))
                             .text_color(look.muted)
                             .truncate()
                             .child(uifw::text(std::move(folder))));
  // Makes a click handler for either direction: `stage(true)` for the plus button, `stage(false)`
  // for the minus. Staging and discarding are given `disk_path()`, while opening the diff is given
  // `path`; keep the two apart when adding an action.
  const auto stage = [ws, path = entry.disk_path()](bool on) {
    return [ws, path, on](uifw::Window&, uifw::App& app) {
      // Captures are const in a lambda that is not mutable, so the update goes through a fresh
      // copy of the handle, as it does in `bulk_button`.
      uifw::Entity<WorkspaceState>(ws).update(
          app, [&](WorkspaceState& s, uifw::Context<WorkspaceState>& c) {
            s.toggle_stage(path, on, c);
          });
    };
  };
  // A staged row ends here with its one button. Discard is offered only in the other section, so a
  // file that is staged and edited again can be discarded from its second row alone.
  if (file.staged) {
    std::move(row).child(
        file_button(uifw::ElementId("st-unstage", i), "minus", kUnstageHover, look, stage(false)));
    return row;
  }
  std::move(row)
      .child(file_button(uifw::ElementId("st-stage", i), "plus", kStageHover, look, stage(true)))
      .child(file_button(uifw::ElementId("st-discard", i), "eraser", kDiscardHover, look,
                         [self, worktree, path = entry.disk_path()](uifw::Window& w,
                                                                    uifw::App& app) {
                           // Unlike staging, which acts at once, discarding is only handed to the
                           // view as a GitConfirm. It carries the worktree the row was drawn for.
                           self.update(app, [&](RootView& v, Cx& c) {
                             v.park_git_confirm(
                                 GitConfirm{path, worktree, GitOp::DiscardFile, std::nullopt}, w,
                                 c);
                           });
                         }));
  return row;
}

// "Stage all" and "Unstage all".
uifw::Div bulk_button(std::string_view id, std::string_view label, bool stage, const Theme& theme,
                      const uifw::Entity<WorkspaceState>& ws) {
  // `stage` goes straight to `stage_all`, true for staging and false for unstaging. The hover
  // colour is copied into its handler, as `theme` is only a reference.
  return uifw::div()
      .id(std::string(id))
      .border_1()
      .border_color(theme.colors.border)
      .rounded(px(6))
      .py(px(2))
      .px(px(8))
      .text_size(px(12))
      .text_color(theme.colors.foreground)
      .cursor_pointer()
      .hover([bg = theme.colors.accent_background](auto s) { return s.bg(bg); })
      .on_click([ws, stage](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
        uifw::Entity<WorkspaceState>(ws).update(
            app,
            [&](WorkspaceState& s, uifw::Context<WorkspaceState>& c) { s.stage_all(stage, c); });
      })
      .child(uifw::text(std::string(label)));
}

} // namespace

// Fetches the kept list and then takes one of three forms: a single line when there is nothing to
// show, the full panel with placeholder rows on the first load, or the full panel with the
// changes. `projects.ws` is dereferenced without a test, so this may be called only while a
// project is active.
AnyElement RootView::render_changes_body(uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().overview;
  const uifw::Entity<WorkspaceState> ws_entity = *projects.ws;
  const WorkspaceState& ws = ws_entity.read(cx);
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  // The list is rebuilt only when the status changed: a worktree may hold tens of thousands of
  // changes, and the panel is drawn on every frame.
  struct Built {
    // The project is part of the key because two projects can stand at the same version number; by
    // version alone, one could be shown the other's list.
    std::optional<uifw::EntityId> project;
    uint64_t version = 0;
    std::shared_ptr<const changes::ChangeList> list;
  };
  // The state lives under an id of its own and outlasts the frame. Handing out a shared pointer
  // lets the row closure below go on using its list even after a newer one has replaced it here.
  const std::shared_ptr<const changes::ChangeList> list = window.with_element_state<Built>(
      window.child_global_id(uifw::ElementId("st-list-built")), [] { return Built{}; },
      [&](Built& b) {
        // Whatever changes `status_entries` must also change `status_version`: otherwise the old
        // list stays, and its indices point at the wrong entries.
        if (!b.list || b.project != ws_entity.entity_id() || b.version != ws.status_version) {
          b.project = ws_entity.entity_id();
          b.version = ws.status_version;
          b.list =
              std::make_shared<const changes::ChangeList>(changes::change_list(ws.status_entries));
        }
        return b.list;
      });
  // Counts rows with their headers, not files: one staged file makes `n` 2. The number shown
  // beside the title is `list->total` instead.
  const size_t n = list->items.size();
  // Loading counts as the first load only until some worktree is known. After that an empty list
  // is reported as refreshing or clean, without the placeholder rows.
  const bool first_load = ws.loading && ws.worktrees.empty();
  const auto title = [&] {
    return uifw::div()
        .text_size(px(12))
        .font_weight(uifw::FontWeight::semibold())
        .text_color(theme.colors.muted_foreground)
        .child(uifw::text(std::string(t.uncommitted_3)));
  };

  // With no rows there is nothing to stage, discard or commit, so the buttons and the commit box
  // are left out as well.
  if (n == 0 && !first_load)
    return AnyElement(h_flex()
                          .id("st-compact")
                          .w_full()
                          .h(px(28))
                          .px(px(12))
                          .gap(px(8))
                          .items_center()
                          .child(title())
                          .child(uifw::div().flex_1())
                          .child(uifw::div()
                                     .id("st-state")
                                     .text_size(px(12))
                                     .text_color(theme.colors.muted_foreground)
                                     .child(uifw::text(std::string(
                                         ws.status_refreshing ? t.refreshing : t.clean)))));

  // Copied now, so that a discard is aimed at the worktree the user was looking at, even if the
  // current one changes between drawing and clicking.
  const size_t worktree = ws.current;
  plume_component::button::button::Button more =
      plume_component::button::button::Button("st-more")
          .icon(plume_component::icon::Icon().path("lucide/ellipsis.svg"))
          .variant(plume_component::button::button::ButtonVariant::Kind::Ghost)
          .size(plume_component::sizing::Size::XSmall)
          .tooltip(std::string(t.more));
  AnyElement more_menu =
      plume_component::menu::dropdown_menu::DropdownMenu::dropdown_menu_with_anchor(
          std::move(more), plume_component::menu::dropdown_menu::AnchorCorner::TopLeft,
          [self, worktree](plume_component::menu::popup_menu::PopupMenu menu, uifw::Window&,
                           uifw::Context<plume_component::menu::popup_menu::PopupMenu>&) {
            // Looks its label up afresh instead of capturing `t`, which is a reference local to
            // this call.
            return std::move(menu).item(
                plume_component::menu::popup_menu::PopupMenuItem::item(
                    i18n::messages().overview.discard_all)
                    .icon(plume_component::icon::Icon().path("lucide/trash-2.svg"))
                    .on_click(
                        [self, worktree](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
                          self.update(app, [&](RootView& v, Cx& c) {
                            v.park_git_confirm(GitConfirm{std::string(), worktree,
                                                          GitOp::DiscardAll, std::nullopt},
                                               w, c);
                          });
                        }));
          })
          .render(window, cx);

  // The total counts each entry once, so the section counts can add up to more: a single file
  // changed in both columns shows a total of 1 with one file under each header.
  uifw::Div top =
      v_flex()
          .w_full()
          .py(px(8))
          .px(px(12))
          .gap(px(6))
          .border_b_1()
          .border_color(theme.colors.border)
          .child(h_flex()
                     .h(px(20))
                     .gap(px(6))
                     .items_center()
                     .child(title())
                     .child(uifw::div()
                                .id("st-total")
                                .text_size(px(12))
                                .text_color(theme.colors.muted_foreground)
                                .child(uifw::text(std::to_string(list->total))))
                     .child(uifw::div().flex_1())
                     .child(std::move(more_menu)))
          .child(h_flex()
                     .gap(px(8))
                     .child(bulk_button("st-stage-all", t.stage_all, true, theme, ws_entity))
                     .child(bulk_button("st-unstage-all", t.unstage_all, false, theme, ws_entity)));

  // `n` can be 0 here only on the first load, which gives the placeholder rows the room of one
  // row.
  const changes::ListBox box = changes::list_box(n);
  uifw::Div rows = uifw::div().id("st-list").relative().size_full();
  if (n > 0) {
    const RowLook look{theme.colors.foreground, theme.colors.muted_foreground,
                       theme.colors.secondary_background, theme.colors.accent_background};
    // Rows are built only for the range asked for, which is what makes a very long list
    // affordable. It relies on equal heights, so headers, files and blanks must all stay at
    // `kRowHeight`.
    std::move(rows).child(
        uifw::uniform_list("status-files", n,
                           [list, look, worktree, ws_entity, self](uifw::ItemRange range,
                                                                   uifw::Window&, uifw::App& app) {
                             // The rows are laid out in the frame the list was drawn in, over the
                             // same status.
                             const std::vector<changes::StatusEntry>& entries =
                                 ws_entity.read(app).status_entries;
                             // One element goes out for each index, because rows are placed by
                             // their order. A file whose index lies past the end of the entries
                             // becomes a blank of the same height; skipping it would move the
                             // later rows up.
                             std::vector<AnyElement> out;
                             for (size_t i = range.start; i < range.end && i < list->items.size();
                                  ++i) {
                               const changes::ChangeItem& item = list->items[i];
                               if (const auto* header = std::get_if<changes::SectionHeader>(&item))
                                 out.emplace_back(section_row(i, *header, look));
                               else if (const auto& file = std::get<changes::FileItem>(item);
                                        file.entry < entries.size())
                                 out.emplace_back(file_row(i, file, entries[file.entry], look,
                                                           worktree, ws_entity, self));
                               else
                                 out.emplace_back(uifw::div().h(px(changes::kRowHeight)));
                             }
                             return out;
                           })
            .size_full()
            .track_scroll(scrolls.changes_files));
  } else {
    std::move(rows).child(
        v_flex().pt(px(8)).px(px(12)).child(common::skeleton_list(6, false, false, 26.0f)));
  }
  // Asks for the full height but may shrink to the minimum. The scrollbar and the list share the
  // handle `scrolls.changes_files`, which is how the bar follows the rows.
  uifw::Div list_box =
      uifw::div()
          .id("st-list-box")
          .relative()
          .w_full()
          .h(px(box.height))
          .flex_shrink()
          .min_h(px(box.min_height))
          .child(plume_component::scroll::scrollbar(
              std::move(rows), plume_base::scrollbar::scrollbar_handle(scrolls.changes_files),
              plume_component::scroll::ScrollbarAxis::Vertical));

  const std::string message = fields.commit_input->read(cx).value();
  // Decides the button's look only. The click handler is attached either way and makes its own
  // test; a message of nothing but blanks counts as empty in both places.
  const bool can_commit = !keel::text::trim(message).empty() && list->staged > 0;
  uifw::Div commit =
      h_flex()
          .id("st-commit")
          .w_full()
          .py(px(4))
          .gap(px(6))
          .justify_center()
          .items_center()
          .rounded(px(6))
          .text_size(px(14))
          .on_click(parts::on_view(
              self,
              [](RootView& v, uifw::Window& w, Cx& c) {
                // What the button showed may be a frame old: the message and the index decide now.
                const std::string text(keel::text::trim(v.fields.commit_input->read(c).value()));
                const WorkspaceState& now = v.projects.ws->read(c);
                // The same rule as `list->staged > 0`, applied to the entries as they are at the
                // click. `none_of` is true for an empty vector, so a status that has become clean
                // stops here too.
                if (text.empty() || std::none_of(now.status_entries.begin(),
                                                 now.status_entries.end(), changes::is_staged))
                  return;
                // Commits in the worktree that is current at the click, in step with the entries
                // just tested, whereas the discards keep the one they were drawn with. The message
                // is passed on trimmed.
                v.run_git_op(now.current, GitOp::CommitStaged, text, std::nullopt, w, c);
              }))
          .child(uifw::svg().path("lucide/git-commit-horizontal.svg").size(px(14)).flex_none())
          .child(uifw::text(t.commit_staged(list->staged)));
  if (can_commit)
    std::move(commit)
        .bg(theme.colors.primary_background)
        .text_color(theme.colors.primary_foreground)
        .cursor_pointer()
        .hover([](auto s) { return s.opacity(0.9f); });
  else
    std::move(commit)
        .bg(theme.colors.secondary_background)
        .text_color(theme.colors.muted_foreground);

  return AnyElement(
      v_flex()
          .id("st-panel")
          .w_full()
          .min_h(px(0))
          // Where the panel's place has a height, the list box gives way to fit in it.
          .max_h(uifw::relative(1.0f))
          .child(std::move(top))
          .child(std::move(list_box))
          .child(v_flex()
                     .w_full()
                     .p(px(8))
                     .gap(px(8))
                     .border_t_1()
                     .border_color(theme.colors.border)
                     .child(plume_component::input::textarea::Textarea(*fields.commit_input)
                                .render(window, cx))
                     .child(std::move(commit))));
}

} // namespace kelmo::views::root
