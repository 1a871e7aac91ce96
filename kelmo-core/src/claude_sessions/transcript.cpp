/*
 * Loads one session log from disk as a list of chat entries, for either of two line-based JSON
 * formats. load_transcript opens the file and picks the loader by file name; both loaders pull
 * lines from a LineReader, which owns the descriptor, and append entries in log order. A tool call
 * and its output arrive in separate records, so a call is entered first and completed when its
 * output turns up. Once the lines are read, finish_pending settles the calls still waiting.
 */
#include "kelmo_core/claude_sessions/transcript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo_core/agent/event.h"
#include "kelmo_core/claude_sessions/records.h"
#include "kelmo_core/json_strict.h"
#include "kelmo_core/paths.h"
#include "kelmo_core/transcript_blocks.h"

namespace kelmo_core::claude_sessions {
using keel::Error;
using keel::Result;
namespace text = keel::text;
namespace json = keel::json;

namespace {

namespace fs = std::filesystem;
using transcript::ChatEntry;
using transcript::ToolEntry;
using transcript::ToolStatus;

// The system's message is the cause, and the verb with the path becomes its context.
Error io_error(int err, std::string_view verb, const fs::path& path) {
  return Error(std::strerror(err)).context(fmt::format("{} {}", verb, paths::to_text(path)));
}

// Reads a file sequentially through a small buffer, one line at a time (the line feed is
// not part of the line; a last line without one still counts).
class LineReader {
public:
  // Takes over the descriptor and closes it on destruction, so the caller must not close it as
  // well.
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // True with the next line in `line`; false at the end of the file or on a read error
  // (then `error()` is the errno).
  bool next(std::string& line) {
    line.clear();
    for (;;) {
      // Unread bytes are taken first. A line longer than the buffer is put together over several
      // rounds: one of 10000 bytes that starts a buffer gives 8192 bytes now and the other 1808
      // after the next read.
      if (pos_ < len_) {
        const char* start = buf_ + pos_;
        const void* nl = std::memchr(start, '\n', len_ - pos_);
        if (nl) {
          const size_t n = static_cast<const char*>(nl) - start;
          line.append(start, n);
          pos_ += n + 1;
          partial_ = false;
          return true;
        }
        line.append(start, len_ - pos_);
        pos_ = len_;
        partial_ = true;
      }
      // Both states are final: once either is set, further calls return false without reading
      // again.
      if (eof_ || error_)
        return false;
      const ssize_t n = ::read(fd_, buf_, sizeof buf_);
      if (n < 0) {
        // A signal interrupted the read before any data came, so it is simply repeated.
        if (errno == EINTR)
          continue;
        error_ = errno;
        return false;
      }
      pos_ = 0;
      len_ = static_cast<size_t>(n);
      if (n == 0) {
        eof_ = true;
        // Tells a last line without a line feed from a clean end: "a\nb" gives two lines, "a\n"
        // just one and not an empty second.
        if (partial_) {
          partial_ = false;
          return true;
        }
        return false;
      }
    }
  }

  int error() const { return error_; }

private:
  int fd_;
  char buf_[8192];
  // The bytes from `pos_` up to `len_` are read but not yet handed out.
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  bool partial_ = false; // `line` holds the start of a line whose end is not read yet

  int error_ = 0;
};

// Must run after the last record, since until then an output may still arrive for a pending call.
void finish_pending(std::vector<ChatEntry>& entries) {
  for (auto& entry : entries)
    if (auto* call = std::get_if<ToolEntry>(&entry); call && call->result == ToolStatus::Pending)
      call->result = ToolStatus::Missing;
}

// A read error discards the entries gathered so far and returns the error instead.
Result<std::vector<ChatEntry>> load_claude(int fd, const fs::path& log) {
  LineReader reader(fd);
  RecordReader records;
  std::vector<ChatEntry> entries;
  std::string line;
  while (reader.next(line)) {
    const auto record = records.read(line);
    if (!record || record->is_sidechain)
      continue;
    // Tested before the human text, so a summary shows up as a short note and not as something the
    // user typed.
    if (record->is_compact_summary) {
      entries.emplace_back(std::in_place_type<transcript::NoteEntry>,
                           "上下文已压缩,以下接着之前的对话");
      continue;
    }
    if (auto prompt = human_text(*record)) {
      entries.emplace_back(transcript::UserEntry{std::move(*prompt)});
      continue;
    }
    if (record->is_meta)
      continue;
    if (!record->type || !record->message)
      continue;
    // Each record brings its own working folder; without one the path is empty.
    const fs::path folder(record->cwd ? std::string(*record->cwd) : std::string());
    if (const auto block = transcript::message_block(*record->type, *record->message))
      transcript::apply(entries, *block, folder);
  }
  if (reader.error())
    return io_error(reader.error(), "读取", log);
  // Until here a pending call may have been completed by a later block passed to apply.
  finish_pending(entries);
  return entries;
}

// A text member, or the empty text when it is absent or of another type.
std::string string_at(const json::Json& value, const char* key) {
  const std::string* s = json_strict::get_string(value, key);
  return s ? *s : std::string();
}

// The command of a shell call's arguments: `cmd`, else `command`; a list joins its strings.
std::string shell_command(const json::Json& args) {
  // The arguments are null when their JSON did not parse.
  if (!args.is_object())
    return {};
  // The key that is present decides, even if its value is unusable: a `cmd` holding a number gives
  // an empty command, without a look at `command`.
  auto it = args.find("cmd");
  if (it == args.end())
    it = args.find("command");
  if (it == args.end())
    return {};
  if (it->is_string())
    return it->get<std::string>();
  std::string out;
  // ["git", "status"] becomes "git status". Parts that are not strings are skipped, and no quoting
  // is added.
  if (it->is_array())
    for (const auto& part : *it) {
      if (!part.is_string())
        continue;
      if (!out.empty())
        out += ' ';
      out += part.get_ref<const std::string&>();
    }
  return out;
}

// Brings both kinds of call into one shape, an object of arguments, before the summary is made.
// `result` and `output` are left alone here; codex_output fills them in.
ToolEntry codex_call(const json::Json& payload, std::string_view payload_type,
                     const fs::path& folder) {
  std::string name = string_at(payload, "name");
  json::Json input;
  if (payload_type == "custom_tool_call") {
    // A custom call carries plain text instead of JSON, so it is wrapped as a `command`.
    input = json::Json::object({{"command", string_at(payload, "input")}});
  } else {
    // The arguments are JSON stored inside a JSON string, hence this second parse.
    json::Json args = json::parse(string_at(payload, "arguments")).value_or(nullptr);
    // Shell calls take the name "Bash" and a single `command` string, whichever key or list form
    // they used.
    if (name == "shell" || name == "exec_command") {
      name = "Bash";
      input = json::Json::object({{"command", shell_command(args)}});
    } else {
      input = std::move(args);
    }
  }
  ToolEntry call;
  if (name == "apply_patch") {
    // Just the first file of the patch is recorded, relative to the working folder when it lies
    // inside it.
    const auto files = agent::patch_files(string_at(input, "command"));
    if (!files.empty()) {
      const auto rest = paths::strip_prefix(files.front(), folder);
      call.file = rest ? paths::to_text(*rest) : files.front();
    }
  }
  call.id = string_at(payload, "call_id");
  call.input = agent::tool_summary(name, input, paths::to_text(folder));
  // Moved last, because tool_summary above still reads the name.
  call.name = std::move(name);
  return call;
}

// An exit line among the first four of an output that reports anything but 0.
bool failed_exit(std::string_view output) {
  size_t start = 0;
  // At most four lines are looked at, so a similar line further down does not count. `start` can
  // equal the size after a final line feed, which gives an empty line.
  for (int i = 0; i < 4 && start <= output.size(); ++i) {
    const size_t nl = output.find('\n', start);
    const std::string_view line =
        text::trim(output.substr(start, nl == std::string_view::npos ? output.npos : nl - start));
    // The space before the 0 matters: "Exit code: 10" ends in 0 but not in " 0", so it counts as a
    // failure.
    if ((line.starts_with("Process exited with code ") || line.starts_with("Exit code: ")) &&
        !line.ends_with(" 0"))
      return true;
    if (nl == std::string_view::npos)
      break;
    start = nl + 1;
  }
  return false;
}

void codex_output(std::vector<ChatEntry>& entries, const json::Json& payload) {
  const std::string id = string_at(payload, "call_id");
  const std::string output = string_at(payload, "output");
  // Searched from the newest entry back, so if an id occurs twice the latest call gets the output.
  // An output without a matching call is dropped.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    auto* call = std::get_if<ToolEntry>(&*it);
    if (!call || call->id != id)
      continue;
    // Judged on the whole output, because the exit line may stand in the header that is cut off
    // next. "Exit code: 1\nOutput:\nno such file" is a failure that shows "no such file".
    call->result = failed_exit(output) ? ToolStatus::Failed : ToolStatus::Ok;
    std::string_view shown = output;
    // The 8 is the length of the marker with its line feed. Without a marker the output is shown
    // from its start.
    if (const size_t at = shown.find("Output:\n"); at != std::string_view::npos)
      shown.remove_prefix(at + 8);
    // Codex outputs are cut without a mark.
    call->output = std::string(text::first_chars(shown, transcript::kMaxOutputChars));
    return;
  }
}

std::vector<ChatEntry> load_codex(int fd) {
  LineReader reader(fd);
  std::vector<ChatEntry> entries;
  // Carried from record to record: a call is shown relative to the folder announced last before
  // it.
  fs::path folder;
  std::string line;
  while (reader.next(line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // Ends the loading at this line, keeping the entries before it, whereas a line that is not a
    // JSON object is merely skipped.
    if (!text::is_valid_utf8(line))
      break;
    const auto value = json::parse(line).value_or(nullptr);
    if (!value.is_object())
      continue;
    const std::string type = string_at(value, "type");
    const auto p = value.find("payload");
    const json::Json payload = p != value.end() ? *p : json::Json();
    const std::string payload_type = string_at(payload, "type");

    if (type == "session_meta" || type == "turn_context") {
      // A record without a folder leaves the previous one in force.
      if (std::string cwd = string_at(payload, "cwd"); !cwd.empty())
        folder = std::move(cwd);
    } else if (type == "event_msg" && payload_type == "user_message") {
      // Kept in a variable because the trimmed text is a view into it.
      const std::string message = string_at(payload, "message");
      if (const auto t = text::trim(message); !t.empty())
        entries.emplace_back(transcript::UserEntry{std::string(t)});
    } else if (type == "event_msg" && payload_type == "agent_message") {
      const std::string message = string_at(payload, "message");
      const auto t = text::trim(message);
      if (t.empty())
        continue;
      // Messages that follow each other directly share one entry: "a" then "b" gives "a\nb". A
      // prompt or tool call in between starts a new one.
      auto* last =
          entries.empty() ? nullptr : std::get_if<transcript::AssistantEntry>(&entries.back());
      if (last) {
        last->text += '\n';
        last->text += t;
      } else {
        entries.emplace_back(transcript::AssistantEntry{std::string(t)});
      }
    } else if (type == "response_item" &&
               (payload_type == "function_call" || payload_type == "custom_tool_call")) {
      entries.emplace_back(codex_call(payload, payload_type, folder));
    } else if (type == "response_item" && (payload_type == "function_call_output" ||
                                           payload_type == "custom_tool_call_output")) {
      codex_output(entries, payload);
    }
  }
  // Also reached after the early stop above, so no call is left pending.
  finish_pending(entries);
  return entries;
}

} // namespace

Result<std::vector<ChatEntry>> load_transcript(const fs::path& log) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs started meanwhile.
  const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return io_error(errno, "打开", log);
  // The file name alone selects the format; the content is not examined. Either loader takes over
  // the descriptor, so nothing is closed here.
  if (paths::to_text(log.filename()).starts_with("rollout-"))
    return load_codex(fd);
  return load_claude(fd, log);
}

} // namespace kelmo_core::claude_sessions
