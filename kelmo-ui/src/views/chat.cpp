// The history modal: the scrim, the search row, the session list by day with its sticky day
// header or the sessions a search found, and the footer with the key hints.
#include "kelmo/views/chat.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n_scope.h"
#include "kelmo/views/common.h"
#include "overlay_keys.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/input/input.h"
#include "plume_component/scroll.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace kelmo::views::chat {

namespace {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using root::RootView;
using uifw::AnyElement;
using uifw::Hsla;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;
using Self = uifw::WeakEntity<RootView>;

// The colours the rows use, read once per frame.
struct Look {
  Hsla foreground, muted, accent, secondary, popover;
};

Look look_of(const Theme& theme) {
  return {theme.colors.foreground, theme.colors.muted_foreground, theme.colors.accent_background,
          theme.colors.secondary_background, theme.colors.popover_background};
}

// Selects `session` in the modal (the hover's choice: nothing else happens).
void select_row(RootView& v, const std::string& session, Cx& cx) {
  if (v.overlays.history_sel == session)
    return;
  v.overlays.history_sel = session;
  cx.notify();
}

// Selects `session` and confirms it.
void confirm_row(const Self& self, const std::string& session, bool view_only, uifw::Window& w,
                 uifw::App& app) {
  self.update(app, [&](RootView& v, Cx& c) {
    v.overlays.history_sel = session;
    v.history_confirm(view_only, w, c);
  });
}

// The row itself, as wide as the list: hovering selects it, a click continues its session. Its
// content is laid out in it directly (18 px in from its sides), not in boxes of their own: each
// element is paid for on every frame.
uifw::Div row_shell(uifw::ElementId id, std::string session, bool selected, const Self& self,
                    Hsla selected_bg) {
  uifw::Div shell =
      uifw::div()
          .id(std::move(id))
          .group("history-row")
          .size_full()
          .px(px(18))
          .rounded(px(6))
          .cursor_pointer()
          .on_hover([self, session](bool hovered, uifw::Window&, uifw::App& app) {
            if (hovered)
              self.update(app, [&](RootView& v, Cx& c) { select_row(v, session, c); });
          })
          .on_click([self, session](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
            confirm_row(self, session, false, w, app);
          });
  if (selected)
    std::move(shell).bg(selected_bg);
  return shell;
}

uifw::Div view_only_btn(size_t index, std::string session, const Self& self, Hsla text, Hsla hover,
                        Hsla background) {
  return uifw::div()
      .id(uifw::ElementId("history-view-only", index))
      .flex_none()
      .invisible()
      .group_hover("history-row", [](auto s) { return s.visible(); })
      .px(px(6))
      .rounded(px(4))
      .bg(background)
      .text_size(rems(0.75f))
      .text_color(text)
      .hover([hover](auto s) { return s.text_color(hover); })
      .on_click([self, session = std::move(session)](const uifw::ClickEvent&, uifw::Window& w,
                                                     uifw::App& app) {
        // The button's own: the row under it would continue the session.
        w.stop_propagation();
        confirm_row(self, session, true, w, app);
      })
      .child(uifw::text(std::string(i18n::messages().ai.view_only_2)));
}

// What a list keeps from frame to frame under its own id, where every frame would otherwise
// make it again for every row in view: the rows' titles (for the rows of ListRows they were
// made for), the facts of the rows in view (also for the frame's RowCtx and the second of the
// clock their relative time was read at) and the size of the "View only" button (for the
// language, rem size and text style it was measured in).
struct KeptRows {
  const void* rows = nullptr;         // the ListRows list they were made for
  std::shared_ptr<const void> hold{}; // which stays alive meanwhile, so that no other list
                                      // takes its address
  std::vector<std::optional<std::string>> titles{};
  std::unordered_map<size_t, RowMeta> metas{};
  int64_t second = 0; // of the metas
  std::string branch{};
  std::set<std::string> here{}, elsewhere{};

  struct ButtonKey {
    Lang lang = Lang::En;
    uifw::Pixels rem{};
    uifw::TextStyle style{};
    bool operator==(const ButtonKey&) const = default;
  };
  std::optional<ButtonKey> button_key{};
  uifw::Size<uifw::Pixels> button{};

  // Forgets what was made for other rows, and the facts made for another context or second.
  void made_for(const std::shared_ptr<const void>& list, size_t count, const RowCtx& ctx) {
    if (list.get() != rows) {
      rows = list.get();
      hold = list;
      titles.assign(count, std::nullopt);
      metas.clear();
    }
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    if (now != second || ctx.branch != branch || ctx.here != here || ctx.elsewhere != elsewhere) {
      metas.clear();
      second = now;
      branch = ctx.branch;
      here = ctx.here;
      elsewhere = ctx.elsewhere;
    }
  }
  const RowMeta& meta(size_t row, const SessionSummary& summary, const RowCtx& ctx) {
    auto at = metas.find(row);
    if (at == metas.end())
      at = metas.emplace(row, ctx.meta(summary)).first;
    return at->second;
  }
  const std::string& title(size_t row, const SessionSummary& summary) {
    std::optional<std::string>& kept = titles.at(row);
    if (!kept)
      kept = session_title(summary);
    return *kept;
  }
};

// The KeptRows of the list being built, in its element state (a uniform list has an id); while
// it is laid out ahead in another language, `scratch`: what the rows make then is in that
// language, and the window's frames must not find it.
KeptRows& kept_rows(uifw::Window& w, KeptRows& scratch) {
  if (i18n::ScopedLanguage::in_force())
    return scratch;
  return w.with_element_state<KeptRows>(*w.current_global_id(), [] { return KeptRows(); },
                                        [](KeptRows& kept) -> KeptRows& { return kept; });
}

// Which rows of a list are built with their "View only" button. It shows only while its row
// is hovered, so the other rows keep its room with an empty box of its size: a button is
// built, laid out and torn down again for every row of every frame it is built.
struct ViewOnlyRows {
  size_t first = 1, last = 0; // the rows under the pointer (two where it is on their edge)
  uifw::Size<uifw::Pixels> size{};
  bool built(size_t row) const { return row >= first && row <= last; }
};

// The button is measured again only when the language, rem size or text style changed.
ViewOnlyRows view_only_rows(const uifw::UniformListScrollHandle& scroll, const Look& look,
                            const Self& self, KeptRows& kept, uifw::Window& w, uifw::App& cx) {
  ViewOnlyRows rows;
  const uifw::ScrollHandle& handle = scroll.scroll_handle();
  const uifw::Bounds<uifw::Pixels> list = handle.bounds();
  const uifw::Point<uifw::Pixels> pointer = w.mouse_position();
  const float height = scroll.item_height().value;
  if (height > 0.0f && list.contains(pointer)) {
    const float at = (pointer.y - list.top() - handle.offset().y).value;
    rows.first = static_cast<size_t>(std::max(0.0f, std::floor((at - 1.0f) / height)));
    rows.last = static_cast<size_t>(std::max(0.0f, std::floor((at + 1.0f) / height)));
  }
  KeptRows::ButtonKey key{i18n::lang(), w.rem_size(), w.text_style()};
  if (kept.button_key != key) {
    kept.button = w.measure_as_root(
        [&](uifw::Window&, uifw::App&) {
          return AnyElement(
              view_only_btn(0, {}, self, look.muted, look.foreground, look.secondary));
        },
        {uifw::AvailableSpace::max_content(), uifw::AvailableSpace::max_content()}, cx);
    kept.button_key = std::move(key);
  }
  rows.size = kept.button;
  return rows;
}

// Title, "View only" (or its room), branch, open mark and time of one session, added to `line`
// (a row). The title and a hit's snippet are cut to their box in a column: there the text takes
// the box's width as given, where a row would first measure it at its whole length, shaping all
// of a long first prompt for the few words shown.
void row_line(uifw::Div& line, size_t index, const SessionSummary& summary, std::string title,
              const RowMeta& meta, const Look& look, const Self& self,
              const ViewOnlyRows& view_only) {
  // The line's own text style is the small texts': they sit in it as they are, without a box of
  // their own (every element is paid for on every frame).
  std::move(line)
      .whitespace_nowrap()
      .text_size(rems(0.75f))
      .text_color(look.muted)
      .child(uifw::div()
                 .flex_1()
                 .min_w(px(0))
                 .flex_col()
                 .truncate()
                 .text_size(rems(0.875f))
                 .text_color(look.foreground)
                 .child(uifw::text(std::move(title))));
  if (view_only.built(index))
    std::move(line).child(view_only_btn(index, summary.session_id, self, look.muted,
                                        look.foreground, look.secondary));
  else
    std::move(line).child(
        uifw::div().flex_none().w(view_only.size.width).h(view_only.size.height));
  if (meta.branch)
    std::move(line).child(
        uifw::div().flex_none().max_w(px(120)).truncate().child(uifw::text(*meta.branch)));
  if (meta.mark)
    std::move(line).child(uifw::text(*meta.mark));
  std::move(line).child(uifw::text(meta.time));
}

// `row_line` in a line of its own.
uifw::Div row_line(size_t index, const SessionSummary& summary, std::string title,
                   const RowMeta& meta, const Look& look, const Self& self,
                   const ViewOnlyRows& view_only) {
  uifw::Div line = h_flex().w_full().gap(px(12));
  row_line(line, index, summary, std::move(title), meta, look, self, view_only);
  return line;
}

AnyElement day_header(size_t index, const std::string& label, const Look& look) {
  return AnyElement(h_flex()
                        .id(uifw::ElementId("history-day", index))
                        .w_full()
                        .h(px(kSessionRowHeight))
                        .px(px(16))
                        .pb(px(4))
                        .items_end()
                        .text_size(rems(0.75f))
                        .font_weight(uifw::FontWeight::medium())
                        .text_color(look.muted)
                        .child(uifw::text(label)));
}

// The list's viewport with the kit's scrollbar over it.
AnyElement scrolled(uifw::UniformList list, const uifw::UniformListScrollHandle& scroll,
                    std::optional<AnyElement> over = std::nullopt) {
  uifw::Div box = uifw::div().relative().size_full().child(std::move(list));
  if (over)
    std::move(box).child(std::move(*over));
  return AnyElement(plume_component::scroll::scrollbar(
      std::move(box), plume_base::scrollbar::scrollbar_handle(scroll),
      plume_component::scroll::ScrollbarAxis::Vertical));
}

AnyElement session_list(const ListRows& kept, const uifw::Entity<HistoryState>& history,
                        std::shared_ptr<const RowCtx> ctx, const Look& look,
                        const uifw::UniformListScrollHandle& scroll, const Self& self) {
  std::shared_ptr<const std::vector<SessionRow>> rows = kept.sessions;
  std::optional<AnyElement> sticky;
  if (std::optional<StickyHeader> head =
          sticky_header(*kept.days, scroll.scroll_handle().offset().y.value))
    sticky = AnyElement(h_flex()
                            .id("history-sticky-day")
                            .absolute()
                            .top(px(head->offset))
                            .left(px(0))
                            .right(px(12))
                            .h(px(kSessionRowHeight))
                            .px(px(16))
                            .pb(px(4))
                            .items_end()
                            .bg(look.popover)
                            .text_size(rems(0.75f))
                            .font_weight(uifw::FontWeight::medium())
                            .text_color(look.muted)
                            .child(uifw::text(head->label)));
  const size_t count = rows->size();
  uifw::UniformList list =
      uifw::uniform_list(
          "history-sessions", count,
          [rows, history, ctx, look, self, scroll](uifw::ItemRange range, uifw::Window& w,
                                                  uifw::App& app) {
            const std::vector<SessionSummary>& sessions = history.read(app).sessions;
            KeptRows scratch;
            KeptRows& known = kept_rows(w, scratch);
            known.made_for(rows, rows->size(), *ctx);
            const ViewOnlyRows view_only = view_only_rows(scroll, look, self, known, w, app);
            std::vector<AnyElement> out;
            for (size_t i = range.start; i < range.end && i < rows->size(); ++i) {
              const SessionRow& row = (*rows)[i];
              if (row.header || row.session >= sessions.size()) {
                out.push_back(day_header(i, row.label, look));
                continue;
              }
              const SessionSummary& s = sessions[row.session];
              uifw::Div shell = row_shell(uifw::ElementId("history-session", i), s.session_id,
                                          ctx->selected == s.session_id, self, look.accent);
              std::move(shell)
                  .h(px(kSessionRowHeight))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(px(12));
              row_line(shell, i, s, known.title(i, s), known.meta(i, s, *ctx), look, self,
                       view_only);
              out.emplace_back(std::move(shell));
            }
            return out;
          })
          .size_full()
          .track_scroll(scroll);
  return scrolled(std::move(list), scroll, std::move(sticky));
}

AnyElement hit_list(const ListRows& kept, std::shared_ptr<const RowCtx> ctx, const Look& look,
                    const uifw::UniformListScrollHandle& scroll, const Self& self) {
  std::shared_ptr<const std::vector<ListRows::HitLine>> lines = kept.hit_lines;
  uifw::UniformList list =
      uifw::uniform_list(
          "history-hits", lines->size(),
          [lines, ctx, look, self, scroll](uifw::ItemRange range, uifw::Window& w,
                                           uifw::App& app) {
            KeptRows scratch;
            KeptRows& known = kept_rows(w, scratch);
            known.made_for(lines, lines->size(), *ctx);
            const ViewOnlyRows view_only = view_only_rows(scroll, look, self, known, w, app);
            std::vector<AnyElement> out;
            for (size_t i = range.start; i < range.end && i < lines->size(); ++i) {
              const ListRows::HitLine& line = (*lines)[i];
              const GroupRow& row = line.row;
              std::vector<uifw::Highlight> marks;
              if (line.mark) {
                uifw::HighlightStyle bold;
                bold.color = look.foreground;
                bold.font_weight = uifw::FontWeight::bold();
                marks.push_back({line.mark->first, line.mark->second, bold});
              }
              uifw::Div snippet =
                  uifw::div()
                      .id(uifw::ElementId("history-snippet", i))
                      .w_full()
                      .flex_col()
                      .truncate()
                      .text_size(rems(0.75f))
                      .text_color(look.muted)
                      .child(uifw::text(line.text).with_highlights(std::move(marks)));
              out.emplace_back(row_shell(uifw::ElementId("history-hit", i), row.summary.session_id,
                                         ctx->selected == row.summary.session_id, self, look.accent)
                                   .h(px(kHitRowHeight))
                                   .flex()
                                   .flex_col()
                                   .justify_center()
                                   .gap(px(2))
                                   .child(row_line(i, row.summary, line.title,
                                                   known.meta(i, row.summary, *ctx), look, self,
                                                   view_only))
                                   .child(std::move(snippet)));
            }
            return out;
          })
          .size_full()
          .track_scroll(scroll);
  return scrolled(std::move(list), scroll);
}

} // namespace

AnyElement render_history_modal(ModalInputs in, uifw::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().ai;
  const Look look = look_of(theme);
  const Self self = cx.weak_entity();
  const HistoryState& history = in.history.read(cx);
  const bool search = search_mode(history);
  auto ctx = std::make_shared<const RowCtx>(std::move(in.ctx));

  // The list area: one of the two lists, or its empty text.
  AnyElement body = AnyElement(uifw::div());
  size_t rows = 0;
  const auto empty_line = [&](float height) {
    return h_flex()
        .id("history-empty")
        .w_full()
        .h(px(height))
        .px(px(16))
        .gap(px(8))
        .items_center()
        .text_size(rems(0.875f))
        .text_color(look.muted);
  };
  if (search) {
    rows = in.rows.listed->size();
    if (rows == 0)
      body = AnyElement(empty_line(kHitRowHeight)
                            .child(uifw::text(t.no_results_for(keel::text::trim(history.query)))));
    else
      body = hit_list(in.rows, ctx, look, in.scroll, self);
  } else {
    rows = in.rows.sessions->size();
    if (rows == 0) {
      uifw::Div line = empty_line(kSessionRowHeight);
      if (history.list_loading)
        std::move(line).child(uifw::text(std::string(t.loading)));
      else
        std::move(line)
            .child(uifw::text(std::string(t.no_conversations_in_this_repo)))
            .child(uifw::div()
                       .text_size(rems(0.75f))
                       .child(uifw::text(std::string(t.press_t_to_start_one))));
      body = AnyElement(std::move(line));
    } else {
      body = session_list(in.rows, in.history, ctx, look, in.scroll, self);
    }
  }

  uifw::Div search_row =
      h_flex()
          .id("history-search")
          .w_full()
          .flex_none()
          .h(px(40))
          .px(px(12))
          .gap(px(8))
          .items_center()
          .border_b_1()
          .border_color(theme.colors.border)
          .child(common::box_icon("search", 1.0f).text_color(look.muted))
          .child(uifw::div().flex_1().min_w(px(0)).child(AnyElement(
              plume_component::input::input::Input(in.search).appearance(false).cleanable(true))));
  uifw::Div area = uifw::div()
                       .id("history-list-area")
                       .w_full()
                       .flex_none()
                       .h(px(list_area_height(rows, search)))
                       .py(px(4))
                       .child(std::move(body));
  uifw::Div footer = h_flex()
                         .id("history-footer")
                         .w_full()
                         .flex_none()
                         .py(px(6))
                         .px(px(12))
                         .justify_end()
                         .border_t_1()
                         .border_color(theme.colors.border)
                         .bg(theme.colors.background.opacity(0.5f))
                         .text_size(rems(0.75f))
                         .text_color(look.muted)
                         .child(uifw::text(footer_hint(*ctx)));
  uifw::Div modal = v_flex()
                        .id("history-modal")
                        .w_full()
                        .max_w(px(640))
                        .rounded(px(10))
                        .border_1()
                        .border_color(theme.colors.border)
                        .bg(look.popover)
                        .shadow(plume_component::styled::modal_panel_shadows(0.25f))
                        .overflow_hidden()
                        .text_color(look.foreground)
                        .occlude()
                        .child(std::move(search_row))
                        .child(std::move(area))
                        .child(std::move(footer));

  const bool dark = theme.mode == plume_component::theme::ThemeMode::Dark;
  const Hsla scrim = uifw::black().alpha(dark ? 0x33 / 255.0f : 0x14 / 255.0f);
  return AnyElement(
      uifw::div()
          .id("history-layer")
          .absolute()
          .inset_0()
          // Before the search field's own bindings: Ctrl+Enter is handled here alone.
          .capture_key_down([self](const uifw::KeyDownEvent& e, uifw::Window& w, uifw::App& app) {
            const uifw::Keystroke& k = e.keystroke;
            const uifw::Modifiers& m = k.modifiers;
            const bool view_only = k.key == "enter" && m.secondary() && !m.alt && !m.shift;
            const std::optional<int> key = root::parts::overlay_key(k);
            if (!view_only && !key)
              return;
            w.stop_propagation();
            self.update(app, [&](RootView& v, Cx& c) {
              if (view_only)
                v.history_confirm(true, w, c);
              else if (*key == 0)
                v.close_history_modal(c);
              else
                v.history_move(*key, c);
            });
          })
          .child(uifw::div()
                     .id("history-scrim")
                     .absolute()
                     .inset_0()
                     .bg(scrim)
                     .on_click([self](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                       self.update(app, [](RootView& v, Cx& c) { v.close_history_modal(c); });
                     }))
          .child(v_flex()
                     .absolute()
                     .top(px(8))
                     .left(px(0))
                     .right(px(0))
                     .px(px(16))
                     .items_center()
                     .child(std::move(modal))));
}

} // namespace kelmo::views::chat
