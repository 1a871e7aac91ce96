// "list": the kit's searchable list over 100,000 rows whose labels come from the page's message
// table (the menu bar's texts, in turn), row 3 selected and the pointer resting over the rows so
// that the overlay bar shows; beside it the searchable variant with its search bar, which
// filters the same rows by the typed text.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/styled.h"
#include "plume_component/list/list.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::index_path::IndexPath;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::list::list::List;
using plume_component::list::list::ListState;
using plume_component::theme::Theme;

// Both the unfiltered row count and the range of the search scan. The page's heading, caption and
// description spell the number out, so they have to be changed along with it.
constexpr size_t kListRows = 100000;

// Collects the menu texts by expanding the message table's macro with two handlers, so a text
// added to that table turns up here by itself. The result owns copies of the strings.
std::vector<std::string> menu_labels(const kelmo::i18n::Messages& messages) {
  std::vector<std::string> labels;
#define KELMO_GALLERY_LABEL(name) labels.emplace_back(messages.menu.name);
// The handler for entries that take parameters expands to nothing: such a text cannot be shown
// without its arguments, so it is left out of the labels.
#define KELMO_GALLERY_SKIP(name, params)
  KELMO_I18N_MENU(KELMO_GALLERY_LABEL, KELMO_GALLERY_SKIP)
#undef KELMO_GALLERY_LABEL
#undef KELMO_GALLERY_SKIP
  return labels;
}

// Row i reads "<label> <i + 1>", the labels taken in turn; a query keeps the rows whose text
// contains it.
class RowsDelegate : public plume_component::list::delegate::ListDelegate {
public:
  // The labels must not be empty, because `label` takes the row modulo their number.
  explicit RowsDelegate(std::vector<std::string> labels) : labels_(std::move(labels)) {}

  // Without a filter this is the full count; with one it is the number of hits, which may be 0.
  // The section argument is ignored, as the rows form a single section.
  size_t items_count(size_t, const App&) const override {
    return matches_ ? matches_->size() : kListRows;
  }
  std::optional<AnyElement> render_item(const IndexPath& path, bool selected, Window&,
                                        Cx& cx) override {
    // Guards the lookup below: a position past the current count, such as one from before a query
    // shortened the list, yields no element instead of an index beyond `matches_`.
    if (path.row >= items_count(0, cx))
      return std::nullopt;
    // `path.row` is a position in the list as shown, `row` the one among all rows. If a query
    // keeps rows 7 and 42, position 1 maps to row 42, which is drawn with "#43". The number thus
    // stays with its row under a filter.
    const size_t row = matches_ ? (*matches_)[path.row] : path.row;
    const Theme& theme = Theme::global(cx);
    const Hsla hover = theme.colors.list_hover_background;
    // The border is present whether or not the row is selected and only its colour changes, so
    // selecting a row does not shift its contents.
    Div item = h_flex()
                   .w_full()
                   .justify_between()
                   .gap(px(12))
                   .px(rems(0.5f))
                   .py(rems(0.25f))
                   .rounded(px(4))
                   .border_1()
                   .border_color(selected ? theme.colors.list_active_border : Hsla{})
                   .hover([&](auto s) { return std::move(s).bg(hover); })
                   .child(div().flex_1().min_w(px(0)).truncate().child(text(label(row))))
                   .child(div()
                              .flex_none()
                              .text_color(theme.colors.muted_foreground)
                              .child(text(fmt::format("#{}", row + 1))));
    // `bg` changes the item in place and its result is dropped; `item` is still the element
    // returned below.
    if (selected)
      std::move(item).bg(theme.colors.list_active_background);
    return AnyElement(std::move(item));
  }
  AnyElement render_empty(Window&, Cx& cx) override {
    return div()
        .p(rems(0.5f))
        .text_color(Theme::global(cx).colors.muted_foreground)
        .child(text("—"));
  }
  // The index is not stored here, since `render_item` is told through its argument whether a row
  // is selected; a redraw is all that is needed.
  void set_selected_index(std::optional<IndexPath>, Window&, Cx& cx) override { cx.notify(); }
  // Scans all rows at once on the calling thread and returns an empty task, so the result is in
  // place when the call ends. The match is a case-sensitive substring search over label and
  // number: "99999" finds row 99998, whose text ends in that number. Hits are stored in ascending
  // order, which keeps the list's order.
  Task<void> perform_search(std::string_view query, Window&, Cx& cx) override {
    if (query.empty()) {
      // An empty query removes the filter altogether. Storing an empty vector instead would mean
      // "nothing matches" and show no rows.
      matches_.reset();
    } else {
      std::vector<size_t> found;
      for (size_t row = 0; row < kListRows; ++row)
        if (label(row).find(query) != std::string::npos)
          found.push_back(row);
      matches_ = std::move(found);
    }
    cx.notify();
    return {};
  }

private:
  // Builds the text on demand, so the rows need no stored strings. With 50 labels, row 53 takes
  // label 3 and the number 54.
  std::string label(size_t row) const {
    return fmt::format("{} {}", labels_[row % labels_.size()], row + 1);
  }

  std::vector<std::string> labels_;
  // No value means no filter, an empty vector means a filter without hits; otherwise it holds the
  // row numbers of the hits.
  std::optional<std::vector<size_t>> matches_;
};

// Two independent list states, each with its own delegate, so a query typed in the searchable list
// leaves the plain one alone.
struct ListPage {
  Entity<ListState> plain;
  Entity<ListState> searchable;

  AnyElement render(Window&, Context<ListPage>& cx) {
    const Theme& theme = Theme::global(cx);
    return surface(theme, "list-page")
        .child(heading(theme, "List",
                       "the kit's virtualised list over 100,000 rows, and its searchable variant"))
        .child(h_flex()
                   .items_start()
                   .gap(px(24))
                   .child(v_flex()
                              .gap(px(8))
                              .child(caption(theme, "100,000 rows, row 3 selected"))
                              .child(list_frame(theme, "plain-frame").child(List(plain).p(px(4)))))
                   .child(v_flex()
                              .gap(px(8))
                              .child(caption(theme, "Searchable"))
                              .child(list_frame(theme, "search-frame")
                                         .child(List(searchable).p(px(4))))));
  }
};

// Makes a fresh delegate for each call and hands it over to the list state; sharing one would also
// share its `matches_`.
Entity<ListState> new_list(Window& window, App& cx, const kelmo::i18n::Messages& messages,
                           bool searchable) {
  return cx.new_entity<ListState>([&](ListState::Cx& lcx) {
    return ListState(std::make_unique<RowsDelegate>(menu_labels(messages)), window, lcx)
        .searchable(searchable);
  });
}

} // namespace

Page kit_list() {
  return Page{
      .name = "list",
      .description = "the searchable virtualised list over 100,000 rows",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        Entity<ListState> plain = new_list(window, cx, messages, false);
        // Rows count from zero, so the selected row 3 is the fourth one, whose text ends in 4 and
        // which shows "#4".
        plain.update(cx, [&](ListState& s, ListState::Cx& lcx) {
          s.set_selected_index(IndexPath{0, 3, 0}, window, lcx);
        });
        Entity<ListState> searchable = new_list(window, cx, messages, true);
        return cx.new_entity<ListPage>(ListPage{std::move(plain), std::move(searchable)});
      },
      // One row's turn of the wheel (row 3 stays in view), then the pointer rests on the thumb,
      // so that the overlay bar shows.
      .script =
          [](TestWindow& window) {
            // The bounds are read once and serve both events, as the wheel moves the rows and not
            // the frame. If the frame has no bounds, the script ends without sending input.
            auto frame = window.update(
                [&](Window& w, App&) { return w.element_bounds_by_id("plain-frame"); });
            if (!frame)
              return;
            window.simulate_scroll_wheel(frame->center(), ScrollDelta::of_pixels({px(0), px(-25)}));
            window.simulate_mouse_move({frame->right() - px(8), frame->top() + px(20)});
          },
      .probes = {{"list-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
