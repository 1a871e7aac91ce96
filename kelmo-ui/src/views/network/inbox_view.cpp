// The network tab's inbox column: the items that need the user, those worth a look and the
// agents working now, each row with its actions, the empty state, and the toggle of the project
// map; the keys that move through the rows, open answers, go to agents and dismiss.
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../root_parts.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n_scope.h"
#include "kelmo/views/agent_watch.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/common.h"
#include "kelmo/views/network/inbox.h"
#include "kelmo/views/root.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/clock.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/theme.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/elements/list.h"
#include "uifw/elements/text.h"
#include "uifw/platform.h"

#include <fmt/format.h>

namespace kelmo::views::root {

namespace fs = std::filesystem;
namespace inbox = views::network::inbox;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

// The helpers have a namespace of their own: the root view's files are compiled in batches.
namespace inbox_column {

constexpr float kColumnMax = 944.0f;

uifw::Hsla tone_colour(inbox::Tone tone, const Theme& theme) {
  switch (tone) {
  case inbox::Tone::Ai:
    return tokens::ai();
  case inbox::Tone::Danger:
    return tokens::danger();
  case inbox::Tone::Warn:
    return tokens::warn();
  case inbox::Tone::Foreground:
    break;
  }
  return theme.colors.foreground;
}

// What the inbox reads of the open projects.
std::vector<inbox::OpenProject> open_projects(const RootView& v, const uifw::App& cx) {
  std::vector<inbox::OpenProject> out;
  for (const uifw::Entity<state::workspace::WorkspaceState>& project : v.projects.projects) {
    const state::workspace::WorkspaceState& ws = project.read(cx);
    out.push_back(
        {.name = ws.display_name(), .root = ws.root, .overlaps = ws.overlaps, .team = &ws.team});
  }
  return out;
}

// The pieces of the column, top to bottom: a header, a row (with its index in the display
// order), the line counting the overlap groups left out, the empty state, the map toggle.
enum class Piece : uint8_t { NeedsYou, WorthLook, Row, More, Empty, Working, Toggle };
struct Entry {
  Piece piece = Piece::Row;
  size_t row = 0;
};

std::vector<Entry> entries_of(const inbox::Inbox& items) {
  std::vector<Entry> out;
  out.reserve(items.size() + 5);
  size_t row = 0;
  const auto rows = [&](size_t n) {
    for (size_t i = 0; i < n; ++i)
      out.push_back({Piece::Row, row++});
  };
  if (!items.needs_you.empty()) {
    out.push_back({Piece::NeedsYou});
    rows(items.needs_you.size());
  }
  if (!items.worth_look.empty()) {
    out.push_back({Piece::WorthLook});
    rows(items.worth_look.size());
    if (items.more_groups > 0)
      out.push_back({Piece::More});
  }
  if (items.needs_you.empty() && items.worth_look.empty())
    out.push_back({Piece::Empty});
  if (!items.working.empty()) {
    out.push_back({Piece::Working});
    rows(items.working.size());
  }
  out.push_back({Piece::Toggle});
  return out;
}

// What the column shows of the items: the items, their pieces and the rows the keys act on.
struct Built {
  inbox::Inbox items;
  std::vector<Entry> entries;
  std::vector<network::NetRow> rows;
};

// ---- What frames share
//
// Building the items was half of an inbox frame's work, and most frames have nothing new to
// show. They are kept under the column with what they were built from, and built again once
// that changed:
// - the network state and the open projects, by their notifications: every operation that
//   writes them notifies, and the network state holds thousands of links, too many to compare
//   on every frame. A notification also redraws the column: nothing else redraws the window
//   for a project that is not the active one;
// - the rest by comparing it with a copy: the agent watch's entries, the agent tabs' phases,
//   the dismissed keys, the current second and the language.
// Per worktree with agent tabs, its folder's text, their phase and whether one of them runs.
using TabPhases = std::vector<std::pair<std::string, std::pair<uint8_t, bool>>>;

struct ItemsMemo {
  // Set by a notification of what is observed, and before anything was built.
  std::shared_ptr<bool> notified = std::make_shared<bool>(true);
  std::vector<uifw::EntityId> observed{}; // the network state, then the open projects in order
  std::vector<uifw::Subscription> observations{};
  bool primed = false; // the watch's
  agent_watch::WatchedMap watched{};
  TabPhases tabs{};
  std::set<std::string> dismissed{};
  int64_t now = 0;
  const i18n::Messages* language = nullptr;
  std::shared_ptr<const Built> built{};
};

TabPhases tab_phases(const RootView& v, const uifw::App& cx) {
  TabPhases out;
  out.reserve(v.agents.terminals.size());
  for (const auto& [worktree, tabs] : v.agents.terminals)
    out.emplace_back(worktree.native(), v.ai_terminal_status(worktree, cx));
  return out;
}

// Whether the items would read the same of both: the keys (the watch's finder looks worktrees
// up among them) and each agent's phase, update time and session.
bool same_watch(const agent_watch::WatchedMap& a, const agent_watch::WatchedMap& b) {
  return std::ranges::equal(a, b, [](const auto& x, const auto& y) {
    return x.second.phase == y.second.phase && x.second.updated_at == y.second.updated_at &&
           x.first.native() == y.first.native() && x.second.session == y.second.session;
  });
}

// The items `v` shows this frame: those of `memo` (the entity `self`) while nothing they are
// built from changed.
// The items as the column shows them now, in the language in force.
std::shared_ptr<const Built> build(const RootView& v, uifw::App& cx) {
  auto built = std::make_shared<Built>();
  built->items = v.net_inbox_items(cx);
  built->entries = entries_of(built->items);
  built->rows = inbox::rows(built->items);
  return built;
}

std::shared_ptr<const Built> items_of(ItemsMemo& memo, uifw::EntityId self, const RootView& v,
                                      uifw::App& cx) {
  std::vector<uifw::EntityId> observed;
  observed.reserve(v.projects.projects.size() + 1);
  observed.push_back(v.projects.network->entity_id());
  for (const uifw::Entity<state::workspace::WorkspaceState>& project : v.projects.projects)
    observed.push_back(project.entity_id());
  if (observed != memo.observed) {
    const auto changed = [notified = memo.notified, self](const auto&, uifw::App& app) {
      *notified = true;
      app.notify(self);
    };
    memo.observations.clear();
    memo.observations.push_back(cx.observe(*v.projects.network, changed));
    for (const uifw::Entity<state::workspace::WorkspaceState>& project : v.projects.projects)
      memo.observations.push_back(cx.observe(project, changed));
    memo.observed = std::move(observed);
    *memo.notified = true;
  }
  // Laid out ahead in another language, the column shows the items as they are: they are
  // shaped as they are drawn, which a layout ahead never reaches.
  if (memo.built && i18n::ScopedLanguage::in_force())
    return memo.built;
  const int64_t now = kelmo_core::clock::now_secs();
  const i18n::Messages* language = &i18n::messages();
  TabPhases tabs = tab_phases(v, cx);
  if (memo.built && !*memo.notified && memo.now == now && memo.language == language &&
      memo.primed == v.agents.watch_primed && memo.tabs == tabs &&
      memo.dismissed == v.agents.net_dismissed && same_watch(memo.watched, v.agents.watched))
    return memo.built;
  *memo.notified = false;
  memo.now = now;
  memo.language = language;
  memo.primed = v.agents.watch_primed;
  memo.tabs = std::move(tabs);
  memo.dismissed = v.agents.net_dismissed;
  memo.watched = v.agents.watched;
  memo.built = build(v, cx);
  return memo.built;
}

// What every piece of one frame shares.
struct Frame {
  std::shared_ptr<const Built> built;
  float width = 0; // the column's
  bool focused = false;
  std::optional<std::string> selected;
  std::optional<int64_t> open_answer;
  bool map_open = false;
  uifw::WeakEntity<RootView> root;
  uifw::ListState list; // the column's, where each piece was last drawn
};

// The section header of "Worth a look" and "Working now".
AnyElement section_header(std::string text, bool space_above, const Theme& theme) {
  uifw::Div header = uifw::div()
                         .font_weight(uifw::FontWeight::semibold())
                         .text_size(rems(0.75f))
                         .text_color(theme.colors.muted_foreground)
                         .mb(rems(0.25f))
                         .child(uifw::text(std::move(text)));
  if (space_above)
    std::move(header).mt(rems(1.0f));
  return AnyElement(std::move(header));
}

// "All good" with the number of `working` agents once Claude Code is connected, else the
// connect button "net-connect".
AnyElement empty_state(size_t working, const Frame& f, uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();
  const claude_section::ClaudeState* claude = cx.try_global<claude_section::ClaudeState>();
  const bool installed = claude && claude->status && claude->status->installed;
  uifw::Div box = v_flex().items_center().py(rems(1.5f)).gap(rems(0.25f));
  const auto line = [&](std::string text, float size, bool strong) {
    // Centred, wrapped inside the column: a long line in a narrow tab keeps its words.
    uifw::Div d = uifw::div()
                      .max_w(uifw::relative(1.0f))
                      .text_center()
                      .text_size(rems(size))
                      .text_color(strong ? theme.colors.foreground : theme.colors.muted_foreground)
                      .child(uifw::text(std::move(text)));
    if (strong)
      std::move(d).font_weight(uifw::FontWeight::semibold());
    return d;
  };
  if (installed) {
    std::move(box)
        .child(common::box_icon("circle-check", 1.5f).text_color(tokens::ok()))
        .child(line(std::string(t.network.all_good), 1.0f, true))
        .child(line(working > 0 ? t.network.ais_are_working_nothing_is(working)
                                : std::string(t.network.no_ai_is_working_right),
                    0.875f, false))
        .child(line(std::string(t.network.when_ai_is_waiting_for), 0.75f, false));
    if (working == 0)
      std::move(box).child(
          Button("net-go-ai")
              .label(std::string(t.network.start_one_on_ai_page))
              .variant(ButtonVariant::Kind::Ghost)
              .size(plume_component::sizing::Size::Small)
              .on_click(parts::on_view(
                  f.root, [](RootView& v, uifw::Window&, Cx& c) { v.set_tab(tab::kAi, c); })));
  } else {
    std::move(box)
        .child(common::box_icon("plug", 1.5f).text_color(theme.colors.muted_foreground))
        .child(line(std::string(t.network.cant_see_what_your_ais), 1.0f, true))
        .child(line(std::string(t.network.connect_claude_code_and_anything), 0.875f, false))
        .child(uifw::div().p(rems(0.5f)).child(claude_section::connect_button("net-connect", cx)));
  }
  return AnyElement(std::move(box));
}

// Row `index` of the display order: "net-inbox" with its actions, `pointed` when the pointer is
// over it; a selected row is outlined while the list holds the focus.
AnyElement row(size_t index, const inbox::Item& item, const Frame& f, bool pointed,
               uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();
  const uifw::WeakEntity<RootView>& weak = f.root;
  const uifw::Hsla colour = tone_colour(item.tone, theme);
  const std::string group = fmt::format("net-row-{}", index);
  const bool clickable = item.path || item.answer;

  // The row's actions, shown in place of its age while the pointer is over it. Only the row
  // under the pointer builds them: the others' would not show, and they were a tenth of the
  // frame's work.
  uifw::Div actions =
      h_flex().flex_none().gap(rems(0.25f)).invisible().group_hover(group, [](auto s) {
        return s.visible();
      });
  size_t buttons = 0;
  const auto action = [&](const char* id, std::string_view icon, std::string tooltip,
                          std::function<void(RootView&, uifw::Window&, Cx&)> run) {
    ++buttons;
    if (!pointed)
      return;
    std::move(actions).child(common::with_tooltip(
        h_flex()
            .id(uifw::ElementId(id, index))
            .size(px(24))
            .flex_none()
            .justify_center()
            .items_center()
            .rounded(rems(0.375f))
            .text_color(theme.colors.muted_foreground)
            .hover([bg = theme.colors.accent_background, fg = theme.colors.foreground](auto s) {
              return s.bg(bg).text_color(fg);
            })
            .on_click([weak, run = std::move(run)](const uifw::ClickEvent&, uifw::Window& w,
                                                   uifw::App& app) {
              w.stop_propagation();
              weak.update(app, [&](RootView& v, Cx& c) { run(v, w, c); });
            })
            .child(common::box_icon(icon, 0.875f)),
        std::move(tooltip)));
  };
  if (item.overlap)
    action("net-row-cmp", "git-compare", std::string(t.network.compare),
           [o = *item.overlap](RootView& v, uifw::Window&, Cx& c) {
             v.switch_ws(o.first, c);
             v.open_overlap_diff(o.second, c);
           });
  if (item.collision)
    action("net-row-team", "git-compare", std::string(t.network.see_their_changes),
           [col = *item.collision](RootView& v, uifw::Window&, Cx& c) {
             v.net_see_their_changes(col.first, col.second, c);
           });
  if (item.message)
    action("net-row-msg", "bot", std::string(t.network.hand_to_my_ai),
           [m = *item.message](RootView& v, uifw::Window& w, Cx& c) {
             v.deliver_team_message(m.first, m.second, w, c);
           });
  if (item.dismissable) {
    std::optional<std::pair<size_t, std::string>> message;
    if (item.message)
      message = std::pair(item.message->first, item.message->second.id);
    action("net-row-dismiss", "check", std::string(t.network.got_it),
           [key = item.key, message](RootView& v, uifw::Window&, Cx& c) {
             v.net_dismiss(key, message, c);
           });
  }

  uifw::Div title = uifw::div()
                        .id(uifw::ElementId("net-row-title", index))
                        .flex_1()
                        .min_w(px(0))
                        .text_size(rems(0.875f))
                        .text_color(theme.colors.foreground)
                        .child(uifw::text(item.title));
  if (item.kind != inbox::Kind::Msg)
    std::move(title).truncate();
  uifw::Div header =
      h_flex()
          .items_center()
          .gap(rems(0.75f))
          .child(common::animated_icon(uifw::ElementId("net-row-icon", index), item.icon, colour))
          .child(std::move(title));
  // The age and the actions share the row's right end.
  uifw::Div end = uifw::div().flex_none().relative().flex().items_center();
  if (item.sort_time) {
    uifw::Div age = uifw::div()
                        .text_size(rems(0.75f))
                        .text_color(theme.colors.muted_foreground)
                        .child(uifw::text(t.common.relative_time(*item.sort_time)));
    if (buttons > 0)
      std::move(age).group_hover(group, [](auto s) { return s.invisible(); });
    std::move(end).child(std::move(age));
  }
  if (buttons > 0)
    std::move(end).child(std::move(actions).absolute().right(px(0)));
  std::move(header).child(std::move(end));

  const bool selected = f.focused && f.selected == item.key;
  uifw::Div card = v_flex()
                       .id(uifw::ElementId("net-inbox", index))
                       .group(group)
                       .w_full()
                       .py(rems(0.5f))
                       .px(rems(0.75f))
                       .gap(rems(0.125f))
                       .rounded(rems(0.375f))
                       .border_2()
                       .border_color(uifw::transparent_black());
  if (item.needs_you)
    std::move(card).bg(colour.opacity(0.12f)).border_color(colour.opacity(0.25f));
  if (selected)
    std::move(card).border_color(theme.colors.primary_background);
  if (clickable) {
    std::move(card).cursor_pointer().hover(
        [bg = item.needs_you ? colour.opacity(0.192f) : theme.colors.secondary_background](auto s) {
          return s.bg(bg);
        });
    card =
        common::with_tooltip(std::move(card), item.go_reply() ? std::string(t.network.go_reply)
                                                              : std::string(t.network.take_look));
  }
  std::move(card).on_click(
      [weak, key = item.key,
       answer = item.answer ? std::optional(item.answer->first) : std::nullopt, path = item.path,
       session = item.session](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
        weak.update(app, [&](RootView& v, Cx& c) {
          v.agents.inbox_sel = key;
          if (answer) {
            v.agents.net_open_answer =
                v.agents.net_open_answer == answer ? std::nullopt : std::optional(*answer);
            c.notify();
          } else if (path) {
            v.net_go(*path, session, w, c);
          } else {
            c.notify();
          }
        });
      });
  std::move(card).child(std::move(header));
  for (size_t k = 0; k < item.lines.size(); ++k)
    std::move(card).child(uifw::div()
                              .id(uifw::ElementId("net-row-line", index * 1000 + k))
                              .pl(px(28))
                              .text_size(rems(0.75f))
                              .text_color(theme.colors.muted_foreground)
                              .truncate()
                              .child(uifw::text(fmt::format("└ {}", item.lines[k]))));
  if (item.answer && f.open_answer == item.answer->first)
    std::move(card).child(
        v_flex()
            .ml(px(28))
            .mt(rems(0.25f))
            .p(rems(0.5f))
            .gap(rems(0.25f))
            .rounded(rems(0.375f))
            .bg(theme.colors.secondary_background)
            .child(uifw::div()
                       .id(uifw::ElementId("net-answer", index))
                       .max_h(px(240))
                       .overflow_y_scroll()
                       .text_size(rems(0.875f))
                       .text_color(theme.colors.foreground)
                       .child(uifw::text(item.answer->second)))
            .child(
                h_flex()
                    .items_center()
                    .gap(rems(0.5f))
                    .child(uifw::div()
                               .flex_1()
                               .text_size(rems(0.75f))
                               .text_color(theme.colors.muted_foreground)
                               .child(uifw::text(
                                   std::string(t.network.answered_in_background_its_work))))
                    .child(
                        Button(uifw::ElementId("net-answer-copy", index))
                            .label(std::string(t.network.copy_answer))
                            .variant(ButtonVariant::Kind::Ghost)
                            .size(plume_component::sizing::Size::XSmall)
                            .on_click([text = item.answer->second](const uifw::ClickEvent&,
                                                                   uifw::Window& w,
                                                                   uifw::App& app) {
                              w.stop_propagation();
                              uifw::platform(app).write_to_clipboard(uifw::ClipboardItem{text, {}});
                            }))));
  return AnyElement(std::move(card));
}

// The map toggle "net-graph-toggle" at the column's foot.
AnyElement toggle(const Frame& f, uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  const bool open = f.map_open;
  return AnyElement(h_flex()
                        .id("net-graph-toggle")
                        .mt(rems(1.0f))
                        .gap(rems(0.25f))
                        .items_center()
                        .cursor_pointer()
                        .text_size(rems(0.875f))
                        .text_color(theme.colors.muted_foreground)
                        .hover([fg = theme.colors.foreground](auto s) { return s.text_color(fg); })
                        .child(common::box_icon(open ? "chevron-down" : "chevron-right", 1.0f))
                        .child(uifw::text(std::string(i18n::messages().network.project_map)))
                        .on_click(parts::on_view(f.root, [open](RootView& v, uifw::Window&, Cx& c) {
                          v.agents.map_open = !open;
                          c.notify();
                        })));
}

// Whether the pointer is over piece `i` of `list`, where it was last drawn (within the list's
// viewport).
bool pointed(const uifw::ListState& list, size_t i, const uifw::Window& window) {
  const std::optional<uifw::Bounds<uifw::Pixels>> at = list.bounds_for_item(i);
  const uifw::Point<uifw::Pixels> pointer = window.mouse_position();
  return at && at->contains(pointer) && list.viewport_bounds().contains(pointer);
}

// Piece `i` of the column, padded as the column pads its children: 32 px at the sides,
// 1.5 rem above the first, 0.25 rem between them and 1 rem below the last.
AnyElement piece(size_t i, const Frame& f, uifw::Window& window, uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();
  const inbox::Inbox& items = f.built->items;
  const std::vector<Entry>& entries = f.built->entries;
  const Entry& e = entries[i];
  AnyElement content = [&] {
    switch (e.piece) {
    case Piece::NeedsYou:
      return AnyElement(uifw::div()
                            .font_weight(uifw::FontWeight::semibold())
                            .text_size(rems(1.0f))
                            .text_color(theme.colors.foreground)
                            .mb(rems(0.25f))
                            .child(uifw::text(t.network.things_waiting(items.needs_you.size()))));
    case Piece::WorthLook:
      return section_header(std::string(t.network.worth_look), !items.needs_you.empty(), theme);
    case Piece::Row:
      return row(e.row, items.at(e.row), f, pointed(f.list, i, window), cx);
    case Piece::More:
      return AnyElement(uifw::div()
                            .px(rems(0.75f))
                            .text_size(rems(0.875f))
                            .text_color(theme.colors.muted_foreground)
                            .child(uifw::text(t.network.more(items.more_groups))));
    case Piece::Empty:
      return empty_state(items.working.size(), f, cx);
    case Piece::Working:
      return section_header(std::string(t.network.working_now), true, theme);
    case Piece::Toggle:
      break;
    }
    return toggle(f, cx);
  }();
  return AnyElement(v_flex()
                        .w(px(f.width))
                        .px(px(32))
                        .pt(i == 0 ? rems(1.5f) : rems(0.25f))
                        .pb(i + 1 == entries.size() ? rems(1.0f) : rems(0.0f))
                        .child(std::move(content)));
}

// Laid out ahead in another language: the pieces the column showed in its last frame, made
// anew in that language (the kept items are the window's) and laid out at the column's width.
// The list builds its pieces only as it is drawn, which a layout ahead never reaches.
void lay_out_ahead(const Frame& shown, const RootView& v, uifw::Window& window, uifw::App& cx) {
  Frame f = shown;
  f.built = build(v, cx);
  const uifw::ItemRange range = f.list.visible_range();
  for (size_t i = range.start; i < range.end && i < f.built->entries.size(); ++i)
    (void)window.measure_as_root(
        [&](uifw::Window& w, uifw::App& app) { return piece(i, f, w, app); },
        {uifw::AvailableSpace::definite(px(f.width)), uifw::AvailableSpace::max_content()}, cx);
}

// The pieces' height, once the last frame built every one of them (a short column).
std::optional<float> built_height(const uifw::ListState& list) {
  const size_t n = list.item_count();
  if (n == 0)
    return std::nullopt;
  const auto first = list.bounds_for_item(0);
  const auto last = list.bounds_for_item(n - 1);
  if (!first || !last)
    return std::nullopt;
  return last->bottom().value - first->top().value;
}

} // namespace inbox_column

inbox::Inbox RootView::net_inbox_items(const uifw::App& cx) const {
  const NetworkState& ns = projects.network->read(cx);
  const std::vector<inbox::OpenProject> open = inbox_column::open_projects(*this, cx);
  inbox::Inputs in;
  in.nodes = ns.nodes;
  in.links = ns.links;
  in.link_places = &ns.link_places;
  in.phase = [&](const state::network::WorktreeEntry& e) { return net_agent(e, cx).first; };
  if (agents.watch_primed)
    in.watched = [&](const fs::path& path) -> std::optional<inbox::AgentFacts> {
      if (const agent_watch::Watched* w = agents.watch_finder.find(agents.watched, path))
        return inbox::AgentFacts{w->updated_at, w->session};
      return std::nullopt;
    };
  in.open = open;
  in.dismissed = &agents.net_dismissed;
  in.now = kelmo_core::clock::now_secs();
  return inbox::build(in);
}

AnyElement RootView::render_net_inbox(float width, bool under_map, uifw::Window& window, Cx& cx) {
  namespace col = inbox_column;
  const uifw::Entity<col::ItemsMemo> memo = window.use_keyed_state<col::ItemsMemo>(
      uifw::ElementId("net-inbox-items"), cx,
      [](uifw::Window&, uifw::Context<col::ItemsMemo>&) { return col::ItemsMemo{}; });
  std::shared_ptr<const col::Built> built;
  memo.update(cx, [&](col::ItemsMemo& m, uifw::Context<col::ItemsMemo>&) {
    const std::shared_ptr<const col::Built> kept = m.built;
    built = col::items_of(m, memo.entity_id(), *this, cx);
    if (built != kept)
      agents.net_rows = built->rows;
  });
  const auto f = std::make_shared<const col::Frame>(col::Frame{
      .built = built,
      .width = std::min(width, col::kColumnMax),
      .focused = inbox_focus.is_focused(window),
      .selected = agents.inbox_sel,
      .open_answer = agents.net_open_answer,
      .map_open = agents.map_open,
      .root = cx.weak_entity(),
      .list = agents.inbox_list,
  });

  if (i18n::ScopedLanguage::in_force())
    col::lay_out_ahead(*f, *this, window, cx);

  // The pieces change in number as items come and go: the list keeps its place.
  uifw::ListState& list = agents.inbox_list;
  if (list.item_count() != f->built->entries.size()) {
    const uifw::ListOffset top = list.logical_scroll_top();
    list.reset(f->built->entries.size());
    list.scroll_to(top);
  }
  if (std::exchange(agents.inbox_reveal, false))
    if (const std::optional<size_t> at = inbox::find_row(agents.net_rows, agents.inbox_sel))
      for (size_t i = 0; i < f->built->entries.size(); ++i)
        if (f->built->entries[i].piece == col::Piece::Row && f->built->entries[i].row == *at)
          list.scroll_to_item(i, uifw::ScrollStrategy::Nearest);

  const uifw::WeakEntity<RootView> weak = cx.weak_entity();
  uifw::Div column =
      uifw::div()
          .id("net-inbox-list")
          .track_focus(inbox_focus)
          .on_key_down([weak](const uifw::KeyDownEvent& e, uifw::Window& w, uifw::App& app) {
            weak.update(app, [&](RootView& v, Cx& c) { v.net_inbox_key(e, w, c); });
          })
          .size_full()
          .child(uifw::list(list, [f](size_t i, uifw::Window& w, uifw::App& app) {
                   return col::piece(i, *f, w, app);
                 }).size_full());
  uifw::Div scroll = uifw::div().id("net-inbox-scroll").w_full();
  if (!under_map)
    return AnyElement(std::move(scroll).flex_1().min_h(px(0)).child(std::move(column)));
  // Under the map: the column's own height, at most half the tab; half until it is known,
  // which an invisible canvas notes once the last frame built every piece (a new height takes
  // one more frame).
  std::move(column).child(uifw::canvas(
                              [list, cell = agents.inbox_height](uifw::Bounds<uifw::Pixels>,
                                                                 uifw::Window& w, uifw::App&) {
                                const std::optional<float> h = inbox_column::built_height(list);
                                if (*cell != h) {
                                  *cell = h;
                                  w.request_animation_frame();
                                }
                                return 0;
                              },
                              [](uifw::Bounds<uifw::Pixels>, int&, uifw::Window&, uifw::App&) {})
                              .absolute()
                              .size(px(0)));
  const std::optional<float> h = *agents.inbox_height;
  return AnyElement(std::move(scroll)
                        .flex_none()
                        .h(h ? uifw::Length(px(*h)) : uifw::Length(uifw::relative(0.5f)))
                        .max_h(uifw::relative(0.5f))
                        .child(std::move(column)));
}

void RootView::net_inbox_key(const uifw::KeyDownEvent& e, uifw::Window& window, Cx& cx) {
  const std::vector<network::NetRow> rows = agents.net_rows;
  const std::string& key = e.keystroke.key;
  if (key == "up" || key == "down") {
    const std::optional<size_t> to = inbox::step(rows, agents.inbox_sel, key == "down");
    if (!to)
      return;
    agents.inbox_sel = rows[*to].key;
    agents.inbox_reveal = true;
    window.stop_propagation();
    cx.notify();
    return;
  }
  const std::optional<size_t> at = inbox::find_row(rows, agents.inbox_sel);
  if (!at)
    return;
  const network::NetRow& row = rows[*at];
  if (key == "enter") {
    if (row.toggle)
      agents.net_open_answer =
          agents.net_open_answer == row.toggle ? std::nullopt : std::optional(*row.toggle);
    else if (row.workdir)
      net_go(*row.workdir, row.session, window, cx);
  } else if (key == "delete" || key == "backspace") {
    if (row.dismissable)
      net_dismiss(row.key, row.team_message, cx);
  } else {
    return;
  }
  window.stop_propagation();
  cx.notify();
}

void RootView::net_dismiss(const std::string& key,
                           const std::optional<std::pair<size_t, std::string>>& message, Cx& cx) {
  if (!message)
    agents.net_dismissed.insert(key);
  else if (message->first < projects.projects.size())
    projects.projects[message->first].update(
        cx, [&](state::workspace::WorkspaceState& ws,
                uifw::Context<state::workspace::WorkspaceState>& c) {
          ws.finish_team_message(message->second, "dismissed", c);
        });
  cx.notify();
}

void RootView::net_see_their_changes(size_t project, const kelmo_net::team::Collision& collision,
                                     Cx& cx) {
  switch_ws(project, cx);
  const i18n::Messages& t = i18n::messages();
  projects.ws->update(cx, [&](state::workspace::WorkspaceState& ws,
                              uifw::Context<state::workspace::WorkspaceState>& c) {
    ws.show_pair_diff(
        {collision.teammate.base, std::string(t.sidebar.main_branch)},
        {collision.teammate.oid,
         t.sidebar.teammate_changing(collision.teammate.name, collision.teammate.branch)},
        std::nullopt, collision.file, c);
  });
  set_tab(tab::kDiff, cx);
  cx.notify();
}

} // namespace kelmo::views::root
