// Input masks of a text field: a token pattern (a telephone or date template: each position
// takes a class of characters or shows a fixed one) or a number format (digit groups and a
// limited number of fraction digits); and the conversion of full-width digits and signs, as
// East Asian input methods type them, to ASCII.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plume_base::input::mask_pattern {

// One position of a token pattern.
struct MaskToken {
  enum class Kind { Digit, Letter, LetterOrDigit, Literal };
  Kind kind = Kind::Digit;
  char32_t literal = 0; // the character of a Literal: shown in the masked text, not in the value

  static MaskToken digit() { return {Kind::Digit, 0}; }
  static MaskToken letter() { return {Kind::Letter, 0}; }
  static MaskToken letter_or_digit() { return {Kind::LetterOrDigit, 0}; }
  static MaskToken lit(char32_t c) { return {Kind::Literal, c}; }

  // Whether the character fits this position (a Literal only its own character).
  bool accepts(char32_t c) const;
};

struct NumberFormat {
  std::optional<char32_t> separator;     // groups integer digits in threes
  std::optional<size_t> fraction_digits; // fraction cut to this many digits
};

// No mask, a token pattern, or a number format. Tokens compare with characters, never bytes.
class MaskPattern {
public:
  MaskPattern() = default; // no mask
  explicit MaskPattern(std::vector<MaskToken> tokens) : form_(std::move(tokens)) {}
  explicit MaskPattern(NumberFormat format) : form_(format) {}

  bool is_none() const { return std::holds_alternative<std::monostate>(form_); }
  bool is_number() const { return std::holds_alternative<NumberFormat>(form_); }

  // One character per token ("_" for a class token); none without a token pattern.
  std::optional<std::string> placeholder() const;
  std::string mask(std::string_view text) const;
  // The value without mask characters.
  std::string unmask(std::string_view text) const;
  bool is_valid(std::string_view text) const;

private:
  std::variant<std::monostate, std::vector<MaskToken>, NumberFormat> form_;
};

// Full-width digits, plus, comma, hyphen-minus and full stop, the minus sign and the
// ideographic full stop converted to ASCII; none (no copy) when the text holds none of them.
std::optional<std::string> normalize_number_input(std::string_view text);

} // namespace plume_base::input::mask_pattern
