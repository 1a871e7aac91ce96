/*
 * Applies a program's output to a Term and holds it back during synchronized updates. advance is
 * the entry point: it passes bytes to parse, where the parser calls the Performer, which changes
 * the terminal or sends events such as replies. When mode 2026 is switched on, later bytes gather
 * in sync_buffer_ until the end sequence comes, the buffer is full or the deadline has passed.
 * flush_sync then parses them in one go, so a half-drawn frame is not announced.
 */
#include "plume_term/vt/processor.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "keel/number.h"

namespace plume_term::vt {
namespace {

// Searched for as exact bytes in the held input, so the mode has to be switched off in just this
// form to end an update early.
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr uint16_t kSyncMode = 2026;
// Base64 of the largest clipboard text, with room for the selection names before it.
constexpr size_t kMaxClipboardOsc = (kMaxClipboardLength + 2) / 3 * 4 + 64;

// Replies to a query end the way the query itself ended, with BEL or with ESC \.
std::string_view terminator(bool bell) {
  return bell ? "\x07" : "\x1b\\";
}

// Splits an OSC at ';'.
std::vector<std::string_view> split(std::string_view s) {
  // There is at least one part, even for empty input, so callers may read parts[0]. Empty fields
  // are kept: "4;;x" gives "4", "" and "x". The parts are views into the input.
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t semi = s.find(';');
    parts.push_back(s.substr(0, semi));
    if (semi == std::string_view::npos)
      return parts;
    s.remove_prefix(semi + 1);
  }
}

// The whole text must be digits: empty text, a sign, trailing characters or a value too large for
// unsigned give nothing.
std::optional<unsigned> parse_number(std::string_view s) {
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty())
    return std::nullopt;
  return v;
}

// Follows the same rules as parse_number in base 16; a "0x" prefix is not accepted.
std::optional<unsigned> parse_hex(std::string_view s) {
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty())
    return std::nullopt;
  return v;
}

// "rgb:h/h/h" with 1 to 4 hex digits per channel (scaled to the channel's range), "#rgb" or
// "#rrggbb" (the digits are the high bits of each channel).
std::optional<Rgb> parse_color_spec(std::string_view spec) {
  std::array<uint8_t, 3> ch{};
  if (spec.starts_with("rgb:")) {
    spec.remove_prefix(4);
    for (size_t i = 0; i < 3; ++i) {
      const size_t slash = spec.find('/');
      // The first two channels must be followed by a slash and the third must not, so both
      // "rgb:1/2" and "rgb:1/2/3/4" are refused.
      if ((i < 2) == (slash == std::string_view::npos))
        return std::nullopt;
      const std::string_view part = spec.substr(0, slash);
      if (part.size() < 1 || part.size() > 4)
        return std::nullopt;
      const auto v = parse_hex(part);
      if (!v)
        return std::nullopt;
      const unsigned max = (1u << (4 * part.size())) - 1;
      // Scales to 16 bits and keeps the high byte: "8" gives 8 * 65535 / 15 = 0x8888, so 0x88. The
      // largest product, 0xFFFF * 0xFFFF, still fits 32 bits.
      ch[i] = uint8_t(*v * 0xFFFFu / max >> 8);
      spec.remove_prefix(i < 2 ? slash + 1 : spec.size());
    }
    return Rgb{ch[0], ch[1], ch[2]};
  }
  if (spec.starts_with('#') && (spec.size() == 4 || spec.size() == 7)) {
    const size_t n = (spec.size() - 1) / 3;
    for (size_t i = 0; i < 3; ++i) {
      const auto v = parse_hex(spec.substr(1 + i * n, n));
      if (!v)
        return std::nullopt;
      // A single digit becomes the high half of the byte: "#f80" is F0, 80, 00.
      ch[i] = uint8_t(n == 1 ? *v << 4 : *v);
    }
    return Rgb{ch[0], ch[1], ch[2]};
  }
  return std::nullopt;
}

// Writes each byte twice to fill a 16-bit channel, so 0x12 becomes 1212, which parse_color_spec
// reads back as 0x12.
std::string format_rgb(Rgb c) {
  return fmt::format("rgb:{0:02x}{0:02x}/{1:02x}{1:02x}/{2:02x}{2:02x}", c.r, c.g, c.b);
}

// Decodes base64 (padding optional) up to `limit` bytes of output; absent when the text is not
// base64.
std::optional<std::string> base64_decode(std::string_view s, size_t limit) {
  // Padding comes off until no '=' is left or the length is one past a multiple of 4. "QQ=="
  // becomes "QQ", while "QUJD=" keeps its stray sign and is refused below.
  while (!s.empty() && s.back() == '=' && s.size() % 4 != 1)
    s.remove_suffix(1);
  // A lone last digit holds 6 bits, too few for a byte.
  if (s.size() % 4 == 1)
    return std::nullopt;
  std::string out;
  // The reservation is capped by the limit, so a long input can't claim more memory than the
  // output may use.
  out.reserve(std::min(limit, s.size() / 4 * 3 + 3));
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const int v = keel::number::base64_digit(c);
    if (v < 0)
      return std::nullopt;
    // Older bits fall off the top of acc; by then they have been written out.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Reaching the limit cuts the output and still succeeds; the digits after that point are not
      // checked.
      if (out.size() == limit)
        break;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string base64_encode(std::string_view s) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((s.size() + 2) / 3 * 4);
  size_t i = 0;
  // Adding to i rather than subtracting from the size keeps inputs shorter than 2 bytes from
  // wrapping. The uint8_t casts stop bytes from 0x80 up from being sign-extended over their
  // neighbours.
  for (; i + 2 < s.size(); i += 3) {
    const uint32_t v =
        uint32_t(uint8_t(s[i])) << 16 | uint32_t(uint8_t(s[i + 1])) << 8 | uint8_t(s[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
            kAlphabet[v & 63]};
  }
  // One byte left over gives two digits and two padding signs: "A" becomes "QQ==". Two bytes give
  // three digits and one sign.
  if (i + 1 == s.size()) {
    const uint32_t v = uint32_t(uint8_t(s[i])) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == s.size()) {
    const uint32_t v = uint32_t(uint8_t(s[i])) << 16 | uint32_t(uint8_t(s[i + 1])) << 8;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// The text cut to at most `max` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view s, size_t max) {
  if (s.size() <= max)
    return s;
  size_t n = max;
  // s[n] is the first byte to be dropped. While it is a continuation byte the cut would split a
  // character, so it moves back: "a€" cut to 2 bytes becomes "a".
  while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80)
    --n;
  return s.substr(0, n);
}

} // namespace

// Applies what the parser recognises to the terminal.
struct Processor::Performer {
  Term& term;
  Processor& processor;
  // Set by private_modes when an update starts and read by parse after the parser returns.
  bool sync_started = false;

  void print_ascii(const char* s, size_t n) { term.print_ascii(std::string_view(s, n)); }
  void print(const char32_t* cs, size_t n) { term.print(std::u32string_view(cs, n)); }

  // Sends text back to the program, as the answer to one of its queries.
  void reply(std::string text) { term.send_event(event::PtyWrite{std::move(text)}); }

  // Vertical tab and form feed act as a line feed; control bytes not listed are ignored.
  void execute(uint8_t c) {
    switch (c) {
    case 0x07:
      term.bell();
      break;
    case 0x08:
      term.backspace();
      break;
    case 0x09:
      term.tab(1);
      break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      term.linefeed();
      break;
    case 0x0D:
      term.carriage_return();
      break;
    case 0x0E:
      term.invoke_charset(1);
      break;
    case 0x0F:
      term.invoke_charset(0);
      break;
    default:
      break;
    }
  }

  void esc_dispatch(const Intermediates& in, uint8_t final) {
    // '(' sets charset slot 0 and ')' slot 1, the slots that the control bytes 0x0F and 0x0E
    // select. A final byte other than '0' means ASCII.
    if (in.count == 1 && (in.bytes[0] == '(' || in.bytes[0] == ')')) {
      term.designate_charset(in.bytes[0] == '(' ? 0 : 1,
                             final == '0' ? Charset::DecSpecialGraphics : Charset::Ascii);
      return;
    }
    // Without this check a sequence with an unknown intermediate would run as the plain command
    // with the same final byte.
    if (in.count != 0)
      return;
    switch (final) {
    case '7':
      term.save_cursor();
      break;
    case '8':
      term.restore_cursor();
      break;
    case 'D':
      term.linefeed();
      break;
    case 'E':
      term.next_line();
      break;
    case 'H':
      term.set_tab_stop();
      break;
    case 'M':
      term.reverse_index();
      break;
    case 'c':
      term.reset();
      break;
    default:
      break;
    }
  }

  // The result is true just when the sequence starts a synchronized update; the other branches
  // return false.
  bool csi_dispatch(const Params& p, const Intermediates& in, uint8_t final) {
    if (in.is(0))
      return csi_plain(p, final);
    if (in.is('?')) {
      if (final == 'h' || final == 'l')
        return private_modes(p, final == 'h');
      return false;
    }
    if (in.is('?', "$") && final == 'p') {
      const uint16_t m = p[0];
      // In these reports 1 means set and 2 reset. The state of mode 2026 lives in the Processor,
      // so the terminal is not asked about it.
      const int state = m == kSyncMode ? (processor.syncing_ ? 1 : 2) : term.private_mode_state(m);
      reply(fmt::format("\x1b[?{};{}$y", m, state));
    } else if (in.is(0, "$") && final == 'p') {
      const uint16_t m = p[0];
      // Insert mode, 4, is the one mode known here; others are reported as 0, not recognised.
      reply(fmt::format("\x1b[{};{}$y", m, m == 4 ? (term.insert_mode() ? 1 : 2) : 0));
    } else if (in.is('>') && final == 'c' && p[0] == 0) {
      reply("\x1b[>1;10;0c");
    } else if (in.is(0, " ") && final == 'q') {
      cursor_style(p[0]);
    } else if (in.is(0, "!") && final == 'p') {
      term.soft_reset();
    }
    return false;
  }

  bool private_modes(const Params& p, bool on) {
    bool start_sync = false;
    for (size_t i = 0; i < p.count; ++i) {
      // If the mode is listed next to others, those are still applied. Switching it off needs no
      // work here, because flush_sync has cleared syncing_ before the end sequence is parsed.
      if (p[i] == kSyncMode)
        start_sync = on;
      else
        term.set_private_mode(p[i], on);
    }
    if (start_sync)
      sync_started = true;
    return start_sync;
  }

  // Odd numbers blink and even ones are steady, with 0 the same as 1. Numbers above 6 leave the
  // style as it is.
  void cursor_style(uint16_t ps) {
    switch (ps) {
    case 0:
    case 1:
      term.set_cursor_style(CursorShape::Block, true);
      break;
    case 2:
      term.set_cursor_style(CursorShape::Block, false);
      break;
    case 3:
      term.set_cursor_style(CursorShape::Underline, true);
      break;
    case 4:
      term.set_cursor_style(CursorShape::Underline, false);
      break;
    case 5:
      term.set_cursor_style(CursorShape::Beam, true);
      break;
    case 6:
      term.set_cursor_style(CursorShape::Beam, false);
      break;
    default:
      break;
    }
  }

  bool csi_plain(const Params& p, uint8_t final) {
    // The first parameter with 1 as its default, which suits the movement and editing commands.
    // Commands that choose a variant read p[0] instead.
    const uint16_t n = p.get(0, 1);
    switch (final) {
    case '@':
      term.insert_blank(n);
      break;
    case 'A':
      term.move_up(n);
      break;
    case 'B':
    case 'e':
      term.move_down(n);
      break;
    case 'C':
    case 'a':
      term.move_forward(n);
      break;
    case 'D':
      term.move_backward(n);
      break;
    case 'E':
      term.move_down(n);
      term.carriage_return();
      break;
    case 'F':
      term.move_up(n);
      term.carriage_return();
      break;
    case 'G':
    case '`':
      // Positions in sequences count from 1 and those of the terminal from 0, so ESC [ 5 G goes to
      // column 4.
      term.goto_column(n - 1);
      break;
    case 'H':
    case 'f':
      term.goto_pos(p.get(0, 1) - 1, p.get(1, 1) - 1);
      break;
    case 'I':
      term.tab(n);
      break;
    case 'J':
      // The range is checked before the cast, so a number the program made up does not become an
      // invalid enum value.
      if (p[0] <= 3)
        term.erase_display(DisplayErase(p[0]));
      break;
    case 'K':
      if (p[0] <= 2)
        term.erase_line(LineErase(p[0]));
      break;
    case 'L':
      term.insert_lines(n);
      break;
    case 'M':
      term.delete_lines(n);
      break;
    case 'P':
      term.delete_chars(n);
      break;
    case 'S':
      term.scroll_up(n);
      break;
    case 'T':
      if (p.count <= 1) // with more parameters this is a mouse-tracking request
        term.scroll_down(n);
      break;
    case 'X':
      term.erase_chars(n);
      break;
    case 'Z':
      term.back_tab(n);
      break;
    case 'b':
      term.repeat(n);
      break;
    case 'c':
      if (p[0] == 0)
        reply("\x1b[?62;22c");
      break;
    case 'd':
      term.goto_line(n - 1);
      break;
    case 'g':
      // 0 clears the stop at the cursor and 3 clears them all; other values do nothing.
      if (p[0] == 0 || p[0] == 3)
        term.clear_tab_stop(p[0] == 3);
      break;
    case 'h':
    case 'l':
      for (size_t i = 0; i < p.count; ++i)
        if (p[i] == 4)
          term.set_insert_mode(final == 'h');
      break;
    case 'm':
      sgr(p);
      break;
    case 'n':
      if (p[0] == 5) {
        reply("\x1b[0n");
      } else if (p[0] == 6) {
        const Point at = term.cursor_report();
        // The position is printed as it comes, so cursor_report has to count from 1 already.
        reply(fmt::format("\x1b[{};{}R", at.line, at.column));
      }
      break;
    case 'r':
      // The bottom defaults to the last row: on 24 rows, ESC [ r sets rows 0 to 23.
      term.set_scroll_region(p.get(0, 1) - 1, p.get(1, term.screen_lines()) - 1);
      break;
    case 's':
      term.save_cursor();
      break;
    case 'u':
      term.restore_cursor();
      break;
    case 't':
      window_op(p[0]);
      break;
    default:
      break;
    }
    return false;
  }

  void window_op(uint16_t op) {
    if (op == 14) {
      // The size in pixels is not known here, so the event carries a function that builds the
      // reply once the receiver supplies the window size. The answer gives height before width.
      term.send_event(event::TextAreaSizeRequest{[](WindowSize ws) {
        return fmt::format("\x1b[4;{};{}t", uint32_t(ws.rows) * ws.cell_height,
                           uint32_t(ws.columns) * ws.cell_width);
      }});
    } else if (op == 18) {
      reply(fmt::format("\x1b[8;{};{}t", term.screen_lines(), term.columns()));
    }
  }

  // An extended colour (38, 48, 58) starting at parameter i; returns the index of its last
  // parameter.
  static size_t extended_color(const Params& p, size_t i, std::optional<Color>& out) {
    // Parameters joined by colons belong to the colour as a group, so their number tells the
    // variants apart. With semicolons the colour takes a fixed count: for 38;5;208 at i = 0 the
    // result is 2.
    if (p.is_subparam(i + 1)) {
      // Colon form: everything is in the sub-parameters.
      size_t end = i + 1;
      // Finds the last sub-parameter first, so the whole group is skipped even when its colour is
      // not usable.
      while (p.is_subparam(end + 1))
        ++end;
      const size_t subs = end - i;
      // An out-of-range value leaves `out` empty, and the caller then keeps its old colour.
      if (p[i + 1] == 5 && subs >= 2 && p[i + 2] <= 255)
        out = Color::indexed(uint8_t(p[i + 2]));
      else if (p[i + 1] == 2 && subs >= 4) {
        // 38:2:r:g:b or 38:2:colour-space:r:g:b
        const size_t r = subs >= 5 ? i + 3 : i + 2;
        if (p[r] <= 255 && p[r + 1] <= 255 && p[r + 2] <= 255)
          out = Color::rgb(uint8_t(p[r]), uint8_t(p[r + 1]), uint8_t(p[r + 2]));
      }
      return end;
    }
    if (p[i + 1] == 5 && i + 2 < p.count) {
      if (p[i + 2] <= 255)
        out = Color::indexed(uint8_t(p[i + 2]));
      return i + 2;
    }
    if (p[i + 1] == 2 && i + 4 < p.count) {
      if (p[i + 2] <= 255 && p[i + 3] <= 255 && p[i + 4] <= 255)
        out = Color::rgb(uint8_t(p[i + 2]), uint8_t(p[i + 3]), uint8_t(p[i + 4]));
      return i + 4;
    }
    return p.count; // malformed: the rest of the sequence is not read
  }

  // Applies the parameters from left to right to the pen, so later ones win: 31;32 leaves the text
  // green. The index also moves inside the loop where a parameter takes others with it.
  void sgr(const Params& p) {
    Cell& pen = term.pen();
    // ESC [ m without parameters means the same as 0.
    if (p.count == 0) {
      pen.fg = kDefaultForeground;
      pen.bg = kDefaultBackground;
      pen.flags &= uint16_t(~flags::kAttributes);
      return;
    }
    for (size_t i = 0; i < p.count; ++i) {
      const uint16_t v = p[i];
      switch (v) {
      case 0:
        pen.fg = kDefaultForeground;
        pen.bg = kDefaultBackground;
        // Clears just the attribute bits; the pen's other flags stay.
        pen.flags &= uint16_t(~flags::kAttributes);
        break;
      case 1:
        pen.flags |= flags::kBold;
        break;
      case 2:
        pen.flags |= flags::kDim;
        break;
      case 3:
        pen.flags |= flags::kItalic;
        break;
      case 4:
        // The form 4:n chooses the kind of underline, and unknown kinds become a single one. With
        // a semicolon, 4;3 is underline followed by italic.
        if (p.is_subparam(i + 1)) {
          const uint16_t kind = p[++i];
          pen.set_underline(kind <= 5 ? UnderlineKind(kind) : UnderlineKind::Single);
          while (p.is_subparam(i + 1))
            ++i;
        } else {
          pen.set_underline(UnderlineKind::Single);
        }
        break;
      case 7:
        pen.flags |= flags::kInverse;
        break;
      case 8:
        pen.flags |= flags::kHidden;
        break;
      case 9:
        pen.flags |= flags::kStrike;
        break;
      case 21:
        pen.set_underline(UnderlineKind::Double);
        break;
      case 22:
        // Bold and dim share this one off code, so both are cleared.
        pen.flags &= uint16_t(~(flags::kBold | flags::kDim));
        break;
      case 23:
        pen.flags &= uint16_t(~flags::kItalic);
        break;
      case 24:
        pen.set_underline(UnderlineKind::None);
        break;
      case 27:
        pen.flags &= uint16_t(~flags::kInverse);
        break;
      case 28:
        pen.flags &= uint16_t(~flags::kHidden);
        break;
      case 29:
        pen.flags &= uint16_t(~flags::kStrike);
        break;
      case 38:
      case 48:
      case 58: {
        std::optional<Color> c;
        // i now stands on the colour's last parameter and the loop's ++i goes on to the next
        // attribute. After a malformed colour i is p.count, which ends the loop.
        i = extended_color(p, i, c);
        // Underlines are drawn in the text colour: an underline colour is read and dropped.
        if (c && v == 38)
          pen.fg = *c;
        else if (c && v == 48)
          pen.bg = *c;
        break;
      }
      case 39:
        pen.fg = kDefaultForeground;
        break;
      case 49:
        pen.bg = kDefaultBackground;
        break;
      default:
        // Colours 0 to 7 come from 30 to 37 and 40 to 47, the bright ones 8 to 15 from the 90s and
        // 100s: 94 gives 94 - 90 + 8 = 12.
        if (v >= 30 && v <= 37)
          pen.fg = Color::named(v - 30);
        else if (v >= 40 && v <= 47)
          pen.bg = Color::named(v - 40);
        else if (v >= 90 && v <= 97)
          pen.fg = Color::named(v - 90 + 8);
        else if (v >= 100 && v <= 107)
          pen.bg = Color::named(v - 100 + 8);
        // Sub-parameters of anything else are skipped with it.
        while (p.is_subparam(i + 1))
          ++i;
        break;
      }
    }
  }

  // The length allowed for an OSC of this number. The list has to match the cases of osc_dispatch:
  // a number handled there but not listed here would get 0.
  size_t osc_limit(uint32_t number) const {
    switch (number) {
    case 0:
    case 2:
    case 4:
    case 8:
    case 10:
    case 11:
    case 12:
    case 104:
    case 110:
    case 111:
    case 112:
      return kMaxOscLength;
    case 52:
      return kMaxClipboardOsc;
    default:
      return 0;
    }
  }

  void osc_dispatch(std::string_view data, bool bell) {
    const std::vector<std::string_view> parts = split(data);
    const auto number = parse_number(parts[0]);
    if (!number)
      return;
    switch (*number) {
    case 0:
    case 2:
      // Taken from the raw data rather than parts[1], since a title may contain ';'. The min
      // covers a bare "0" without a semicolon, which gives an empty title.
      title(data.substr(std::min(data.size(), parts[0].size() + 1)));
      break;
    case 4:
      // Index and colour come in pairs, so one sequence can set several; an index without a colour
      // at the end is ignored.
      for (size_t i = 1; i + 1 < parts.size(); i += 2) {
        const auto index = parse_number(parts[i]);
        if (index && *index <= 255)
          set_color(uint16_t(*index), parts[i + 1], bell,
                    [i = *index](Rgb c) { return fmt::format("\x1b]4;{};{}", i, format_rgb(c)); });
      }
      break;
    case 10:
    case 11:
    case 12:
      // Each further colour sets the next of foreground, background and cursor.
      for (size_t i = 1; i < parts.size() && *number + i - 1 <= 12; ++i) {
        // "10;?;?" asks for 10 at i = 1 and for 11 at i = 2. The index below relies on foreground,
        // background and cursor having consecutive colour numbers.
        const unsigned osc = *number + unsigned(i) - 1;
        set_color(uint16_t(named::kForeground + osc - 10), parts[i], bell,
                  [osc](Rgb c) { return fmt::format("\x1b]{};{}", osc, format_rgb(c)); });
      }
      break;
    case 104:
      // Without an index the whole palette of 256 colours is reset; otherwise just those listed.
      if (parts.size() == 1 || (parts.size() == 2 && parts[1].empty())) {
        for (size_t i = 0; i < 256; ++i)
          term.colors().reset(i);
      }
      for (size_t i = 1; i < parts.size(); ++i)
        if (const auto index = parse_number(parts[i]); index && *index <= 255)
          term.colors().reset(*index);
      break;
    case 110:
    case 111:
    case 112:
      term.colors().reset(named::kForeground + *number - 110);
      break;
    case 52:
      // The data begins after two fields and their two semicolons, hence the + 2.
      if (parts.size() >= 3)
        clipboard(parts[1], data.substr(parts[0].size() + parts[1].size() + 2), bell);
      break;
    case 8:
      // "8;params;uri", where the URI may hold ';' itself.
      if (parts.size() >= 3)
        term.set_hyperlink(parts[1], data.substr(parts[0].size() + parts[1].size() + 2));
      break;
    default:
      break;
    }
  }

  void title(std::string_view text) {
    // An empty title asks for the default one. Longer text is cut at a character boundary before
    // it is sanitized, so the cut itself adds no replacement character.
    if (text.empty())
      term.send_event(event::ResetTitle{});
    else
      term.send_event(event::Title{utf8_sanitize(cut_utf8(text, kMaxTitleLength))});
  }

  template <class Format>
  void set_color(uint16_t index, std::string_view spec, bool bell, Format format) {
    // "?" asks for the current colour. The answer is built later by the receiver, so the function
    // holds its own copies of format and bell. A colour that can't be parsed changes nothing.
    if (spec == "?") {
      term.send_event(event::ColorRequest{
          index, [format, bell](Rgb c) { return format(c) + std::string(terminator(bell)); }});
    } else if (const auto c = parse_color_spec(spec)) {
      term.colors().set(index, *c);
    }
  }

  void clipboard(std::string_view selection, std::string_view data, bool bell) {
    // "p" and "s" name the primary selection; "c", anything else or nothing the clipboard.
    const bool selection_only = selection.find('c') == std::string_view::npos &&
                                selection.find_first_of("ps") != std::string_view::npos;
    const ClipboardKind kind = selection_only ? ClipboardKind::Selection : ClipboardKind::Clipboard;
    if (data == "?") {
      // Reading the clipboard hands its text to the program, so it needs the setting; otherwise
      // the request goes unanswered.
      if (!term.config().allow_clipboard_load)
        return;
      // The reply names the kind that was read, so a query for "s" is answered with 'p'.
      const char name = kind == ClipboardKind::Clipboard ? 'c' : 'p';
      term.send_event(event::ClipboardLoad{
          kind, [name, bell](const std::string& text) {
            return fmt::format("\x1b]52;{};{}{}", name, base64_encode(text), terminator(bell));
          }});
      return;
    }
    // Data that is not base64 leaves the clipboard alone. Decoding can stop at the length limit in
    // the middle of a character, which utf8_sanitize then replaces.
    if (auto text = base64_decode(data, kMaxClipboardLength))
      term.send_event(event::ClipboardStore{kind, utf8_sanitize(*text)});
  }
};

// The clock is passed in, so the caller decides what time the deadlines are measured by.
Processor::Processor(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

// Has a value just while an update is held. advance checks the time only when it is called, so a
// caller with no new input needs this to know when to flush.
std::optional<Processor::Clock::time_point> Processor::sync_deadline() const {
  if (!syncing_)
    return std::nullopt;
  return deadline_;
}

// Returns the bytes the parser did not consume, which may follow the start of an update; the
// caller must hold or parse them.
std::span<const uint8_t> Processor::parse(Term& term, std::span<const uint8_t> bytes) {
  Performer performer{term, *this};
  const size_t n = parser_.advance(performer, bytes.data(), bytes.size());
  if (performer.sync_started) {
    syncing_ = true;
    // Counts from the time of this call, so a further start moves the deadline on.
    deadline_ = now_() + kSyncTimeout;
  }
  return bytes.subspan(n);
}

void Processor::flush_sync(Term& term) {
  syncing_ = false;
  std::string buffered;
  // Takes the bytes out of the member first, leaving it empty for the next update. `rest` points
  // into this local string, which has to live until the loop ends.
  buffered.swap(sync_buffer_);
  // A start inside the kept bytes only extends this update: parse them all.
  std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(buffered.data()), buffered.size());
  while (!rest.empty()) {
    rest = parse(term, rest);
    // parse sets syncing_ again if the held bytes contain another start. Clearing it keeps the
    // rest from being held a second time.
    syncing_ = false;
  }
}

// Returns how many of the new bytes belong to the update, up to and including the end sequence, or
// npos if it is not complete yet.
size_t Processor::find_sync_end(std::span<const uint8_t> bytes) const {
  const std::string_view in(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The end sequence may have begun in the kept bytes.
  const size_t tail = std::min(sync_buffer_.size(), kSyncEnd.size() - 1);
  if (tail > 0) {
    // Up to 7 bytes from either side are too few for a match on one side alone, so a match here
    // spans the border. With ESC [ ? 2 0 held and "26l" new, at is 0 and the result is 0 + 8 - 5 =
    // 3.
    const std::string edge = sync_buffer_.substr(sync_buffer_.size() - tail) +
                             std::string(in.substr(0, kSyncEnd.size() - 1));
    if (const size_t at = edge.find(kSyncEnd); at != std::string::npos)
      return at + kSyncEnd.size() - tail;
  }
  const size_t at = in.find(kSyncEnd);
  return at == std::string_view::npos ? at : at + kSyncEnd.size();
}

void Processor::advance(Term& term, std::span<const uint8_t> bytes) {
  bool parsed = false;
  // Checked before the new bytes are looked at, so an overdue update is shown first and these
  // bytes are then handled as usual.
  if (syncing_ && now_() >= deadline_) {
    flush_sync(term);
    parsed = true;
  }
  while (!bytes.empty()) {
    if (!syncing_) {
      // If an update starts in the middle, parse returns what follows it and the next round goes
      // on to hold those bytes.
      bytes = parse(term, bytes);
      parsed = true;
      continue;
    }
    // Does not wrap: the buffer is flushed as soon as it reaches the limit, so it is below the
    // limit here.
    const size_t room = kSyncBufferLimit - sync_buffer_.size();
    const size_t end = find_sync_end(bytes);
    const size_t take = std::min(end == std::string::npos ? bytes.size() : end, room);
    sync_buffer_.append(reinterpret_cast<const char*>(bytes.data()), take);
    bytes = bytes.subspan(take);
    // An update that fills the buffer is applied without its end sequence, which bounds the
    // memory. Bytes after this point go round the loop again as normal output.
    if (take == end || sync_buffer_.size() >= kSyncBufferLimit) {
      flush_sync(term);
      parsed = true;
    }
  }
  // Sent at most once per call, and not while an update is held, so that a redraw does not show
  // its beginning.
  if (parsed && !syncing_)
    term.send_event(event::Wakeup{});
}

} // namespace plume_term::vt
