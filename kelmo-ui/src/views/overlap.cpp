// The banner of files also changed in other worktrees, and its Compare, which opens the diff
// that shows the overlap.
#include "kelmo/views/overlap.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/root.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/overlap.h"
#include "kelmo_core/worktree.h"
#include "plume_base/styled.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace kelmo::views::overlap {

using kelmo_core::overlap::OverlapEntry;
using kelmo_core::overlap::OverlapKind;
using kelmo_core::overlap::OverlapParty;
using kelmo_core::worktree::WorktreeInfo;

// Picks the entries for the worktree called name and leaves the rest in report order. The pointers
// refer to elements of report, so the result may be used only while the storage behind that span
// lives unchanged. An entry in which both sides are committed is dropped even when name takes part
// in it, and no match gives an empty vector.
std::vector<const OverlapEntry*> banner_entries(std::span<const OverlapEntry> report,
                                                std::string_view name) {
  std::vector<const OverlapEntry*> out;
  for (const OverlapEntry& entry : report)
    if (entry.kind != OverlapKind::CommittedCommitted &&
        std::any_of(entry.parties.begin(), entry.parties.end(),
                    [&](const OverlapParty& p) { return p.name == name; }))
      out.push_back(&entry);
  return out;
}

// Words the badge from two numbers, the parties and how many of them have committed. Exactly two
// parties get a phrase of their own for 0, 1 or 2 commits; any other number of parties falls
// through to the general count, so three parties of which one has committed give committed_of(1,
// 3).
std::string badge_text(const OverlapEntry& entry) {
  const auto& t = i18n::messages().overview;
  const size_t sides = entry.parties.size();
  const size_t committed =
      static_cast<size_t>(std::count_if(entry.parties.begin(), entry.parties.end(),
                                        [](const OverlapParty& p) { return p.committed; }));
  if (sides == 2 && committed == 0)
    return std::string(t.neither_has_committed);
  if (sides == 2 && committed == 1)
    return std::string(t.one_has_committed_one_hasnt);
  if (sides == 2 && committed == 2)
    return std::string(t.both_have_committed);
  return t.committed_of(committed, sides);
}

namespace {

// Linear search that gives the index of the first worktree with this name. The index holds for
// this list alone and must not be kept across a change to it.
std::optional<size_t> worktree_named(std::span<const WorktreeInfo> worktrees,
                                     std::string_view name) {
  for (size_t i = 0; i < worktrees.size(); ++i)
    if (worktrees[i].name == name)
      return i;
  return std::nullopt;
}

} // namespace

// Turns an entry into what the diff can show: one worktree with an empty right side for its
// working changes, or two worktrees set against each other. The result is empty when a party
// needed for the comparison has no worktree of that name in the list, for instance because the
// report names one that is no longer there.
std::optional<CompareSides> compare_sides(const OverlapEntry& entry,
                                          std::span<const WorktreeInfo> worktrees) {
  if (entry.kind == OverlapKind::DirtyDirty) {
    // Where the uncommitted changes meet, the first uncommitted party in report order supplies the
    // diff, and the other parties are not consulted.
    const auto first = std::find_if(entry.parties.begin(), entry.parties.end(),
                                    [](const OverlapParty& p) { return !p.committed; });
    // The kind and the parties' committed flags are separate fields, so a search that finds no
    // uncommitted party has to end here before first is dereferenced.
    if (first == entry.parties.end())
      return std::nullopt;
    const std::optional<size_t> at = worktree_named(worktrees, first->name);
    if (!at)
      return std::nullopt;
    return CompareSides{*at, std::nullopt};
  }
  // The entry is const and its order is also what the banner's chips follow, so a copy is sorted.
  std::vector<OverlapParty> parties = entry.parties;
  // Uncommitted parties move to the front, and the stable sort keeps report order within each
  // group. With A committed, B uncommitted and C committed the order becomes B, A, C, so B is the
  // left side and A the right; C takes no part in the comparison.
  std::stable_sort(
      parties.begin(), parties.end(),
      [](const OverlapParty& a, const OverlapParty& b) { return !a.committed && b.committed; });
  // Both of the first two elements are read below, so a shorter list has to leave first.
  if (parties.size() < 2)
    return std::nullopt;
  const std::optional<size_t> left = worktree_named(worktrees, parties[0].name);
  const std::optional<size_t> right = worktree_named(worktrees, parties[1].name);
  if (!left || !right)
    return std::nullopt;
  return CompareSides{*left, *right};
}

} // namespace kelmo::views::overlap

namespace kelmo::views::root {

using kelmo_core::overlap::OverlapEntry;
using kelmo_core::overlap::OverlapKind;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using Cx = uifw::Context<RootView>;

namespace parts {

// Passed to slide_to as the cell to animate. The slide calls it again on the view at each step
// instead of holding a reference between steps.
ListReveal& overlap_reveal(RootView& v) {
  return v.repo.overlap_reveal;
}

} // namespace parts

namespace {

// The stronger danger colour is kept for entries where uncommitted changes meet, and other kinds
// get the warning colour. The fill is the text colour at 12 % opacity, so the two cannot drift
// apart.
uifw::Div kind_badge(const OverlapEntry& entry) {
  const bool dirty = entry.kind == OverlapKind::DirtyDirty;
  const uifw::Hsla colour = dirty ? tokens::danger() : tokens::warn();
  return uifw::div()
      .flex_none()
      .py(px(2))
      .px(px(6))
      .rounded(px(4))
      .text_size(px(12))
      .text_color(colour)
      .bg(colour.alpha(0.12f))
      .child(uifw::text(overlap::badge_text(entry)));
}

} // namespace

std::optional<AnyElement> RootView::render_overlap_banner(std::string_view name, Cx& cx) {
  const ListReveal& reveal = repo.overlap_reveal;
  // Closing sets shown to false at once while value still runs down to 0, so the banner goes on
  // being rendered until the slide has practically ended. Testing shown alone would make it vanish
  // at the first frame of closing.
  if (!reveal.shown && std::clamp(reveal.value, 0.0f, 1.0f) < 0.001f)
    return std::nullopt;
  const WorkspaceState& ws = active(cx);
  // These pointers reach into the workspace's overlaps and serve this render only; whatever has to
  // last until a click is copied.
  const std::vector<const OverlapEntry*> entries = overlap::banner_entries(ws.overlaps, name);
  if (entries.empty())
    return std::nullopt;
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().overview;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const size_t total = entries.size();

  uifw::Div banner = v_flex()
                         .id("overlap-banner")
                         .w_full()
                         .flex_none()
                         .bg(tokens::warn().alpha(0.12f))
                         .border_b_1()
                         .border_color(theme.colors.border);
  // The builder changes banner in place, which is why the variable is still used after std::move
  // here and in the steps below.
  std::move(banner).child(
      h_flex()
          .id("overlap-banner-head")
          .w_full()
          .py(px(8))
          .px(px(16))
          .gap(px(8))
          .items_center()
          .cursor_pointer()
          .on_click(parts::on_view(self,
                                   [](RootView& v, uifw::Window&, Cx& c) {
                                     // overlap_open records the choice, while slide_to drives what
                                     // is seen: it clears shown, sets the target to 0 and lets the
                                     // value follow step by step.
                                     v.repo.overlap_open = false;
                                     v.slide_to(parts::overlap_reveal, false, c);
                                   }))
          .child(common::box_icon("triangle-alert", 1.0f).text_color(tokens::warn()))
          .child(uifw::div()
                     .flex_1()
                     .min_w(px(0))
                     .truncate()
                     .text_size(px(14))
                     .text_color(theme.colors.foreground)
                     .child(uifw::text(t.files_also_edited_elsewhere_2(total))))
          .child(h_flex()
                     .flex_none()
                     .gap(px(4))
                     .items_center()
                     .text_size(px(12))
                     .text_color(theme.colors.muted_foreground)
                     .child(uifw::text(std::string(t.collapse)))
                     .child(common::box_icon("chevron-up", 0.75f))));

  // The list is cut at kShownFiles, but the headline above still counts the full total, and the
  // last line accounts for the difference.
  const size_t shown = std::min(total, overlap::kShownFiles);
  for (size_t k = 0; k < shown; ++k) {
    const OverlapEntry& entry = *entries[k];
    // One chip per party, the worktree the banner is shown for included, wrapping onto further
    // lines when they do not fit.
    uifw::Div chips = h_flex().w_full().flex_wrap().gap(px(4));
    for (const kelmo_core::overlap::OverlapParty& party : entry.parties)
      std::move(chips).child(
          uifw::div()
              .py(px(2))
              .px(px(6))
              .rounded(px(6))
              .text_size(px(12))
              .text_color(theme.colors.muted_foreground)
              .bg(theme.colors.secondary_background)
              .child(uifw::text(fmt::format("{}·{}", party.name,
                                            party.committed ? t.committed : t.uncommitted_4))));
    // The Compare handler captures the entry by value, since a click comes after this render and
    // the reference into the workspace's report could be stale by then. The element id carries k
    // to keep the buttons of different rows apart.
    std::move(banner).child(
        v_flex()
            .w_full()
            .py(px(6))
            .px(px(16))
            .gap(px(4))
            .border_t_1()
            .border_color(theme.colors.border)
            .child(h_flex()
                       .w_full()
                       .gap(px(8))
                       .items_center()
                       .child(kind_badge(entry))
                       .child(uifw::div()
                                  .flex_1()
                                  .min_w(px(0))
                                  .truncate()
                                  .text_size(px(12))
                                  .text_color(theme.colors.foreground)
                                  .font_family(theme.mono_font_family)
                                  .child(uifw::text(entry.path)))
                       .child(h_flex()
                                  .id(uifw::ElementId("ovlp-cmp", k))
                                  .flex_none()
                                  .py(px(2))
                                  .px(px(8))
                                  .gap(px(4))
                                  .items_center()
                                  .rounded(px(6))
                                  .text_size(px(12))
                                  .text_color(theme.colors.foreground)
                                  .cursor_pointer()
                                  .hover([bg = theme.colors.accent_background](auto s) {
                                    return s.bg(bg);
                                  })
                                  .on_click(parts::on_view(
                                      self, [entry](RootView& v, uifw::Window&,
                                                    Cx& c) { v.open_overlap_diff(entry, c); }))
                                  .child(common::box_icon("git-compare", 0.75f))
                                  .child(uifw::text(std::string(t.compare)))))
            .child(std::move(chips)));
  }
  if (total > shown)
    std::move(banner).child(uifw::div()
                                .id("overlap-more")
                                .w_full()
                                .py(px(4))
                                .px(px(16))
                                .border_t_1()
                                .border_color(theme.colors.border)
                                .text_size(px(12))
                                .text_color(theme.colors.muted_foreground)
                                .child(uifw::text(t.more_not_shown(total - shown))));
  return AnyElement(std::move(banner));
}

// Resolves the sides at the time of the click against the worktrees as they are now, not as they
// were when the banner was drawn. If a side can no longer be found, nothing changes, the tab
// included.
void RootView::open_overlap_diff(OverlapEntry entry, Cx& cx) {
  const std::optional<overlap::CompareSides> sides =
      overlap::compare_sides(entry, active(cx).worktrees);
  if (!sides)
    return;
  projects.ws->update(cx, [&](WorkspaceState& w, uifw::Context<WorkspaceState>& wc) {
    // Without a right side the diff is one worktree's own working changes. The switch comes first
    // because show_working_diff is told a path but no worktree.
    if (!sides->right) {
      w.switch_worktree(sides->left, wc);
      w.show_working_diff(entry.path, wc);
      return;
    }
    // compare_sides puts an uncommitted party on the left if there is one. The path is given
    // twice, once for each side, as the overlap concerns the same file in both.
    w.show_pair_diff(WorkspaceState::worktree_target(w.worktrees[sides->left]),
                     WorkspaceState::worktree_target(w.worktrees[*sides->right]), entry.path,
                     entry.path, wc);
  });
  // Straight to the diff: the comparison asked for stands, and no tab preference is written.
  tabs.tab = tab::kDiff;
  cx.notify();
}

} // namespace kelmo::views::root
