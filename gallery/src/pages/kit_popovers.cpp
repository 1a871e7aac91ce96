// "popovers": the code editor's language-server popovers, each in an editor of its own: the
// completion menu open under "fo" with the selected item's documentation beside it (one item's
// documentation is Japanese markdown), a ghost suggestion at a caret, the code-action menu, and a
// hover popover over one name beside an error's diagnostic popover in the error's colours. The
// states are set as the providers' answers would leave them. Probes: the code-action menu's
// background, border and selected row.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/diagnostics.h"
#include "plume_base/input/state.h"
#include "plume_component/input/editor.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelmo_gallery::page {

namespace popovers_page {

using namespace uifw;
using plume_component::input::editor::Editor;
using plume_component::theme::Theme;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
namespace protocol = plume_base::input::lsp::protocol;
namespace diagnostics = plume_base::input::diagnostics;
using EditorField = state::InputBaseState<mode::EditorMode>;

// Takes the strings by value and moves them into the entry; doc is stored as markdown, so the
// fences and headings that callers put in it count as markup.
protocol::CompletionItem item(std::string label, std::string detail, std::string doc) {
  protocol::CompletionItem i;
  i.label = std::move(label);
  i.detail = std::move(detail);
  // An empty doc leaves documentation unset, so the item carries no markup at all rather than an
  // empty markdown block.
  if (!doc.empty())
    i.documentation = protocol::MarkupContent{protocol::MarkupKind::Markdown, std::move(doc)};
  return i;
}

// Makes a six-row TypeScript editor already holding the text. Callers then write the popover state
// straight into the returned entity, so no language server takes part.
Entity<EditorField> editor_with(Window& window, App& cx, const std::string& text) {
  state::CodeEditorLayout layout;
  layout.rows = 6;
  Entity<EditorField> e = cx.new_entity<EditorField>(
      [&](Context<EditorField>& c) { return EditorField(window, c, std::move(layout)); });
  e.update(cx, [&](EditorField& s, Context<EditorField>& c) {
    s.set_highlighter("typescript", c);
    // The field was just created, so the range {0, 0} inserts the text at the start and replaces
    // nothing.
    s.replace_text_in_ranges({{{0, 0}, text}}, window, c);
    // Inserting the sample text is an edit like any other; clearing the history afterwards keeps
    // it from being an undo step.
    s.history.clear();
  });
  return e;
}

struct PopoversPage {
  Entity<EditorField> completing, suggesting, acting, hovering;
  // Counts the frames drawn without the menu's bounds. The test lets the values 0 to 3 through, so
  // at most four extra frames are asked for and a menu that never appears cannot keep the page
  // redrawing.
  int waits = 0; // frames drawn again to place the probes

  AnyElement render(Window& window, Context<PopoversPage>& cx) {
    const Theme& theme = Theme::global(cx);
    // The probes stand where the code-action menu was drawn in the last frame: its top border
    // right of its longest title, its background right of its longest title, and its selected first
    // row in the padding before the title. Until the menu has been drawn once, the page draws
    // again to place them.
    std::vector<AnyElement> probes;
    // Both lookups are empty until the elements have been drawn, so the first render has no probes
    // to place and takes the retry branch below.
    const std::optional<Bounds<Pixels>> menu =
        window.element_bounds_by_id(ElementId("code-action-menu"));
    const std::optional<Bounds<Pixels>> row =
        window.element_bounds_by_id(ElementId("code-action", 0));
    if (menu && row) {
      // Takes the point to sample and shifts the 4 px box by half its size, so that the box's
      // centre lands on it: x = 488 gives a box from 486 to 490.
      auto probe = [&](std::string id, Pixels x, Pixels y) {
        return AnyElement(
            div().id(std::move(id)).absolute().left(x - px(2)).top(y - px(2)).w(px(4)).h(px(4)));
      };
      // The menu's middle height keeps the background probe off the top border and, with three
      // rows of like height, off the selected first row.
      const Pixels mid = menu->origin.y + menu->size.height * 0.5f;
      // Half a pixel below the top edge is the middle of a 1 px border line, so the probe's centre
      // falls on the line itself.
      probes.push_back(
          probe("popovers-border-probe", menu->right() - px(12), menu->top() + px(0.5f)));
      probes.push_back(probe("popovers-background-probe", menu->right() - px(12), mid));
      probes.push_back(probe("popovers-selected-probe", row->left() + px(4),
                             row->origin.y + row->size.height * 0.5f));
    } else if (waits++ < 4) {
      // Render is still running here, so the notify that asks for another frame is deferred
      // instead of being sent from inside it.
      cx.defer([](PopoversPage&, Context<PopoversPage>& c) { c.notify(); });
    }
    auto cell = [&](std::string title, const Entity<EditorField>& e) {
      return div()
          .flex_col()
          .gap(px(6))
          .w(px(600))
          .child(caption(theme, std::move(title)))
          .child(Editor(e).height(px(140)));
    };
    // The looked-up bounds become offsets inside the surface unchanged, so the surface has to be
    // the positioned parent and start at the window's top left corner. The wide vertical gap
    // leaves room for popovers that hang below the 140 px editors.
    return AnyElement(
        surface(theme, "popovers-page")
            .child(heading(theme, "Code-editor popovers",
                           "completions with documentation, a ghost suggestion, code actions, "
                           "hover and a diagnostic"))
            .child(div()
                       .flex()
                       .flex_wrap()
                       .gap_x(px(24))
                       .gap_y(px(150))
                       .child(cell("Completions", completing))
                       .child(cell("Ghost suggestion", suggesting))
                       .child(cell("Code actions", acting))
                       .child(cell("Hover and diagnostic", hovering)))
            .relative()
            .children(std::move(probes)));
  }
};

} // namespace popovers_page

Page kit_popovers() {
  using namespace uifw;
  using namespace popovers_page;
  return Page{
      .name = "popovers",
      .description = "the code editor's completion menu with documentation, a ghost suggestion, "
                     "the code-action menu, a hover and a diagnostic popover",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        Entity<EditorField> completing = editor_with(window, cx, "const items = [1, 2];\nitems.fo");
        completing.update(cx, [&](EditorField& s, Context<EditorField>& c) {
          auto& menu = s.mode_state.context_menu;
          // The trigger is the byte offset where the typed word starts: the first line and its
          // newline take 22 bytes and "items." six more, so "fo" begins at 28 and the caret set
          // below stands at 30.
          menu.completion_trigger = std::pair(size_t{28}, std::string("fo"));
          menu.completion_items =
              std::make_shared<const std::vector<protocol::CompletionItem>>(std::vector{
                  item("forEach", "(fn) => void",
                       "Calls **fn** once for each item.\n\n```ts\nitems.forEach(print)\n```"),
                  item("format", "(spec: string) => string",
                       fmt::format("## {}\n\n{}", m.find.searching,
                                   m.find.type_to_search_all_files)),
                  item("fold", "(init, fn) => T", "")});
          menu.completion_shown = true;
          ++menu.completion_revision;
          s.set_selected_range({30, 30}, c);
          // Set a second time after the caret move, so the menu ends up open whatever the move did
          // to the flag.
          menu.completion_shown = true;
        });
        Entity<EditorField> suggesting =
            editor_with(window, cx, "function area(r: number) {\n  return ");
        suggesting.update(cx, [&](EditorField& s, Context<EditorField>& c) {
          // An empty selection at the end of the text is a caret right after "return ", where the
          // ghost text continues the line.
          s.set_selected_range({s.text.len(), s.text.len()}, c);
          s.focus(window, c); // the ghost text shows in the focused field
          s.mode_state.inline_completion.text = "Math.PI * r * r;";
        });
        Entity<EditorField> acting = editor_with(window, cx, "let unused = load();\n");
        acting.update(cx, [&](EditorField& s, Context<EditorField>& c) {
          // Bytes 4 to 10 cover the name "unused": "let " takes the first four and the end is
          // exclusive.
          s.set_selected_range({4, 10}, c);
          auto& menu = s.mode_state.context_menu;
          // One shared string serves as the id paired with all three actions, so the loop copies a
          // pointer and not the text.
          auto id = std::make_shared<const std::string>("typescript");
          for (const char* title : {"Remove unused declaration", "Prefix with an underscore",
                                    "Convert to a destructuring assignment"})
            menu.code_action_items.push_back(
                {protocol::CodeAction{title, {}, {}, {}, {}, {}, {}, {}}, id});
          menu.code_action_shown = true;
          ++menu.code_action_revision;
        });
        Entity<EditorField> hovering =
            editor_with(window, cx, "const total = sum(items);\nprint(totl);\n");
        hovering.update(cx, [&](EditorField& s, Context<EditorField>&) {
          // The popover belongs to the bytes 14 to 17, the name "sum" in "const total =
          // sum(items);".
          s.mode_state.hover_popover = plume_base::input::lsp::overlay::HoverPopoverState{
              protocol::Hover{
                  protocol::MarkupContent{protocol::MarkupKind::Markdown,
                                          "```ts\nfunction sum(xs: number[]): number\n```"
                                          "\nAdds the numbers up."},
                  std::nullopt},
              {14, 17}};
          diagnostics::Diagnostic d;
          // Here positions are line and column pairs counted from zero: on the second line
          // "print(" fills columns 0 to 5, so "totl" runs from 6 up to 10.
          d.range = {{1, 6}, {1, 10}};
          d.message =
              std::make_shared<const std::string>("Cannot find name 'totl'. Did you mean 'total'?");
          // std::get throws if the layout holds another alternative; it holds this one because
          // editor_with passed a CodeEditorLayout to the constructor.
          auto& code = std::get<state::CodeEditorLayout>(s.layout);
          code.diagnostics.extend({d});
          // Reads the entry back from the set over the whole text, so it must come after extend:
          // front() needs a result that is not empty, and the one diagnostic just added provides
          // it.
          s.hovered_diagnostic = code.diagnostics.entries_in({0, s.text.len()}).front();
        });
        // The four editors share one type, so swapping two would still compile but put a state
        // under the wrong caption; keep them in the order of the fields.
        return cx.new_entity<PopoversPage>(
            PopoversPage{completing, suggesting, acting, hovering, 0});
      },
      .script = activate,
      .probes = {{"popovers-border-probe", "border"},
                 {"popovers-background-probe", "popover.background"},
                 {"popovers-selected-probe", "accent.background"}},
  };
}

} // namespace kelmo_gallery::page
