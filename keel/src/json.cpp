#include "keel/json.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keel/text.h"

namespace keel::json {
namespace {

// The subtype of a binary value that holds a number's text as it was written.
constexpr std::uint8_t kNumberText = 0x4e;

// Objects up to this many members find a repeated key by looking through them; larger ones
// keep an index, so that reading stays linear however many keys an object has.
constexpr size_t kScanMembers = 16;

Json number_text(std::string_view text) {
  return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kNumberText);
}

// Builds the document from the parser's events. The ordered object type finds a member by
// looking through all of them, so members are gathered in a plain list first and moved into
// the object, whose size is then known, when it closes.
class Builder {
public:
  explicit Builder(ReadRules rules) : rules_(rules) {}

  bool null() { return put(Json()); }
  bool boolean(bool b) { return put(Json(b)); }
  bool number_unsigned(std::uint64_t n) { return put(Json(n)); }
  // Only "-0" among the non-negative integers comes here.
  bool number_integer(std::int64_t n) {
    return put(rules_.keep_number_text && n == 0 ? number_text("-0") : Json(n));
  }
  bool number_float(double d, const std::string& written) {
    return put(rules_.keep_number_text ? number_text(written) : Json(d));
  }
  bool string(std::string& s) { return put(Json(std::move(s))); }
  bool binary(Json::binary_t&) { return false; } // JSON text has none

  bool start_object(size_t) { return open(true); }
  bool start_array(size_t) { return open(false); }

  bool key(std::string& k) {
    Frame& f = frames_.back();
    if (f.index.empty() && f.members.size() == kScanMembers)
      index_members(f);
    std::optional<size_t> at;
    size_t spot = 0, h = 0;
    if (f.index.empty()) {
      for (size_t i = 0; i < f.members.size() && !at; ++i)
        if (f.members[i].first == k)
          at = i;
    } else {
      h = hash(k);
      spot = probe(f, k, h);
      if (f.index[spot].member != 0)
        at = f.index[spot].member - 1;
    }
    if (at) {
      if (rules_.refuse_repeated_keys && !repeated_)
        repeated_ = k;
      f.slot = *at;
      return true;
    }
    f.slot = f.members.size();
    f.members.emplace_back(std::move(k), Json());
    if (!f.index.empty()) {
      f.index[spot] = {.member = f.slot + 1, .hash = h};
      if (2 * f.members.size() > f.index.size())
        grow_index(f);
    }
    return true;
  }

  bool end_object() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    Json object(Json::value_t::object);
    auto& members = object.get_ref<Json::object_t&>();
    members.reserve(f.members.size()); // no reallocation, which would copy every value
    for (auto& [k, v] : f.members)
      members.emplace_back(std::move(k), std::move(v));
    return put(std::move(object));
  }

  bool end_array() {
    Json array(Json::value_t::array);
    array.get_ref<Json::array_t&>() = std::move(frames_.back().items);
    frames_.pop_back();
    return put(std::move(array));
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  Result<Json> result(bool parsed) {
    if (!parsed)
      return Error(error_);
    if (repeated_)
      return Error(fmt::format("duplicate field `{}`", *repeated_));
    return std::move(root_);
  }

private:
  struct Slot {
    size_t member = 0; // its number plus one; 0: a free slot
    size_t hash = 0;   // of its key
  };

  struct Frame {
    bool object;
    std::vector<std::pair<std::string, Json>> members{}; // object
    size_t slot = 0;                                     // object: the member of the next value
    // Object, once large: an open-addressing table of members, at most half full, whose keys
    // are read from `members` rather than copied.
    std::vector<Slot> index{};
    Json::array_t items{};                               // array
  };

  bool open(bool object) {
    if (frames_.size() >= kMaxDepth) {
      error_ = fmt::format("nested deeper than {} levels", kMaxDepth);
      return false;
    }
    frames_.push_back(Frame{.object = object});
    return true;
  }

  bool put(Json value) {
    if (frames_.empty())
      root_ = std::move(value);
    else if (Frame& f = frames_.back(); f.object)
      f.members[f.slot].second = std::move(value);
    else
      f.items.push_back(std::move(value));
    return true;
  }

  static size_t hash(std::string_view k) { return std::hash<std::string_view>{}(k); }

  // The slot of the member named `k`, whose hash is `h`, or else the free slot where it goes.
  static size_t probe(const Frame& f, std::string_view k, size_t h) {
    const size_t mask = f.index.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& slot = f.index[i];
      if (slot.member == 0 || (slot.hash == h && f.members[slot.member - 1].first == k))
        return i;
    }
  }

  static void put_slot(std::vector<Slot>& index, Slot slot) {
    const size_t mask = index.size() - 1;
    size_t i = slot.hash & mask;
    while (index[i].member != 0)
      i = (i + 1) & mask;
    index[i] = slot;
  }

  static void index_members(Frame& f) {
    f.index.assign(4 * kScanMembers, Slot{});
    for (size_t member = 0; member < f.members.size(); ++member)
      put_slot(f.index, {.member = member + 1, .hash = hash(f.members[member].first)});
  }

  static void grow_index(Frame& f) {
    std::vector<Slot> larger(2 * f.index.size());
    for (const Slot& slot : f.index)
      if (slot.member != 0)
        put_slot(larger, slot);
    f.index = std::move(larger);
  }

  ReadRules rules_;
  std::vector<Frame> frames_;
  Json root_;
  std::string error_;
  std::optional<std::string> repeated_;
};

using Serializer = nlohmann::detail::serializer<Json>;

// nlohmann's printing, but a number kept as text is written as that text.
void print(std::string& out, Serializer& s, const Json& value, bool indent, size_t depth) {
  const auto line = [&](size_t level) {
    if (indent) {
      out += '\n';
      out.append(2 * level, ' ');
    }
  };
  switch (value.type()) {
  case Json::value_t::object: {
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& [k, v] : value.items()) {
      if (!first)
        out += ',';
      first = false;
      line(depth + 1);
      s.dump(Json(k), false, false, 0);
      out += indent ? ": " : ":";
      print(out, s, v, indent, depth + 1);
    }
    line(depth);
    out += '}';
    return;
  }
  case Json::value_t::array: {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0)
        out += ',';
      line(depth + 1);
      print(out, s, value[i], indent, depth + 1);
    }
    line(depth);
    out += ']';
    return;
  }
  case Json::value_t::binary:
    if (const auto& bytes = value.get_binary();
        bytes.has_subtype() && bytes.subtype() == kNumberText) {
      out.append(bytes.begin(), bytes.end());
      return;
    }
    [[fallthrough]];
  default:
    s.dump(value, false, false, 0);
  }
}

std::string print(const Json& value, bool indent) {
  std::string out;
  Serializer s(nlohmann::detail::output_adapter<char>(out), ' ', Json::error_handler_t::replace);
  print(out, s, value, indent, 0);
  return out;
}

} // namespace

std::string pretty(const Json& value) {
  return print(value, true);
}

std::string compact(const Json& value) {
  return print(value, false);
}

Result<Json> read(std::string_view text, ReadRules rules) {
  Builder builder(rules);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  return builder.result(parsed);
}

Result<Json> parse(std::string_view text) {
  return read(text, {});
}

Result<Json> parse_keeping_numbers(std::string_view text) {
  return read(text, {.keep_number_text = true});
}

std::optional<std::string> trimmed_text(const Json& object, std::string_view key) {
  if (!object.is_object())
    return std::nullopt;
  const auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_string())
    return std::nullopt;
  const std::string_view trimmed = text::trim(it->get_ref<const std::string&>());
  if (trimmed.empty())
    return std::nullopt;
  return std::string(trimmed);
}

} // namespace keel::json
