#include "kelmo_net/memory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/dotgit.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_core/git_ops.h"
#include "keel/json.h"
#include "keel/number.h"
#include "kelmo_core/paths.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"

namespace kelmo_net::memory {
namespace {

namespace text = keel::text;
using keel::Error;

constexpr std::string_view kAuthor = "Claude · kelmo 检查点";
constexpr std::string_view kEmail = "checkpoint@kelmo.invalid";
constexpr uint64_t kMaxUntracked = 1048576; // bytes; larger untracked files are left out
constexpr size_t kPathsPerAdd = 200;        // untracked paths per `git add`
constexpr int64_t kLogTail = 786432;        // bytes of a session log read for its last text
constexpr size_t kSummaryChars = 800;       // characters of a last assistant text
constexpr int64_t kPruneEvery = 86400;      // seconds between two prunes
constexpr int64_t kHintTurns = 50;          // turns looked through for the latest checkpoint
constexpr int64_t kProgressTurns = 60;      // turns looked through for the previous session
constexpr size_t kProgressAsked = 6;        // newest turns whose prompts are quoted
constexpr size_t kProgressFiles = 10;       // touched files named

std::atomic<uint64_t> g_index_counter{0};

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) {
    if (!out.empty())
      out += ' ';
    out += arg;
  }
  return out;
}

// Runs `git -C dir args…` as the checkpoint author and gives its standard output as it
// stands: file contents and NUL-separated names must keep every byte.
Result<std::string> run_git(const fs::path& dir, const std::vector<std::string>& args,
                            const std::optional<fs::path>& index,
                            const std::optional<std::string>& input = std::nullopt) {
  keel::process::Command cmd{.program = "git",
                                   .args = kelmo_core::git_ops::plumbing_args(dir.string(), args)};
  cmd.env_set = {{"GIT_AUTHOR_NAME", std::string(kAuthor)},
                 {"GIT_COMMITTER_NAME", std::string(kAuthor)},
                 {"GIT_AUTHOR_EMAIL", std::string(kEmail)},
                 {"GIT_COMMITTER_EMAIL", std::string(kEmail)},
                 // Paths given to git are names, never patterns.
                 {"GIT_LITERAL_PATHSPECS", "1"}};
  if (index)
    cmd.env_set.emplace_back("GIT_INDEX_FILE", index->string());
  cmd.stdin_data = input;
  auto out = keel::process::run(cmd);
  if (!out)
    return std::move(out).error().context(fmt::format("git {}", joined(args)));
  if (!out->success())
    return Error(
        fmt::format("git {} 失败: {}", joined(args), text::trim(text::utf8_lossy(out->err))));
  return std::move(out->out);
}

std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

constexpr std::string_view kIndexPrefix = "kelmo-ckpt-";

// Removes the temporary indexes that killed checkpoints left in `folder`: those untouched for
// a minute whose process (the number after the prefix) is gone. A live checkpoint's index is
// kept however long its git runs.
void sweep_index_files(const fs::path& folder) {
  const auto stale_before = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kIndexPrefix) || !name.ends_with(".index"))
      continue;
    std::error_code time_ec;
    if (fs::last_write_time(it->path(), time_ec) > stale_before || time_ec)
      continue;
    const std::string_view rest = std::string_view(name).substr(kIndexPrefix.size());
    const auto pid = keel::number::parse_i64(rest.substr(0, rest.find('-')));
    if (pid && *pid > 0 && *pid <= INT32_MAX &&
        (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno == EPERM))
      continue;
    std::error_code gone;
    fs::remove(it->path(), gone);
  }
}

// A new, empty file (0600) for a temporary index in kelmo's folder of the repository of
// `dir`, made exclusively so that no two checkpoints (of this or another process) ever share
// one. Leftovers of killed checkpoints go first.
Result<fs::path> new_index_file(const fs::path& dir) {
  const auto common = look::common_dir(dir);
  if (!common)
    return Error(fmt::format("{} 不在 git 仓库里", dir.string()));
  const fs::path folder = *common / "kelmo";
  std::error_code ec;
  fs::create_directories(folder, ec);
  sweep_index_files(folder);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos =
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  const fs::path file =
      folder / fmt::format("{}{}-{}-{}.index", kIndexPrefix, static_cast<uint32_t>(::getpid()),
                           nanos, g_index_counter.fetch_add(1));
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return Error(std::strerror(errno)).context(fmt::format("创建 {}", file.string()));
  ::close(fd);
  return file;
}

// Copies the worktree's own index into the temporary one, which keeps the 0600 it was made
// with: a copy made anew would take the source's mode, and git could read it (or another user
// see it) before it was narrowed.
bool copy_own_index(const fs::path& own, const fs::path& index) {
  const auto bytes = kelmo_core::fsutil::read_file(own);
  if (!bytes)
    return false;
  const int fd = ::open(index.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0)
    return false;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return ::close(fd) == 0 && rest.empty();
}

// Fills the temporary index with HEAD's content. Starting from a copy of the worktree's own
// index and merging HEAD into it keeps the stat data of unchanged files, so the `add -u`
// that follows hashes only what changed; without that, every tracked file is read again.
// When the copy or the merge fails (no index yet, an unresolved conflict), HEAD is read
// plainly.
Result<std::string> read_head(const fs::path& dir, const fs::path& index) {
  if (auto own = git(dir, {"rev-parse", "--path-format=absolute", "--git-path", "index"})) {
    if (copy_own_index(*own, index))
      if (auto merged = git(dir, {"read-tree", "-m", "HEAD"}, index))
        return merged;
  }
  return git(dir, {"read-tree", "HEAD"}, index);
}

// The untracked, not ignored regular files of at most 1 MiB, in git's order.
std::vector<std::string> small_untracked(const fs::path& dir, std::string_view listing) {
  std::vector<std::string> kept;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\0', start);
    if (end == std::string_view::npos)
      end = listing.size();
    const std::string_view path = listing.substr(start, end - start);
    start = end + 1;
    if (path.empty())
      continue;
    std::error_code ec;
    const fs::path full = dir / path;
    if (!fs::is_regular_file(full, ec) || ec)
      continue;
    const uintmax_t size = fs::file_size(full, ec);
    if (!ec && size <= kMaxUntracked)
      kept.emplace_back(path);
  }
  return kept;
}

// The plain recipe: the temporary index filled with HEAD, the tracked changes added, then the
// untracked files that are kept.
Result<std::string> build_tree(const fs::path& dir, const fs::path& index) {
  if (auto r = read_head(dir, index); !r)
    return std::move(r).error();
  if (auto r = git(dir, {"add", "-u", "--", "."}, index); !r)
    return std::move(r).error();
  const auto listed = run_git(dir, {"ls-files", "-o", "--exclude-standard", "-z"}, index);
  if (!listed)
    return listed.error();
  const std::vector<std::string> untracked = small_untracked(dir, *listed);
  for (size_t i = 0; i < untracked.size(); i += kPathsPerAdd) {
    std::vector<std::string> args = {"add", "--"};
    const size_t end = std::min(untracked.size(), i + kPathsPerAdd);
    args.insert(args.end(), untracked.begin() + static_cast<ptrdiff_t>(i),
                untracked.begin() + static_cast<ptrdiff_t>(end));
    if (auto r = git(dir, args, index); !r)
      return std::move(r).error();
  }
  return git(dir, {"write-tree"}, index);
}

// The index file of the worktree whose top folder is `dir`; none when git could find another
// one (a folder below the top, or git's location variables set), where only git itself says
// which index counts.
std::optional<fs::path> own_index_file(const fs::path& dir) {
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR"})
    if (const char* value = std::getenv(name); value && *value)
      return std::nullopt;
  const auto found = kelmo_core::dotgit::open_exact(dir);
  if (!found || !found->workdir || !kelmo_core::paths::equal(*found->workdir, dir))
    return std::nullopt;
  return found->gitdir / "index";
}

// The paths the index must take from the working tree for it to hold the whole working tree:
// tracked files changed in the working tree and the untracked files that are kept, read from one
// status against `index`. None when the index itself differs from HEAD (staged changes,
// renames, files only intended to be added, a conflict): then only the plain recipe gives
// the same tree.
std::optional<std::vector<std::string>> paths_to_add(const fs::path& dir, const fs::path& index) {
  const auto listed = run_git(
      dir, {"status", "--porcelain=v2", "-z", "--untracked-files=all", "--no-renames"}, index);
  if (!listed)
    return std::nullopt;
  std::vector<std::string> tracked;
  std::string untracked; // NUL-separated, as small_untracked reads a listing
  std::string_view rest = *listed;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\0'), rest.size());
    const std::string_view record = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (record.starts_with("? ")) {
      untracked.append(record.substr(2)).push_back('\0');
      continue;
    }
    // "1 XY sub mH mI mW hH hI path": anything else changes the index against HEAD.
    if (!record.starts_with("1 ") || record.size() < 4 || record[2] != '.' || record[3] == 'A')
      return std::nullopt;
    size_t at = 0;
    for (int blank = 0; blank < 8 && at != std::string_view::npos; ++blank)
      at = record.find(' ', at + 1);
    if (at == std::string_view::npos)
      return std::nullopt;
    tracked.emplace_back(record.substr(at + 1));
  }
  std::vector<std::string> add = std::move(tracked);
  for (std::string& path : small_untracked(dir, untracked))
    add.push_back(std::move(path));
  return add;
}

// The tree of the working tree, built in `index`. While the user's index holds what HEAD
// holds, a copy of it is the plain recipe's starting point with the stat data of every
// unchanged file kept, and one status finds both the changed and the untracked files.
Result<std::string> build_tree_from_own_index(const fs::path& dir, const fs::path& index) {
  const auto own = own_index_file(dir);
  if (!own || !copy_own_index(*own, index))
    return build_tree(dir, index);
  const auto add = paths_to_add(dir, index);
  if (!add)
    return build_tree(dir, index);
  if (!add->empty()) {
    // Names, not pathspecs: a deleted file whose name is now a folder's must not bring in
    // what the folder holds.
    std::string names;
    for (const std::string& path : *add)
      names.append(path).push_back('\0');
    if (auto r = git(dir, {"update-index", "--add", "--remove", "-z", "--stdin"}, index, names); !r)
      return std::move(r).error();
  }
  return git(dir, {"write-tree"}, index);
}

// The text parts of an assistant message's content.
std::string assistant_text(const keel::json::Json& record) {
  const auto type = record.find("type");
  if (type == record.end() || *type != "assistant")
    return {};
  const auto ptr = keel::json::Json::json_pointer("/message/content");
  if (!record.contains(ptr) || !record.at(ptr).is_array())
    return {};
  std::string out;
  bool first = true;
  for (const auto& part : record.at(ptr)) {
    if (!part.is_object() || part.value("type", keel::json::Json()) != "text")
      continue;
    const auto t = part.find("text");
    if (t == part.end() || !t->is_string())
      continue;
    if (!first)
      out += '\n';
    out += t->get<std::string>();
    first = false;
  }
  return out;
}

// Refuses a path that would leave the worktree or reach into git's own folder.
Result<void> check_restorable(const std::string& path) {
  const fs::path p(path);
  bool bad = path.empty() || p.is_absolute();
  for (const fs::path& part : p)
    bad = bad || part == ".." || part == ".git";
  if (bad)
    return Error(fmt::format("拒绝恢复 {}: 路径必须在工作区内", path));
  return keel::ok();
}

struct TreeEntry {
  std::string mode{};
  std::string type{};
  std::string id{};
};

// The checkpoint's entry at exactly `path`; none when it holds nothing there.
Result<std::optional<TreeEntry>> entry_at(const fs::path& dir, std::string_view checkpoint,
                                          const std::string& path) {
  auto listed = run_git(dir, {"ls-tree", "-z", std::string(checkpoint), "--", path}, std::nullopt);
  if (!listed)
    return std::move(listed).error().context(fmt::format("读取 {}", path));
  // "<mode> <type> <id>\t<path>\0" per entry.
  std::string_view rest = *listed;
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.substr(tab + 1) != path)
      continue;
    const std::string_view meta = line.substr(0, tab);
    const size_t s1 = meta.find(' '), s2 = meta.rfind(' ');
    if (s1 == std::string_view::npos || s1 == s2)
      continue;
    return std::optional<TreeEntry>(TreeEntry{std::string(meta.substr(0, s1)),
                                              std::string(meta.substr(s1 + 1, s2 - s1 - 1)),
                                              std::string(meta.substr(s2 + 1))});
  }
  return std::optional<TreeEntry>();
}

Result<void> restore_one(const fs::path& dir, std::string_view checkpoint,
                         const std::string& path) {
  const fs::path target = dir / path;
  auto entry = entry_at(dir, checkpoint, path);
  if (!entry)
    return std::move(entry).error();
  if (!*entry) {
    std::error_code ec;
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found &&
        !fs::remove(target, ec))
      return Error(ec.message()).context(fmt::format("删除 {}", path));
    if (ec)
      return Error(ec.message()).context(fmt::format("删除 {}", path));
    return keel::ok();
  }
  const TreeEntry& e = **entry;
  if (e.type != "blob")
    return Error(fmt::format("检查点里的 {} 不是文件", path)).context(fmt::format("读取 {}", path));
  auto blob = run_git(dir, {"cat-file", "blob", e.id}, std::nullopt);
  if (!blob)
    return std::move(blob).error().context(fmt::format("读取 {}", path));

  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec)
    return Error(ec.message());
  const std::string written = fmt::format("写入 {}", path);
  if (e.mode == "120000")
    return kelmo_core::fsutil::write_symlink_atomic(target, *blob).context(written);
  auto temp = kelmo_core::fsutil::write_temp(target, *blob, {.create_parents = false});
  if (!temp)
    return std::move(temp).error().context(written);
  struct stat st {};
  if (::stat(temp->c_str(), &st) == 0) {
    mode_t mode = st.st_mode & 0777;
    mode = e.mode == "100755" ? mode | ((mode & 0444) >> 2) : mode & ~0111;
    ::chmod(temp->c_str(), mode);
  }
  return kelmo_core::fsutil::commit_temp(*temp, target).context(written);
}

// The object ids that `names` resolve to (git revision syntax), in order; empty for a name that
// resolves to nothing, and for an empty name, in one git process.
std::vector<std::string> resolve(const fs::path& dir, const std::vector<std::string>& names) {
  std::vector<std::string> ids(names.size());
  std::string input;
  for (const std::string& name : names) // a line break would split a name in two
    input.append(name.find('\n') == std::string::npos ? name : std::string()).push_back('\n');
  const auto out = run_git(dir, {"cat-file", "--batch-check=%(objectname)"}, std::nullopt, input);
  if (!out)
    return ids;
  const auto lines = text::lines(*out);
  // An unknown name gives "<name> missing", an ambiguous one "<name> ambiguous"; an id is
  // one word of hex digits.
  for (size_t i = 0; i < names.size() && i < lines.size(); ++i)
    if (!names[i].empty() && !lines[i].empty() &&
        lines[i].find_first_not_of("0123456789abcdef") == std::string_view::npos)
      ids[i] = std::string(lines[i]);
  return ids;
}

// `checkpoint`, which also gives HEAD's id once it has read it (else leaves `head` as it is).
Result<std::optional<Checkpoint>>
checkpoint_seeing_head(const fs::path& dir, std::string_view session, const std::string& message,
                       const std::optional<std::string>& hint, std::string& head) {
  if (session.empty())
    return Error("没有会话 id");
  const std::string ref = checkpoint_ref(session);
  // HEAD, the session's tip and the hint, each with its tree, in one process.
  const std::vector<std::string> ids =
      resolve(dir, {"HEAD", "HEAD^{tree}", ref + "^{commit}", ref + "^{tree}",
                    hint ? *hint + "^{commit}" : "", hint ? *hint + "^{tree}" : ""});
  if (ids[0].empty()) {
    auto found = git(dir, {"rev-parse", "HEAD"}); // git's own word for why there is none
    return found ? Error("git rev-parse HEAD: HEAD names no commit") : std::move(found).error();
  }
  head = ids[0];
  const auto contains_head = [&](const std::string& commit) {
    return !commit.empty() &&
           (commit == head || git(dir, {"merge-base", "--is-ancestor", head, commit}).ok());
  };
  std::string parent = head;
  std::string parent_tree = ids[1];
  if (hint && contains_head(ids[4])) {
    parent = *hint;
    parent_tree = ids[5];
  } else if (contains_head(ids[2])) {
    parent = ids[2];
    parent_tree = ids[3];
  }

  auto tree = worktree_tree(dir);
  if (!tree)
    return std::move(tree).error();
  if (*tree == parent_tree)
    return std::optional<Checkpoint>();
  // The message goes on standard input: a long prompt or reply would overflow the kernel's
  // limit for one argument, and the checkpoint would be lost. The line feed is the one git
  // ends a `-m` message with.
  auto commit =
      git(dir, {"commit-tree", *tree, "-p", parent, "-F", "-"}, std::nullopt, message + '\n');
  if (!commit)
    return std::move(commit).error();
  if (auto moved = git(dir, {"update-ref", ref, *commit}); !moved)
    return std::move(moved).error();
  auto changed = git(dir, {"diff-tree", "-r", "--name-only", "--no-commit-id", parent, *commit});
  if (!changed)
    return std::move(changed).error();
  Checkpoint done{*commit, {}, head};
  for (std::string_view line : text::lines(*changed))
    done.files.emplace_back(line);
  return std::optional<Checkpoint>(std::move(done));
}

} // namespace

std::string checkpoint_ref(std::string_view session) {
  return fmt::format("refs/kelmo/agent/{}", session);
}

Result<std::string> git(const fs::path& dir, const std::vector<std::string>& args,
                        const std::optional<fs::path>& index,
                        const std::optional<std::string>& input) {
  auto out = run_git(dir, args, index, input);
  if (!out)
    return out;
  return std::string(text::trim(text::utf8_lossy(*out)));
}

std::string clip(std::string_view s, size_t max) {
  const std::string_view head = text::first_chars(s, max);
  if (head.size() == s.size())
    return std::string(s);
  return fmt::format("{}…", head);
}

Result<std::string> worktree_tree(const fs::path& dir) {
  auto index = new_index_file(dir);
  if (!index)
    return std::move(index).error();
  auto tree = build_tree_from_own_index(dir, *index);
  std::error_code ec;
  fs::remove(*index, ec);
  return tree;
}

Result<std::optional<Checkpoint>> checkpoint(const fs::path& dir, std::string_view session,
                                             const std::string& message,
                                             const std::optional<std::string>& hint) {
  std::string head;
  return checkpoint_seeing_head(dir, session, message, hint, head);
}

Result<Turn> record_turn(const fs::path& dir, std::string_view session, std::string_view prompt,
                         const std::optional<fs::path>& log,
                         const std::optional<std::string>& reply) {
  std::string summary;
  if (reply && !text::trim(*reply).empty())
    summary = std::string(text::trim(*reply));
  else if (log)
    summary = last_assistant_text(*log).value_or("");
  const std::string branch = git(dir, {"rev-parse", "--abbrev-ref", "HEAD"}).value_or("");
  const std::string_view asked = text::trim(prompt);
  const std::string subject = asked.empty() ? "(没有提问)" : one_line(clip(asked, 72));
  const std::string message =
      fmt::format("[agent] {}\n\n提问:{}\n\n回复:{}", subject, asked, summary);

  auto db = ledger::Ledger::open_default();
  if (!db)
    return std::move(db).error();
  std::optional<std::string> hint;
  if (auto turns = db->turns_for_workdir(dir, kHintTurns))
    for (const Turn& t : *turns)
      if (!t.checkpoint.empty()) {
        hint = t.checkpoint;
        break;
      }

  Turn turn{.ts = ledger::now_secs(),
            .session = std::string(session),
            .workdir = dir,
            .branch = branch,
            .prompt = std::string(prompt),
            .summary = std::move(summary)};
  std::string head;
  if (auto made = checkpoint_seeing_head(dir, session, message, hint, head); made && *made) {
    turn.checkpoint = std::move((*made)->commit);
    turn.files = std::move((*made)->files);
    turn.head = std::move((*made)->head);
  } else {
    turn.head = !head.empty() ? head : git(dir, {"rev-parse", "HEAD"}).value_or("");
  }
  auto id = db->record_turn(turn);
  if (!id)
    return std::move(id).error();
  turn.id = *id;
  return turn;
}

std::optional<std::string> last_assistant_text(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  if (!in)
    return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0)
    return std::nullopt;
  in.seekg(size >= kLogTail ? size - kLogTail : 0);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return std::nullopt;
  const std::string decoded = text::utf8_lossy(bytes);
  const auto lines = text::lines(decoded);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    auto record = keel::json::parse(*it);
    if (!record || !record->is_object())
      continue;
    const std::string_view said = text::trim(assistant_text(*record));
    if (!said.empty())
      return clip(said, kSummaryChars);
  }
  return std::nullopt;
}

void prune(int64_t days) {
  const auto db_path = ledger::default_path();
  if (!db_path)
    return;
  const fs::path stamp = db_path->parent_path() / "last-prune";
  int64_t last = 0;
  if (auto bytes = kelmo_core::fsutil::read_file(stamp)) {
    const std::string_view digits = text::trim(*bytes);
    char* end = nullptr;
    const std::string owned(digits);
    const long long value = std::strtoll(owned.c_str(), &end, 10);
    if (!owned.empty() && end == owned.c_str() + owned.size())
      last = value;
  }
  const int64_t now = ledger::now_secs();
  if (static_cast<__int128>(now) - last < kPruneEvery)
    return;
  (void)kelmo_core::fsutil::write_atomic(stamp, std::to_string(now), {.sync = false});
  auto db = ledger::Ledger::open(*db_path);
  if (!db)
    return;
  for (const ledger::PrunedSession& pair : db->prune_turns(days).value_or({})) {
    std::error_code ec;
    if (fs::is_directory(pair.workdir, ec))
      (void)git(pair.workdir, {"update-ref", "-d", checkpoint_ref(pair.session)});
  }
}

Result<void> restore(const fs::path& dir, std::string_view checkpoint,
                     const std::vector<std::string>& paths) {
  if (checkpoint.empty())
    return Error("这一轮没有检查点(没改文件)");
  if (auto exists = git(dir, {"cat-file", "-e", fmt::format("{}^{{commit}}", checkpoint)}); !exists)
    return std::move(exists).error().context("检查点已被清理,无法恢复");
  for (const std::string& path : paths)
    if (auto ok = check_restorable(path); !ok)
      return ok;
  for (const std::string& path : paths)
    if (auto ok = restore_one(dir, checkpoint, path); !ok)
      return ok;
  return keel::ok();
}

Result<std::vector<Turn>> recall(ledger::Ledger& db, std::string_view query, int64_t limit) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < query.size();) {
    size_t len = 1;
    const char32_t c = text::decode_at(query, i, &len);
    if (!text::is_unicode_space(c))
      words.back() += query.substr(i, len);
    else if (!words.back().empty())
      words.emplace_back();
    i += len;
  }
  if (words.back().empty())
    words.pop_back();
  for (std::string& word : words)
    word = text::ascii_lower(word);
  if (words.empty())
    return std::vector<Turn>();
  return db.search_turns(words, limit);
}

std::optional<std::string> last_progress(ledger::Ledger& db, const fs::path& dir,
                                         std::string_view session, int64_t now) {
  auto turns = db.turns_for_workdir(dir, kProgressTurns);
  if (!turns)
    return std::nullopt;
  const auto other = std::find_if(turns->begin(), turns->end(),
                                  [&](const Turn& t) { return t.session != session; });
  if (other == turns->end())
    return std::nullopt;
  const std::string previous = other->session;
  std::vector<const Turn*> mine; // oldest first
  for (auto it = turns->rbegin(); it != turns->rend(); ++it)
    if (it->session == previous)
      mine.push_back(&*it);
  const Turn& latest = *mine.back();

  std::string out =
      fmt::format(fmt::runtime(tr("这个 worktree 上一个会话({}结束,{} 轮):\n",
                                  "The previous session on this worktree (ended {}, {} turns):\n")),
                  look::ago(now, latest.ts), mine.size());
  const size_t first = mine.size() > kProgressAsked ? mine.size() - kProgressAsked : 0;
  for (size_t i = first; i < mine.size(); ++i) {
    const std::string_view asked = text::trim(mine[i]->prompt);
    if (!asked.empty())
      out += fmt::format("{}{}\n", tr("- 问:", "- Asked: "), one_line(clip(asked, 100)));
  }
  if (!latest.summary.empty())
    out += fmt::format("{}{}\n", tr("它最后说:", "Its last words: "),
                       one_line(clip(latest.summary, 400)));
  std::vector<std::string> files;
  for (const Turn* t : mine)
    files.insert(files.end(), t->files.begin(), t->files.end());
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  if (!files.empty()) {
    std::string list;
    for (size_t i = 0; i < files.size() && i < kProgressFiles; ++i) {
      if (i != 0)
        list += tr("、", ", ");
      list += files[i];
    }
    out += fmt::format("{}{}{}\n", tr("动过的文件:", "Files touched: "), list,
                       files.size() > kProgressFiles ? " …" : "");
  }
  for (auto it = mine.rbegin(); it != mine.rend(); ++it) {
    if ((*it)->checkpoint.empty())
      continue;
    out += fmt::format(
        fmt::runtime(tr("它最后的工作区存在检查点 {}(`git diff HEAD {}{}` 看它改了什么)。\n",
                        "Its final working tree is saved as checkpoint {} (`git diff HEAD {}{}` "
                        "shows what it changed).\n")),
        text::first_chars((*it)->checkpoint, 8), "refs/kelmo/agent/", previous);
    break;
  }
  return out;
}

} // namespace kelmo_net::memory
