#include "team/cache_read.h"

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace kelmo_net::team {

namespace {

using keel::json::Json;

// What a value must be where it stands. `Any` is a value under an unknown key, read only for
// its syntax and repeated keys; `Bad` is a value past the end of a fixed-length array.
enum class Want {
  Records,
  Record,
  Text,
  Files,
  File,
  Ranges,
  Range,
  Pairs,
  Pair,
  Line,
  Time,
  Any,
  Bad
};

constexpr std::array<std::string_view, 9> kRecordKeys = {
    "who", "name", "email", "branch", "oid", "base", "files", "ranges", "updated_at"};
constexpr std::array<Want, 9> kRecordWants = {Want::Text,  Want::Text,   Want::Text,
                                              Want::Text,  Want::Text,   Want::Text,
                                              Want::Files, Want::Ranges, Want::Time};
constexpr std::array<std::string_view, 2> kRangeKeys = {"path", "lines"};
constexpr std::array<Want, 2> kRangeWants = {Want::Text, Want::Pairs};
constexpr size_t kUnknown = SIZE_MAX;

// One open array or object.
struct Frame {
  Want want;
  bool object;
  size_t next = 0;    // array: the position of the next value; object: the field of the last key
  uint32_t given = 0; // object: the known fields given, one bit each
  std::set<std::string, std::less<>> others{}; // object: the other keys given
};

// Builds the records from the parser's events; an event the record readers would refuse stops
// the parse.
class Reader final : public nlohmann::json_sax<Json> {
public:
  std::vector<Teammate> out;

  bool null() override { return slot() == Want::Any; }
  bool boolean(bool) override { return slot() == Want::Any; }
  bool number_float(number_float_t, const string_t&) override { return slot() == Want::Any; }
  bool binary(binary_t&) override { return slot() == Want::Any; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool number_unsigned(number_unsigned_t n) override {
    switch (slot()) {
    case Want::Any:
      return true;
    case Want::Time:
      if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return false;
      out.back().updated_at = static_cast<int64_t>(n);
      return true;
    case Want::Line: {
      if (n > std::numeric_limits<uint32_t>::max())
        return false;
      LineRange& pair = out.back().ranges.back().lines.back();
      (frames_.back().next == 1 ? pair.first : pair.second) = static_cast<uint32_t>(n);
      return true;
    }
    default:
      return false;
    }
  }

  // Negative numbers (and "-0"): a time may be one, a line number may not.
  bool number_integer(number_integer_t n) override {
    const Want w = slot();
    if (w == Want::Time)
      out.back().updated_at = n;
    return w == Want::Time || w == Want::Any;
  }

  bool string(string_t& s) override {
    switch (slot()) {
    case Want::Any:
      return true;
    case Want::File:
      out.back().files.push_back(std::move(s));
      return true;
    case Want::Text: {
      const Frame& f = frames_.back();
      if (f.want == Want::Range) {
        out.back().ranges.back().path = std::move(s);
      } else {
        Teammate& t = out.back();
        std::string* texts[] = {&t.who, &t.name, &t.email, &t.branch, &t.oid, &t.base};
        *texts[f.object ? f.next : f.next - 1] = std::move(s);
      }
      return true;
    }
    default:
      return false;
    }
  }

  bool start_object(std::size_t) override {
    const Want w = slot();
    if (w != Want::Record && w != Want::Range && w != Want::Any)
      return false;
    return open(w, true);
  }

  bool start_array(std::size_t) override {
    const Want w = slot();
    switch (w) {
    case Want::Records:
    case Want::Record:
    case Want::Files:
    case Want::Ranges:
    case Want::Range:
    case Want::Pairs:
    case Want::Pair:
    case Want::Any:
      return open(w, false);
    default:
      return false;
    }
  }

  bool key(string_t& k) override {
    Frame& f = frames_.back();
    const std::span<const std::string_view> known =
        f.want == Want::Record  ? std::span(kRecordKeys)
        : f.want == Want::Range ? std::span<const std::string_view>(kRangeKeys)
                                : std::span<const std::string_view>();
    for (size_t i = 0; i < known.size(); ++i) {
      if (known[i] == k) {
        if (f.given & (1u << i))
          return false;
        f.given |= 1u << i;
        f.next = i;
        return true;
      }
    }
    f.next = kUnknown;
    return f.others.insert(std::move(k)).second;
  }

  bool end_object() override {
    const Frame& f = frames_.back();
    const bool complete = f.want == Want::Record  ? f.given == (1u << kRecordKeys.size()) - 1
                          : f.want == Want::Range ? f.given == (1u << kRangeKeys.size()) - 1
                                                  : true;
    frames_.pop_back();
    return complete;
  }

  bool end_array() override {
    const Frame& f = frames_.back();
    const bool complete = f.want == Want::Record  ? f.next == kRecordKeys.size()
                          : f.want == Want::Range ? f.next == kRangeKeys.size()
                          : f.want == Want::Pair  ? f.next == 2
                                                  : true;
    frames_.pop_back();
    return complete;
  }

private:
  std::vector<Frame> frames_;

  // What the value now arriving must be; in an array, the position moves past it.
  Want slot() {
    if (frames_.empty())
      return Want::Records;
    Frame& f = frames_.back();
    if (f.object) {
      if (f.want == Want::Any || f.next == kUnknown)
        return Want::Any;
      return f.want == Want::Record ? kRecordWants[f.next] : kRangeWants[f.next];
    }
    const size_t at = f.next++;
    switch (f.want) {
    case Want::Records:
      return Want::Record;
    case Want::Record:
      return at < kRecordWants.size() ? kRecordWants[at] : Want::Bad;
    case Want::Range:
      return at < kRangeWants.size() ? kRangeWants[at] : Want::Bad;
    case Want::Files:
      return Want::File;
    case Want::Ranges:
      return Want::Range;
    case Want::Pairs:
      return Want::Pair;
    case Want::Pair:
      return at < 2 ? Want::Line : Want::Bad;
    default:
      return Want::Any;
    }
  }

  // Opens a container of kind `w`, and the record part it fills; false past the deepest
  // nesting a document may have.
  bool open(Want w, bool object) {
    if (frames_.size() >= keel::json::kMaxDepth)
      return false;
    if (w == Want::Record)
      out.emplace_back();
    else if (w == Want::Range)
      out.back().ranges.emplace_back();
    else if (w == Want::Pair)
      out.back().ranges.back().lines.emplace_back(0, 0);
    frames_.push_back({w, object});
    return true;
  }
};

} // namespace

std::vector<Teammate> parse_cache(std::string_view text) {
  Reader reader;
  if (!Json::sax_parse(text, &reader))
    return {};
  return std::move(reader.out);
}

} // namespace kelmo_net::team
