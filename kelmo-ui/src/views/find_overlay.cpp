// The find-in-files overlay: a panel near the top of the window over a transparent backdrop,
// drawn above the rest of the window. The query line with the case and whole-word switches, the
// file filter with "Changed", the message or the result list (file headers with their hits, the
// matches highlighted), the cut notice and the footer with the summary.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/file.h"
#include "kelmo/views/find.h"
#include "kelmo/views/root.h"
#include "overlay_keys.h"
#include "plume_base/styled.h"
#include "plume_component/input/input.h"
#include "plume_component/scroll.h"
#include "plume_component/sizing.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/deferred.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::root {

namespace {

using find::Row;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::Hsla;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

// Header rows and hit rows share this one height. It sizes each row in find_row and also
// multiplies the row count into the height of the results box, so the uniform list needs both
// kinds to stay equally tall.
constexpr float kFindRowHeight = 26.0f;
// The results box grows with the list up to this many rows and scrolls beyond it: 16 rows of 26 px
// make at most 416 px.
constexpr size_t kFindRowsShown = 16;
// The panel is centred by pulling it left by half of this width, so the width and the margin must
// both come from this constant.
constexpr float kFindPanelWidth = 760.0f;

// The colours of one frame's rows.
struct FindLook {
  // The accent serves both the hovered and the selected row, the badge is the ground of the hit
  // count, and the highlight lies behind matched text. The list's closure keeps its own copy of
  // these values, because it builds rows after render_global_find has finished its own work.
  Hsla foreground, muted, accent, badge, highlight;
  std::string mono;
  // Borrowed, not owned: it points at the global theme and is needed only to look up the git
  // mark's colour. Copies of the struct share the pointer, so the theme has to outlive the frame's
  // row closure.
  const Theme* theme = nullptr;
};

// One option switch: a 22 px box with its label, outlined and tinted while on.
uifw::Div find_opt(const char* id, AnyElement label, std::string tooltip, bool on,
                   const Theme& theme) {
  // The box carries no click handler; the caller chains on_click onto the returned element. The
  // hover colour is captured by value, so the lambda does not hold on to the theme reference.
  uifw::Div box =
      h_flex()
          .id(id)
          .flex_none()
          .h(px(22))
          .px(rems(0.375f))
          .items_center()
          .rounded(rems(0.375f))
          .border_1()
          .text_size(rems(0.75f))
          .cursor_pointer()
          .hover([accent = theme.colors.accent_background](auto s) { return s.bg(accent); })
          .child(std::move(label));
  // Both states keep the 1 px border and the off state merely makes it transparent, so the switch
  // does not change size when it is flipped. The result of each chain is dropped, which relies on
  // the builder calls changing the box in place.
  if (on)
    std::move(box)
        .border_color(theme.colors.primary_background)
        .bg(theme.colors.primary_background.opacity(0.12f))
        .text_color(theme.colors.primary_background);
  else
    std::move(box)
        .border_color(uifw::transparent_black())
        .text_color(theme.colors.muted_foreground);
  return common::with_tooltip(std::move(box), std::move(tooltip));
}

// A file's header row: chevron, icon, name, folder, git dot and hit count.
uifw::Div header_row(uifw::Div row, const std::string& path, size_t count, bool folded,
                     std::optional<kelmo_core::filetree::FileGitStatus> mark,
                     const FindLook& look) {
  // The pair comes with the folder first, while the row draws the name first and the folder after
  // it.
  const auto [folder, name] = common::split_path(path);
  // The name keeps its own width up to 320 px and is then truncated. The folder takes whatever is
  // left and may shrink to nothing thanks to the zero minimum width, so a long path cannot push
  // the dot and the count out of the row.
  std::move(row)
      .child(common::box_icon(folded ? "chevron-right" : "chevron-down", 0.75f)
                 .flex_none()
                 .text_color(look.muted))
      .child(common::box_icon(file::file_icon(name), 0.875f).flex_none().text_color(look.muted))
      .child(uifw::div()
                 .flex_none()
                 .max_w(px(320))
                 .truncate()
                 .text_size(rems(0.875f))
                 .font_weight(uifw::FontWeight::medium())
                 .text_color(look.foreground)
                 .child(uifw::text(name)))
      .child(uifw::div()
                 .flex_1()
                 .min_w(px(0))
                 .truncate()
                 .text_size(rems(0.75f))
                 .text_color(look.muted)
                 .child(uifw::text(folder)));
  // A dot needs two things: a git status for the file and a colour for that status. If either is
  // absent the row simply has no dot, and no space is kept for it.
  if (mark)
    if (const std::optional<Hsla> dot = file::mark_colour(*mark, *look.theme))
      std::move(row).child(uifw::div().flex_none().size(px(6)).rounded_full().bg(*dot));
  // The folder's column stretches, so this badge ends up at the right edge of the row, with or
  // without the dot before it.
  return std::move(row).child(uifw::div()
                                  .flex_none()
                                  .px(rems(0.375f))
                                  .rounded(rems(0.375f))
                                  .bg(look.badge)
                                  .text_size(rems(0.75f))
                                  .text_color(look.muted)
                                  .child(uifw::text(std::to_string(count))));
}

// A hit's row: its line number and the line with the matches on the highlight colour.
uifw::Div hit_row(uifw::Div row, const kelmo_core::search::SearchHit& hit, const FindLook& look) {
  // Turns the hit's match ranges into text highlights that all share one style, which sets nothing
  // but the background, so the text keeps the row's foreground colour.
  std::vector<uifw::Highlight> marks;
  marks.reserve(hit.ranges.size());
  uifw::HighlightStyle style;
  style.background_color = look.highlight;
  // Ranges are half-open offsets into the hit's text, and empty or overlong ones are left out so
  // that no highlight reaches past the string. With a text of 7 bytes, {4, 7} is kept, while {4,
  // 4} and {5, 9} are dropped.
  for (const auto& [start, end] : hit.ranges)
    if (start < end && end <= hit.text.size())
      marks.push_back({start, end, style});
  // The left padding is set after the general padding from find_row and indents hits below their
  // file header. The line number is right-aligned in a fixed 40 px column, so the digits line up
  // and the code starts at the same place in each hit row.
  return std::move(row)
      .pl(px(38))
      .child(uifw::div()
                 .flex_none()
                 .w(px(40))
                 .flex()
                 .justify_end()
                 .text_size(rems(0.75f))
                 .font_family(look.mono)
                 .text_color(look.muted)
                 .child(uifw::text(std::to_string(hit.line))))
      .child(uifw::div()
                 .flex_1()
                 .min_w(px(0))
                 .truncate()
                 .text_size(rems(0.75f))
                 .font_family(look.mono)
                 .text_color(look.foreground)
                 .child(uifw::text(hit.text).with_highlights(std::move(marks))));
}

// Row `i` of the list as the view holds it now.
AnyElement find_row(const RootView& v, size_t i, const FindLook& look,
                    const uifw::WeakEntity<RootView>& self) {
  // The caller must pass an index below the size of the shown rows; the list's closure checks
  // this. The row is built from the view's present state, not from a snapshot taken when the list
  // was created.
  const find::FindState& f = v.find;
  const Row& r = f.shown[i];
  // Header rows carry a hit index too. A header takes only the file path from that hit, whereas a
  // hit row shows its line and text.
  const kelmo_core::search::SearchHit& hit = f.result.hits[r.hit];
  // The stored selection may lie past the end once the list has become shorter, so it is clamped
  // for drawing only and not written back. With 4 rows and a stored selection of 9, row 3 is
  // marked. The subtraction cannot wrap, because a valid index means there is at least one row.
  const size_t shown_sel = std::min(f.selected, f.shown.size() - 1);
  uifw::Div row = h_flex()
                      .id(uifw::ElementId("global-find-row", i))
                      .w_full()
                      .h(px(kFindRowHeight))
                      .flex_none()
                      .px(rems(0.75f))
                      .gap(rems(0.5f))
                      .items_center()
                      .cursor_pointer()
                      .hover([accent = look.accent](auto s) { return s.bg(accent); })
                      .on_click(parts::on_view(self, [i](RootView& view, uifw::Window&, Cx& c) {
                        // The confirm call takes no row argument, so the clicked row has to become
                        // the selection before it is made.
                        view.find.selected = i;
                        view.global_find_confirm(c);
                      }));
  // The selected row has the same ground as a hovered one, so the keyboard selection and the mouse
  // look alike.
  if (i == shown_sel)
    std::move(row).bg(look.accent);
  if (r.kind == Row::Kind::Hit)
    return AnyElement(hit_row(std::move(row), hit, look));
  // Statuses are looked up by path. A file without an entry leaves the mark empty, and its header
  // is drawn without a dot.
  std::optional<kelmo_core::filetree::FileGitStatus> mark;
  if (auto found = f.file_status.find(hit.path); found != f.file_status.end())
    mark = found->second;
  // Folding is also kept by path, in a set: a path that is in it gets the chevron pointing right.
  // The count comes from the row itself, so it needs no counting of hits here.
  return AnyElement(
      header_row(std::move(row), hit.path, r.count, f.collapsed.contains(hit.path), mark, look));
}

// The message shown instead of the list, first rule that applies; none with hits.
std::optional<std::string> find_message(const find::FindState& f, bool query_present) {
  // The order of the tests matters. An error comes before the test for hits, so if older hits are
  // still held the failure is shown above their list.
  const auto& t = i18n::messages().find;
  if (f.error)
    return t.search_failed(*f.error);
  // This stands before the searching test, so hits that are still held stay on screen during a new
  // search, without a message above them.
  if (!f.result.hits.empty())
    return std::nullopt;
  // Tested before the query, since otherwise a first search still under way would already be
  // reported as having no matches.
  if (f.searching)
    return std::string(t.searching);
  if (query_present)
    return std::string(t.no_matches);
  return std::string(t.type_to_search_all_files);
}

} // namespace

// Builds the overlay anew from the find state and the two input fields. It starts no search
// itself: the switches' handlers do that, and this method only compares keys to tell whether the
// held results still fit the inputs.
AnyElement RootView::render_global_find(uifw::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().find;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  // The key alone: the query's set of changed files is no work for every frame.
  const std::string query = fields.find_input->read(cx).value();
  const std::string key = find::search_key(projects.ws->read(cx).current_path, query,
                                           fields.find_files_input->read(cx).value(),
                                           find.case_sensitive, find.whole_word, find.changed_only);
  // Results are stale while a search runs, and also when the inputs have moved on from the last
  // key, for example when a letter has been typed but its search has not begun. This only dims the
  // list; the rows stay usable.
  const bool stale = find.searching || key != find.last_key;
  // A query of nothing but blanks counts as absent, so the user sees the invitation to type and
  // not a report of no matches. This affects the message alone, as the key above uses the
  // untrimmed text.
  const bool query_present = !keel::text::trim(keel::text::utf8_lossy(query)).empty();
  // Fixes the list length and the box height for this frame. The row closure checks against the
  // live size again when it runs.
  const size_t row_count = find.shown.size();
  const FindLook look{theme.colors.foreground,
                      theme.colors.muted_foreground,
                      theme.colors.accent_background,
                      theme.colors.secondary_background,
                      theme.colors.warning_background.opacity(0.35f),
                      theme.mono_font_family,
                      &theme};

  uifw::HighlightStyle underlined;
  underlined.underline = uifw::UnderlineStyle{};
  // The label of the whole-word switch is two letters with one underline, spanning the range from
  // 0 to 2, which is the full string.
  uifw::StyledText word_label =
      uifw::text("ab").with_highlights({uifw::Highlight{0, 2, underlined}});
  // The input sits in a stretching column with zero minimum width, so a long query scrolls inside
  // its field and the two switches keep their place at the right.
  uifw::Div query_line =
      h_flex()
          .w_full()
          .py(rems(0.5f))
          .px(rems(0.75f))
          .gap(rems(0.5f))
          .items_center()
          .border_b_1()
          .border_color(theme.colors.border)
          .child(common::box_icon("search", 1.0f).flex_none().text_color(look.muted))
          .child(uifw::div().flex_1().min_w(px(0)).child(
              AnyElement(plume_component::input::input::Input(*fields.find_input)
                             .id("global-find-input")
                             .appearance(false))))
          .child(find_opt("gf-case", AnyElement(uifw::text("Aa")), std::string(t.match_case),
                          find.case_sensitive, theme)
                     .on_click(parts::on_view(self,
                                              [](RootView& v, uifw::Window&, Cx& c) {
                                                // The switch is flipped before the search is
                                                // started, because run_global_find gets no option as
                                                // an argument and has to find the new value in the
                                                // state.
                                                v.find.case_sensitive = !v.find.case_sensitive;
                                                v.run_global_find(c);
                                                c.notify();
                                              })))
          .child(find_opt("gf-word", AnyElement(std::move(word_label)),
                          std::string(t.match_whole_word), find.whole_word, theme)
                     .on_click(parts::on_view(self, [](RootView& v, uifw::Window&, Cx& c) {
                       v.find.whole_word = !v.find.whole_word;
                       v.run_global_find(c);
                       c.notify();
                     })));
  uifw::Div filter_line =
      h_flex()
          .w_full()
          .py(rems(0.375f))
          .px(rems(0.75f))
          .gap(rems(0.5f))
          .items_center()
          .border_b_1()
          .border_color(theme.colors.border)
          .child(common::box_icon("folder", 0.875f).flex_none().text_color(look.muted))
          .child(common::with_tooltip(
              uifw::div()
                  .id("gf-files")
                  .flex_1()
                  .min_w(px(0))
                  .child(AnyElement(plume_component::input::input::Input(*fields.find_files_input)
                                        .id("global-find-files")
                                        .appearance(false)
                                        .size(plume_component::sizing::Size::Small))),
              std::string(t.which_files_to_search_separate)))
          .child(find_opt("gf-changed", AnyElement(uifw::text(std::string(t.changed))),
                          std::string(t.only_search_files_with_uncommitted), find.changed_only,
                          theme)
                     .on_click(parts::on_view(self, [](RootView& v, uifw::Window&, Cx& c) {
                       // This flag is part of the search key like the other two, so after a flip
                       // the held results count as stale until the last key has caught up.
                       v.find.changed_only = !v.find.changed_only;
                       v.run_global_find(c);
                       c.notify();
                     })));

  // Centred by placing the left edge at half the window and moving back 380 px: in a window of
  // 1200 px the panel spans from 220 to 980. It occludes what lies behind it, because the scrim
  // there closes the overlay on a click, and a click on the panel must not do that.
  uifw::Div panel =
      v_flex()
          .id("global-find-panel")
          .absolute()
          .top(px(80))
          .left(uifw::relative(0.5f))
          .ml(px(-kFindPanelWidth / 2.0f))
          .w(px(kFindPanelWidth))
          .rounded(rems(0.5f))
          .border_1()
          .border_color(theme.colors.border)
          .bg(theme.colors.background)
          .shadow({uifw::BoxShadow{uifw::black().alpha(0.1f), {px(0), px(10)}, px(15), px(-3)},
                   uifw::BoxShadow{uifw::black().alpha(0.1f), {px(0), px(4)}, px(6), px(-4)}})
          .overflow_hidden()
          .occlude()
          .child(std::move(query_line))
          .child(std::move(filter_line));

  if (std::optional<std::string> message = find_message(find, query_present))
    std::move(panel).child(uifw::div()
                               .id("global-find-message")
                               .w_full()
                               .py(rems(1.0f))
                               .px(rems(0.75f))
                               .text_size(rems(0.875f))
                               .text_color(look.muted)
                               .child(uifw::text(std::move(*message))));
  // The list depends on hits alone, so it can appear together with an error message and remains
  // while a new search is running.
  if (!find.result.hits.empty()) {
    // The closure is called with the range of rows that are needed, so a long result does not
    // build an element for each row. It holds the view weakly, and if the view is gone it returns
    // no rows.
    uifw::UniformList list =
        uifw::uniform_list("global-find-list", row_count,
                           [self, look](uifw::ItemRange range, uifw::Window&, uifw::App& app) {
                             std::vector<AnyElement> out;
                             const std::optional<uifw::Entity<RootView>> view = self.upgrade();
                             if (!view)
                               return out;
                             const RootView& v = view->read(app);
                             // The range was derived from the row count at render time. The second
                             // bound guards against a list that has become shorter since then,
                             // which would otherwise be read past its end.
                             for (size_t i = range.start; i < range.end && i < v.find.shown.size();
                                  ++i)
                               out.push_back(find_row(v, i, look, self));
                             return out;
                           })
            .size_full()
            .track_scroll(find.scroll);
    // The height is explicit because the list inside fills its parent and gives no height of its
    // own. Three rows make 78 px and forty are held to 416 px, with the scrollbar and the list
    // sharing one scroll handle.
    uifw::Div box =
        uifw::div()
            .id("global-find-results")
            .relative()
            .w_full()
            .flex_none()
            .h(px(static_cast<float>(std::min(row_count, kFindRowsShown)) * kFindRowHeight))
            .child(AnyElement(plume_component::scroll::scrollbar(
                uifw::div().relative().size_full().child(std::move(list)),
                plume_base::scrollbar::scrollbar_handle(find.scroll),
                plume_component::scroll::ScrollbarAxis::Vertical)));
    if (stale)
      std::move(box).opacity(0.5f);
    std::move(panel).child(std::move(box));
  }
  // The total may exceed the number of hits actually held. With a total of 900 and 500 hits held,
  // the notice names 500 as the number shown.
  if (find.result.total > find.result.hits.size())
    std::move(panel).child(
        uifw::div()
            .id("global-find-cut")
            .w_full()
            .py(rems(0.25f))
            .px(rems(0.75f))
            .border_t_1()
            .border_color(theme.colors.border)
            .text_size(rems(0.75f))
            .text_color(theme.colors.primary_background)
            .child(uifw::text(t.showing_first_narrow_search_to(find.result.hits.size()))));

  // The key hints stand at the left, and the empty stretching element at the end pushes the
  // summary, if one is added, to the right edge.
  uifw::Div footer = h_flex()
                         .id("global-find-footer")
                         .w_full()
                         .py(rems(0.25f))
                         .px(rems(0.75f))
                         .gap(rems(0.75f))
                         .border_t_1()
                         .border_color(theme.colors.border)
                         .text_size(rems(0.75f))
                         .text_color(look.muted)
                         .child(uifw::text(std::string(t.select)))
                         .child(uifw::text(std::string(t.open)))
                         .child(uifw::text(std::string(t.g_next)))
                         .child(uifw::text(std::string(t.esc_close)))
                         .child(uifw::div().flex_1().min_w(px(0)));
  // A running search replaces the counts, so figures from the previous result are not shown as if
  // they were current. With no search and no hits there is no summary, as the message in the panel
  // already covers that case.
  if (find.searching)
    std::move(footer).child(
        uifw::div().id("global-find-summary").child(uifw::text(std::string(t.searching))));
  else if (!find.result.hits.empty())
    std::move(footer).child(
        uifw::div()
            .id("global-find-summary")
            .child(uifw::text(t.match_summary(find.result.total,
                                              find.result.total >= kelmo_core::search::kMaxLines,
                                              find.files,
                                              find.result.total > find.result.hits.size()) +
                              " · " + t.in(find.scope_label))));
  std::move(panel).child(std::move(footer));

  // Covers the whole window. The scrim is added before the panel, so the panel lies on top of it
  // and the rest of the area closes the overlay when clicked.
  uifw::Div layer =
      uifw::div()
          .id("global-find")
          .absolute()
          .top(px(0))
          .left(px(0))
          .size_full()
          // Before the query field's own bindings, which would move its caret instead.
          .capture_key_down(parts::overlay_keys(
              self,
              [](RootView& v, int step, uifw::Window&, Cx& c) {
                v.global_find_step(step, false, c);
              },
              [](RootView& v, uifw::Window& w, Cx& c) { v.close_global_find(w, c); }))
          .child(uifw::div()
                     .id("global-find-scrim")
                     .absolute()
                     .inset_0()
                     .on_click(parts::on_view(self, [](RootView& v, uifw::Window& w,
                                                       Cx& c) { v.close_global_find(w, c); })))
          .child(std::move(panel));
  // Deferring the layer has it drawn after the ordinary elements, which puts it above them
  // wherever it stands in the tree.
  return AnyElement(uifw::deferred(std::move(layer)).priority(0));
}

} // namespace kelmo::views::root
