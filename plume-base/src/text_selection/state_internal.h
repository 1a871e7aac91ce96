// What the files of the window selection share besides the public header.
#pragma once

#include "plume_base/text_selection.h"

namespace plume_base::text_selection {

// Forgets what the participant shows of the selection and tells it so; returns its clear hook.
std::shared_ptr<const ClearHook>
clear_participant(const uifw::Entity<SelectableTextState>& participant, uifw::App& cx);
// Makes a participant emit AutoScrollSpeed.
void emit_auto_scroll_speed(const uifw::Entity<SelectableTextState>& participant,
                            std::optional<float> speed, uifw::App& cx);
// Makes `state` the one the window's commands and participants find.
void remember_window_state(uifw::WindowId window, const uifw::Entity<WindowSelectionState>& state,
                           uifw::App& cx);
// Takes the scope activated for a window before its selection state existed.
std::optional<TextSelectionScopeId> take_pending_scope(uifw::WindowId window, uifw::App& cx);
// An endpoint of a participant at a window point, on its text.
SelectionEndpoint endpoint_on_text(const uifw::WeakEntity<SelectableTextState>& participant,
                                   const TextSelectionRegistration& registration,
                                   const SelectableTextState& state, PixelPoint window_point);

} // namespace plume_base::text_selection
