/*
 * Pins down the bytes a key press sends to the program in the terminal, following xterm. A table
 * pairs a key, its modifiers and two terminal settings with the expected bytes, or with nothing
 * where the press is left to text input or means nothing to the terminal. One loop encodes each
 * row and compares readable forms, so a failure shows the escape sequence as text. A second test
 * encodes keys with and without the function flag and compares the two results directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plume_term/keys.h"

namespace {

using plume_term::keys::encode;
using plume_term::keys::Modifiers;

constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{.control = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCmd{.platform = true};
// Modified keys carry 1 plus 1 for Shift, 2 for Alt and 4 for Control, so Control with Alt gives
// 7, as in ESC [ 3 ; 7 ~ for Delete.
constexpr Modifiers kCtrlAlt{.control = true, .alt = true};
constexpr Modifiers kCtrlShift{.control = true, .shift = true};
constexpr Modifiers kAltShift{.alt = true, .shift = true};
constexpr Modifiers kCmdShift{.shift = true, .platform = true};

struct Case {
  // A lower-case key name such as "pageup", or the character itself in UTF-8; a lone lead byte or
  // two letters match no key.
  const char* key;
  Modifiers mods;
  // Changes only the unmodified cursor keys, Home and End: Up goes from ESC [ A to ESC O A, while
  // Control with Down keeps ESC [ 1 ; 5 B.
  bool app_cursor;
  // Makes Alt put ESC before a character, so Alt with a sends ESC a and otherwise nothing. Enter
  // and Backspace take the ESC for Alt even when this is off.
  bool alt_meta;
  std::optional<std::string> bytes;
};

// Gives absent bytes a word of their own, so they cannot be taken for an empty string.
std::string shown(const std::optional<std::string>& bytes) {
  if (!bytes)
    return "none";
  std::string s;
  // Read as unsigned, or UTF-8 bytes from 0x80 up could be negative and pass for control bytes
  // below 0x20.
  for (unsigned char c : *bytes)
    s += c == 0x1b               ? std::string("ESC")
         : c < 0x20 || c == 0x7f ? "\\x" + std::to_string(c)
                                 : std::string(1, char(c));
  return s;
}

const std::optional<std::string> kNothing;
// Keeps ESC in a literal of its own: a hex escape takes every hex digit after it, so "\x1bb" would
// not be ESC followed by b.
std::string esc(std::string rest) {
  return "\x1b" + rest;
}

TEST(KeysEncode, GivesTheXtermBytesOfEachKeyPress) {
  // NUL is written std::string(1, '\0') because a string built from "\0" would stop at the
  // terminator and be empty. Control with a letter keeps its low five bits: z is 0x7a and sends
  // 0x1a. Some digits stand in for punctuation, so 3 sends ESC like [ and 7 sends 0x1f like _.
  // Shift with Alt as Meta upper-cases a but leaves 1 as it is.
  const Case cases[] = {
      // Command: line editing only, and nothing once another modifier joins it.
      {"left", kCmd, false, false, std::string("\x01")},
      {"right", kCmd, false, false, std::string("\x05")},
      {"backspace", kCmd, false, false, std::string("\x15")},
      {"a", kCmd, false, false, kNothing},
      {"up", kCmd, false, false, kNothing},
      {"left", kCmdShift, false, false, kNothing},
      {"backspace", Modifiers{.control = true, .platform = true}, false, false, kNothing},
      // Alt alone moves by words on Left/Right; other keys carry m = 3.
      {"left", kAlt, false, false, esc("b")},
      {"right", kAlt, false, false, esc("f")},
      {"up", kAlt, false, false, esc("[1;3A")},
      {"left", kAltShift, false, false, esc("[1;4D")},
      // Cursor keys, Home and End.
      {"up", kNone, false, false, esc("[A")},
      {"down", kNone, false, false, esc("[B")},
      {"right", kNone, false, false, esc("[C")},
      {"left", kNone, false, false, esc("[D")},
      {"up", kNone, true, false, esc("OA")},
      {"left", kNone, true, false, esc("OD")},
      {"down", kCtrl, true, false, esc("[1;5B")},
      {"right", kShift, false, false, esc("[1;2C")},
      {"home", kNone, false, false, esc("[H")},
      {"end", kNone, false, false, esc("[F")},
      {"home", kNone, true, false, esc("OH")},
      {"end", kNone, true, false, esc("OF")},
      {"end", kCtrlShift, false, false, esc("[1;6F")},
      // F1-F4 are SS3 whatever the cursor mode.
      {"f1", kNone, false, false, esc("OP")},
      {"f2", kNone, true, false, esc("OQ")},
      {"f3", kNone, false, false, esc("OR")},
      {"f4", kNone, false, false, esc("OS")},
      {"f1", kShift, false, false, esc("[1;2P")},
      {"f4", kCtrlAlt, false, false, esc("[1;7S")},
      // CSI n ~ keys.
      {"insert", kNone, false, false, esc("[2~")},
      {"delete", kNone, false, false, esc("[3~")},
      {"pageup", kNone, false, false, esc("[5~")},
      {"pagedown", kNone, false, false, esc("[6~")},
      {"delete", kCtrlAlt, false, false, esc("[3;7~")},
      {"pageup", kShift, false, false, esc("[5;2~")},
      {"f5", kNone, false, false, esc("[15~")},
      {"f6", kNone, false, false, esc("[17~")},
      {"f7", kNone, false, false, esc("[18~")},
      {"f8", kNone, false, false, esc("[19~")},
      {"f9", kNone, false, false, esc("[20~")},
      {"f10", kNone, false, false, esc("[21~")},
      {"f11", kNone, false, false, esc("[23~")},
      {"f12", kNone, false, false, esc("[24~")},
      {"f12", kCtrl, false, false, esc("[24;5~")},
      {"f13", kNone, false, false, kNothing},
      // Tab, Enter, Escape, Backspace, Space.
      {"tab", kNone, false, false, std::string("\t")},
      {"tab", kShift, false, false, esc("[Z")},
      {"tab", kCtrlAlt, false, false, std::string("\t")},
      {"enter", kNone, false, false, std::string("\r")},
      {"enter", kShift, false, false, esc("\r")},
      {"enter", kAlt, false, false, esc("\r")},
      {"enter", kCtrl, false, false, std::string("\r")},
      {"escape", kNone, false, false, esc("")},
      {"escape", kCtrlShift, false, false, esc("")},
      {"backspace", kNone, false, false, std::string("\x7f")},
      {"backspace", kCtrl, false, false, std::string("\x08")},
      {"backspace", kCtrlAlt, false, false, std::string("\x08")},
      {"backspace", kAlt, false, false, esc("\x7f")},
      {"space", kNone, false, false, kNothing},
      {"space", kShift, false, false, kNothing},
      {"space", kCtrl, false, false, std::string(1, '\0')},
      // Control with a character.
      {"a", kCtrl, false, false, std::string("\x01")},
      {"z", kCtrl, false, false, std::string("\x1a")},
      {"A", kCtrlShift, false, false, std::string("\x01")},
      {"@", kCtrl, false, false, std::string(1, '\0')},
      {"2", kCtrl, false, false, std::string(1, '\0')},
      {"[", kCtrl, false, false, esc("")},
      {"3", kCtrl, false, false, esc("")},
      {"\\", kCtrl, false, false, std::string("\x1c")},
      {"4", kCtrl, false, false, std::string("\x1c")},
      {"]", kCtrl, false, false, std::string("\x1d")},
      {"5", kCtrl, false, false, std::string("\x1d")},
      {"^", kCtrl, false, false, std::string("\x1e")},
      {"6", kCtrl, false, false, std::string("\x1e")},
      {"_", kCtrl, false, false, std::string("\x1f")},
      {"-", kCtrl, false, false, std::string("\x1f")},
      {"/", kCtrl, false, false, std::string("\x1f")},
      {"7", kCtrl, false, false, std::string("\x1f")},
      {"1", kCtrl, false, false, kNothing},
      {"é", kCtrl, false, false, kNothing},
      {"c", kCtrlAlt, false, true, esc("\x03")},
      {"c", kCtrlAlt, false, false, std::string("\x03")},
      // Without control, characters come through text input unless Alt is Meta.
      {"a", kNone, false, false, kNothing},
      {"a", kAlt, false, false, kNothing},
      {"a", kAlt, false, true, esc("a")},
      {"a", kAltShift, false, true, esc("A")},
      {"1", kAltShift, false, true, esc("1")},
      {"é", kAlt, false, true, esc("é")},
      {"a", kShift, false, true, kNothing},
      // Not a key the terminal knows.
      {"", kNone, false, false, kNothing},
      {"", kCtrl, false, false, kNothing},
      {"ab", kCtrl, false, false, kNothing},
      {"\xc3", kCtrl, false, false, kNothing},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(encode(c.key, c.mods, c.app_cursor, c.alt_meta)), shown(c.bytes))
        << "key \"" << c.key << "\" ctrl=" << c.mods.control << " alt=" << c.mods.alt
        << " shift=" << c.mods.shift << " cmd=" << c.mods.platform << " app_cursor=" << c.app_cursor
        << " alt_meta=" << c.alt_meta;
}

// The function flag never changes what a key sends.
TEST(KeysEncode, IgnoresTheFunctionFlag) {
  for (const char* key : {"up", "f5", "a", "backspace", "enter"}) {
    for (Modifiers m : {kNone, kCtrl, kAlt, kShift}) {
      Modifiers fn = m;
      fn.function = true;
      // With alt_meta on, Alt with a gives real bytes to compare instead of nothing on both sides.
      EXPECT_EQ(encode(key, fn, false, true), encode(key, m, false, true)) << key;
    }
  }
}

} // namespace
