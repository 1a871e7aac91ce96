// "inputs": the kit's ready-made text fields as views place them: a single-line field in each of
// the five sizes; one with a prefix icon and a suffix text; one loading (its spinner); a password
// masked behind its show toggle; a cleanable one holding text (its clear button); a disabled one;
// a focused one with its ring; a code editor with Rust code (focused editors get no ring) and a
// text area. The field texts come from the page's message table. Probes: the focused border in
// the ring colour and the code editor's background from the highlight theme.
#include "chrome.h"
#include "field_fixture.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "plume_component/icon.h"
#include "plume_component/input/editor.h"
#include "plume_component/input/input.h"
#include "plume_component/input/textarea.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace inputs_page {

using namespace uifw;
using plume_component::input::content_type::ContentType;
using plume_component::input::editor::Editor;
using plume_component::input::input::Input;
using plume_component::input::textarea::Textarea;
using Size = plume_component::sizing::Size;
using plume_component::theme::Theme;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
using LineField = state::InputBaseState<mode::InputMode>;
using AreaField = state::InputBaseState<mode::TextareaMode>;
using EditorField = state::InputBaseState<mode::EditorMode>;

// The fields of the second column, in order.
enum Kind { kAffixed, kLoading, kMasked, kCleanable, kDisabled, kFocused, kKinds };

// Holds handles only: `kit_inputs` creates the fields and puts them into their states, and
// `render` wraps them in the kit's widgets. `render` indexes both vectors without a check, so
// `sizes` may hold at most five fields and `kinds` needs one for each `Kind` before `kKinds`.
struct InputsPage {
  std::vector<Entity<LineField>> sizes; // extra small, small, medium, large, 20 px
  // A `Kind` is used directly as the index, so the order of the enum and the order in which
  // `kit_inputs` fills this vector have to change together.
  std::vector<Entity<LineField>> kinds; // by Kind
  Entity<EditorField> editor;
  Entity<AreaField> area;

  AnyElement render(Window&, Context<InputsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    // Puts a caption over one widget. The body comes in as an `AnyElement` so that a bare input,
    // an editor and a div with a probe in it can all go through the same helper. The theme is
    // captured by reference, which is fine as the helper is used up within this render.
    auto row = [&](std::string title, AnyElement body) {
      return div()
          .flex_col()
          .gap(px(6))
          .child(caption(theme, std::move(title)))
          .child(std::move(body));
    };
    // The two arrays run in parallel with `sizes`: entry i gives the size and the caption of field
    // i.
    const Size size_steps[] = {Size::XSmall, Size::Small, Size::Medium, Size::Large, Size::px(20)};
    const char* size_titles[] = {"Extra small", "Small", "Medium", "Large", "20 px"};
    Div first = div().flex_col().gap(px(12)).w(px(300));
    // The bound is the number of fields, not the length of the arrays, so a sixth field would read
    // past both of them unless they grow as well.
    for (size_t i = 0; i < sizes.size(); ++i)
      first.child(row(size_titles[i], AnyElement(Input(sizes[i]).size(size_steps[i]))));

    Div second = div().flex_col().gap(px(12)).w(px(320));
    second.child(row(
        "Prefix and suffix",
        AnyElement(
            Input(kinds[kAffixed])
                .prefix(plume_component::icon::Icon::build(plume_component::icon::IconName::Search)
                            .text_color(theme.colors.muted_foreground))
                .suffix(
                    div().text_color(theme.colors.muted_foreground).child(uifw::text(".rs"))))));
    second.child(row("Loading", AnyElement(Input(kinds[kLoading]))));
    // The toggle and the content type are set on the widget, but the masking itself is state of
    // the field: `kit_inputs` sets `masked` on it while building the page.
    second.child(row(
        "Password, masked",
        AnyElement(Input(kinds[kMasked]).mask_toggle(true).content_type(ContentType::Password))));
    second.child(row("Cleanable", AnyElement(Input(kinds[kCleanable]).cleanable(true))));
    second.child(
        row("Disabled", AnyElement(Input(kinds[kDisabled]).disabled(true).cleanable(true))));
    // The probe sits on the focused field's left border, half way down.
    second.child(row("Focused", AnyElement(div()
                                               .relative()
                                               .child(Input(kinds[kFocused]).id("inputs-focused"))
                                               .child(div()
                                                          .id("inputs-ring")
                                                          .absolute()
                                                          .left(px(0))
                                                          .top(px(14))
                                                          .w(px(1))
                                                          .h(px(4))))));

    Div third = div().flex_col().gap(px(12)).w(px(520));
    // The probe sits in the editor's bottom padding, right of the text.
    third.child(row("Code editor", AnyElement(div()
                                                  .relative()
                                                  .child(Editor(editor).height(px(300)))
                                                  .child(div()
                                                             .id("inputs-editor-bg")
                                                             .absolute()
                                                             .right(px(40))
                                                             .bottom(px(3))
                                                             .w(px(2))
                                                             .h(px(2))))));
    // The text area's field is filled by the shared fixture in `kit_inputs`; only its height is
    // set here.
    third.child(row("Text area", AnyElement(Textarea(area).height(px(120)))));
    return surface(theme, "inputs-page")
        .child(heading(theme, "Inputs",
                       "five sizes, prefix and suffix, loading, masked, cleanable, disabled and "
                       "focused fields, a code editor and a text area"))
        .child(div()
                   .flex()
                   .gap(px(32))
                   .child(std::move(first))
                   .child(std::move(second))
                   .child(std::move(third)));
  }
};

// Builds the editor's sample of 16 lines, each ended by a newline. Both messages land in `//`
// comments, so each has to be a single line for the rest to remain Rust code. Only those two lines
// go through `fmt::format`; the others are appended as plain literals, so their braces need no
// doubling.
std::string rust_source(const kelmo::i18n::Messages& m) {
  std::string t = fmt::format("// {}\n", m.find.only_search_files_with_uncommitted);
  t += "use std::collections::HashMap;\n\n";
  t += "pub struct Index {\n    words: HashMap<String, usize>,\n}\n\n";
  t += "impl Index {\n";
  t += "    pub fn count(&mut self, text: &str) -> usize {\n";
  t += "        for word in text.split_whitespace() {\n";
  t += "            *self.words.entry(word.to_string()).or_insert(0) += 1;\n";
  t += "        }\n";
  // The message is indented by eight spaces to stand in the body of `count`, after the loop.
  t += fmt::format("        // {}\n", m.find.match_whole_word);
  t += "        self.words.len()\n    }\n}\n";
  return t;
}

} // namespace inputs_page

// All state is prepared in `build`: the fields are created, filled and only then switched to
// loading, masked or focused. The script merely activates the window. The probes are named by
// element id, so "inputs-ring" and "inputs-editor-bg" have to match the ids given in `render`.
Page kit_inputs() {
  using namespace uifw;
  using namespace inputs_page;
  return Page{
      .name = "inputs",
      .description = "the ready-made fields: sizes, prefix and suffix, loading, masked, cleanable, "
                     "disabled, focused, a code editor and a text area",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        // Creates one single-line field, with an empty text or placeholder meaning "leave it
        // unset". It captures the window and the app by reference and so must not outlive this
        // call of `build`.
        auto line = [&](std::string text, std::string placeholder = {}) {
          Entity<LineField> f =
              cx.new_entity<LineField>([&](Context<LineField>& c) { return LineField(window, c); });
          // The text is inserted as an edit at the empty range {0, 0}, the start of the new field.
          // The history is cleared afterwards, so that this filling does not stay behind as an
          // edit to undo.
          f.update(cx, [&](LineField& s, Context<LineField>& c) {
            if (!placeholder.empty())
              s.set_placeholder(std::move(placeholder), c);
            if (!text.empty())
              s.replace_text_in_ranges({{{0, 0}, text}}, window, c);
            s.history.clear();
          });
          return f;
        };
        std::vector<Entity<LineField>> sizes;
        // Five fields, one for each entry of `size_steps` in `render`; all carry the same text so
        // that only the size differs.
        for (int i = 0; i < 5; ++i)
          sizes.push_back(line(std::string(m.find.match_case)));
        std::vector<Entity<LineField>> kinds;
        // From here the pushes follow the order of `Kind`: this one becomes index 0, `kAffixed`,
        // and the sixth becomes index 5, `kFocused`. The first has no text, only a placeholder.
        // Inserting a push in the middle would shift every later field to the wrong caption and
        // state.
        kinds.push_back(line("", std::string(m.find.type_to_search_all_files)));
        kinds.push_back(line(std::string(m.find.searching)));
        kinds.push_back(line("correct horse"));
        kinds.push_back(line(std::string(m.find.files_rs_tests)));
        kinds.push_back(line(std::string(m.find.no_matches)));
        kinds.push_back(line(std::string(m.find.match_whole_word)));
        // The states are set after all six pushes, since indexing `kinds` by `Kind` needs the
        // element to be there already.
        kinds[kLoading].update(cx,
                               [](LineField& s, Context<LineField>& c) { s.set_loading(true, c); });
        // `masked` is written as a plain member, so the change has to be announced by hand with
        // `notify`; the loading flag goes through a setter that is given the context.
        kinds[kMasked].update(cx, [](LineField& s, Context<LineField>& c) {
          s.masked = true;
          c.notify();
        });
        // One field receives the focus here, the one that `render` places under the "Focused"
        // caption with the ring probe on its border.
        kinds[kFocused].update(cx,
                               [&](LineField& s, Context<LineField>& c) { s.focus(window, c); });

        // The layout has to be complete before the editor is created, because it is moved into the
        // field there; a change to this variable afterwards would not reach the editor.
        state::CodeEditorLayout layout;
        layout.tab_size = {4, false};
        layout.rows = 12;
        Entity<EditorField> editor = cx.new_entity<EditorField>(
            [&](Context<EditorField>& c) { return EditorField(window, c, std::move(layout)); });
        // The language is set first and the source inserted after it, then the history is cleared
        // as for the single-line fields.
        editor.update(cx, [&](EditorField& s, Context<EditorField>& c) {
          s.set_highlighter("rust", c);
          s.replace_text_in_ranges({{{0, 0}, inputs_page::rust_source(m)}}, window, c);
          s.history.clear();
        });
        Entity<AreaField> area = field_fixture::find_texts_area(window, cx, m, 4);
        // The two vectors are moved into the page, while the editor and area handles are copied.
        // The values follow the order in which `InputsPage` declares its members.
        return cx.new_entity<InputsPage>([&](Context<InputsPage>&) {
          return InputsPage{std::move(sizes), std::move(kinds), editor, area};
        });
      },
      .script = [](TestWindow& window) { activate(window); },
      .probes = {{"inputs-ring", "ring"}, {"inputs-editor-bg", "highlight.editor.background"}},
  };
}

} // namespace kelmo_gallery::page
