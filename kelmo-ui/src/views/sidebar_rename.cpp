// Renaming a project in the sidebar: the row's name becomes a field of its own, Enter or leaving
// it saves, Escape cancels.
#include "kelmo/views/root.h"

#include "sidebar_parts.h"

#include <utility>
#include <variant>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "plume_component/input/input.h"
#include "plume_component/sizing.h"
#include "uifw/elements/div.h"

namespace kelmo::views::root {

namespace input_state = plume_base::input::state;
using Cx = uifw::Context<RootView>;
using LineState = input_state::InputBaseState<plume_base::input::mode::InputMode>;

// Swaps the project's name for a focused, fully selected field and keeps it in
// overlays.project_rename, where rename_field picks it up. An index outside the list returns
// first, so a rename already open stays as it is.
void RootView::start_project_rename(size_t index, uifw::Window& window, Cx& cx) {
  if (index >= projects.projects.size())
    return;
  // An open rename is dropped unsaved before the new field takes the focus from it.
  overlays.project_rename.reset();
  const std::string name = projects.projects[index].read(cx).display_name();
  LineField field =
      cx.new_entity<LineState>([&](uifw::Context<LineState>& c) { return LineState(window, c); });
  field.update(cx, [&](LineState& s, uifw::Context<LineState>& c) {
    s.set_placeholder(std::string(i18n::messages().sidebar.leave_empty_to_use_folder), c);
    s.set_value(name, window, c);
    s.focus(window, c);
    s.on_action_select_all(input_state::SelectAll{}, window, c);
  });
  // Enter and loss of focus both end in finish_project_rename with `commit` set. The subscription
  // is stored beside the field, so the listening lasts as long as the rename.
  uifw::Subscription subscription = cx.subscribe<input_state::InputEvent>(
      field, [](RootView& v, uifw::Entity<LineState>, const input_state::InputEvent& event, Cx& c) {
        if (std::holds_alternative<input_state::input_event::PressEnter>(event) ||
            std::holds_alternative<input_state::input_event::Blur>(event))
          v.finish_project_rename(true, c);
      });
  overlays.project_rename.emplace(ProjectRename{std::move(field), index, std::move(subscription)});
  cx.notify();
}

// Closes the rename and saves its text if `commit` is set. More than one event may ask for the
// same end, such as Enter and then a blur; the first call empties the overlay and a later one
// returns at once.
void RootView::finish_project_rename(bool commit, Cx& cx) {
  if (!overlays.project_rename)
    return;
  // Taken out and cleared before anything is updated, so that a nested call finds no open rename.
  // The local keeps the field at hand for reading its text below.
  const ProjectRename rename = std::move(*overlays.project_rename);
  overlays.project_rename.reset();
  // The index dates from the start of the rename, and the list may have become shorter since.
  if (commit && rename.index < projects.projects.size()) {
    const std::string text = rename.field.read(cx).value();
    const uifw::Entity<WorkspaceState>& project = projects.projects[rename.index];
    // An unchanged name costs neither a rename nor a network refresh. Blanks at the ends are
    // ignored for this comparison only: rename receives the text as typed.
    if (keel::text::trim(text) != project.read(cx).display_name()) {
      project.update(
          cx, [&](WorkspaceState& s, uifw::Context<WorkspaceState>& sc) { s.rename(text, sc); });
      projects.network->update(
          cx, [](NetworkState& n, uifw::Context<NetworkState>& nc) { n.refresh(false, nc); });
    }
  }
  cx.notify();
}

namespace sidebar_view {

// Needs an open rename, since the field is taken from the overlay without a test.
uifw::AnyElement rename_field(RootView& view, Cx& cx) {
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  return uifw::AnyElement(
      uifw::div()
          .id("project-rename")
          .flex_grow()
          .min_w(uifw::px(0))
          // Clicking into the field neither switches nor folds projects.
          .on_mouse_down(uifw::MouseButton::Left, [](const uifw::MouseDownEvent&, uifw::Window& w,
                                                     uifw::App&) { w.stop_propagation(); })
          .on_click(
              [](const uifw::ClickEvent&, uifw::Window& w, uifw::App&) { w.stop_propagation(); })
          // A press anywhere else takes the focus from the field, which saves.
          .on_mouse_down_out([self](const uifw::MouseDownEvent&, uifw::Window& w, uifw::App& app) {
            self.update(app, [&](RootView& v, Cx&) { w.focus(v.focus); });
          })
          .on_key_down([self](const uifw::KeyDownEvent& e, uifw::Window& w, uifw::App& app) {
            if (e.keystroke.key != "escape")
              return;
            w.stop_propagation();
            // Cancelling clears the overlay first, so a blur that follows has nothing left to
            // save.
            self.update(app, [](RootView& v, Cx& c) { v.finish_project_rename(false, c); });
          })
          .child(plume_component::input::input::Input(view.overlays.project_rename->field)
                     .size(plume_component::sizing::Size::Small)));
}

} // namespace sidebar_view

} // namespace kelmo::views::root
