#include "kelmo_core/transcript.h"

#include <fmt/format.h>

#include "kelmo_core/agent/event.h"
#include "kelmo_core/json_strict.h"
#include "kelmo_core/paths.h"
#include "keel/text.h"

namespace kelmo_core::transcript {
namespace text = keel::text;
namespace json = keel::json;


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

void render_tool(std::string& out, const ToolEntry& call) {
  out += result_style(call.result);
  out += "⏺";
  out += kReset;
  out += ' ';
  out += kBold;
  out += clean(call.input);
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

} // namespace

std::optional<Block> parse_line(std::string_view line) {
  const auto value = json::parse(text::trim(line)).value_or(nullptr);
  if (!value.is_object())
    return std::nullopt;
  const auto message = value.find("message");
  if (message == value.end() || !message->is_object())
    return std::nullopt;
  const auto content = message->find("content");
  if (content == message->end() || !content->is_array())
    return std::nullopt;
  const std::string type = string_at(value, "type");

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
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 1;
    const char32_t c = text::decode_at(s, i, &len);
    if (c == 0x1B) {
      i += len;
      if (i >= s.size())
        break;
      const char32_t next = text::decode_at(s, i, &len);
      i += len;
      if (next != U'[')
        continue;
      while (i < s.size()) {
        const char32_t f = text::decode_at(s, i, &len);
        i += len;
        if (f >= 64 && f <= 126)
          break;
      }
      continue;
    }
    const bool control = (c < 32 && c != U'\t' && c != U'\n') || (c >= 127 && c <= 159);
    if (!control)
      out.append(s.substr(i, len));
    i += len;
  }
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

std::string to_ansi(const std::vector<ChatEntry>& entries) {
  std::string out;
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
      render_tool(out, std::get<ToolEntry>(entry));
    out += "\r\n";
  }
  return out;
}

} // namespace kelmo_core::transcript
