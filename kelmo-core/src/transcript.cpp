#include "kelmo_core/transcript.h"

#include <algorithm>

#include <fmt/format.h>
#include <simdjson.h>

#include "keel/text.h"
#include "kelmo_core/agent/event.h"
#include "kelmo_core/json_strict.h"
#include "kelmo_core/paths.h"

namespace kelmo_core::transcript {
namespace text = keel::text;
namespace json = keel::json;
namespace sj = simdjson;

namespace {

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kReset = "\x1b[0m";

// Edits bigger than this (old and new text together) are not diffed: the view shows the call
// without its hunks rather than stall on a whole rewritten file.
constexpr size_t kMaxEditBytes = 65536;
constexpr size_t kMaxDiffLines = 40;
constexpr size_t kMaxOutputLines = 6;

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

std::string_view result_style(ToolStatus status) {
  switch (status) {
  case ToolStatus::Ok:
    return kGreen;
  case ToolStatus::Failed:
    return kRed;
  case ToolStatus::Pending:
  case ToolStatus::Missing:
    break;
  }
  return kDim;
}

std::string left_out_line(size_t count) {
  return fmt::format("{}… 还有 {} 行{}", kDim, count, kReset);
}

void render_tool(std::string& out, const ToolEntry& call, const DetailText& detail) {
  out += result_style(call.result);
  out += "⏺";
  out += kReset;
  out += ' ';
  out += kBold;
  out += clean(detail ? detail(call.input) : call.input);
  out += kReset;
  out += "\r\n";

  std::vector<std::string> body;
  if (!call.hunks.empty()) {
    size_t total = 0;
    for (const auto& h : call.hunks) {
      for (const auto& line : h.removed) {
        if (total++ < kMaxDiffLines)
          body.push_back(fmt::format("{}- {}{}", kRed, clean(line), kReset));
      }
      for (const auto& line : h.added) {
        if (total++ < kMaxDiffLines)
          body.push_back(fmt::format("{}+ {}{}", kGreen, clean(line), kReset));
      }
    }
    if (total > kMaxDiffLines)
      body.push_back(left_out_line(total - kMaxDiffLines));
  } else if (!text::trim(call.output).empty()) {
    const std::string cleaned = clean(call.output);
    const auto lines = text::lines(cleaned);
    for (size_t i = 0; i < lines.size() && i < kMaxOutputLines; ++i)
      body.push_back(fmt::format("{}{}{}", kDim, lines[i], kReset));
    if (lines.size() > kMaxOutputLines)
      body.push_back(left_out_line(lines.size() - kMaxOutputLines));
  } else if (call.result == ToolStatus::Missing) {
    body.push_back(fmt::format("{}(没有结果:会话在它执行时结束了){}", kDim, kReset));
  }
  for (size_t i = 0; i < body.size(); ++i) {
    out += i == 0 ? "  ⎿  " : "     ";
    out += body[i];
    out += "\r\n";
  }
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

std::string clean(std::string_view input) {
  // Logged texts arrive as JSON strings, so this is the rare case of a caller's raw bytes.
  const std::string lossy = text::is_valid_utf8(input) ? std::string() : text::utf8_lossy(input);
  const std::string_view s = lossy.empty() ? input : std::string_view(lossy);
  // Valid UTF-8 from here: a byte below 0x80 is a whole character, C1 controls are 0xC2 0x80 to
  // 0xC2 0x9F, and no byte of a longer character lies in 0x40..0x7E (the final bytes of an
  // escape sequence). Runs of kept bytes are copied whole.
  std::string out;
  out.reserve(s.size());
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const size_t n = s.size();
  size_t kept = 0; // start of the run of kept bytes not copied yet
  size_t i = 0;
  while (i < n) {
    const unsigned char b = byte(i);
    const bool c1 = b == 0xC2 && i + 1 < n && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F;
    if ((b >= 32 && b != 127 && !c1) || b == '\t' || b == '\n') {
      ++i;
      continue;
    }
    out.append(s.substr(kept, i - kept));
    if (c1) {
      i += 2;
    } else if (b != 0x1B) {
      ++i;
    } else if (++i < n) {
      // ESC and the character after it; after "ESC [", everything up to a final byte too.
      const unsigned char next = byte(i);
      i += next < 0x80 ? 1 : next < 0xE0 ? 2 : next < 0xF0 ? 3 : 4;
      if (next == '[') {
        while (i < n) {
          const unsigned char f = byte(i++);
          if (f >= 64 && f <= 126)
            break;
        }
      }
    }
    i = std::min(i, n);
    kept = i;
  }
  out.append(s.substr(kept));
  return out;
}

void block(std::string& out, std::string_view prefix, std::string_view style,
           std::string_view text) {
  const std::string cleaned = clean(text);
  bool first = true;
  for (const auto line : keel::text::lines(cleaned)) {
    out += first ? prefix : std::string_view("  ");
    out += style;
    out += line;
    out += kReset;
    out += "\r\n";
    first = false;
  }
}

std::string to_ansi(const std::vector<ChatEntry>& entries, const DetailText& detail) {
  return to_ansi(std::span<const ChatEntry>(entries), detail);
}

std::string to_ansi(std::span<const ChatEntry> entries, const DetailText& detail) {
  // Room for the texts and some styling, so a long conversation is not copied as it grows.
  size_t room = 0;
  for (const auto& entry : entries)
    std::visit(
        [&](const auto& e) {
          if constexpr (requires { e.text; })
            room += e.text.size() + e.text.size() / 8 + 32;
          else
            room += e.input.size() + e.output.size() + 256;
        },
        entry);
  std::string out;
  out.reserve(room);
  const std::string user_prefix = fmt::format("{}❯{} ", kBold, kReset);
  const std::string note_prefix = fmt::format("{}※{} ", kDim, kReset);
  for (const auto& entry : entries) {
    if (const auto* u = std::get_if<UserEntry>(&entry))
      block(out, user_prefix, kBold, u->text);
    else if (const auto* a = std::get_if<AssistantEntry>(&entry))
      block(out, "⏺ ", "", a->text);
    else if (const auto* n = std::get_if<NoteEntry>(&entry))
      block(out, note_prefix, kDim, n->text);
    else
      render_tool(out, std::get<ToolEntry>(entry), detail);
    out += "\r\n";
  }
  return out;
}

} // namespace kelmo_core::transcript
