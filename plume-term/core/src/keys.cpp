/*
 * Turns a key press into the bytes a terminal program expects, or returns nothing when this code
 * has no encoding for it. encode first settles the platform-modifier and Alt+arrow shortcuts. It
 * then sends names of several characters to named_key and single code points to char_key.
 * named_key picks between the letter form and the tilde form, both of which carry the modifiers as
 * one number. A plain character without Control or Alt as meta yields nothing, so the caller has
 * to supply its text itself.
 */
#include "plume_term/keys.h"

#include <array>
#include <cstdint>

namespace plume_term::keys {
namespace {

constexpr char kEsc = '\x1b';

// xterm's modifier parameter: 1 plus shift 1, alt 2, control 4.
int modifier_param(Modifiers m) {
  // Shift with Control gives 1 + 1 + 4 = 6; no modifier gives 1, which the key builders treat as
  // nothing to report.
  return 1 + (m.shift ? 1 : 0) + (m.alt ? 2 : 0) + (m.control ? 4 : 0);
}

// Cursor keys, Home and End: CSI or SS3 and a final letter, CSI 1;m with modifiers.
std::string letter_key(char final, int m, bool ss3) {
  // Modifiers force the CSI form even when ss3 is set, since SS3 has no room for a parameter:
  // Shift+Up is ESC [ 1 ; 2 A, plain Up ESC [ A or ESC O A.
  if (m > 1)
    return std::string{kEsc, '['} + "1;" + std::to_string(m) + final;
  return std::string{kEsc, ss3 ? 'O' : '['} + final;
}

// Editing and function keys of the CSI n ~ form.
std::string tilde_key(int n, int m) {
  std::string s{kEsc, '['};
  s += std::to_string(n);
  // The parameter is left out when it is 1: F5 is ESC [ 15 ~ and Control+F5 is ESC [ 15 ; 5 ~.
  if (m > 1)
    s += ';' + std::to_string(m);
  return s + '~';
}

struct Tilde {
  std::string_view name;
  int n;
};
constexpr std::array<Tilde, 12> kTildeKeys{{{"insert", 2},
                                            {"delete", 3},
                                            {"pageup", 5},
                                            {"pagedown", 6},
                                            {"f5", 15},
                                            {"f6", 17},
                                            {"f7", 18},
                                            {"f8", 19},
                                            {"f9", 20},
                                            {"f10", 21},
                                            {"f11", 23},
                                            {"f12", 24}}};

std::optional<std::string> named_key(std::string_view key, Modifiers mods, int m, bool app_cursor) {
  struct Letter {
    std::string_view name;
    char final;
    bool cursor_mode; // follows application cursor mode when unmodified
  };
  static constexpr std::array<Letter, 10> kLetterKeys{{{"up", 'A', true},
                                                       {"down", 'B', true},
                                                       {"right", 'C', true},
                                                       {"left", 'D', true},
                                                       {"home", 'H', true},
                                                       {"end", 'F', true},
                                                       {"f1", 'P', false},
                                                       {"f2", 'Q', false},
                                                       {"f3", 'R', false},
                                                       {"f4", 'S', false}}};
  // F1 to F4 pass true for ss3 whatever the cursor mode, so unmodified F1 is ESC O P.
  for (const auto& k : kLetterKeys)
    if (k.name == key)
      return letter_key(k.final, m, k.cursor_mode ? app_cursor : true);
  for (const auto& k : kTildeKeys)
    if (k.name == key)
      return tilde_key(k.n, m);
  if (key == "tab")
    return mods.shift ? std::string{kEsc, '[', 'Z'} : std::string{'\t'};
  if (key == "enter")
    return mods.alt || mods.shift ? std::string{kEsc, '\r'} : std::string{'\r'};
  if (key == "escape")
    return std::string{kEsc};
  if (key == "backspace") {
    // Control is tested before Alt, so Control+Alt+Backspace sends the single byte 0x08 without an
    // ESC.
    if (mods.control)
      return std::string{'\x08'};
    return mods.alt ? std::string{kEsc, '\x7f'} : std::string{'\x7f'};
  }
  // The counted constructor keeps the zero byte, which a plain C string would lose. Without
  // Control the space is left to the caller.
  if (key == "space")
    return mods.control ? std::optional(std::string(1, '\0')) : std::nullopt;
  return std::nullopt;
}

// The one code point `text` encodes in UTF-8; none for invalid UTF-8 or any other length.
std::optional<char32_t> single_char(std::string_view text) {
  if (text.empty())
    return std::nullopt;
  // The lead byte fixes the length and gives the top bits. 0xC0 and 0xC1 could start just overlong
  // forms, and bytes above 0xF4 would pass U+10FFFF.
  const auto lead = uint8_t(text[0]);
  size_t len;
  char32_t c;
  if (lead < 0x80) {
    len = 1;
    c = lead;
  } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
    len = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
    len = 4;
    c = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() != len)
    return std::nullopt;
  for (size_t i = 1; i < len; ++i) {
    const auto b = uint8_t(text[i]);
    if ((b & 0xC0) != 0x80)
      return std::nullopt;
    // Six more bits per continuation byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  // Smallest code point per sequence length, indexed by len. It refuses overlong forms such as E0
  // 80 80, which decodes to 0.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return std::nullopt;
  return c;
}

// The control byte for a character, letters in either case: 'C' and 'c' both give 3. Digits 2 to 7
// stand in for the punctuation beside them in the switch.
std::optional<char> control_char(char32_t c) {
  if (c >= 'A' && c <= 'Z')
    c += 'a' - 'A';
  if (c >= 'a' && c <= 'z')
    return char(c - 'a' + 1);
  switch (c) {
  case '@':
  case '2':
    return '\0';
  case '[':
  case '3':
    return '\x1b';
  case '\\':
  case '4':
    return '\x1c';
  case ']':
  case '5':
    return '\x1d';
  case '^':
  case '6':
    return '\x1e';
  case '_':
  case '-':
  case '/':
  case '7':
    return '\x1f';
  default:
    return std::nullopt;
  }
}

std::optional<std::string> char_key(std::string_view key, Modifiers mods, bool alt_meta) {
  const auto c = single_char(key);
  if (!c)
    return std::nullopt;
  const bool meta = alt_meta && mods.alt;
  if (mods.control) {
    // A character without a control byte gives nothing, even with Alt held.
    const auto ctl = control_char(*c);
    if (!ctl)
      return std::nullopt;
    return meta ? std::string{kEsc, *ctl} : std::string(1, *ctl);
  }
  if (!meta)
    return std::nullopt;
  std::string s{kEsc};
  // The key may arrive in lower case with Shift held, so ASCII letters are raised here:
  // Alt+Shift+a sends ESC A. Other characters go out with their UTF-8 bytes unchanged.
  if (mods.shift && *c >= 'a' && *c <= 'z')
    s += char(*c - 'a' + 'A');
  else
    s += key;
  return s;
}

} // namespace

std::optional<std::string> encode(std::string_view key, Modifiers modifiers, bool app_cursor,
                                  bool alt_meta) {
  if (modifiers.platform) {
    if (modifiers.control || modifiers.alt || modifiers.shift)
      return std::nullopt;
    if (key == "left")
      return std::string{'\x01'};
    if (key == "right")
      return std::string{'\x05'};
    if (key == "backspace")
      return std::string{'\x15'};
    return std::nullopt;
  }
  // Must come before named_key, which would turn Alt+Left into ESC [ 1 ; 3 D instead of ESC b.
  if (modifiers.alt && !modifiers.shift && !modifiers.control) {
    if (key == "left")
      return std::string{kEsc, 'b'};
    if (key == "right")
      return std::string{kEsc, 'f'};
  }
  // The size counts bytes, so a character such as "é" is longer than 1 too; single_char keeps it
  // from being looked up as a name.
  if (key.size() > 1 && !single_char(key))
    return named_key(key, modifiers, modifier_param(modifiers), app_cursor);
  return char_key(key, modifiers, alt_meta);
}

} // namespace plume_term::keys
