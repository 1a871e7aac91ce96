// The window's view commands on its root element: tabs, panels, back and forward (also from
// the mouse's side buttons), the network board's zoom, opening and cloning, and the arrow keys
// that enter the network inbox. An action whose
// condition does not hold does nothing, not even a new frame.
#include "kelmo/views/root.h"

#include "kelmo/views/chrome.h"
#include "kelmo/views/network/board.h"
#include "plume_component/root.h"
#include "plume_component/window_ext.h"

#include <algorithm>
#include <utility>

namespace kelmo::views::root {

using Cx = uifw::Context<RootView>;
namespace ch = chrome;

namespace {

// For actions without a condition: on() takes a plain function pointer and calls it unchecked, so
// it needs one that holds every time.
bool always(const RootView&) {
  return true;
}
bool project_open(const RootView& v) {
  return !v.projects.projects.empty();
}
// The two tabs on which the commands for the files panel and its right-hand tabs apply.
bool panel_tab(const RootView& v) {
  return v.tabs.tab == tab::kAi || v.tabs.tab == tab::kFile;
}
bool network_tab(const RootView& v) {
  return v.tabs.tab == tab::kNetwork;
}

// f(RootView&, Window&, Cx&) on action A while `when` holds.
template <class A, class F>
uifw::Div on(uifw::Div root, const uifw::WeakEntity<RootView>& weak, bool (*when)(const RootView&),
             F f) {
  // The condition travels with the handler and is tested when the action arrives, not when the
  // element is built, so it sees the view's state at that moment.
  return std::move(root).on_action<A>(
      [weak, when, f = std::move(f)](const A&, uifw::Window& w, uifw::App& cx) {
        // Through a weak handle, so the handlers do not keep the view alive.
        weak.update(cx, [&](RootView& v, Cx& c) {
          if (when(v))
            f(v, w, c);
        });
      });
}

// Makes the handler for one side button of the mouse. It ends in the same nav_go as the NavBack
// and NavForward actions, with true for back.
uifw::Interactivity::Handler<uifw::MouseDownEvent> nav_button(uifw::WeakEntity<RootView> weak,
                                                              bool back) {
  return [weak = std::move(weak), back](const uifw::MouseDownEvent&, uifw::Window&, uifw::App& cx) {
    weak.update(cx, [&](RootView& v, Cx& c) { v.nav_go(back, c); });
  };
}

} // namespace

// Closes one thing per call, and the order of the branches decides which. With a git prompt and
// the global find both open, the first call closes the prompt and the second the find. Anything
// new that can be closed needs its place in this chain, or the command passes over it and may
// reach the window itself.
void RootView::close_active(uifw::Window& window, Cx& cx) {
  using plume_component::root::WindowState;
  // Dialogs are kept by the window and not by this view, so they are asked for first and closed
  // through the window.
  if (!WindowState::read(window, cx).active_dialogs().empty()) {
    plume_component::window_ext::WindowExt::close_dialog(window, cx);
  } else if (overlays.project_rename) {
    finish_project_rename(false, cx);
  } else if (overlays.git_confirm) {
    overlays.git_confirm.reset();
  } else if (overlays.git_prompt) {
    overlays.git_prompt.reset();
  } else if (overlays.clone_prompt_open) {
    overlays.clone_prompt_open = false;
  } else if (overlays.quick_open_open) {
    overlays.quick_open_open = false;
  } else if (overlays.find_open) {
    close_global_find(window, cx);
  } else if (overlays.open_menu_open) {
    overlays.open_menu_open = false;
  } else if (panels.stash_drawer_open) {
    close_stash_drawer();
  } else if (overlays.agent_picker) {
    close_agent_picker(cx);
  } else if (overlays.history_open) {
    close_history_modal(cx);
  } else if (tabs.tab == tab::kFile && panels.file_side_panel.open) {
    // From here on the branches depend on the tab: what is open on another tab is left alone.
    slide_to([](RootView& v) -> Slide& { return v.panels.file_side_panel; }, false, cx);
  } else if (tabs.tab == tab::kAi && changes_showing(cx)) {
    close_changes(cx);
  } else if (tabs.tab == tab::kAi && turn_showing(cx)) {
    close_turn(cx);
  } else if (tabs.tab == tab::kAi && projects.history->read(cx).open_transcript) {
    // Clearing the selection is how an open transcript is closed.
    select_history(std::nullopt, false, cx);
  } else if (tabs.tab == tab::kAi && close_current_ai_tab(window, cx)) {
    // The call in the condition does the closing itself and reports whether it closed something.
    // It must stay after the other branches for this tab, since merely testing it has an effect,
    // and false goes on to closing the window.
    return;
  } else {
    // Nothing of the window's own is left: the window goes, as a close from the desktop would.
    window.request_close(cx);
    return;
  }
  // Branches that only reset a field rely on this for the new frame; the two that return early
  // skip it.
  cx.notify();
}

// Progress and target are both set to zero, so the drawer is shut at once and no slide is left to
// finish. It does not notify, which is left to the caller.
void RootView::close_stash_drawer() {
  panels.stash_drawer_open = false;
  panels.stash_drawer.progress = panels.stash_drawer.target = 0.0f;
}

// Passes the root element through a chain: each on() takes it, adds one handler and gives it back,
// so every result has to be assigned again.
uifw::Div RootView::view_actions(uifw::Div root, Cx& cx) {
  const uifw::WeakEntity<RootView> weak = cx.weak_entity();
  root = on<ch::CloseActive>(std::move(root), weak, always,
                             [](RootView& v, uifw::Window& w, Cx& c) { v.close_active(w, c); });
  // Makes the handler for commands that do nothing but switch to one fixed tab.
  const auto set = [](ActiveTab t) {
    return [t](RootView& v, uifw::Window&, Cx& c) { v.set_tab(t, c); };
  };
  root = on<ch::NewAgentSession>(
      std::move(root), weak,
      [](const RootView& v) {
        // An agent picker that is already open blocks the action, so repeating the shortcut does
        // not start a second session over it.
        return project_open(v) && v.tabs.tab == tab::kAi && !v.overlays.agent_picker;
      },
      [](RootView& v, uifw::Window& w, Cx& c) { v.new_agent_session(w, c); });
  root =
      on<ch::ToggleHistory>(std::move(root), weak, always, [](RootView& v, uifw::Window& w, Cx& c) {
        if (v.overlays.history_open)
          v.close_history_modal(c);
        else
          v.open_history_modal(w, c);
      });
  root = on<ch::OpenRepo>(std::move(root), weak, always,
                          [](RootView& v, uifw::Window& w, Cx& c) { v.open_folder_picker(w, c); });
  root = on<ch::CloneRepo>(std::move(root), weak, always,
                           [](RootView& v, uifw::Window& w, Cx& c) { v.open_clone_prompt(w, c); });
  root =
      on<ch::ToggleSidebar>(std::move(root), weak, always, [](RootView& v, uifw::Window&, Cx& c) {
        // The new target is the opposite of the slide's open flag.
        v.slide_to([](RootView& r) -> Slide& { return r.panels.sidebar; }, !v.panels.sidebar.open,
                   c);
      });
  // False selects the files side of the right-hand panel; ShowChangesTab passes true for the
  // changes.
  root =
      on<ch::ShowFilesTab>(std::move(root), weak, panel_tab,
                           [](RootView& v, uifw::Window&, Cx& c) { v.show_right_tab(false, c); });
  root =
      on<ch::ShowChangesTab>(std::move(root), weak, panel_tab,
                             [](RootView& v, uifw::Window&, Cx& c) { v.show_right_tab(true, c); });
  root =
      on<ch::ToggleFiles>(std::move(root), weak, panel_tab, [](RootView& v, uifw::Window&, Cx& c) {
        v.set_files_panel(!v.panels.files_panel.open, c);
      });
  root = on<ch::NavBack>(std::move(root), weak, always,
                         [](RootView& v, uifw::Window&, Cx& c) { v.nav_go(true, c); });
  root = on<ch::NavForward>(std::move(root), weak, always,
                            [](RootView& v, uifw::Window&, Cx& c) { v.nav_go(false, c); });
  // In place: assigning the element its own returned reference would empty it.
  std::move(root)
      .on_mouse_down(uifw::MouseButton::Back, nav_button(weak, true))
      .on_mouse_down(uifw::MouseButton::Forward, nav_button(weak, false))
      .on_key_down([weak](const uifw::KeyDownEvent& e, uifw::Window& w, uifw::App& app) {
        // Up or Down with nothing else focused on the network tab enters the inbox at its first
        // entry; from there the inbox's own keys move on.
        const std::string& key = e.keystroke.key;
        // Tested before the view is touched, so other keys cost no update.
        if (key != "up" && key != "down")
          return;
        weak.update(app, [&](RootView& v, Cx& c) {
          // The focus must be on the view's own handle, so arrow keys typed in a field keep their
          // meaning there. The test for rows also guards front() below, which needs at least one.
          if (v.tabs.tab != tab::kNetwork || !v.focus.is_focused(w) || v.agents.net_rows.empty())
            return;
          w.focus(v.inbox_focus);
          // The selection is held by the entry's key, not by its position.
          v.agents.inbox_sel = v.agents.net_rows.front().key;
          v.agents.inbox_reveal = true;
          // Keeps the key press that enters the inbox from being handled a second time further up.
          w.stop_propagation();
          c.notify();
        });
      });
  // The commands from here to ShowAi need an open project.
  root = on<ch::ShowNetwork>(std::move(root), weak, project_open, set(tab::kNetwork));
  root = on<ch::ShowOverview>(std::move(root), weak, project_open, set(tab::kAi));
  root = on<ch::ShowChanges>(
      std::move(root), weak, project_open, [](RootView& v, uifw::Window&, Cx& c) {
        // Returns to whichever of the two was used last: diff if that was diff, and graph in every
        // other case, also when the last one was some other tab.
        const ActiveTab last = v.tabs.last_repo_tab;
        v.set_tab(last == tab::kGraph || last == tab::kDiff ? last : tab::kGraph, c);
      });
  root = on<ch::ShowGraph>(std::move(root), weak, project_open, set(tab::kGraph));
  root = on<ch::ShowDiff>(std::move(root), weak, project_open, set(tab::kDiff));
  root = on<ch::ShowSnapshot>(std::move(root), weak, project_open,
                              [](RootView& v, uifw::Window&, Cx& c) {
                                // Goes to the AI tab with the changes side showing, not to the
                                // snapshot tab. The tab comes first, then the side within it.
                                v.set_tab(tab::kAi, c);
                                v.show_right_tab(true, c);
                              });
  root = on<ch::ShowFile>(std::move(root), weak, project_open, set(tab::kFile));
  root = on<ch::ShowAi>(std::move(root), weak, project_open, set(tab::kAi));
  // Saving applies on the file tab alone; elsewhere the action does nothing.
  root = on<ch::SaveFile>(
      std::move(root), weak, [](const RootView& v) { return v.tabs.tab == tab::kFile; },
      [](RootView& v, uifw::Window&, Cx& c) { v.save_file(false, c); });
  root =
      on<ch::NetZoomIn>(std::move(root), weak, network_tab, [](RootView& v, uifw::Window&, Cx& c) {
        v.net_zoom_step(network::kZoomInStep, c);
      });
  root =
      on<ch::NetZoomOut>(std::move(root), weak, network_tab, [](RootView& v, uifw::Window&, Cx& c) {
        v.net_zoom_step(network::kZoomOutStep, c);
      });
  root =
      on<ch::NetZoomFit>(std::move(root), weak, network_tab, [](RootView& v, uifw::Window&, Cx& c) {
        // Fit is kept as the absence of a requested zoom, not as a number, so there is nothing to
        // work out here.
        v.panels.zoom_request.reset();
        c.notify();
      });
  return root;
}

} // namespace kelmo::views::root
