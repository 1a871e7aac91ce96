/*
 * Reads JSON text in one forward pass, without building a tree, and reports errors with line and
 * column. pos_ marks the next unread byte and open_ is a stack of the containers entered so far;
 * begin_object and begin_array push to it, and next_member and next_element pop when they meet the
 * closing bracket. After either says there is more, the caller must read exactly one value before
 * calling it again. read_struct and read_seq run that loop for callers, who pass a function that
 * reads one field or element.
 */
#include "theme/json_reader.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "keel/number.h"
#include "keel/text.h"

namespace plume_component::theme::json {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_length(std::string_view s, size_t i) {
  // The first byte sets the length to test; a stray continuation byte such as 0x80 falls into the
  // two-byte case and fails validation, as does a sequence cut off by the end of the text.
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80)
    return 1;
  if (!keel::text::is_valid_utf8(s.substr(i, c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2)))
    return 0;
  return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
}

} // namespace

void Reader::skip_space() {
  while (!at_end() && (cur() == ' ' || cur() == '\t' || cur() == '\n' || cur() == '\r'))
    ++pos_;
}

Error Reader::error(std::string_view message) const {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return Error(fmt::format("{} at line {} column {}", message, line, column));
}

// Skips white space but leaves the token itself unread, so cur() is its first byte. That byte
// alone decides the kind: "nul" is Null here and fails when read.
Kind Reader::peek() {
  skip_space();
  if (at_end())
    return Kind::End;
  switch (cur()) {
  case 'n':
    return Kind::Null;
  case 't':
  case 'f':
    return Kind::Bool;
  case '"':
    return Kind::String;
  case '[':
    return Kind::Array;
  case '{':
    return Kind::Object;
  default:
    return Kind::Number; // read_number reports anything that is not one
  }
}

Result<void> Reader::literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word)
    return error("expected value");
  pos_ += word.size();
  return keel::ok();
}

Result<void> Reader::read_null() {
  skip_space();
  return literal("null");
}

Result<bool> Reader::read_bool() {
  skip_space();
  if (!at_end() && cur() == 't') {
    if (auto r = literal("true"); !r)
      return std::move(r).error();
    return true;
  }
  if (auto r = literal("false"); !r)
    return std::move(r).error();
  return false;
}

// Checks the JSON grammar and keeps the matching text, leaving conversion and range to the expect_
// methods. n.text is a view into the document, so it must not outlive it.
Result<Number> Reader::read_number() {
  skip_space();
  if (at_end())
    return error("EOF while parsing a value");
  const size_t start = pos_;
  Number n;
  if (cur() == '-') {
    n.negative = true;
    ++pos_;
  }
  if (at_end() || !is_digit(cur()))
    return error("expected value");
  // A leading zero stands alone: "01" reads as 0 and leaves the 1, which separator or finish then
  // refuses.
  if (cur() == '0') {
    ++pos_;
  } else {
    while (!at_end() && is_digit(cur()))
      ++pos_;
  }
  n.integer = true;
  if (!at_end() && cur() == '.') {
    n.integer = false;
    ++pos_;
    if (at_end() || !is_digit(cur()))
      return error("invalid number");
    while (!at_end() && is_digit(cur()))
      ++pos_;
  }
  if (!at_end() && (cur() == 'e' || cur() == 'E')) {
    n.integer = false;
    ++pos_;
    if (!at_end() && (cur() == '+' || cur() == '-'))
      ++pos_;
    if (at_end() || !is_digit(cur()))
      return error("invalid number");
    while (!at_end() && is_digit(cur()))
      ++pos_;
  }
  n.text = text_.substr(start, pos_ - start);
  return n;
}

Result<uint32_t> Reader::hex4() {
  if (pos_ + 4 > text_.size())
    return error("EOF while parsing a string");
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = keel::number::hex_digit(cur());
    if (digit < 0)
      return error("invalid escape");
    v = v << 4 | static_cast<uint32_t>(digit);
    ++pos_;
  }
  return v;
}

Result<std::string> Reader::read_string() {
  skip_space();
  if (at_end() || cur() != '"')
    return error("expected string");
  ++pos_;
  std::string out;
  while (true) {
    if (at_end())
      return error("EOF while parsing a string");
    const char c = cur();
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (static_cast<unsigned char>(c) < 0x20)
      return error("control character in string");
    if (c != '\\') {
      const size_t len = utf8_length(text_, pos_);
      if (len == 0)
        return error("invalid UTF-8 in string");
      out.append(text_.substr(pos_, len));
      pos_ += len;
      continue;
    }
    ++pos_;
    if (at_end())
      return error("EOF while parsing a string");
    const char e = cur();
    ++pos_;
    switch (e) {
    case '"':
    case '\\':
    case '/':
      out += e;
      break;
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'u': {
      auto hi = hex4();
      if (!hi)
        return std::move(hi).error();
      char32_t cp = *hi;
      // Surrogates have no UTF-8 form, so a half pair is an error and only a full pair is combined
      // for append_utf8.
      if (cp >= 0xDC00 && cp <= 0xDFFF)
        return error("lone trailing surrogate in string");
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (text_.substr(pos_, 2) != "\\u")
          return error("lone leading surrogate in string");
        pos_ += 2;
        auto lo = hex4();
        if (!lo)
          return std::move(lo).error();
        if (*lo < 0xDC00 || *lo > 0xDFFF)
          return error("lone leading surrogate in string");
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
      }
      keel::text::append_utf8(out, cp);
      break;
    }
    default:
      // Steps back so the error points at the bad letter after the backslash.
      --pos_;
      return error("invalid escape");
    }
  }
}

Result<void> Reader::begin_object() {
  skip_space();
  if (at_end() || cur() != '{')
    return error("expected `{`");
  ++pos_;
  // first tells separator that no comma is due yet; object tells skip_value which kind of
  // container to continue.
  open_.push_back({true, true});
  return keel::ok();
}

Result<void> Reader::begin_array() {
  skip_space();
  if (at_end() || cur() != '[')
    return error("expected `[`");
  ++pos_;
  open_.push_back({true, false});
  return keel::ok();
}

// Before a member or element: consumes the comma after the previous one. Leaves the closing
// bracket unread; the callers look for it first.
Result<void> Reader::separator(char close) {
  // The callers have already skipped white space and ruled out the closing bracket, so the first
  // item needs no comma and a later one must have it.
  if (open_.back().first) {
    open_.back().first = false;
    return keel::ok();
  }
  if (at_end())
    return error(close == '}' ? "EOF while parsing an object" : "EOF while parsing a list");
  if (cur() != ',')
    return error(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
  ++pos_;
  skip_space();
  if (!at_end() && cur() == close)
    return error("trailing comma");
  return keel::ok();
}

// Returns the member's name with pos_ just past the colon, or no value once the closing brace is
// consumed. An empty name is still a present value, distinct from the end.
Result<std::optional<std::string>> Reader::next_member() {
  skip_space();
  if (!at_end() && cur() == '}') {
    ++pos_;
    open_.pop_back();
    return std::optional<std::string>();
  }
  if (auto r = separator('}'); !r)
    return std::move(r).error();
  skip_space();
  if (at_end())
    return error("EOF while parsing an object");
  if (cur() != '"')
    return error("key must be a string");
  auto name = read_string();
  if (!name)
    return std::move(name).error();
  skip_space();
  if (at_end() || cur() != ':')
    return error("expected `:`");
  ++pos_;
  return std::optional<std::string>(std::move(*name));
}

Result<bool> Reader::next_element() {
  skip_space();
  if (!at_end() && cur() == ']') {
    ++pos_;
    open_.pop_back();
    return false;
  }
  if (auto r = separator(']'); !r)
    return std::move(r).error();
  skip_space();
  if (at_end())
    return error("EOF while parsing a list");
  return true;
}

// Reads the value in full, so broken JSON is refused even in an ignored member, and returns its
// text as a view that at() can read again.
Result<std::string_view> Reader::skip_value() {
  skip_space();
  const size_t start = pos_;
  // Containers open before the call belong to the caller; only those above this depth are closed
  // here.
  const size_t depth = open_.size();
  // Iterative, so that deep nesting in a skipped value cannot exhaust the stack.
  while (true) {
    Result<void> r;
    switch (peek()) {
    case Kind::End:
      return error("EOF while parsing a value");
    case Kind::Null:
      r = read_null();
      break;
    case Kind::Bool:
      if (auto b = read_bool(); !b)
        r = std::move(b).error();
      break;
    case Kind::Number:
      if (auto n = read_number(); !n)
        r = std::move(n).error();
      break;
    case Kind::String:
      if (auto s = read_string(); !s)
        r = std::move(s).error();
      break;
    case Kind::Array:
      r = begin_array();
      break;
    case Kind::Object:
      r = begin_object();
      break;
    }
    if (!r)
      return std::move(r).error();
    // Step to the next value inside the innermost open container, closing finished ones.
    bool more = false;
    // For [1,{}] the 1 leads to the object, whose next_member finds the brace and pops it; the
    // loop then asks the array, which also ends, and the stack is back at depth. A plain value
    // opens nothing, so the loop does not run.
    while (open_.size() > depth && !more) {
      if (open_.back().object) {
        auto m = next_member();
        if (!m)
          return std::move(m).error();
        more = m->has_value();
      } else {
        auto e = next_element();
        if (!e)
          return std::move(e).error();
        more = *e;
      }
    }
    if (!more)
      return text_.substr(start, pos_ - start);
  }
}

// value must be a view into this reader's text, as skip_value returns, since its offset comes from
// subtracting pointers. Keeping the whole text lets errors give the position in the document.
Reader Reader::at(std::string_view value) const {
  Reader r(text_);
  r.pos_ = static_cast<size_t>(value.data() - text_.data());
  return r;
}

Result<void> Reader::finish() {
  skip_space();
  if (!at_end())
    return error("trailing characters");
  return keel::ok();
}

// Reads the offending value only to quote it, then goes back so that the error points at its
// start. For a 5 where a string is due it says "invalid type: integer `5`, expected a string".
// Arrays and objects are named without being opened, so open_ is unchanged.
Error Reader::type_error(std::string_view expected) {
  std::string what;
  const size_t at = pos_;
  switch (peek()) {
  case Kind::Null:
    what = "null";
    break;
  case Kind::Bool:
    what = cur() == 't' ? "boolean `true`" : "boolean `false`";
    break;
  case Kind::String: {
    auto s = read_string();
    what = s ? fmt::format("string \"{}\"", *s) : "string";
    break;
  }
  case Kind::Number: {
    auto n = read_number();
    what =
        n ? fmt::format("{} `{}`", n->integer ? "integer" : "floating point", n->text) : "number";
    break;
  }
  case Kind::Array:
    what = "sequence";
    break;
  case Kind::Object:
    what = "map";
    break;
  case Kind::End:
    return error("EOF while parsing a value");
  }
  pos_ = at;
  skip_space();
  return error(fmt::format("invalid type: {}, expected {}", what, expected));
}

Error Reader::length_error(size_t found, std::string_view expected) const {
  return error(fmt::format("invalid length {}, expected {}", found, expected));
}

Error Reader::too_long(std::string_view expected) const {
  return error(fmt::format("too many elements, expected {}", expected));
}

Result<std::string> Reader::expect_string(std::string_view expected) {
  if (peek() != Kind::String)
    return type_error(expected);
  return read_string();
}

Result<bool> Reader::expect_bool(std::string_view expected) {
  if (peek() != Kind::Bool)
    return type_error(expected);
  return read_bool();
}

Result<float> Reader::expect_f32(std::string_view expected) {
  if (peek() != Kind::Number)
    return type_error(expected);
  auto n = read_number();
  if (!n)
    return std::move(n).error();
  double v = 0;
  // from_chars ignores the locale and reads a double first; a number beyond double, such as 1e400,
  // is an error.
  const auto [end, ec] = std::from_chars(n->text.data(), n->text.data() + n->text.size(), v);
  if (ec != std::errc() || end != n->text.data() + n->text.size())
    return error("number out of range");
  return static_cast<float>(v);
}

Result<uint64_t> Reader::expect_unsigned(uint64_t max, std::string_view expected) {
  if (peek() != Kind::Number)
    return type_error(expected);
  const size_t at = pos_;
  auto n = read_number();
  if (!n)
    return std::move(n).error();
  // A fraction or exponent counts as floating point even when the value is whole, so 1.0 and 1e2
  // are refused. pos_ goes back first because type_error reads the value again.
  if (!n->integer) {
    pos_ = at;
    return type_error(expected);
  }
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(n->text.data(), n->text.data() + n->text.size(), v);
  // A minus sign is refused even in -0. With max 255, 256 is refused, and pos_ returns to the
  // number's start so the column points there.
  if (n->negative || ec != std::errc() || end != n->text.data() + n->text.size() || v > max) {
    pos_ = at;
    return error(fmt::format("invalid value: integer `{}`, expected {}", n->text, expected));
  }
  return v;
}

// Accepts an object, or an array with the fields in order, and calls field with the index of each
// one found. In an object, absent members are no error here: the returned flags let the caller
// decide which are required.
Result<std::vector<bool>> read_struct(Reader& r, const Shape& shape,
                                      const std::function<Result<void>(size_t)>& field) {
  std::vector<bool> given(shape.fields.size());
  const Kind kind = r.peek();
  if (kind == Kind::Array) {
    const std::string with_count =
        fmt::format("{} with {} elements", shape.name, shape.fields.size());
    if (auto b = r.begin_array(); !b)
      return std::move(b).error();
    for (size_t k = 0; k < shape.fields.size(); ++k) {
      auto more = r.next_element();
      if (!more)
        return std::move(more).error();
      if (!*more) {
        if (shape.short_array == ShortArray::Absent)
          return given;
        return r.length_error(k, with_count);
      }
      if (auto f = field(k); !f)
        return std::move(f).error();
      given[k] = true;
    }
    auto more = r.next_element();
    if (!more)
      return std::move(more).error();
    if (*more)
      return r.too_long(with_count);
    return given;
  }
  if (kind != Kind::Object)
    return r.type_error(shape.name);
  if (auto b = r.begin_object(); !b)
    return std::move(b).error();
  while (true) {
    auto name = r.next_member();
    if (!name)
      return std::move(name).error();
    if (!*name)
      return given;
    std::optional<size_t> k;
    if (auto it = std::find(shape.fields.begin(), shape.fields.end(), **name);
        it != shape.fields.end())
      k = static_cast<size_t>(it - shape.fields.begin());
    // Aliases map to the field's own index, so a field given under both names is caught as a
    // duplicate.
    for (const auto& [alias, index] : shape.aliases)
      if (alias == **name)
        k = index;
    if (!k) {
      if (auto skipped = r.skip_value(); !skipped)
        return std::move(skipped).error();
      continue;
    }
    if (given[*k])
      return r.error(fmt::format("duplicate field `{}`", shape.fields[*k]));
    given[*k] = true;
    if (auto f = field(*k); !f)
      return std::move(f).error();
  }
}

// An empty array is accepted without calling element; the first error from element ends the
// reading.
Result<void> read_seq(Reader& r, const std::function<Result<void>()>& element) {
  if (r.peek() != Kind::Array)
    return r.type_error("a sequence");
  if (auto b = r.begin_array(); !b)
    return b;
  while (true) {
    auto more = r.next_element();
    if (!more)
      return std::move(more).error();
    if (!*more)
      return keel::ok();
    if (auto e = element(); !e)
      return e;
  }
}

} // namespace plume_component::theme::json
