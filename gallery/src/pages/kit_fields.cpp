// "fields": single-line fields drawn by the text element, aligned left, centre and right, a
// fourth whose text is wider than the field scrolled sideways to its caret at the end, an empty
// one showing its placeholder in the muted colour, and a text area that grows with its text
// between two and five rows, here at three. The texts come from the page's message table.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/plain_field_view.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <memory>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::input::testing::PlainFieldView;
using plume_component::theme::Theme;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
using LineField = state::InputBaseState<mode::InputMode>;
using LineView = PlainFieldView<mode::InputMode>;
using AreaField = state::InputBaseState<mode::TextareaMode>;
using AreaView = PlainFieldView<mode::TextareaMode>;

// The page holds views and not the fields behind them. Its render reads nothing from a field's
// state, so it needs no observers, unlike pages that place probes from the last frame.
struct FieldsPage {
  std::vector<Entity<LineView>> lines;
  Entity<AreaView> area;

  AnyElement render(Window&, Context<FieldsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    // Both helpers take their content by value and move it on, so one frame serves line fields and
    // the text area alike, at the same width of 360 px.
    auto frame = [&](std::string id, AnyElement field) {
      return field_frame(theme, std::move(id), px(360)).child(std::move(field));
    };
    auto row = [&](std::string title, Div body) {
      return div()
          .flex_col()
          .gap(px(6))
          .child(caption(theme, std::move(title)))
          .child(std::move(body));
    };
    // Titles and ids are matched by index to the five fields listed in kit_fields. Reordering or
    // adding a field there means changing both arrays here.
    const char* titles[] = {"Left", "Centre", "Right", "Scrolled to its caret", "Placeholder"};
    const char* ids[] = {"field-left", "field-centre", "field-right", "field-scrolled",
                         "field-empty"};
    Div column = div().flex_col().gap(px(12));
    for (size_t i = 0; i < lines.size(); ++i)
      column.child(row(titles[i], frame(ids[i], lines[i])));
    return surface(theme, "fields-page")
        .child(heading(theme, "Text fields",
                       "single-line fields by alignment, one scrolled to its caret, and a text "
                       "area grown to three of five rows"))
        .child(div()
                   .flex()
                   .gap(px(32))
                   .child(std::move(column))
                   .child(row("Text area, 2 to 5 rows", frame("field-area", area))));
  }
};

} // namespace

Page kit_fields() {
  return Page{
      .name = "fields",
      .description = "single-line fields by alignment, one scrolled, and a growing text area",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        // Builds one field and the view that draws it, and returns only the view. The align values
        // 0, 1 and 2 are used for the fields titled left, centre and right.
        auto line = [&](std::string text, uint8_t align, bool caret_at_end) {
          Entity<LineField> field =
              cx.new_entity<LineField>([&](Context<LineField>& c) { return LineField(window, c); });
          field.update(cx, [&](LineField& s, Context<LineField>& c) {
            s.text_align = align;
            s.set_placeholder(std::string(m.find.type_to_search_all_files), c);
            // For the empty field this inserts nothing, so the placeholder set just before is what
            // shows.
            s.replace_text_in_ranges({{{0, 0}, text}}, window, c);
            s.history.clear();
            // An empty range is a caret. It is set after the text is in, because the end offset
            // refers to that text, and it counts bytes and not characters: a text of three
            // two-byte letters puts the caret at 6. The other fields get their caret put back to
            // the start.
            s.set_selected_range(caret_at_end ? plume_base::ByteRange{text.size(), text.size()}
                                              : plume_base::ByteRange{0, 0},
                                 c);
          });
          return cx.new_entity<LineView>([&](Context<LineView>& c) { return LineView(field, c); });
        };
        const std::string short_text(m.find.searching);
        // Two messages are joined so that the text outgrows the 360 px frame. A much shorter
        // wording would leave nothing to scroll.
        const std::string long_text =
            fmt::format("{} {}", m.find.only_search_files_with_uncommitted,
                        m.find.which_files_to_search_separate);
        // The order here is relied on twice: by the titles and ids in render, and by the focus
        // call below, which picks the long text as index 3.
        std::vector<Entity<LineView>> lines{line(short_text, 0, false), line(short_text, 1, false),
                                            line(short_text, 2, false), line(long_text, 0, true),
                                            line("", 0, false)};
        Entity<AreaField> area_field = cx.new_entity<AreaField>([&](Context<AreaField>& c) {
          return AreaField(window, c, state::AutoGrowLayout{2, 2, 5});
        });
        area_field.update(cx, [&](AreaField& s, Context<AreaField>& c) {
          // Two line breaks give three lines, which lies strictly between the limits of two and
          // five, so the area's height comes from its text and not from either limit.
          const std::string text = fmt::format("{}\n{}\n{}", m.find.type_to_search_all_files,
                                               m.find.match_case, m.find.searching);
          s.replace_text_in_ranges({{{0, 0}, text}}, window, c);
          s.history.clear();
        });
        auto area =
            cx.new_entity<AreaView>([&](Context<AreaView>& c) { return AreaView(area_field, c); });
        // The scrolled field has the focus: its caret shows at the end of its text.
        lines[3].update(cx, [&](LineView& v, Context<LineView>& c) { v.focus(window, c); });
        // The list is moved into the page, so anything that needs a field by index has to come
        // before this line.
        return cx.new_entity<FieldsPage>(FieldsPage{std::move(lines), area});
      },
      .script = activate,
      .probes = {{"fields-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
