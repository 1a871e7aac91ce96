// The code editor element alone, filling a window of its own: what the benchmarks of the file
// tab and of opening a file set beside the application's views.
#pragma once

#include <utility>

#include "plume_base/input/state.h"
#include "plume_component/input/editor.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

namespace bench_editor {

using EditorState = plume_base::input::state::InputBaseState<plume_base::input::mode::EditorMode>;

struct BareEditor {
  uifw::Entity<EditorState> field;
  uifw::AnyElement render(uifw::Window&, uifw::Context<BareEditor>&) {
    return uifw::AnyElement(
        uifw::div().size_full().child(plume_component::input::editor::Editor(field).size_full()));
  }
};

// A new code editor with line numbers in a new window at `size`, set up by
// `setup(state, window, cx)`.
template <class Setup>
uifw::WindowHandle open_bare_editor(uifw::App& app, uifw::Size<uifw::Pixels> size, Setup setup) {
  return app.open_window(
      uifw::WindowOptions{size, "editor"}, [&](uifw::Window& win, uifw::App& cx) {
        uifw::Entity<EditorState> field =
            cx.new_entity<EditorState>([&](uifw::Context<EditorState>& c) {
              plume_base::input::state::CodeEditorLayout code;
              code.line_number = true;
              return EditorState(win, c, std::move(code));
            });
        field.update(cx, [&](EditorState& s, uifw::Context<EditorState>& c) { setup(s, win, c); });
        return uifw::AnyView(cx.new_entity<BareEditor>(BareEditor{field}));
      });
}

} // namespace bench_editor
