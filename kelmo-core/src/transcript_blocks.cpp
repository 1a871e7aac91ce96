#include "kelmo_core/transcript_blocks.h"

#include <simdjson.h>

#include "keel/text.h"
#include "kelmo_core/agent/event.h"
#include "kelmo_core/json_strict.h"
#include "kelmo_core/paths.h"

namespace kelmo_core::transcript {
namespace text = keel::text;
namespace sj = simdjson;

namespace {

// Edits bigger than this (old and new text together) are not diffed: the view shows the call
// without its hunks rather than stall on a whole rewritten file.
constexpr size_t kMaxEditBytes = 65536;

// A text member, or the empty text when it is absent or of another type.
std::string string_at(const json::Json& value, const char* key) {
  const std::string* s = json_strict::get_string(value, key);
  return s ? *s : std::string();
}

// A tool result's content: a string, or the `text` strings of a list joined by line feeds.
std::string result_content(const json::Json& content) {
  if (content.is_string())
    return content.get<std::string>();
  std::string out;
  if (!content.is_array())
    return out;
  bool first = true;
  for (const auto& part : content) {
    if (!part.is_object())
      continue;
    const auto it = part.find("text");
    if (it == part.end() || !it->is_string())
      continue;
    if (!first)
      out += '\n';
    out += it->get_ref<const std::string&>();
    first = false;
  }
  return out;
}

bool is_type(const json::Json& element, std::string_view type) {
  if (!element.is_object())
    return false;
  const auto it = element.find("type");
  return it != element.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

std::vector<diff::DiffHunk> edit_hunks(std::string_view name, const json::Json& input) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (name == "Edit") {
    pairs.emplace_back(string_at(input, "old_string"), string_at(input, "new_string"));
  } else if (name == "Write") {
    pairs.emplace_back(std::string(), string_at(input, "content"));
  } else if (name == "MultiEdit") {
    const auto edits = input.is_object() ? input.find("edits") : input.end();
    if (input.is_object() && edits != input.end() && edits->is_array())
      for (const auto& edit : *edits)
        pairs.emplace_back(string_at(edit, "old_string"), string_at(edit, "new_string"));
  }
  std::vector<diff::DiffHunk> hunks;
  for (const auto& [old_text, new_text] : pairs) {
    if (old_text.empty() && new_text.empty())
      continue;
    if (old_text.size() + new_text.size() > kMaxEditBytes)
      continue;
    auto found = diff::line_hunks(old_text, new_text);
    for (auto& h : found.hunks)
      hunks.push_back(std::move(h));
  }
  return hunks;
}

std::optional<std::string> file_in(const json::Json& input, const std::filesystem::path& folder) {
  const auto it = input.is_object() ? input.find("file_path") : input.end();
  if (!input.is_object() || it == input.end() || !it->is_string())
    return std::nullopt;
  const auto rest = paths::strip_prefix(it->get_ref<const std::string&>(), folder);
  if (!rest || rest->empty())
    return std::nullopt;
  return paths::to_text(*rest);
}

// The block of a parsed `message` of a line of `type`, by the rules of parse_line.
std::optional<Block> block_of(std::string_view type, const json::Json& message) {
  if (!message.is_object())
    return std::nullopt;
  const auto content = message.find("content");
  if (content == message.end() || !content->is_array())
    return std::nullopt;

  if (type == "user") {
    for (const auto& element : *content) {
      if (!is_type(element, "tool_result"))
        continue;
      ToolResultBlock result;
      result.tool_use_id = string_at(element, "tool_use_id");
      if (const auto c = element.find("content"); c != element.end())
        result.content = result_content(*c);
      if (const auto e = element.find("is_error"); e != element.end() && e->is_boolean())
        result.error = e->get<bool>();
      return result;
    }
    return std::nullopt;
  }
  if (type == "assistant") {
    for (const auto& element : *content) {
      if (is_type(element, "text")) {
        std::string t = string_at(element, "text");
        if (text::trim(t).empty())
          continue;
        return TextBlock{std::move(t)};
      }
      if (is_type(element, "tool_use")) {
        ToolUseBlock use;
        use.id = string_at(element, "id");
        use.name = string_at(element, "name");
        if (const auto in = element.find("input"); in != element.end())
          use.input = *in;
        return use;
      }
    }
  }
  return std::nullopt;
}

// ---- the usual shapes of a message, read in one pass -------------------------------------

// A member of an object read once: none when absent; false when the key appears twice (then
// the general reader decides, which keeps the last one).
bool unique_member(sj::dom::object object, std::string_view key,
                   std::optional<sj::dom::element>& out) {
  out.reset();
  for (const auto field : object) {
    if (field.key != key)
      continue;
    if (out)
      return false;
    out = field.value;
  }
  return true;
}

// A text member as string_at reads it: the empty text when absent or of another type.
std::string text_of(const std::optional<sj::dom::element>& value) {
  std::string_view s;
  if (!value || value->get_string().get(s))
    return {};
  return std::string(s);
}

bool is_text(const std::optional<sj::dom::element>& value, std::string_view want) {
  std::string_view s;
  return value && !value->get_string().get(s) && s == want;
}

// result_content over a parsed value; false when a part names its text twice.
bool result_text(sj::dom::element content, std::string& out) {
  std::string_view s;
  if (!content.get_string().get(s)) {
    out = s;
    return true;
  }
  sj::dom::array parts;
  if (content.get_array().get(parts))
    return true;
  bool first = true;
  for (const auto part : parts) {
    sj::dom::object o;
    if (part.get_object().get(o))
      continue;
    std::optional<sj::dom::element> t;
    if (!unique_member(o, "text", t))
      return false;
    std::string_view piece;
    if (!t || t->get_string().get(piece))
      continue;
    if (!first)
      out += '\n';
    out += piece;
    first = false;
  }
  return true;
}

// The block of a "user" or "assistant" message given as raw JSON, for messages of the usual
// shape: every key read here present at most once, and no tool call (its input goes to the
// general reader as a whole). False when the general reader has to decide.
bool usual_block(std::string_view type, std::string_view message, std::optional<Block>& block) {
  thread_local sj::dom::parser parser;
  sj::dom::element root;
  if (parser.parse(message.data(), message.size(), true).get(root))
    return false;
  block.reset();
  sj::dom::object o;
  if (root.get_object().get(o))
    return true;
  std::optional<sj::dom::element> content;
  if (!unique_member(o, "content", content))
    return false;
  sj::dom::array list;
  if (!content || content->get_array().get(list))
    return true;
  const bool user = type == "user";
  for (const auto item : list) {
    sj::dom::object element;
    if (item.get_object().get(element))
      continue;
    std::optional<sj::dom::element> kind;
    if (!unique_member(element, "type", kind))
      return false;
    if (user) {
      if (!is_text(kind, "tool_result"))
        continue;
      std::optional<sj::dom::element> id, body, error;
      if (!unique_member(element, "tool_use_id", id) || !unique_member(element, "content", body) ||
          !unique_member(element, "is_error", error))
        return false;
      ToolResultBlock result;
      result.tool_use_id = text_of(id);
      if (body && !result_text(*body, result.content))
        return false;
      bool failed = false;
      if (error && !error->get_bool().get(failed))
        result.error = failed;
      block = std::move(result);
      return true;
    }
    if (is_text(kind, "tool_use"))
      return false;
    if (!is_text(kind, "text"))
      continue;
    std::optional<sj::dom::element> t;
    if (!unique_member(element, "text", t))
      return false;
    std::string said = text_of(t);
    if (text::trim(said).empty())
      continue;
    block = TextBlock{std::move(said)};
    return true;
  }
  return true;
}

} // namespace

std::optional<Block> parse_line(std::string_view line) {
  const auto value = json::parse(text::trim(line)).value_or(nullptr);
  if (!value.is_object())
    return std::nullopt;
  const auto message = value.find("message");
  if (message == value.end())
    return std::nullopt;
  return block_of(string_at(value, "type"), *message);
}

std::optional<Block> message_block(std::string_view type, std::string_view message) {
  if (type != "user" && type != "assistant")
    return std::nullopt;
  std::optional<Block> block;
  if (usual_block(type, message, block))
    return block;
  return block_of(type, json::parse(message).value_or(nullptr));
}

bool apply(std::vector<ChatEntry>& entries, const Block& block,
           const std::filesystem::path& folder) {
  if (const auto* t = std::get_if<TextBlock>(&block)) {
    if (!entries.empty())
      if (auto* last = std::get_if<AssistantEntry>(&entries.back())) {
        last->text += '\n';
        last->text += t->text;
        return true;
      }
    entries.emplace_back(AssistantEntry{t->text});
    return true;
  }
  if (const auto* r = std::get_if<ToolResultBlock>(&block)) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      auto* call = std::get_if<ToolEntry>(&*it);
      if (!call || call->id != r->tool_use_id)
        continue;
      call->result = r->error ? ToolStatus::Failed : ToolStatus::Ok;
      const auto kept = text::first_chars(r->content, kMaxOutputChars);
      call->output = std::string(kept);
      if (kept.size() < r->content.size())
        call->output += "…(输出已截断)";
      return true;
    }
    return false;
  }
  const auto& use = std::get<ToolUseBlock>(block);
  ToolEntry call;
  call.id = use.id;
  call.name = use.name;
  call.input = agent::tool_summary(use.name, use.input, paths::to_text(folder));
  call.hunks = edit_hunks(use.name, use.input);
  call.file = file_in(use.input, folder);
  entries.emplace_back(std::move(call));
  return true;
}

} // namespace kelmo_core::transcript
