// The in-memory index over the session logs of Claude Code (and, when its folder is set,
// Codex), and the queries over it: sessions that worked under given folders, one session by
// id, and full-text search of prompts and assistant texts.
//
// The owner builds the index once and calls `refresh` before every query; a refresh reads
// only the bytes appended to each log since the previous one, in bounded chunks. The index
// is not synchronised: an owner shared between threads holds one lock over a refresh and
// the query after it. Timestamps stay the agents' texts and are compared as texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelmo_core/paths.h"

namespace kelmo_core::claude_sessions {

enum class Role { User, Assistant };

class TextStore;

// One searchable text: a prompt or an assistant text, with its ASCII lower-case copy (A-Z
// folded, every other byte kept, so offsets match). Its bytes live in the TextStore of its
// folder, which outlives it.
class Message {
public:
  std::string_view ts() const { return {text_, ts_len_}; }
  std::string_view text() const { return {text_ + ts_len_, text_len_}; }
  std::string_view lower() const { return {lower_, text_len_}; }
  uint32_t line() const { return line_; } // the line's number in the log, from 0
  Role role() const { return role_; }

private:
  friend class TextStore;
  Message(const char* text, const char* lower, uint32_t ts_len, uint32_t text_len, uint32_t line,
          Role role)
      : text_(text), lower_(lower), ts_len_(ts_len), text_len_(text_len), line_(line), role_(role) {
  }

  const char* text_; // the timestamp, then the text
  const char* lower_;
  uint32_t ts_len_;
  uint32_t text_len_;
  uint32_t line_;
  Role role_;
};

// The bytes of one folder's messages: timestamps and texts in one run of blocks, the
// lower-case copies in another, so that a search streams through the copies alone instead
// of visiting one allocation per message. Blocks never move; a store only grows.
class TextStore {
public:
  Message add(std::string_view ts, std::string_view text, uint32_t line, Role role);

private:
  struct Blocks {
    std::vector<std::unique_ptr<char[]>> blocks{};
    char* next = nullptr;
    size_t left = 0;
    size_t size = 0; // of the last block made for small pieces
    char* take(size_t n);
  };
  Blocks texts_{};
  Blocks lowers_{};
};

// What a session did in one working folder.
struct CwdAcc {
  std::string first_ts{};          // smallest timestamp of its lines here; empty until the first
  std::string last_ts{};           // largest
  std::vector<Message> messages{}; // file order
  TextStore store{};               // the bytes of `messages`
  // Timestamp and first 200 characters of the prompt with the smallest timestamp.
  std::optional<std::pair<std::string, std::string>> first_prompt{};
  std::set<std::string> branches{}; // non-empty branch names seen here
  uint32_t prompts = 0;
};

using DirMap = std::map<std::filesystem::path, CwdAcc, paths::Less>;

// What the index knows of one log file.
struct FileState {
  std::optional<std::string> session_id{}; // Codex: from "session_meta"
  std::optional<std::string> cwd{};        // Codex: the current working folder
  std::optional<std::string> branch{};     // Codex: from "session_meta"
  std::optional<std::string> title{};      // Claude Code: last `aiTitle`, or a "summary" line
  DirMap dirs{};
  uint32_t prompts = 0; // prompts typed in this file, in any folder
  uint32_t lines = 0;   // complete lines read; the next line's number
  bool codex = false;   // the file lies under the Codex folder
  bool spawned = false; // Codex: started by another session, hidden from listings and search
  uint64_t offset = 0;  // bytes consumed, always just after a line feed (or 0)
};

// One session over the working folders a query selected.
struct SessionSummary {
  std::string session_id{};
  std::filesystem::path file{};
  std::optional<std::string> title{};
  std::optional<std::string> first_prompt{}; // at most 200 characters
  std::string started{};                     // earliest timestamp in the selected folders
  std::string ended{};                       // latest
  std::set<std::string> branches{};
  std::set<std::filesystem::path, paths::Less> cwds{};
  std::optional<std::filesystem::path> last_cwd{}; // the folder whose latest timestamp is `ended`
  uint32_t prompts = 0;                            // typed in the selected folders
  uint32_t total_prompts = 0;                      // typed in the whole session
  bool codex = false;
};

// One prompt or assistant text that matched a search.
struct SessionHit {
  std::string session_id{};
  std::filesystem::path file{};
  std::optional<std::string> title{};
  Role role = Role::User;
  std::string ts{};
  uint32_t line = 0; // from 0
  std::string snippet{};
  std::pair<size_t, size_t> match_range{}; // bytes of the first query word inside `snippet`
  bool codex = false;
};

// What one refresh read.
struct RefreshReport {
  uint64_t files_read = 0; // files from which at least one complete line was consumed
  uint64_t bytes_read = 0; // through each file's last line feed
  uint64_t restarted = 0;  // files found shorter than their offset, read again from the start
  uint64_t dropped = 0;    // states removed because their file was no longer found
};

class SessionIndex {
public:
  // An index over Claude Code's projects folder alone; nothing is read before `refresh`.
  explicit SessionIndex(std::filesystem::path projects_dir);

  // "projects" in CLAUDE_CONFIG_DIR when set and not empty, else in ~/.claude; none without
  // either variable.
  static std::optional<std::filesystem::path> default_projects_dir();
  // "sessions" in CODEX_HOME when set and not empty, else in ~/.codex; none without either.
  static std::optional<std::filesystem::path> default_codex_dir();

  // Brings the index up to date with the logs on disk. Never fails: folders that cannot be
  // listed hold no logs, and a file that cannot be read keeps its state until a later try.
  RefreshReport refresh();

  // A Claude Code log's title, or a Codex log's thread name (else its title).
  std::optional<std::string> title_of(const std::filesystem::path& file,
                                      const FileState& state) const;

  // Sessions with at least one prompt under the roots, newest `ended` first (equal ones by
  // id); spawned Codex sessions left out.
  std::vector<SessionSummary> sessions_under(const std::vector<std::filesystem::path>& roots) const;

  // The session with this id over all of its folders, spawned or not.
  std::optional<SessionSummary> session(std::string_view id) const;

  // Prompts and assistant texts under the roots holding every word of the query (split at
  // white space, ASCII case ignored), newest first (equal timestamps by line), at most `max`.
  std::vector<SessionHit> search(const std::vector<std::filesystem::path>& roots,
                                 std::string_view query, size_t max) const;

  std::filesystem::path projects_dir;
  std::optional<std::filesystem::path> codex_dir{};  // the owner may set it after construction
  std::map<std::string, std::string> thread_names{}; // Codex session id to thread name
  std::map<std::filesystem::path, FileState, paths::Less> files{};
};

// `session_id` when set, else the file name without its extension (invalid UTF-8 replaced).
std::string session_id_of(const std::filesystem::path& file, const FileState& state);

} // namespace kelmo_core::claude_sessions
