#include "kelmo_core/transcript.h"

#include <algorithm>

#include <fmt/format.h>

#include "keel/text.h"

namespace kelmo_core::transcript {
namespace text = keel::text;

namespace {

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kReset = "\x1b[0m";

constexpr size_t kMaxDiffLines = 40;
constexpr size_t kMaxOutputLines = 6;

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

} // namespace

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
