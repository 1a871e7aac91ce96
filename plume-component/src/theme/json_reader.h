// A strict JSON pull reader for the theme and palette texts.
//
// The readers of those texts are written against it member by member, so that they can
// refuse a repeated key before its value is read and report every failure with the line and
// column where reading stopped. It accepts exactly RFC 8259 JSON in UTF-8: no comments, no
// trailing commas, no lone surrogates, nothing but white space after the document.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keel/result.h"

namespace plume_component::theme::json {

using keel::Error;
using keel::Result;

enum class Kind { Null, Bool, Number, String, Array, Object, End };

// The text of a number as written, with what its form says about it.
struct Number {
  std::string_view text;
  bool negative = false;
  bool integer = false; // no fraction and no exponent
};

class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The kind of the next value (white space skipped); End when the text is used up.
  Kind peek();

  Result<void> read_null();
  Result<bool> read_bool();
  Result<std::string> read_string();
  Result<Number> read_number();

  // Consumes "{". Then next_member gives each member's name, positioned at its value, and
  // nothing once the closing "}" has been consumed.
  Result<void> begin_object();
  Result<std::optional<std::string>> next_member();

  // Consumes "[". Then next_element tells whether an element follows (positioned at it) or
  // the closing "]" has been consumed.
  Result<void> begin_array();
  Result<bool> next_element();

  // Reads any well-formed value and drops it; returns the value's text.
  Result<std::string_view> skip_value();

  // A reader over the same text positioned at `value`, a view returned by skip_value, so
  // that a value set aside can be read later with errors pointing at it.
  Reader at(std::string_view value) const;

  // Succeeds when nothing but white space remains.
  Result<void> finish();

  // Typed reads with the usual type errors ("invalid type: null, expected a string").
  Result<std::string> expect_string(std::string_view expected);
  Result<bool> expect_bool(std::string_view expected);
  Result<float> expect_f32(std::string_view expected);
  Result<uint64_t> expect_unsigned(uint64_t max, std::string_view expected);

  // `message` with the position of the next unread character.
  Error error(std::string_view message) const;
  // "invalid type: <what the next value is>, expected <expected>", at that value.
  Error type_error(std::string_view expected);
  // "invalid length <n>, expected <expected>": an array form ended after n elements.
  Error length_error(size_t found, std::string_view expected) const;
  // An array form went on after its last member.
  Error too_long(std::string_view expected) const;

private:
  void skip_space();
  bool at_end() const { return pos_ >= text_.size(); }
  char cur() const { return text_[pos_]; }
  Result<void> literal(std::string_view word);
  Result<void> separator(char close);
  Result<uint32_t> hex4();

  std::string_view text_;
  size_t pos_ = 0;
  struct Open {
    bool first = true; // before its first member or element
    bool object = false;
  };
  std::vector<Open> open_;
};

// How the array form of a struct treats an array shorter than its fields.
enum class ShortArray { Absent, LengthError };

// A struct as the texts write it: an object whose members are its fields by name, or an
// array whose element k is field k.
struct Shape {
  std::string_view name;                    // "struct ThemeSet", the expectation in errors
  std::span<const std::string_view> fields; // in declaration order
  ShortArray short_array = ShortArray::LengthError;
  // Further member names that stand for a field.
  std::span<const std::pair<std::string_view, size_t>> aliases = {};
};

// Reads a struct; `field(k)` reads field k's value. In object form the members come in any
// order, a field given twice fails before its value is read ("duplicate field `{}`"), and
// members that name no field are skipped. Returns which fields were given (null included).
Result<std::vector<bool>> read_struct(Reader& r, const Shape& shape,
                                      const std::function<Result<void>(size_t)>& field);

// Reads an array, calling `element` positioned at each element.
Result<void> read_seq(Reader& r, const std::function<Result<void>()>& element);

// Stores a read value, or passes its error on.
template <typename T> Result<void> assign(Result<T> value, T& out) {
  if (!value)
    return std::move(value).error();
  out = std::move(*value);
  return keel::ok();
}

} // namespace plume_component::theme::json
