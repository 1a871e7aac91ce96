// "scroll": a scroll area holding the settings panel's texts as paragraphs and a virtual list of
// 10,000 rows of three heights, each with its overlay bar. The script turns the wheel over
// both and rests the pointer on the list's thumb, so both bars show and the list's is thick.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_base/virtual_list.h"
#include "plume_component/scroll.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <memory>
#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::scrollbar::Scrollbar;
using plume_base::scrollbar::ScrollbarAxis;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_base::virtual_list::ItemSizes;
using plume_base::virtual_list::VirtualListScrollHandle;
using plume_component::theme::Theme;

// The page's description and the heading in render spell out 10,000 in their own text, so a change
// here has to be made there as well.
constexpr std::size_t kScrollListRows = 10000;
// The heights repeat every three rows, 28 + 44 + 64 = 136 px a cycle. 10,000 rows are 3,333 cycles
// and one more 28 px row, 453,316 px in all; the script's scroll distance and pointer position
// depend on a total of that order.
constexpr float kRowHeights[] = {28, 44, 64};

// Builds the whole size table up front, one entry per row, since the list needs every row's height
// to place a row it has not built. The table sits behind a shared pointer, so handing it to the
// list in render does not copy 10,000 entries.
ItemSizes row_sizes() {
  auto sizes = std::make_shared<std::vector<Size<Pixels>>>();
  sizes->reserve(kScrollListRows);
  // Row 0 gets 28 px, row 1 44, row 2 64, row 3 28 again. The 400 px width is the same for each
  // entry; the row builder in render reads back only the height and draws its rows at full width.
  for (std::size_t i = 0; i < kScrollListRows; ++i)
    sizes->push_back({px(400), px(kRowHeights[i % 3])});
  return sizes;
}

// The entity keeps what must outlast a frame, the size table and the list's scroll handle, while
// render builds its elements anew from them.
struct ScrollPage {
  // Not owned: the message table has to outlive the page.
  const kelmo::i18n::Messages* messages;
  ItemSizes sizes = row_sizes();
  // Ties the list to its bar: render passes it to track_scroll and gives the Scrollbar a copy.
  // With separate handles the bar would not follow the rows.
  VirtualListScrollHandle list;

  AnyElement render(Window&, Context<ScrollPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const kelmo::i18n::settings::Settings& s = messages->settings;

    Div paragraphs = v_flex().gap(px(10)).p(px(12));
// Applied to each plain entry of the settings table; it copies the text into a string of its own
// and appends it to paragraphs as a block. The semicolon is part of the macro, which is why the
// expansion in the loop has none.
#define KELMO_GALLERY_PARAGRAPH(name) paragraphs.child(div().child(text(std::string(s.name))));
// Entries that take parameters expand to nothing, as there are no values here to fill them in.
#define KELMO_GALLERY_SKIP(name, params)
    // Two passes add each text twice, which gives the area about double the height to scroll
    // through.
    for (int round = 0; round < 2; ++round) {
      KELMO_I18N_SETTINGS(KELMO_GALLERY_PARAGRAPH, KELMO_GALLERY_SKIP)
    }
#undef KELMO_GALLERY_PARAGRAPH
#undef KELMO_GALLERY_SKIP

    // The list asks for rows by index range, so only the requested ones are built. The callback
    // captures nothing and gets the page and context as arguments; that is why it looks the theme
    // up again instead of using the one in render.
    auto rows = plume_base::virtual_list::virtual_list(
                    cx.entity(), "rows", sizes,
                    [](ScrollPage& page, ItemRange range, Window&, Context<ScrollPage>& vcx) {
                      const Theme& t = Theme::global(vcx);
                      std::vector<Div> out;
                      // The range is half open and the result holds one Div per index, in order:
                      // 10 to 13 gives three rows, labelled #11, #12 and #13.
                      for (std::size_t i = range.start; i < range.end; ++i) {
                        // Taken from the same table the list lays out with, so the drawn height
                        // agrees with the space reserved for the row.
                        float h = (*page.sizes)[i].height.value;
                        Div row = h_flex()
                                      .id(ElementId("row", i))
                                      .w_full()
                                      .h(px(h))
                                      .px(px(12))
                                      .gap(px(8))
                                      .border_b_1()
                                      .border_color(t.colors.border)
                                      .child(text("#" + std::to_string(i + 1)))
                                      .child(div()
                                                 .text_color(t.colors.muted_foreground)
                                                 .child(text(std::to_string(int(h)) + " px")));
                        // The index counts from 0 and the label from 1, so odd indexes are the
                        // even-numbered rows: index 1 is "#2", 44 px high and tinted.
                        if (i % 2)
                          row.bg(t.colors.list_even_background);
                        out.push_back(std::move(row));
                      }
                      return out;
                    })
                    .track_scroll(list);

    // The frame ids are looked up by the script and "scroll-page" by the probe, so they must be
    // renamed together. The list's bar lies in an absolute layer over the whole frame, which is
    // why the frame is relative; the bar takes no width from the rows.
    return surface(theme, "scroll-page")
        .child(heading(theme, "Scroll",
                       "a scroll area of long text and a virtual list of 10,000 rows of three "
                       "heights, with their overlay bars"))
        .child(
            h_flex()
                .items_start()
                .gap(px(24))
                .child(
                    v_flex()
                        .gap(px(8))
                        .child(caption(theme, "Scroll area"))
                        .child(list_frame(theme, "text-frame")
                                   .relative()
                                   .child(plume_component::scroll::scrollable(std::move(paragraphs))
                                              .id("text"))))
                .child(v_flex()
                           .gap(px(8))
                           .child(caption(theme, "Virtual list"))
                           .child(list_frame(theme, "list-frame")
                                      .relative()
                                      .child(std::move(rows))
                                      .child(div().absolute().inset_0().child(
                                          Scrollbar(std::make_shared<VirtualListScrollHandle>(list))
                                              .id("list-bar")
                                              .axis(ScrollbarAxis::Vertical)
                                              .use_layout_bounds())))));
  }
};

} // namespace

Page kit_scroll() {
  return Page{
      .name = "scroll",
      .description = "a scroll area of long text and a virtual list of 10,000 rows, with bars",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        // Passing row_sizes() here replaces the member's default initializer, so the table is
        // built once.
        return cx.new_entity<ScrollPage>(ScrollPage{&messages, row_sizes(), {}});
      },
      // Both are scrolled (their bars fade in), then the pointer rests on the list's thumb.
      .script =
          [](TestWindow& window) {
            // Gives the element's whole bounds, or nothing if no element has that id; the callers
            // pick the centre or an edge from them.
            auto centre = [&](const char* id) {
              return window.update([&](Window& w, App&) { return w.element_bounds_by_id(id); });
            };
            if (auto text = centre("text-frame"))
              window.simulate_scroll_wheel(text->center(),
                                           ScrollDelta::of_pixels({px(0), px(-120)}));
            // Without the list there is nothing left to do, so the script ends here; a missing
            // text frame skips just its own wheel step.
            auto list = centre("list-frame");
            if (!list)
              return;
            // The wheel comes before the pointer move, because the thumb must have settled near
            // the top first. 2,400 of 453,316 px is about half a percent; a much larger delta
            // would carry the thumb below the point 30 px down where the pointer comes to rest.
            window.simulate_scroll_wheel(list->center(),
                                         ScrollDelta::of_pixels({px(0), px(-2400)}));
            // The 48 px thumb has moved only a few pixels down its track after 2,400 of some
            // 450,000 px.
            window.simulate_mouse_move({list->right() - px(8), list->top() + px(30)});
          },
      .probes = {{"scroll-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
