/*
 * Turns typed text into its masked form, strips a mask off again and checks text against it. A
 * mask is held as one of several forms: a token list works position by position, a number format
 * groups digits around a separator, and any other form passes text through unchanged and accepts
 * it. Each public method picks the helper by the form held. Matching and cutting are done on
 * decoded code points, so a multi-byte character fills one slot, and the result is encoded back to
 * UTF-8.
 */
#include "plume_base/input/mask_pattern.h"

#include <algorithm>

#include "plume_base/utf8.h"

namespace plume_base::input::mask_pattern {

namespace {

// The byte count is an upper bound for the number of code points, so the reserve is enough for the
// whole loop.
std::u32string decode_all(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i += utf8::sequence_len(text[i]))
    out += utf8::decode(text, i);
  return out;
}

std::string encode_all(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars)
    utf8::append(out, c);
  return out;
}

bool is_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}
bool is_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

std::u32string without(std::u32string chars, char32_t c) {
  chars.erase(std::remove(chars.begin(), chars.end(), c), chars.end());
  return chars;
}

// Walks tokens and characters together. With tokens "(", digit, digit, ")" the text "12" gives
// "(12", and "(12" gives the same, so masking masked text changes nothing here.
std::string mask_tokens(const std::vector<MaskToken>& tokens, std::string_view text) {
  const std::u32string chars = decode_all(text);
  std::string out;
  size_t pos = 0;
  for (const MaskToken& token : tokens) {
    // Checked before each token, so literals after the last typed character are not added and
    // empty text stays empty.
    if (pos == chars.size())
      break;
    if (token.kind == MaskToken::Kind::Literal) {
      utf8::append(out, token.literal);
      // A literal is written in any case but consumes a character only when the user typed it too.
      if (chars[pos] == token.literal)
        ++pos;
    } else if (token.accepts(chars[pos])) {
      utf8::append(out, chars[pos++]);
    } else {
      // The first character a slot refuses ends the output; the rest of the text is dropped.
      break;
    }
  }
  return out;
}

// With separator "," and two fraction digits, "-1234567.891" becomes "-1,234,567.89". Without a
// separator the text comes back untouched, and the fraction limit is not applied either.
std::string mask_number(const NumberFormat& format, std::string_view text) {
  if (!format.separator)
    return std::string(text);
  const char32_t sep = *format.separator;
  // Old separators go first, so the grouping is worked out afresh after each edit.
  const std::u32string chars = without(decode_all(text), sep);

  const size_t dot = chars.find(U'.');
  std::u32string integer = chars.substr(0, dot);
  std::optional<std::u32string> fraction;
  if (dot != std::u32string::npos) {
    std::u32string rest = chars.substr(dot + 1);
    // A second dot and what follows it are cut: "1.2.3" keeps the fraction "2".
    fraction = rest.substr(0, rest.find(U'.'));
    if (format.fraction_digits && fraction->size() > *format.fraction_digits)
      fraction->resize(*format.fraction_digits);
  }

  // The sign is taken out before grouping; counted as a digit, it would turn "-123" into "-,123".
  // The last sign found is the one moved to the front.
  std::u32string sign;
  if (size_t s = integer.find_last_of(U"+-"); s != std::u32string::npos) {
    sign = integer.substr(s, 1);
    integer.erase(s, 1);
  }

  std::u32string out = sign;
  for (size_t i = 0; i < integer.size(); ++i) {
    // A separator goes where a multiple of three digits remains: with seven digits, before indexes
    // 1 and 4.
    if (i > 0 && (integer.size() - i) % 3 == 0)
      out += sep;
    out += integer[i];
  }
  // An unset limit keeps the whole fraction, a limit of 0 drops the dot too. An empty fraction
  // keeps its dot, so "12." can be typed on.
  if (fraction && format.fraction_digits != size_t{0})
    out += U'.' + *fraction;
  return encode_all(out);
}

std::string unmask_number(const NumberFormat& format, std::string_view text) {
  if (!format.separator)
    return std::string(text);
  std::u32string chars = without(decode_all(text), *format.separator);
  // Trailing zeros are cut only when there is a dot, and the dot stops the cut, so "1,200" keeps
  // its zeros and "1,234.50" gives "1234.5".
  if (chars.find(U'.') != std::u32string::npos)
    chars.erase(chars.find_last_not_of(U'0') + 1);
  return encode_all(chars);
}

bool valid_number(const NumberFormat& format, std::string_view text) {
  const std::u32string chars = decode_all(text);
  const size_t dot = chars.find(U'.');
  if (dot != std::u32string::npos && chars.find(U'.', dot + 1) != std::u32string::npos)
    return false;
  auto digit_or_sep = [&](char32_t c) { return is_digit(c) || c == format.separator; };
  // Without a dot this is the text's length, and the second loop then has nothing to visit.
  const size_t int_end = std::min(dot, chars.size());
  for (size_t i = 0; i < int_end; ++i)
    if (!digit_or_sep(chars[i]) && !(i == 0 && (chars[i] == U'+' || chars[i] == U'-')))
      return false;
  for (size_t i = int_end + 1; i < chars.size(); ++i)
    if (!digit_or_sep(chars[i]))
      return false;
  return true;
}

char32_t normalized(char32_t c) {
  if (c >= 0xFF10 && c <= 0xFF19)
    return U'0' + (c - 0xFF10);
  switch (c) {
  case 0xFF0B:
    return U'+';
  case 0xFF0C:
    return U',';
  case 0xFF0D:
  case 0x2212:
    return U'-';
  case 0xFF0E:
  case 0x3002:
    return U'.';
  default:
    return c;
  }
}

} // namespace

bool MaskToken::accepts(char32_t c) const {
  switch (kind) {
  case Kind::Digit:
    return is_digit(c);
  case Kind::Letter:
    return is_letter(c);
  case Kind::LetterOrDigit:
    return is_digit(c) || is_letter(c);
  case Kind::Literal:
    return c == literal;
  }
  return false;
}

// Only token masks have a placeholder: literals as they are, "_" for each other slot.
std::optional<std::string> MaskPattern::placeholder() const {
  const auto* tokens = std::get_if<std::vector<MaskToken>>(&form_);
  if (!tokens)
    return std::nullopt;
  std::string out;
  for (const MaskToken& t : *tokens)
    utf8::append(out, t.kind == MaskToken::Kind::Literal ? t.literal : U'_');
  return out;
}

std::string MaskPattern::mask(std::string_view text) const {
  if (const auto* tokens = std::get_if<std::vector<MaskToken>>(&form_))
    return mask_tokens(*tokens, text);
  if (const auto* number = std::get_if<NumberFormat>(&form_))
    return mask_number(*number, text);
  return std::string(text);
}

std::string MaskPattern::unmask(std::string_view text) const {
  if (const auto* tokens = std::get_if<std::vector<MaskToken>>(&form_)) {
    const std::u32string chars = decode_all(text);
    std::u32string out;
    // Works by position, so the text must already carry its literals: "(12" gives "12". The
    // shorter of the two lengths bounds the loop.
    for (size_t i = 0; i < std::min(chars.size(), tokens->size()); ++i)
      if ((*tokens)[i].kind != MaskToken::Kind::Literal)
        out += chars[i];
    return encode_all(out);
  }
  if (const auto* number = std::get_if<NumberFormat>(&form_))
    return unmask_number(*number, text);
  return std::string(text);
}

bool MaskPattern::is_valid(std::string_view text) const {
  if (const auto* tokens = std::get_if<std::vector<MaskToken>>(&form_)) {
    // An empty token list sets no limits; the loop below would refuse any text but the empty one.
    if (tokens->empty())
      return true;
    const std::u32string chars = decode_all(text);
    size_t pos = 0;
    for (const MaskToken& t : *tokens) {
      if (pos == chars.size())
        break;
      // A token that does not accept the character is passed over, so literals may be left out.
      // Text is valid once all its characters have been matched in token order, even if tokens
      // remain.
      if (t.accepts(chars[pos]))
        ++pos;
    }
    return pos == chars.size();
  }
  if (const auto* number = std::get_if<NumberFormat>(&form_))
    return text.empty() || valid_number(*number, text);
  return true;
}

std::optional<std::string> normalize_number_input(std::string_view text) {
  // Every character to convert is three bytes long and begins with 0xE2, 0xE3 or 0xEF.
  const bool any = std::any_of(text.begin(), text.end(), [](char b) {
    auto u = static_cast<unsigned char>(b);
    return u == 0xE2 || u == 0xE3 || u == 0xEF;
  });
  if (!any)
    return std::nullopt;
  std::string out;
  bool changed = false;
  out.reserve(text.size() / 4 + (text.size() % 4 ? 1 : 0));
  for (size_t i = 0; i < text.size(); i += utf8::sequence_len(text[i])) {
    const char32_t c = utf8::decode(text, i);
    const char32_t n = normalized(c);
    changed |= n != c;
    utf8::append(out, n);
  }
  // The lead bytes scanned above also begin many other characters, so only a real conversion
  // counts. No value tells the caller that its text can stay.
  if (!changed)
    return std::nullopt;
  return out;
}

} // namespace plume_base::input::mask_pattern
