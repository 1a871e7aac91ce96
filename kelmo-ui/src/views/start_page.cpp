// The worktree start page: what the agent tab shows for a worktree without a terminal tab. Its
// status lines come from the pure rules of start_page.h; the comparison with the default branch
// comes from a per-folder cache refreshed in the background.
#include "kelmo/views/start_page.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "kelmo/app/assets.h"
#include "kelmo/i18n.h"
#include "kelmo/views/ai_terminal.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/common.h"
#include "kelmo/views/root.h"
#include "kelmo/views/slide.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/git_ops/relations.h"
#include "kelmo_core/paths.h"
#include "plume_base/styled.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/img.h"
#include "uifw/elements/text.h"
#include "uifw/platform.h"

namespace kelmo::views::root {

namespace fs = std::filesystem;
namespace sp = views::start_page;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

// Draws a worktree's start page and carries out what its chips ask for. On each draw
// render_start_page finds the worktree, asks line_vs for its comparison with the default branch,
// and turns both into lines and chips through the rules of start_page. A chip's click comes back
// through start_page_act. line_vs answers at once from repo.upstream_checks and, when the entry is
// missing or stale, starts one background job per folder, whose result goes into that map and asks
// for a new draw. The background part works on a copied path and leaves the view's maps alone.
sp::LineVs RootView::line_vs(const fs::path& worktree, Cx& cx) {
  const auto found = repo.upstream_checks.find(worktree);
  // An entry without a comparison counts as an answer too: known is true and vs is empty, so a
  // folder for which vs_default gave nothing is not computed again until the entry has gone stale.
  if (found != repo.upstream_checks.end() && sp::fresh(found->second.at, cx.now()))
    return sp::LineVs{true, found->second.vs};
  // One computation per folder at a time; a stale answer stands until it ends.
  if (repo.upstream_pending.insert(worktree).second)
    cx.spawn([worktree](uifw::WeakEntity<RootView> self, uifw::AsyncApp acx) -> uifw::Async<void> {
        using Answer = std::pair<std::optional<sp::Comparison>, bool>;
        // A named task: g++ 12 destroys a temporary of the awaited expression twice.
        uifw::Task<Answer> job =
            acx.background_executor().spawn([dir = kelmo_core::paths::to_text(worktree)] {
              namespace git_ops = kelmo_core::git_ops;
              // This lambda runs on the background executor with only its own copy of the folder
              // as text. When vs_default has no answer, vs stays empty and merge_target is not
              // called, since the branch it needs comes from those counts.
              std::optional<sp::Comparison> vs;
              if (std::optional<git_ops::VsDefault> counts = git_ops::vs_default(dir))
                vs = sp::Comparison{*counts, git_ops::merge_target(dir, counts->branch)};
              return Answer{std::move(vs), git_ops::rewritten_vs_upstream(dir)};
            });
        Answer answer = co_await std::move(job);
        self.update(acx, [&](RootView& v, Cx& c) {
          // The insert above starts a job only when the folder is not yet in this set, so a folder
          // left in it would never be computed again.
          v.repo.upstream_pending.erase(worktree);
          // Kept apart from upstream_checks: start_page_act clears that map but not this one, so
          // the last answer about a rewritten branch is used until the next job replaces it.
          v.repo.rewritten[worktree] = answer.second;
          // Stamped when the answer arrives, not when the job began, so the time git took does not
          // shorten the entry's life.
          v.repo.upstream_checks[worktree] = sp::VsEntry{c.now(), std::move(answer.first)};
          // The redraw calls line_vs again, which now finds a fresh entry and starts no further
          // job, so the cycle ends here.
          c.notify();
        });
      }).detach();
  // Reached with a job under way, started by this call or an earlier one. The old comparison is
  // shown meanwhile, so the page does not fall back to its checking row at each refresh.
  if (found != repo.upstream_checks.end())
    return sp::LineVs{true, found->second.vs};
  // No answer has come in for this folder yet; while known is false, state_row asks for the
  // checking row.
  return sp::LineVs{};
}

// Carries out a chip by the alternative its act holds. The last two branches take whatever is left
// as a Panel, and std::get throws on another alternative, so a new kind of act needs its branch
// before them. index is the worktree's position in the workspace's list.
void RootView::start_page_act(size_t index, sp::Act act, uifw::Window& window, Cx& cx) {
  if (sp::RunOp* run = std::get_if<sp::RunOp>(&act)) {
    // Whatever the operation changes, the comparison is computed again afterwards.
    repo.upstream_checks.clear();
    // text is what the operation works on: the base revision for a rebase, empty for the other
    // operations facts puts on a chip. act is this call's own copy, so moving from it leaves the
    // chip's intact.
    request_git_op(index, run->op, std::move(run->text), std::nullopt, window, cx);
    cx.notify();
  } else if (const sp::OpenOp* open = std::get_if<sp::OpenOp>(&act)) {
    open_git_op(index, open->op, std::nullopt, window, cx);
  } else if (std::holds_alternative<sp::NewMr>(act)) {
    create_mr_flow(index, std::string(), window, cx);
  } else if (const sp::OpenLink* link = std::get_if<sp::OpenLink>(&act)) {
    if (sp::is_web_link(link->url))
      uifw::open_url(cx, link->url);
    else
      spdlog::warn("a merge request's address that is not a web page is not opened: {}", link->url);
  } else if (std::get<sp::Panel>(act).overlaps) {
    repo.overlap_open = !repo.overlap_open;
    slide_to(parts::overlap_reveal, repo.overlap_open, cx);
  } else {
    show_right_tab(true, cx);
    open_changes(std::nullopt, cx);
  }
}

namespace {

// What the rows of the status card draw with.
struct CardLook {
  uifw::Hsla foreground, muted, border, hover, warn;
};

// A builder call on std::move(row) changes row itself, so it can be returned whole afterwards; the
// same pattern recurs through the file. The first row goes without a top line because the card's
// own border is already there.
uifw::Div card_row(bool first, const CardLook& look) {
  uifw::Div row = h_flex().w_full().h(px(40)).px(rems(0.75f)).gap(rems(0.5f)).items_center();
  if (!first)
    std::move(row).border_t_1().border_color(look.border);
  return row;
}

// Makes the button for one act of a line. line and at give it an id of its own within the card,
// and an act that disabled refuses comes back greyed, with a tooltip and no click handler.
uifw::Div chip(size_t line, size_t at, const sp::Act& act, std::string_view default_branch,
               uint32_t change_count, size_t worktree, const CardLook& look,
               const uifw::WeakEntity<RootView>& self) {
  uifw::Div box = uifw::div()
                      .id(uifw::ElementId("start-act", sp::chip_id(line, at)))
                      .flex_none()
                      .py(rems(0.125f))
                      .px(rems(0.5f))
                      .rounded(rems(0.375f))
                      .border_1()
                      .border_color(look.border)
                      .text_size(rems(0.75f))
                      .whitespace_nowrap()
                      .child(uifw::text(sp::label(act, default_branch)));
  if (sp::disabled(act, change_count))
    return common::with_tooltip(std::move(box).text_color(look.muted).opacity(0.6f),
                                std::string(i18n::messages().ai.commit_your_changes_first));
  // The handler keeps copies of act and the index because the facts they come from are locals of
  // the draw and gone when the click arrives.
  return std::move(box)
      .text_color(look.foreground)
      .cursor_pointer()
      .hover([bg = look.hover](auto s) { return s.bg(bg); })
      .on_click(parts::on_view(self, [worktree, act](RootView& v, uifw::Window& w, Cx& c) {
        v.start_page_act(worktree, act, w, c);
      }));
}

uifw::Div agent_button(std::string_view id, std::string_view icon, std::string label, bool filled,
                       const Theme& theme) {
  uifw::Div button = h_flex()
                         .id(std::string(id))
                         .h(px(36))
                         .px(rems(0.75f))
                         .gap(rems(0.5f))
                         .items_center()
                         .rounded(rems(0.375f))
                         .text_size(rems(0.875f))
                         .cursor_pointer()
                         .child(common::box_icon(icon, 1.0f))
                         .child(uifw::text(std::move(label)));
  if (filled)
    return std::move(button)
        .bg(theme.colors.primary_background)
        .text_color(theme.colors.primary_foreground);
  return std::move(button)
      .border_1()
      .border_color(theme.colors.border)
      .text_color(theme.colors.foreground)
      .hover([bg = theme.colors.accent_background](auto s) { return s.bg(bg); });
}

uifw::Div shortcut_row(std::string_view label, std::initializer_list<std::string_view> keys,
                       const Theme& theme) {
  uifw::Div row = h_flex()
                      .w_full()
                      .h(px(28))
                      .gap(rems(0.25f))
                      .items_center()
                      .child(uifw::div()
                                 .flex_1()
                                 .min_w(px(0))
                                 .text_size(rems(0.875f))
                                 .text_color(theme.colors.muted_foreground)
                                 .child(uifw::text(std::string(label))));
  // The least width equals the height, so a single letter gets a square cap of 22 by 22 px, while
  // a word such as Shift widens its cap by its text and padding.
  for (std::string_view key : keys)
    std::move(row).child(h_flex()
                             .flex_none()
                             .min_w(px(22))
                             .h(px(22))
                             .px(rems(0.25f))
                             .justify_center()
                             .items_center()
                             .rounded(rems(0.25f))
                             .border_1()
                             .border_color(theme.colors.border)
                             .bg(theme.colors.secondary_background)
                             .text_size(rems(0.75f))
                             .text_color(theme.colors.muted_foreground)
                             .child(uifw::text(std::string(key))));
  return row;
}

} // namespace

// Works in two steps: it gathers what the page says into facts and a state row, then builds the
// column from top to bottom. The order of the first part matters, since line_vs must have run
// before its answer goes into inputs_of.
AnyElement RootView::render_start_page(const fs::path& worktree, uifw::Window&, Cx& cx) {
  const WorkspaceState& ws = active(cx);
  const auto at = std::find_if(ws.worktrees.begin(), ws.worktrees.end(), [&](const auto& wt) {
    return kelmo_core::paths::equal(wt.path, worktree);
  });
  // A folder that is not in the workspace's list gets an empty page. Past this check the index is
  // valid, which facts needs because it follows in.worktree without a test.
  if (at == ws.worktrees.end())
    return AnyElement(uifw::div().id("start-page"));
  const size_t index = static_cast<size_t>(at - ws.worktrees.begin());
  const auto& wt = *at;
  const sp::LineVs vs = line_vs(wt.path, cx);
  // A folder without an entry counts as not rewritten, and facts then offers pull and push rather
  // than the overwriting push.
  const auto rewritten = repo.rewritten.find(wt.path);
  // in points into ws, so the workspace's lists must not change while it is in use, down to the
  // overlap banner below.
  const sp::Inputs in =
      sp::inputs_of(ws, index, vs, rewritten != repo.rewritten.end() && rewritten->second);
  const std::vector<sp::Fact> lines = sp::facts(in);
  const sp::StateRow state = sp::state_row(in);

  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().ai;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const CardLook look{theme.colors.foreground, theme.colors.muted_foreground, theme.colors.border,
                      theme.colors.accent_background, tokens::warn()};
  // Empty while there is no comparison. Only the rebase label uses it, and facts adds that chip
  // only when a comparison is there, so the empty name is not seen.
  const std::string default_branch = vs.vs ? vs.vs->counts.branch : std::string();

  uifw::Div column = v_flex().w(px(560)).py(rems(2.0f)).gap(rems(1.25f)).items_center();
  if (std::optional<AnyElement> hint = claude_section::render_hint_card(cx))
    std::move(column).child(std::move(*hint));

  // Who this is.
  uifw::Div identity = v_flex().gap(rems(0.25f)).items_center();
  // Decoded on the background executor (a 512 px PNG takes milliseconds) and drawn from the
  // frame it arrives in; its room is kept meanwhile.
  std::move(identity).child(
      uifw::img(uifw::ImageSource::asset(std::string(app::kLogoPngAsset))).size(px(88)));
  std::move(identity)
      .child(uifw::div()
                 .id("start-title")
                 .text_size(rems(1.25f))
                 .font_weight(uifw::FontWeight::semibold())
                 .text_color(theme.colors.foreground)
                 .child(uifw::text(wt.detached ? std::string(t.no_branch) : wt.branch)))
      .child(uifw::div()
                 .id("start-subtitle")
                 .text_size(rems(0.875f))
                 .text_color(theme.colors.muted_foreground)
                 .child(uifw::text(wt.is_main ? t.main_worktree(wt.name) : wt.name)));
  std::move(column).child(std::move(identity));

  // Where the branch stands.
  uifw::Div card = v_flex()
                       .id("start-card")
                       .w_full()
                       .border_1()
                       .border_color(theme.colors.border)
                       .rounded(rems(0.5f))
                       .overflow_hidden();
  for (size_t line = 0; line < lines.size(); ++line) {
    const sp::Fact& fact = lines[line];
    const uifw::Hsla colour = fact.warn ? look.warn : look.muted;
    uifw::Div row = card_row(line == 0, look)
                        .id(uifw::ElementId("start-line", line))
                        .child(common::box_icon(fact.icon, 1.0f).text_color(colour))
                        .child(uifw::div()
                                   .flex_1()
                                   .min_w(px(0))
                                   .truncate()
                                   .text_size(rems(0.875f))
                                   .text_color(fact.warn ? look.warn : look.foreground)
                                   .child(uifw::text(fact.text)));
    for (size_t k = 0; k < fact.acts.size(); ++k)
      std::move(row).child(
          chip(line, k, fact.acts[k], default_branch, wt.change_count, index, look, self));
    std::move(card).child(std::move(row));
  }
  // The checking row can stand below lines already known, because the worktree's own counts do not
  // wait for the comparison.
  if (state != sp::StateRow::None) {
    const bool checking = state == sp::StateRow::Checking;
    std::move(card).child(
        h_flex()
            .id("start-state")
            .w_full()
            .h(px(40))
            .px(rems(0.75f))
            .gap(rems(0.5f))
            .items_center()
            .text_size(rems(0.875f))
            .text_color(look.muted)
            .child(checking ? common::animated_icon("start-checking", "loader-circle", look.muted)
                            : AnyElement(common::box_icon("check", 1.0f)))
            .child(uifw::text(
                std::string(checking ? t.checking_this_worktree : t.up_to_date_nothing_to))));
  }
  if (!lines.empty() || state != sp::StateRow::None)
    std::move(column).child(std::move(card));

  // The files other worktrees change too, unfolding under the card.
  if (in.shared > 0)
    if (std::optional<AnyElement> banner = render_overlap_banner(wt.name, cx))
      if (std::optional<AnyElement> shown =
              slide::Reveal::wrap(slide::Reveal{.height = repo.overlap_reveal.height,
                                                .progress = repo.overlap_reveal.value,
                                                .force = repo.overlap_reveal.shown},
                                  AnyElement(uifw::div()
                                                 .w_full()
                                                 .border_1()
                                                 .border_color(theme.colors.border)
                                                 .rounded(rems(0.5f))
                                                 .overflow_hidden()
                                                 .child(std::move(*banner)))))
        std::move(column).child(std::move(*shown));

  // New sessions here; Codex only once its integration says it is installed.
  const fs::path folder = wt.path;
  // The handlers take folder by value, as wt refers into the workspace, which may have changed by
  // the time of a click.
  uifw::Div agents =
      h_flex()
          .gap(rems(0.5f))
          .child(agent_button("start-claude", "bot", std::string(t.new_claude_code_session), true,
                              theme)
                     .on_click(parts::on_view(self, [folder](RootView& v, uifw::Window& w, Cx& c) {
                       v.open_claude_tab(folder, true, w, c);
                     })));
  if (ai_terminal::codex_available(cx))
    std::move(agents).child(
        agent_button("start-codex", "square-terminal", std::string(t.new_codex_session), false,
                     theme)
            .on_click(parts::on_view(self, [folder](RootView& v, uifw::Window& w, Cx& c) {
              v.spawn_codex_terminal(folder, w, c);
            })));
  std::move(agents)
      .child(
          agent_button("start-term", "square-terminal", std::string(t.open_terminal), false, theme)
              .on_click(parts::on_view(self,
                                       [folder](RootView& v, uifw::Window& w, Cx& c) {
                                         v.spawn_shell_terminal(folder, folder, w, c);
                                       })))
      .child(agent_button("start-editor", "file-text", std::string(t.open_file), false, theme)
                 .on_click(parts::on_view(self, [](RootView& v, uifw::Window& w, Cx& c) {
                   v.show_right_tab(false, c);
                   // The call is a toggle and would close a quick open that is already showing, so
                   // it is made only when none is.
                   if (!v.overlays.quick_open_open)
                     v.toggle_quick_open(w, c);
                 })));
  std::move(column).child(std::move(agents));

  // The window's keys.
  std::move(column).child(v_flex()
                              .id("start-keys")
                              .w(px(360))
                              .mt(rems(0.5f))
                              .child(shortcut_row(t.new_session, {"Ctrl", "T"}, theme))
                              .child(shortcut_row(t.history_2, {"Ctrl", "Y"}, theme))
                              .child(shortcut_row(t.show_hide_files, {"Ctrl", "Alt", "B"}, theme))
                              .child(shortcut_row(t.changes, {"Ctrl", "Shift", "G"}, theme)));
  return AnyElement(uifw::div()
                        .id("start-page")
                        .size_full()
                        .overflow_y_scroll()
                        .flex()
                        .flex_col()
                        .items_center()
                        .child(std::move(column)));
}

} // namespace kelmo::views::root
