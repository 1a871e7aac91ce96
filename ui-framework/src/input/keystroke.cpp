/*
 * Turns text such as "ctrl-shift-a" into a Keystroke and back, and answers where, how often and
 * with which modifiers a mouse or keyboard click was made. Parsing strips modifiers from the left
 * until only the key remains, then accepts a single character, a named key or f1 to f24. A failure
 * yields no keystroke, and the reason is written through the error pointer if there is one.
 */
#include "uifw/input.h"

#include <array>
#include <cctype>

namespace uifw {
namespace {

constexpr std::array<std::string_view, 18> kNamedKeys = {
    "enter", "escape", "tab",  "space", "backspace", "delete",   "insert", "up",       "down",
    "left",  "right",  "home", "end",   "pageup",    "pagedown", "menu",   "capslock", "numlock"};

bool is_named_key(std::string_view key) {
  for (std::string_view k : kNamedKeys) {
    if (k == key)
      return true;
  }
  // f1 .. f24
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
    int n = 0;
    for (char c : key.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c)))
        return false;
      n = n * 10 + (c - '0');
    }
    // The zero test refuses "f0" and "f05", so each function key has one spelling; "f24" adds up
    // to 2 * 10 + 4 = 24 and passes, "f25" does not.
    return key[1] != '0' && n >= 1 && n <= 24;
  }
  return false;
}

// One UTF-8 encoded character.
bool is_single_char(std::string_view s) {
  if (s.empty())
    return false;
  // Only the lead byte is examined: 0xC3 >> 5 is 6, so two bytes are expected. A continuation byte
  // in front gives 0, which cannot match a non-empty string.
  auto lead = static_cast<unsigned char>(s[0]);
  std::size_t len = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xe  ? 3
                    : (lead >> 3) == 0x1e ? 4
                                          : 0;
  return len == s.size();
}

bool fail(std::string* error, std::string message) {
  if (error)
    *error = std::move(message);
  return false;
}

} // namespace

std::optional<Keystroke> Keystroke::parse(std::string_view text, std::string* error) {
  Keystroke k;
  std::string_view rest = text;
  auto bad = [&](const std::string& why) -> std::optional<Keystroke> {
    fail(error, "invalid keystroke \"" + std::string(text) + "\": " + why);
    return std::nullopt;
  };
  if (rest.empty())
    return bad("empty");
  for (;;) {
    std::size_t dash = rest.find('-');
    // The key is what follows the last modifier; "-" alone (as in "cmd--") is a key too.
    if (dash == std::string_view::npos || dash == 0) {
      if (dash == 0 && rest.size() > 1)
        return bad("empty modifier");
      break;
    }
    std::string_view m = rest.substr(0, dash);
    if (m == "ctrl" || m == "control") {
      k.modifiers.control = true;
    } else if (m == "cmd" || m == "secondary") {
      k.modifiers.control = true;
      // to_string does not read this flag, so "cmd-s" is written back as "ctrl-s".
      k.via_secondary = true;
    } else if (m == "alt" || m == "option") {
      k.modifiers.alt = true;
    } else if (m == "shift") {
      k.modifiers.shift = true;
    } else if (m == "super" || m == "win") {
      k.modifiers.platform = true;
    } else if (m == "fn") {
      k.modifiers.function = true;
    } else {
      return bad("unknown modifier \"" + std::string(m) + "\"");
    }
    rest = rest.substr(dash + 1);
    if (rest.empty())
      return bad("no key after the modifiers");
  }
  std::string key(rest);
  // The case is dropped without setting shift, so "A" parses like "a".
  if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0])))
    key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  if (!is_single_char(key) && !is_named_key(key))
    return bad("unknown key \"" + key + "\"");
  if (key.find(' ') != std::string::npos)
    return bad("one keystroke expected");
  k.key = key;
  // Only a key that would type something gets text: "shift-a" has key_char "A", "ctrl-a" has none.
  // "space" is a name, not a character, so its key_char stays empty as well.
  if (is_single_char(key) && !k.modifiers.control && !k.modifiers.alt && !k.modifiers.platform) {
    k.key_char = key;
    if (k.modifiers.shift && key.size() == 1 && std::islower(static_cast<unsigned char>(key[0])))
      k.key_char[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  }
  return k;
}

// The modifier order is fixed: "shift-ctrl-a" comes back as "ctrl-shift-a".
std::string Keystroke::to_string() const {
  std::string s;
  if (modifiers.control)
    s += "ctrl-";
  if (modifiers.alt)
    s += "alt-";
  if (modifiers.shift)
    s += "shift-";
  if (modifiers.platform)
    s += "super-";
  if (modifiers.function)
    s += "fn-";
  return s + key;
}

Point<Pixels> ClickEvent::position() const {
  if (const auto* m = std::get_if<Mouse>(&kind))
    return m->up.position;
  // A keyboard click has no pointer, so the middle of its bounds serves as the position.
  return std::get<Keyboard>(kind).bounds.center();
}

uint32_t ClickEvent::click_count() const {
  if (const auto* m = std::get_if<Mouse>(&kind))
    return m->up.click_count;
  return 1;
}

Modifiers ClickEvent::modifiers() const {
  if (const auto* m = std::get_if<Mouse>(&kind))
    return m->up.modifiers;
  return {};
}

} // namespace uifw
