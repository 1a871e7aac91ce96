#include "kelmo_core/claude_sessions/index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <spdlog/spdlog.h>

#include "claude_sessions/log_reader.h"
#include "kelmo_core/fsutil.h"
#include "keel/text.h"

namespace kelmo_core::claude_sessions {
namespace text = keel::text;

namespace fs = std::filesystem;

char* TextStore::Blocks::take(size_t n) {
  // Blocks double from 1 KiB to 64 KiB, so a folder with few messages wastes little; a
  // piece larger than the next block gets a block of its own.
  constexpr size_t kFirst = 1024, kLargest = 64 * 1024;
  if (n > left) {
    const size_t grown = size == 0 ? kFirst : std::min(2 * size, kLargest);
    // Not value-initialised: zeroing would make a block's unused tail resident.
    if (n > grown) {
      blocks.push_back(std::make_unique_for_overwrite<char[]>(n));
      return blocks.back().get();
    }
    size = grown;
    blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    next = blocks.back().get();
    left = size;
  }
  char* out = next;
  next += n;
  left -= n;
  return out;
}

Message TextStore::add(std::string_view ts, std::string_view text, uint32_t line, Role role) {
  char* out = texts_.take(ts.size() + text.size());
  std::memcpy(out, ts.data(), ts.size());
  std::memcpy(out + ts.size(), text.data(), text.size());
  char* lower = lowers_.take(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  return Message(out, lower, static_cast<uint32_t>(ts.size()), static_cast<uint32_t>(text.size()),
                 line, role);
}

namespace {

// Appended bytes are read in chunks of this size, so a refresh never holds a whole log.
constexpr size_t kChunk = size_t{1} << 20;

// A log found by the listing: its path and, when its metadata could be read, its size.
struct Log {
  std::string path; // the path's text
  std::optional<uint64_t> size;
};

bool log_less(const Log& a, const Log& b) {
  return paths::compare_native(a.path, b.path) < 0;
}

// An open folder whose entries are read one by one; nothing when it cannot be opened.
class Folder {
public:
  Folder(int at, const char* name)
      : fd_(::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        dir_(fd_ >= 0 ? ::fdopendir(fd_) : nullptr) {
    if (fd_ >= 0 && !dir_)
      ::close(fd_);
  }
  ~Folder() {
    if (dir_)
      ::closedir(dir_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  explicit operator bool() const { return dir_ != nullptr; }
  int fd() const { return fd_; }
  // The next entry other than "." and ".."; null at the end or on an error, which ends the
  // listing there.
  const dirent* next() {
    while (const dirent* e = ::readdir(dir_))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        return e;
    return nullptr;
  }

private:
  int fd_;
  DIR* dir_;
};

bool has_jsonl_extension(std::string_view name) {
  // ".jsonl" alone is a hidden file's name, not an extension.
  return name.size() > 6 && name.ends_with(".jsonl");
}

// Claude Code keeps one folder per project, one log per session in it. A log is a regular
// file, or a link to one. The logs come out in path order: all share the projects folder,
// so ordering names within each level bytewise is the paths' order, without comparing
// whole paths.
std::vector<Log> list_claude_logs(const fs::path& projects_dir) {
  std::vector<Log> logs;
  Folder top(AT_FDCWD, projects_dir.c_str());
  if (!top)
    return logs;
  std::vector<std::string> projects;
  while (const dirent* e = top.next())
    projects.emplace_back(e->d_name);
  std::sort(projects.begin(), projects.end());

  struct Entry {
    std::string name;
    std::optional<uint64_t> size;
  };
  std::vector<Entry> entries;
  for (const std::string& project : projects) {
    Folder folder(top.fd(), project.c_str());
    if (!folder)
      continue; // a plain file, or a folder that cannot be listed
    entries.clear();
    while (const dirent* e = folder.next()) {
      if (!has_jsonl_extension(e->d_name))
        continue;
      struct stat st {};
      const bool stat_ok = ::fstatat(folder.fd(), e->d_name, &st, 0) == 0;
      // The entry's type comes from the listing when it tells; a link is followed.
      const bool regular =
          e->d_type == DT_REG || (e->d_type != DT_DIR && stat_ok && S_ISREG(st.st_mode));
      if (!regular)
        continue;
      entries.push_back({e->d_name, stat_ok && S_ISREG(st.st_mode)
                                        ? std::optional<uint64_t>(st.st_size)
                                        : std::nullopt});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    // As `projects_dir / project / name` would spell it, without building a path object
    // per log.
    const std::string dir = (projects_dir / project).native() + '/';
    for (Entry& entry : entries)
      logs.push_back({dir + entry.name, entry.size});
  }
  return logs;
}

std::optional<uint64_t> size_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// Codex's rollouts lie anywhere below its sessions folder, in path order. Folders reached
// through a symbolic link are not entered, so a link to an ancestor cannot make the walk
// endless; logs reached through one are read.
std::vector<Log> list_codex_logs(const fs::path& codex_dir) {
  std::vector<Log> logs;
  std::vector<fs::path> stack{codex_dir};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::directory_entry& entry = *it;
      std::error_code type_ec;
      if (entry.is_directory(type_ec)) {
        if (!entry.is_symlink(type_ec))
          stack.push_back(entry.path());
        continue;
      }
      const fs::path& p = entry.path();
      if (p.extension() == ".jsonl" && paths::to_text(p.filename()).starts_with("rollout-"))
        logs.push_back({p.native(), size_of(p)});
    }
  }
  std::sort(logs.begin(), logs.end(), log_less);
  return logs;
}

fs::path parent_folder(const fs::path& p) {
  return p.has_filename() ? p.parent_path() : p.parent_path().parent_path();
}

// Codex's thread names: the last non-blank name given to each id. Empty when the file cannot
// be read or is not UTF-8 throughout.
std::map<std::string, std::string> read_thread_names(const fs::path& file, LogReader& reader) {
  std::map<std::string, std::string> names;
  auto bytes = fsutil::read_file(file);
  if (!bytes || !text::is_valid_utf8(*bytes))
    return names;
  const size_t size = bytes->size();
  bytes->append(LogReader::kPadding, '\0');
  const std::string_view all(bytes->data(), size);
  for (std::string_view line : text::lines(all))
    if (auto entry = reader.thread_name(line))
      names.insert_or_assign(std::string(entry->first), std::string(entry->second));
  return names;
}

// Reads the complete lines appended to one log into its state.
class Tail {
public:
  Tail(LogReader& reader, std::vector<char>& buf, FileState& state)
      : reader_(reader), buf_(buf), st_(state) {}

  // Reads from the state's offset to the end of the file and gives the bytes consumed.
  // A failure to open or read is logged; what was consumed before it stays consumed.
  uint64_t read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      warn(path, errno);
      return 0;
    }
    uint64_t consumed = 0;
    uint64_t pos = st_.offset;
    size_t have = 0; // bytes of an unfinished line carried over, never holding a line feed
    for (;;) {
      if (buf_.size() < have + kChunk + LogReader::kPadding)
        buf_.resize(have + kChunk + LogReader::kPadding);
      const ssize_t n = ::pread(fd, buf_.data() + have, kChunk, static_cast<off_t>(pos));
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        warn(path, errno);
        break;
      }
      if (n == 0)
        break;
      pos += static_cast<uint64_t>(n);
      const size_t len = have + static_cast<size_t>(n);
      const void* last = ::memrchr(buf_.data() + have, '\n', static_cast<size_t>(n));
      if (!last) {
        have = len;
        continue;
      }
      const size_t complete = static_cast<const char*>(last) - buf_.data() + 1;
      lines(std::string_view(buf_.data(), complete));
      st_.offset += complete;
      consumed += complete;
      have = len - complete;
      std::memmove(buf_.data(), buf_.data() + complete, have);
    }
    ::close(fd);
    return consumed;
  }

private:
  static void warn(const std::string& path, int err) {
    spdlog::warn("读取 session 记录失败 {}: {}", path, std::strerror(err));
  }

  // Complete lines, each ending with a line feed that is not part of it.
  void lines(std::string_view block) {
    while (!block.empty()) {
      const size_t nl = block.find('\n');
      const std::string_view line = block.substr(0, nl);
      block.remove_prefix(nl + 1);
      const uint32_t number = st_.lines++;
      if (st_.codex)
        codex_line(line, number);
      else
        claude_line(line, number);
    }
  }

  void claude_line(std::string_view line, uint32_t number) {
    LineTexts texts;
    const auto r = reader_.claude(line, &texts);
    if (!r)
      return;
    if (r->ai_title)
      st_.title = std::string(*r->ai_title);
    else if (r->type == "summary" && r->summary)
      st_.title = std::string(*r->summary);
    if (texts.human)
      ++st_.prompts;
    if (!r->cwd || !r->timestamp)
      return;
    if (texts.human)
      accumulate(*r->cwd, *r->timestamp, r->git_branch, texts.human, Role::User, number);
    else
      accumulate(*r->cwd, *r->timestamp, r->git_branch, texts.assistant, Role::Assistant, number);
  }

  void codex_line(std::string_view line, uint32_t number) {
    const auto c = reader_.codex(line);
    if (!c)
      return;
    std::optional<std::string_view> said;
    Role role = Role::User;
    switch (c->kind) {
    case CodexLine::Kind::UserMessage:
    case CodexLine::Kind::AgentMessage:
      if (const std::string_view t = text::trim(c->message); !t.empty())
        said = t;
      role = c->kind == CodexLine::Kind::UserMessage ? Role::User : Role::Assistant;
      if (said && role == Role::User)
        ++st_.prompts;
      break;
    case CodexLine::Kind::SessionMeta:
      if (c->id)
        st_.session_id = std::string(*c->id);
      st_.cwd = c->cwd ? std::optional<std::string>(*c->cwd) : std::nullopt;
      st_.branch = c->branch ? std::optional<std::string>(*c->branch) : std::nullopt;
      st_.spawned = c->spawned;
      break;
    case CodexLine::Kind::TurnContext:
      if (c->cwd)
        st_.cwd = std::string(*c->cwd);
      break;
    case CodexLine::Kind::Other:
      break;
    }
    if (st_.cwd && !c->timestamp.empty())
      accumulate(*st_.cwd, c->timestamp, st_.branch, said, role, number);
  }

  // Adds a line with a working folder and a timestamp to that folder's accumulation.
  void accumulate(std::string_view cwd, std::string_view ts, std::optional<std::string_view> branch,
                  std::optional<std::string_view> said, Role role, uint32_t number) {
    // Consecutive lines nearly always share their folder: keep the last one found.
    if (!acc_ || cwd != acc_cwd_) {
      acc_ = &st_.dirs[fs::path(cwd)];
      acc_cwd_.assign(cwd);
      acc_branch_.reset();
    }
    CwdAcc& acc = *acc_;
    if (acc.first_ts.empty() || ts < acc.first_ts)
      acc.first_ts.assign(ts);
    if (ts > acc.last_ts)
      acc.last_ts.assign(ts);
    if (branch && !branch->empty() && acc_branch_ != *branch) {
      acc.branches.emplace(*branch);
      acc_branch_.emplace(*branch);
    }
    if (!said)
      return;
    if (role == Role::User) {
      ++acc.prompts;
      if (!acc.first_prompt || ts < acc.first_prompt->first)
        acc.first_prompt.emplace(std::string(ts), std::string(text::first_chars(*said, 200)));
    }
    acc.messages.push_back(acc.store.add(ts, *said, number, role));
  }

  LogReader& reader_;
  std::vector<char>& buf_;
  FileState& st_;
  CwdAcc* acc_ = nullptr;
  std::string acc_cwd_;
  std::optional<std::string> acc_branch_;
};

std::optional<fs::path> env_folder(const char* var, const char* home_sub, const char* leaf) {
  const char* v = std::getenv(var);
  if (v && *v)
    return fs::path(v) / leaf;
  const fs::path home = fsutil::home_dir();
  if (home.empty())
    return std::nullopt;
  return home / home_sub / leaf;
}

} // namespace

SessionIndex::SessionIndex(fs::path projects) : projects_dir(std::move(projects)) {}

std::optional<fs::path> SessionIndex::default_projects_dir() {
  return env_folder("CLAUDE_CONFIG_DIR", ".claude", "projects");
}

std::optional<fs::path> SessionIndex::default_codex_dir() {
  return env_folder("CODEX_HOME", ".codex", "sessions");
}

RefreshReport SessionIndex::refresh() {
  RefreshReport report;
  std::vector<Log> logs = list_claude_logs(projects_dir);
  std::unique_ptr<LogReader> reader;
  auto get_reader = [&]() -> LogReader& {
    if (!reader)
      reader = std::make_unique<LogReader>();
    return *reader;
  };
  if (codex_dir) {
    std::vector<Log> codex = list_codex_logs(*codex_dir);
    std::vector<Log> both;
    both.reserve(logs.size() + codex.size());
    std::merge(std::make_move_iterator(logs.begin()), std::make_move_iterator(logs.end()),
               std::make_move_iterator(codex.begin()), std::make_move_iterator(codex.end()),
               std::back_inserter(both), log_less);
    // A log in both trees (one folder inside the other) is one log.
    both.erase(std::unique(both.begin(), both.end(),
                           [](const Log& a, const Log& b) {
                             return paths::compare_native(a.path, b.path) == 0;
                           }),
               both.end());
    logs = std::move(both);
    thread_names =
        read_thread_names(parent_folder(*codex_dir) / "session_index.jsonl", get_reader());
  }

  // The logs and the known files are both in path order: one walk over the two drops the
  // states of vanished files and finds or makes the state of every log.
  std::vector<char> buf;
  auto known = files.begin();
  for (const Log& log : logs) {
    auto order = std::strong_ordering::less;
    while (known != files.end() &&
           (order = paths::compare_native(known->first.native(), log.path)) < 0) {
      known = files.erase(known);
      ++report.dropped;
    }
    const bool is_known = known != files.end() && order == 0;
    if (!log.size) { // its metadata cannot be read: the state stays as it is
      if (is_known)
        ++known;
      continue;
    }
    const auto at = is_known ? known++ : files.emplace_hint(known, fs::path(log.path), FileState{});
    FileState& st = at->second;
    const bool codex = codex_dir && paths::starts_with(fs::path(log.path), *codex_dir);
    st.codex = codex;
    if (*log.size < st.offset) {
      st = FileState{};
      st.codex = codex;
      ++report.restarted;
    } else if (*log.size == st.offset) {
      continue;
    }
    const uint64_t consumed = Tail(get_reader(), buf, st).read(log.path);
    report.bytes_read += consumed;
    report.files_read += consumed > 0;
  }
  while (known != files.end()) {
    known = files.erase(known);
    ++report.dropped;
  }
  return report;
}

std::string session_id_of(const fs::path& file, const FileState& state) {
  if (state.session_id)
    return *state.session_id;
  return paths::to_text(file.stem());
}

} // namespace kelmo_core::claude_sessions
