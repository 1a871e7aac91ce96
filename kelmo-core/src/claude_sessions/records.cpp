#include "kelmo_core/claude_sessions/records.h"

#include <array>
#include <cstring>

#include <simdjson.h>

#include "claude_sessions/log_reader.h"
#include "keel/number.h"
#include "keel/text.h"

namespace kelmo_core::claude_sessions {
namespace text = keel::text;
namespace number = keel::number;

namespace od = simdjson::ondemand;
using simdjson::SIMDJSON_PADDING;

static_assert(LogReader::kPadding >= SIMDJSON_PADDING);

namespace {

// How a member was read: missing (or null where null means missing), read, or of another
// type (the enclosing record is unreadable).
enum class Got { Absent, Ok, Bad };

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim_json_space(std::string_view s) {
  while (!s.empty() && is_json_space(s.back()))
    s.remove_suffix(1);
  return s;
}

bool parse(od::parser& parser, std::string_view padded, od::document& doc) {
  return !parser.iterate(padded.data(), padded.size(), padded.size() + SIMDJSON_PADDING).get(doc);
}

// True when nothing but white space follows the document's value.
bool at_end(od::document& doc) {
  return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

template <class V> od::json_type type_of(V& v) {
  od::json_type t{};
  if (v.type().get(t))
    return od::json_type::null; // unreachable for a parsed document; treated as unreadable
  return t;
}

template <class V> bool valid_null(V& v) {
  bool null = false;
  return !v.is_null().get(null) && null;
}

// A text member where null means absent (an optional text).
template <class V> Got text_or_null(V& v, std::optional<std::string_view>& out) {
  const od::json_type t = type_of(v);
  if (t == od::json_type::null)
    return valid_null(v) ? Got::Absent : Got::Bad;
  std::string_view s;
  if (t != od::json_type::string || v.get_string().get(s))
    return Got::Bad;
  out = s;
  return Got::Ok;
}

// A text member that defaults to empty when missing; null is another type.
template <class V> Got text(V& v, std::string_view& out) {
  return type_of(v) == od::json_type::string && !v.get_string().get(out) ? Got::Ok : Got::Bad;
}

template <class V> Got flag(V& v, bool& out) {
  return type_of(v) == od::json_type::boolean && !v.get_bool().get(out) ? Got::Ok : Got::Bad;
}

// The raw JSON text of a member where null means absent. Containers are skipped by their
// structure; the view runs from the value's first byte to the next token.
Got raw_or_null(od::value v, std::optional<std::string_view>& out) {
  std::string_view raw;
  switch (type_of(v)) {
  case od::json_type::null:
    return valid_null(v) ? Got::Absent : Got::Bad;
  case od::json_type::object: {
    od::object o;
    if (v.get_object().get(o) || o.raw_json().get(raw))
      return Got::Bad;
    break;
  }
  case od::json_type::array: {
    od::array a;
    if (v.get_array().get(a) || a.raw_json().get(raw))
      return Got::Bad;
    break;
  }
  default:
    raw = v.raw_json_token();
  }
  out = trim_json_space(raw);
  return Got::Ok;
}

// ---- content of messages ----------------------------------------------------------------

// The rule for a prompt candidate: trimmed, not empty, not markup or an interruption note.
std::optional<std::string_view> finish_prompt(std::string_view candidate) {
  const std::string_view t = text::trim(candidate);
  if (t.empty() || t.front() == '<' || t.starts_with("[Request interrupted"))
    return std::nullopt;
  return t;
}

// One element of a content list: its `type` and `text`, both empty when missing. False when
// the element is not an object of that shape (the whole list then fails).
bool read_block(od::value element, std::string_view& type, std::string_view& text_out) {
  od::object o;
  if (element.get_object().get(o))
    return false;
  type = {};
  text_out = {};
  bool seen_type = false, seen_text = false;
  for (auto field : o) {
    std::string_view key;
    if (field.unescaped_key().get(key))
      return false;
    if (key == "type" || key == "text") {
      bool& seen = key == "type" ? seen_type : seen_text;
      if (seen)
        return false;
      seen = true;
      od::value v;
      if (field.value().get(v) || text(v, key == "type" ? type : text_out) != Got::Ok)
        return false;
    }
  }
  return true;
}

// prompt_text over a parsed value: a string, or a list of blocks.
template <class V> std::optional<std::string_view> prompt_of(V& content) {
  const od::json_type t = type_of(content);
  if (t == od::json_type::string) {
    std::string_view s;
    if (content.get_string().get(s))
      return std::nullopt;
    return finish_prompt(s);
  }
  od::array list;
  if (t != od::json_type::array || content.get_array().get(list))
    return std::nullopt;
  bool any = false, tool_result = false;
  std::optional<std::string_view> first_text;
  for (auto item : list) {
    od::value element;
    std::string_view type, body;
    if (item.get(element) || !read_block(element, type, body))
      return std::nullopt;
    any = true;
    if (type == "tool_result")
      tool_result = true;
    else if (type == "text" && !first_text)
      first_text = body;
  }
  if (!any || tool_result || !first_text)
    return std::nullopt;
  return finish_prompt(*first_text);
}

// assistant_text over a parsed `content`: the non-blank "text" blocks joined by "\n".
template <class V> bool assistant_of(V& content, std::string& out) {
  od::array list;
  if (type_of(content) != od::json_type::array || content.get_array().get(list))
    return false;
  out.clear();
  bool kept = false;
  for (auto item : list) {
    od::value element;
    std::string_view type, body;
    if (item.get(element) || !read_block(element, type, body))
      return false;
    if (type != "text" || text::trim(body).empty())
      continue;
    if (kept)
      out += '\n';
    out.append(body);
    kept = true;
  }
  return kept;
}

// Walks a message object (`Msg`) and applies `on_content` to its `content`, once. False when
// the message is not such an object (a repeated `content` included) or has no content.
template <class V, class F> bool with_content(V& message, F&& on_content) {
  od::object o;
  if (type_of(message) != od::json_type::object || message.get_object().get(o))
    return false;
  bool seen = false;
  for (auto field : o) {
    std::string_view key;
    if (field.unescaped_key().get(key))
      return false;
    if (key != "content")
      continue;
    if (seen)
      return false;
    od::value v;
    if (field.value().get(v))
      return false;
    seen = !valid_null(v);
    if (seen)
      on_content(v);
  }
  return seen;
}

template <class V> std::optional<std::string_view> user_prompt_of(V& message) {
  std::optional<std::string_view> prompt;
  if (!with_content(message, [&](od::value& c) { prompt = prompt_of(c); }))
    return std::nullopt;
  return prompt;
}

template <class V> std::optional<std::string_view> assistant_text_of(V& message, std::string& buf) {
  bool kept = false;
  if (!with_content(message, [&](od::value& c) { kept = assistant_of(c, buf); }) || !kept)
    return std::nullopt;
  return std::string_view(buf);
}

// queued_prompt over a parsed `attachment`.
template <class V> std::optional<std::string_view> queued_prompt_of(V& attachment) {
  od::object o;
  if (type_of(attachment) != od::json_type::object || attachment.get_object().get(o))
    return std::nullopt;
  std::string_view type, command_mode;
  std::optional<std::string_view> origin_kind;
  bool has_prompt = false;
  std::optional<std::string_view> prompt;
  std::array<bool, 4> seen{};
  static constexpr std::array<std::string_view, 4> kKeys = {"type", "commandMode", "origin",
                                                            "prompt"};
  for (auto field : o) {
    std::string_view key;
    if (field.unescaped_key().get(key))
      return std::nullopt;
    const size_t k = std::find(kKeys.begin(), kKeys.end(), key) - kKeys.begin();
    if (k == kKeys.size())
      continue;
    od::value v;
    if (seen[k] || field.value().get(v))
      return std::nullopt;
    seen[k] = true;
    if (k == 0 || k == 1) {
      if (text(v, k == 0 ? type : command_mode) != Got::Ok)
        return std::nullopt;
    } else if (k == 2) {
      if (valid_null(v))
        continue;
      od::object origin;
      if (type_of(v) != od::json_type::object || v.get_object().get(origin))
        return std::nullopt;
      origin_kind = std::string_view{};
      bool seen_kind = false;
      for (auto of : origin) {
        std::string_view okey;
        if (of.unescaped_key().get(okey))
          return std::nullopt;
        if (okey != "kind")
          continue;
        od::value kv;
        if (seen_kind || of.value().get(kv) || text(kv, *origin_kind) != Got::Ok)
          return std::nullopt;
        seen_kind = true;
      }
    } else if (!valid_null(v)) {
      has_prompt = true;
      prompt = prompt_of(v);
    }
  }
  const bool by_person = origin_kind ? *origin_kind == "human" : command_mode == "prompt";
  if (type != "queued_command" || !by_person || !has_prompt)
    return std::nullopt;
  return prompt;
}

// ---- whole lines ------------------------------------------------------------------------

enum Key : size_t {
  kType,
  kCwd,
  kGitBranch,
  kTimestamp,
  kAiTitle,
  kSummary,
  kIsMeta,
  kIsSidechain,
  kIsCompactSummary,
  kMessage,
  kAttachment,
  kKeyCount,
};

constexpr std::array<std::string_view, kKeyCount> kRecordKeys = {
    "type",   "cwd",         "gitBranch",        "timestamp", "aiTitle",   "summary",
    "isMeta", "isSidechain", "isCompactSummary", "message",   "attachment"};

constexpr std::array<std::optional<std::string_view> Record::*, kIsMeta - kType> kTextMembers = {
    &Record::type,      &Record::cwd,      &Record::git_branch,
    &Record::timestamp, &Record::ai_title, &Record::summary};
constexpr std::array<bool Record::*, kMessage - kIsMeta> kFlagMembers = {
    &Record::is_meta, &Record::is_sidechain, &Record::is_compact_summary};

size_t record_key(std::string_view key) {
  return std::find(kRecordKeys.begin(), kRecordKeys.end(), key) - kRecordKeys.begin();
}

// Copies text into a buffer followed by zeroed padding, so the parser may read past it.
std::string_view padded_copy(std::string& buf, std::string_view text) {
  buf.assign(text);
  buf.append(SIMDJSON_PADDING, '\0');
  return std::string_view(buf.data(), text.size());
}

// A parser and padding buffer for the free functions, one per thread.
struct Scratch {
  od::parser parser;
  std::string padded;
  std::string joined;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

} // namespace

// ---- LogReader --------------------------------------------------------------------------

struct LogReader::Impl {
  od::parser line;    // the line; its strings back the record's views
  od::parser nested;  // raw members parsed again after the line
  std::string joined; // the assistant text of the current line
};

LogReader::LogReader() : impl_(std::make_unique<Impl>()) {}
LogReader::~LogReader() = default;

std::optional<Record> LogReader::claude(std::string_view line, LineTexts* texts) {
  od::document doc;
  od::object obj;
  if (!parse(impl_->line, line, doc) || doc.get_object().get(obj))
    return std::nullopt;
  Record r;
  std::array<bool, kKeyCount> seen{};
  // Prompt and assistant text taken from the message while walking the line, possible when
  // its type came first; otherwise the raw member is parsed again afterwards.
  bool message_done = false, attachment_done = false;
  std::optional<std::string_view> human, assistant;
  for (auto field : obj) {
    std::string_view key;
    if (field.unescaped_key().get(key))
      return std::nullopt;
    const size_t k = record_key(key);
    if (k == kKeyCount)
      continue;
    od::value v;
    if (seen[k] || field.value().get(v))
      return std::nullopt;
    seen[k] = true;
    Got got = Got::Ok;
    switch (k) {
    case kType:
    case kCwd:
    case kGitBranch:
    case kTimestamp:
    case kAiTitle:
    case kSummary:
      got = text_or_null(v, r.*kTextMembers[k - kType]);
      break;
    case kIsMeta:
    case kIsSidechain:
    case kIsCompactSummary:
      got = flag(v, r.*kFlagMembers[k - kIsMeta]);
      break;
    case kMessage:
    case kAttachment: {
      auto& raw = k == kMessage ? r.message : r.attachment;
      const bool in_place =
          texts && r.type && !valid_null(v) &&
          (k == kMessage ? *r.type == "user" || *r.type == "assistant" : *r.type == "attachment");
      if (!in_place) {
        got = raw_or_null(v, raw);
        break;
      }
      if (k == kAttachment) {
        human = queued_prompt_of(v);
        attachment_done = true;
      } else if (*r.type == "user") {
        human = user_prompt_of(v);
        message_done = true;
      } else {
        assistant = assistant_text_of(v, impl_->joined);
        message_done = true;
      }
      raw = std::string_view{}; // present; its text was read in place and is not kept
      break;
    }
    }
    if (got == Got::Bad)
      return std::nullopt;
  }
  if (!at_end(doc))
    return std::nullopt;
  if (!texts)
    return r;

  *texts = {};
  if (r.is_meta || r.is_sidechain || r.is_compact_summary || !r.type) {
    // never a prompt
  } else if (*r.type == "attachment" && r.attachment) {
    if (!attachment_done) {
      od::document nested;
      human = parse(impl_->nested, *r.attachment, nested) ? queued_prompt_of(nested) : std::nullopt;
    }
    texts->human = human;
  } else if (*r.type == "user" && r.message) {
    if (!message_done) {
      od::document nested;
      human = parse(impl_->nested, *r.message, nested) ? user_prompt_of(nested) : std::nullopt;
    }
    texts->human = human;
  }
  if (!texts->human && !r.is_sidechain && r.type == "assistant" && r.message) {
    if (!message_done) {
      od::document nested;
      assistant = parse(impl_->nested, *r.message, nested)
                      ? assistant_text_of(nested, impl_->joined)
                      : std::nullopt;
    }
    texts->assistant = assistant;
  }
  return r;
}

std::optional<CodexLine> LogReader::codex(std::string_view line) {
  od::document doc;
  od::object obj;
  if (!parse(impl_->line, line, doc) || doc.get_object().get(obj))
    return std::nullopt;
  // A generic JSON value: a repeated key keeps its last value.
  std::string_view timestamp, type;
  std::optional<std::string_view> payload;
  for (auto field : obj) {
    std::string_view key;
    od::value v;
    if (field.unescaped_key().get(key) || field.value().get(v))
      return std::nullopt;
    if (key == "timestamp" || key == "type") {
      std::string_view& out = key == "type" ? type : timestamp;
      out = {};
      if (type_of(v) == od::json_type::string && v.get_string().get(out))
        return std::nullopt;
    } else if (key == "payload") {
      payload.reset();
      if (type_of(v) == od::json_type::object && raw_or_null(v, payload) == Got::Bad)
        return std::nullopt;
    }
  }
  if (!at_end(doc))
    return std::nullopt;

  CodexLine out;
  out.timestamp = timestamp;
  const bool event = type == "event_msg", meta = type == "session_meta",
             context = type == "turn_context";
  if (!payload || !(event || meta || context))
    return out;
  od::document pdoc;
  od::object p;
  if (!parse(impl_->nested, *payload, pdoc) || pdoc.get_object().get(p))
    return out;
  std::string_view ptype, message;
  std::optional<std::string_view> id, cwd, branch, source;
  // Members of another type read as missing, as with a JSON pointer.
  auto text_member = [](od::value& v, std::optional<std::string_view>& dst) {
    std::string_view s;
    dst.reset();
    if (type_of(v) == od::json_type::string && !v.get_string().get(s))
      dst = s;
  };
  for (auto field : p) {
    std::string_view key;
    od::value v;
    if (field.unescaped_key().get(key) || field.value().get(v))
      return out;
    std::optional<std::string_view> s;
    if (key == "type") {
      text_member(v, s);
      ptype = s.value_or("");
    } else if (key == "message") {
      text_member(v, s);
      message = s.value_or("");
    } else if (key == "id") {
      text_member(v, id);
    } else if (key == "cwd") {
      text_member(v, cwd);
    } else if (key == "thread_source") {
      text_member(v, source);
    } else if (key == "git") {
      branch.reset();
      od::object git;
      if (type_of(v) != od::json_type::object || v.get_object().get(git))
        continue;
      for (auto gf : git) {
        std::string_view gkey;
        od::value gv;
        if (gf.unescaped_key().get(gkey) || gf.value().get(gv))
          return out;
        if (gkey == "branch")
          text_member(gv, branch);
      }
    }
  }
  if (event) {
    if (ptype == "user_message" || ptype == "agent_message") {
      out.kind =
          ptype == "user_message" ? CodexLine::Kind::UserMessage : CodexLine::Kind::AgentMessage;
      out.message = message;
    }
  } else if (meta) {
    out.kind = CodexLine::Kind::SessionMeta;
    out.id = id;
    out.cwd = cwd;
    out.branch = branch;
    out.spawned = source && *source != "user";
  } else {
    out.kind = CodexLine::Kind::TurnContext;
    out.cwd = cwd;
  }
  return out;
}

std::optional<std::pair<std::string_view, std::string_view>>
LogReader::thread_name(std::string_view line) {
  od::document doc;
  od::object obj;
  if (!parse(impl_->line, line, doc) || doc.get_object().get(obj))
    return std::nullopt;
  std::optional<std::string_view> id, name;
  for (auto field : obj) {
    std::string_view key;
    od::value v;
    if (field.unescaped_key().get(key) || field.value().get(v))
      return std::nullopt;
    if (key != "id" && key != "thread_name")
      continue;
    auto& dst = key == "id" ? id : name;
    std::string_view s;
    dst.reset();
    if (type_of(v) == od::json_type::string && !v.get_string().get(s))
      dst = s;
  }
  if (!at_end(doc) || !id || !name || text::trim(*name).empty())
    return std::nullopt;
  return std::pair{*id, text::trim(*name)};
}

// ---- public API -------------------------------------------------------------------------

struct RecordReader::Impl {
  LogReader reader;
  std::string padded;
};

RecordReader::RecordReader() : impl_(std::make_unique<Impl>()) {}
RecordReader::~RecordReader() = default;

std::optional<Record> RecordReader::read(std::string_view line) {
  return impl_->reader.claude(padded_copy(impl_->padded, line));
}

namespace {

// Runs `fn` over the raw JSON parsed as one whole document; none when it does not parse or
// has more after its value.
template <class F> std::optional<std::string> over_document(std::string_view raw, F&& fn) {
  Scratch& s = scratch();
  od::document doc;
  if (!parse(s.parser, padded_copy(s.padded, raw), doc))
    return std::nullopt;
  const std::optional<std::string_view> result = fn(doc, s);
  if (!result || !at_end(doc))
    return std::nullopt;
  return std::string(*result);
}

} // namespace

std::optional<std::string> human_text(const Record& record) {
  if (record.is_meta || record.is_sidechain || record.is_compact_summary || !record.type)
    return std::nullopt;
  if (*record.type == "attachment" && record.attachment)
    return queued_prompt(*record.attachment);
  if (*record.type == "user" && record.message)
    return user_prompt(*record.message);
  return std::nullopt;
}

std::optional<std::string> user_prompt(std::string_view message) {
  return over_document(message, [](od::document& d, Scratch&) { return user_prompt_of(d); });
}

std::optional<std::string> prompt_text(std::string_view content) {
  return over_document(content, [](od::document& d, Scratch&) { return prompt_of(d); });
}

std::optional<std::string> queued_prompt(std::string_view attachment) {
  return over_document(attachment, [](od::document& d, Scratch&) { return queued_prompt_of(d); });
}

std::optional<std::string> assistant_text(std::string_view message) {
  return over_document(message,
                       [](od::document& d, Scratch& s) { return assistant_text_of(d, s.joined); });
}

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

} // namespace

std::optional<int64_t> unix_secs(std::string_view ts) {
  if (ts.size() < 20 || ts.back() != 'Z' || ts[4] != '-' || ts[7] != '-' || ts[10] != 'T')
    return std::nullopt;
  // The history lists thousands of sessions by their end times on every frame: the two-digit
  // fields are read digit by digit, and only a year that is not four digits (a sign) goes
  // through the general parser.
  const auto two = [&](size_t at) -> std::optional<int64_t> {
    const char a = ts[at], b = ts[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
      return std::nullopt;
    return (a - '0') * 10 + (b - '0');
  };
  const auto high = two(0), low = two(2);
  const auto year =
      high && low ? std::optional(*high * 100 + *low) : number::parse_i64(ts.substr(0, 4));
  const auto month = two(5);
  const auto day = two(8);
  const auto hour = two(11);
  const auto minute = two(14);
  const auto second = two(17);
  if (!year || !month || !day || !hour || !minute || !second)
    return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31)
    return std::nullopt;
  return days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

} // namespace kelmo_core::claude_sessions
