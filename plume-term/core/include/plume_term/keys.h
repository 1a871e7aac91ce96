// The bytes an xterm-compatible terminal sends to its program for one key press. Ordinary
// printable text never comes from here: it arrives through the text input path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plume_term::keys {

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false; // the command key: line editing shortcuts, never sent as a modifier
  bool function = false; // never consulted
};

// `key` is the UI framework's key name ("up", "f5", "backspace", ...) or the typed character
// itself. `app_cursor`: the program switched on application cursor keys (DECCKM).
// `alt_meta`: Alt with a character key sends ESC before the character. None when the key
// press gives no bytes and is left to the rest of the window.
std::optional<std::string> encode(std::string_view key, Modifiers modifiers, bool app_cursor,
                                  bool alt_meta);

} // namespace plume_term::keys
