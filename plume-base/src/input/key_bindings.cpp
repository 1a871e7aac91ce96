// The text field's action names and its default keys.
#include <utility>
#include <vector>

#include "plume_base/actions.h"
#include "plume_base/input/state.h"
#include "uifw/action.h"
#include "uifw/keymap.h"

namespace plume_base::input::state {

// The fold over the comma operator calls uifw::register_action once for each type in the list,
// from left to right.
template <class... A> static void register_all() {
  (uifw::register_action<A>(), ...);
}

// Registers types only, without keys or argument values. An action may therefore be known here and
// have no default key in init, as with GoToDefinition and ActivateToken.
void register_actions() {
  register_all<Backspace, Delete, DeleteToBeginningOfLine, DeleteToEndOfLine,
               DeleteToPreviousWordStart, DeleteToNextWordEnd, Enter, Escape, MoveUp, MoveDown,
               MoveLeft, MoveRight, MovePageUp, MovePageDown, IndentInline, OutdentInline, Indent,
               Outdent, AddCursorAbove, AddCursorBelow, MoveHome, MoveEnd, SelectToStartOfLine,
               SelectToEndOfLine, SelectToPreviousWordStart, SelectToNextWordEnd,
               ShowCharacterPalette, SelectAll, Copy, Cut, Paste, Undo, Redo, MoveToStart,
               MoveToEnd, MoveToPreviousWord, MoveToNextWord, SelectToStart, SelectToEnd,
               ToggleCodeActions, Search, Replace, GoToDefinition, ActivateToken, MoveToStartOfLine,
               MoveToEndOfLine>();
}

// Builds the default key table and hands it over in a single bind_keys call. Several keystrokes
// may lead to the same action: backspace gives Backspace alone, with shift and with ctrl, and
// home, ctrl-a and cmd-left all give MoveHome.
void init(uifw::App& cx) {
  using namespace plume_base::actions;
  // Every spec below carries this one context name, so a key added to the table gets it as well.
  constexpr const char* kContext = "Input";
  // An entry holds an action value and not just its type, so one type can be bound with different
  // arguments. The three Enter entries differ only in their flags: plain enter sets neither,
  // secondary-enter the first and shift-enter the second.
  std::vector<std::pair<const char*, uifw::AnyAction>> keys = {
      {"backspace", Backspace{}},
      {"shift-backspace", Backspace{}},
      {"ctrl-backspace", Backspace{}},
      {"delete", Delete{}},
      {"shift-delete", Delete{}},
      {"cmd-backspace", DeleteToBeginningOfLine{}},
      {"cmd-delete", DeleteToEndOfLine{}},
      {"alt-backspace", DeleteToPreviousWordStart{}},
      {"alt-delete", DeleteToNextWordEnd{}},
      {"enter", Enter{false, false}},
      {"shift-enter", Enter{false, true}},
      {"secondary-enter", Enter{true, false}},
      {"escape", Escape{}},
      {"up", MoveUp{}},
      {"down", MoveDown{}},
      {"left", MoveLeft{}},
      {"right", MoveRight{}},
      {"pageup", MovePageUp{}},
      {"pagedown", MovePageDown{}},
      {"tab", IndentInline{}},
      {"shift-tab", OutdentInline{}},
      {"cmd-]", Indent{}},
      {"cmd-[", Outdent{}},
      {"shift-left", SelectLeft{}},
      {"shift-right", SelectRight{}},
      {"shift-up", SelectUp{}},
      {"shift-down", SelectDown{}},
      {"cmd-alt-up", AddCursorAbove{}},
      {"cmd-alt-down", AddCursorBelow{}},
      {"home", MoveHome{}},
      {"end", MoveEnd{}},
      {"shift-home", SelectToStartOfLine{}},
      {"shift-end", SelectToEndOfLine{}},
      {"ctrl-shift-a", SelectToStartOfLine{}},
      {"ctrl-shift-e", SelectToEndOfLine{}},
      {"shift-cmd-left", SelectToStartOfLine{}},
      {"shift-cmd-right", SelectToEndOfLine{}},
      {"alt-shift-left", SelectToPreviousWordStart{}},
      {"alt-shift-right", SelectToNextWordEnd{}},
      {"ctrl-cmd-space", ShowCharacterPalette{}},
      {"cmd-a", SelectAll{}},
      {"cmd-c", Copy{}},
      {"cmd-x", Cut{}},
      {"cmd-v", Paste{}},
      {"ctrl-a", MoveHome{}},
      {"cmd-left", MoveHome{}},
      {"ctrl-e", MoveEnd{}},
      {"cmd-right", MoveEnd{}},
      {"cmd-z", Undo{}},
      {"cmd-shift-z", Redo{}},
      {"cmd-up", MoveToStart{}},
      {"cmd-down", MoveToEnd{}},
      {"alt-left", MoveToPreviousWord{}},
      {"alt-right", MoveToNextWord{}},
      {"cmd-shift-up", SelectToStart{}},
      {"cmd-shift-down", SelectToEnd{}},
      {"cmd-.", ToggleCodeActions{}},
      {"cmd-f", Search{}},
      {"cmd-shift-f", Replace{}},
  };
  std::vector<uifw::KeyBindingSpec> specs;
  specs.reserve(keys.size());
  // The pairs are taken by non-const reference so that each action can be moved out, which leaves
  // the table spent after the loop. The keystrokes are string literals that live as long as the
  // program, so passing on the pointer is enough. The specs keep the order of the table.
  for (auto& [keystroke, action] : keys)
    specs.push_back({keystroke, std::move(action), kContext});
  uifw::bind_keys(cx, std::move(specs));
}

} // namespace plume_base::input::state
