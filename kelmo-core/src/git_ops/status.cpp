#include "kelmo_core/git_ops/status.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

#include "gitlib.h"
#include "keel/text.h"
#include "kelmo_core/dotgit.h"
#include "kelmo_core/fsutil.h"

namespace kelmo_core::git_ops {
namespace text = keel::text;

namespace fs = std::filesystem;
namespace {

const std::string kConfig = "-c";

constexpr uint64_t kMaxUntrackedBytes = 0x100000;
constexpr size_t kBinarySniffBytes = 8192;

void add_saturating(uint32_t& total, uint32_t n) {
  total = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{total} + n, UINT32_MAX));
}

// The text after the n-th blank; none when there are fewer blanks.
std::optional<std::string_view> after_blanks(std::string_view s, int n) {
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    pos = s.find(' ', pos);
    if (pos == std::string_view::npos)
      return std::nullopt;
    ++pos;
  }
  return s.substr(pos);
}

// The lines of a readable untracked text file (a FIFO must not block the open): 0 for a file that
// is not regular, above 1 MiB, unreadable, or holding a NUL byte in its first 8 KiB.
uint32_t text_lines_of(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return 0;
  struct stat st {};
  std::string data;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(st.st_size) <= kMaxUntrackedBytes;
  if (ok) {
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0) {
        ok = errno == EINTR;
        if (!ok)
          break;
        continue;
      }
      if (n == 0)
        break;
      got += static_cast<size_t>(n);
    }
    data.resize(got); // a file that shrank while being read counts as it was read
  }
  ::close(fd);
  if (!ok || data.find('\0') < kBinarySniffBytes)
    return 0;
  const auto breaks = static_cast<uint32_t>(std::count(data.begin(), data.end(), '\n'));
  return breaks + (!data.empty() && data.back() != '\n' ? 1 : 0);
}

// Whether `path` is neither in HEAD nor in the index (before the first commit: not in the
// index). None when that cannot be read.
std::optional<bool> is_untracked(const std::string& dir, const std::string& path) {
  auto listed = run_stdout(dir, {"ls-files", "-z", "--cached", "--with-tree=HEAD", "--", path});
  if (!listed)
    listed = run_stdout(dir, {"ls-files", "-z", "--cached", "--", path});
  if (!listed)
    return std::nullopt;
  return listed->empty();
}

// An entry whose file is as the index has it: a change that is only staged. Untracked and
// conflicted entries always count as changed in the worktree.
bool unchanged_in_worktree(const StatusEntry& entry) {
  return !entry.untracked && !entry.conflicted && entry.worktree == '.';
}

// The untracked, not ignored files in `folders` (each ending in "/"), sorted, as git lists
// them.
std::vector<std::string> untracked_files_by_git(const std::string& dir,
                                                const std::vector<std::string>& folders) {
  constexpr size_t kFoldersPerCall = 200; // far below the kernel's limit on arguments
  std::vector<std::string> files;
  for (size_t at = 0; at < folders.size(); at += kFoldersPerCall) {
    // The status names folders from the top of the worktree, and names are never patterns.
    std::vector<std::string> args = {"ls-files",           "-z",          "--others",
                                     "--exclude-standard", "--full-name", "--"};
    const size_t end = std::min(folders.size(), at + kFoldersPerCall);
    for (size_t i = at; i < end; ++i)
      args.push_back(":(top,literal)" + folders[i]);
    const auto out = run_stdout(dir, args);
    if (!out)
      continue;
    for (std::string_view name : nul_fields(*out))
      files.push_back(text::utf8_lossy(name));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Whether `folder` (inside a worktree) is the top of another repository, as git tells one: a
// `.git` entry there that opens as a repository. Git lists such a folder, never its files.
bool holds_repository(const fs::path& folder) {
  struct stat st {};
  if (::lstat((folder / ".git").c_str(), &st) != 0)
    return false;
  const auto found = dotgit::open_exact(folder);
  return found && found->workdir;
}

// Whether the ignore file `file` holds a rule that takes a name back ("!name"). The git library
// drops such a rule when no rule of the same file matches the name, although git applies it
// to what the rules of the folders above ignored: the git library's answers are git's only
// without such rules.
bool takes_back(const fs::path& file) {
  const auto bytes = fsutil::read_file(file);
  if (!bytes)
    return false;
  for (std::string_view line : text::lines(*bytes))
    if (line.starts_with('!'))
      return true;
  return false;
}

// The ignore files that apply to every folder of the worktree: `core.excludesFile` (by default
// git/ignore in the user's configuration folder) and the repository's info/exclude.
std::vector<fs::path> repository_ignore_files(git_repository* repo) {
  std::vector<fs::path> found = {gitlib::commondir(repo) / "info" / "exclude"};
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) == 0) {
    const std::unique_ptr<git_config, void (*)(git_config*)> config(raw, git_config_free);
    git_buf path = GIT_BUF_INIT;
    if (git_config_get_path(&path, config.get(), "core.excludesFile") == 0) {
      found.emplace_back(path.ptr);
      git_buf_dispose(&path);
      return found;
    }
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    found.push_back(fs::path(xdg) / "git" / "ignore");
  else if (const char* home = std::getenv("HOME"); home && *home)
    found.push_back(fs::path(home) / ".config" / "git" / "ignore");
  return found;
}

// Adds to `files` the untracked, not ignored files under `folder` (relative to the top of the
// worktree at `top`, ending in "/"), read from the folder itself with the repository's ignore
// rules. Like git's own walk: ignored folders are not entered, ".git" entries are never
// listed, links are files (never followed), other special files are skipped, and a nested
// repository is its folder's name. False, with `files` part filled, when an ignore file met
// on the way takes a name back.
bool add_untracked_under(git_repository* repo, const fs::path& top, const std::string& folder,
                         std::vector<std::string>& files) {
  if (holds_repository(top / folder)) {
    files.push_back(folder);
    return true;
  }
  DIR* dir = ::opendir((top / folder).c_str());
  if (!dir)
    return true;
  std::vector<std::string> subfolders;
  bool exact = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == ".git")
      continue;
    std::string path = folder + std::string(name);
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat((top / path).c_str(), &st) != 0)
        continue;
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_UNKNOWN;
    }
    if (type != DT_DIR && type != DT_REG && type != DT_LNK)
      continue;
    if (name == ".gitignore" && takes_back(top / path)) {
      exact = false;
      break;
    }
    int ignored = 0;
    if (git_ignore_path_is_ignored(&ignored, repo, path.c_str()) < 0 || ignored)
      continue;
    if (type == DT_DIR)
      subfolders.push_back(std::move(path) + "/");
    else
      files.push_back(std::move(path));
  }
  ::closedir(dir);
  for (size_t i = 0; exact && i < subfolders.size(); ++i)
    exact = add_untracked_under(repo, top, subfolders[i], files);
  return exact;
}

// The untracked, not ignored files in `folders` (each ending in "/", from the top of the
// worktree), sorted, as git lists them. Read from the folders themselves, which costs less
// than a git process; by git when an ignore file that applies takes a name back.
std::vector<std::string> untracked_files_in(const std::string& dir,
                                            const std::vector<std::string>& folders) {
  const auto repo = gitlib::discover(dir);
  const auto top = repo ? gitlib::workdir(repo->get()) : std::nullopt;
  if (!top)
    return untracked_files_by_git(dir, folders);
  std::vector<fs::path> rule_files = repository_ignore_files(repo->get());
  std::set<std::string> above; // the folders above each listed folder, the top included
  for (const std::string& folder : folders)
    for (size_t slash = folder.rfind('/', folder.size() - 2); slash != std::string::npos;
         slash = slash == 0 ? std::string::npos : folder.rfind('/', slash - 1))
      above.insert(folder.substr(0, slash + 1));
  above.insert("");
  for (const std::string& folder : above)
    rule_files.push_back(*top / folder / ".gitignore");
  if (std::any_of(rule_files.begin(), rule_files.end(), takes_back))
    return untracked_files_by_git(dir, folders);

  std::vector<std::string> files;
  for (const std::string& folder : folders)
    if (!add_untracked_under(repo->get(), *top, folder, files))
      return untracked_files_by_git(dir, folders);
  for (std::string& file : files)
    file = text::utf8_lossy(file);
  std::sort(files.begin(), files.end());
  return files;
}

// The paths of a status's `entries` as status_paths_filtered gives them, each with what HEAD
// holds there as `heads` (none, or one for each entry) tells.
std::vector<ChangedPath> changed_paths(const std::string& dir,
                                       const std::vector<StatusEntry>& entries,
                                       const std::vector<ChangedPath>& heads, bool worktree_only,
                                       bool all_untracked) {
  std::vector<ChangedPath> paths;
  std::vector<size_t> folders; // indices in `paths` of untracked folders to list in full
  for (size_t i = 0; i < entries.size(); ++i) {
    const StatusEntry& entry = entries[i];
    if (worktree_only && unchanged_in_worktree(entry))
      continue;
    const std::string& path = entry.path;
    if (all_untracked && entry.untracked && path.ends_with('/'))
      folders.push_back(paths.size());
    ChangedPath& added = paths.emplace_back(i < heads.size() ? heads[i] : ChangedPath{});
    added.path = path;
    added.bytes = entry.bytes;
  }
  if (folders.empty())
    return paths;
  std::vector<std::string> listed_folders;
  for (const size_t i : folders)
    listed_folders.push_back(paths[i].path);
  auto files = untracked_files_in(dir, listed_folders);
  // Each folder gives way to its files, which sort where it stood.
  std::vector<ChangedPath> expanded;
  expanded.reserve(paths.size() + files.size());
  size_t next_folder = 0, next_file = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (next_folder < folders.size() && folders[next_folder] == i) {
      const std::string& folder = paths[i].path;
      while (next_file < files.size() && files[next_file].starts_with(folder))
        expanded.push_back({.path = std::move(files[next_file++])});
      ++next_folder;
      continue;
    }
    expanded.push_back(std::move(paths[i]));
  }
  return expanded;
}

std::vector<std::string> path_names(std::vector<ChangedPath> paths) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (ChangedPath& p : paths)
    names.push_back(std::move(p.path));
  return names;
}

// What HEAD holds at the path of a status record, as far as it tells: an ordinary change
// ("1 XY sub mH mI mW hH hI path") names HEAD's mode and object there.
ChangedPath head_of_record(std::string_view record) {
  if (!record.starts_with("1 "))
    return {};
  const auto mode = after_blanks(record, 3);
  const auto id = after_blanks(record, 6);
  if (!mode || !id || id->size() < 40)
    return {};
  const std::string_view m = mode->substr(0, mode->find(' '));
  if (m == "000000")
    return {.head_known = true};
  if (m == "100644" || m == "100755" || m == "120000")
    return {.head_known = true, .head_blob = std::string(id->substr(0, 40))};
  return {};
}

} // namespace

std::vector<std::string_view> status_v2_records(std::string_view out) {
  std::vector<std::string_view> records;
  bool original_path = false;
  for (const std::string_view field : nul_fields(out)) {
    if (std::exchange(original_path, false))
      continue;
    records.push_back(field);
    original_path = field.starts_with("2 ");
  }
  return records;
}

std::optional<StatusEntry> parse_status_v2_record(std::string_view record) {
  if (record.size() < 2 || record[1] != ' ')
    return std::nullopt;
  const char type = record[0];
  const std::string_view rest = record.substr(2);
  StatusEntry entry;
  std::optional<std::string_view> path;
  switch (type) {
  case '1':
  case '2': {
    const std::string_view xy = rest.substr(0, rest.find(' '));
    if (xy.size() < 2)
      return std::nullopt;
    entry.index = xy[0];
    entry.worktree = xy[1];
    path = after_blanks(rest, type == '1' ? 7 : 8);
    break;
  }
  case '?':
    path = rest;
    entry.untracked = true;
    break;
  case 'u':
    path = after_blanks(rest, 9);
    entry.conflicted = true;
    break;
  default:
    return std::nullopt;
  }
  if (!path || path->empty())
    return std::nullopt;
  entry.path = text::utf8_lossy(*path);
  if (entry.path != *path)
    entry.bytes = std::string(*path);
  return entry;
}

namespace {

// The porcelain-v2 status that `args` ask for, NUL-separated so that names come as they are
// (git quotes and escapes them in lines); none when git fails. Each record's path is made
// UTF-8 as it is read, keeping its own bytes beside it.
std::optional<std::string> status_output(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.end(), {"--porcelain=v2", "-z"});
  return run_stdout(dir, args);
}

// The entries of the status that `args` ask for; none when git fails. With `heads`, what each
// entry's record tells of HEAD is added there, one for each entry.
std::vector<StatusEntry> entries_of(const std::string& dir, std::vector<std::string> args,
                                    std::vector<ChangedPath>* heads = nullptr) {
  std::vector<StatusEntry> entries;
  const auto out = status_output(dir, std::move(args));
  if (!out)
    return entries;
  for (const std::string_view record : status_v2_records(*out))
    if (auto entry = parse_status_v2_record(record)) {
      entries.push_back(std::move(*entry));
      if (heads)
        heads->push_back(head_of_record(record));
    }
  return entries;
}

// The status that status_paths_filtered reads.
std::vector<std::string> filtered_status_args(bool all_untracked) {
  // Names from the top of the worktree, from whichever of its folders this is asked.
  std::vector<std::string> args = {kConfig, "status.relativePaths=false"};
  // Every untracked file is read as the folders that hold them, each then listed in full: a
  // status that walks every untracked folder costs more than the whole diff against HEAD.
  // In that mode git can keep what it found in its untracked cache (in the index) and
  // revisit only the folders that changed since.
  if (all_untracked)
    args.insert(args.end(), {kConfig, "core.untrackedCache=true"});
  args.push_back("status");
  if (all_untracked)
    args.push_back("-unormal");
  return args;
}

} // namespace

std::vector<StatusEntry> status_entries(const std::string& dir) {
  return entries_of(dir, {"status"});
}

BranchStatus branch_status(const std::string& dir) {
  BranchStatus status;
  // The counts are asked for by name: the user's `status.aheadBehind` must not turn them off.
  const auto out = status_output(dir, {"status", "--branch", "--ahead-behind"});
  if (!out)
    return status;
  constexpr std::string_view kCounts = "# branch.ab ";
  for (const std::string_view record : status_v2_records(*out)) {
    if (record.starts_with(kCounts)) {
      // "+<ahead> -<behind>"
      const std::string_view counts = record.substr(kCounts.size());
      const size_t blank = counts.find(' ');
      if (blank == std::string_view::npos || counts.substr(blank + 1).substr(0, 1) != "-")
        continue;
      const auto ahead = parse_count(counts.substr(0, blank));
      const auto behind = parse_count(counts.substr(blank + 2));
      if (counts.starts_with("+") && ahead && behind)
        status.upstream = AheadBehind{*ahead, *behind};
    } else if (auto entry = parse_status_v2_record(record)) {
      status.entries.push_back(std::move(*entry));
    }
  }
  return status;
}

std::vector<std::string> status_paths_filtered(const std::string& dir, bool worktree_only,
                                               bool all_untracked) {
  return path_names(changed_paths(dir, entries_of(dir, filtered_status_args(all_untracked)), {},
                                  worktree_only, all_untracked));
}

std::vector<ChangedPath> changed_against_head(const std::string& dir) {
  std::vector<ChangedPath> heads;
  const auto entries = entries_of(dir, filtered_status_args(true), &heads);
  return changed_paths(dir, entries, heads, false, true);
}

std::vector<std::string> paths_with_untracked_files(const std::string& dir,
                                                    const std::vector<StatusEntry>& entries,
                                                    bool worktree_only) {
  // A status that left untracked files out cannot tell whether there are any. Any setting
  // but the two that list them is taken as leaving them out.
  if (const auto mode = run_stdout(dir, {"config", "--get", "status.showUntrackedFiles"})) {
    const std::string_view value = text::trim(*mode);
    if (value != "normal" && value != "all")
      return status_paths_filtered(dir, worktree_only, true);
  }
  return path_names(changed_paths(dir, entries, {}, worktree_only, true));
}

UncommittedLines uncommitted_lines(const std::string& dir) {
  // Standard output alone: a warning on standard error (line-ending conversion, say) is
  // no changed file.
  UncommittedLines counts;
  if (const auto numstat = run_stdout(dir, {"diff", "HEAD", "--numstat"})) {
    for (std::string_view line : text::lines(*numstat)) {
      const size_t tab = line.find('\t');
      const std::string_view first = line.substr(0, tab);
      const std::string_view second =
          tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
      if (const auto n = parse_count(first))
        add_saturating(counts.added, *n);
      if (const auto n = parse_count(second.substr(0, second.find('\t'))))
        add_saturating(counts.removed, *n);
      add_saturating(counts.files, 1);
    }
  }
  if (const auto others = run_stdout(dir, {"ls-files", "--others", "--exclude-standard", "-z"})) {
    for (const std::string_view name : nul_fields(*others)) {
      add_saturating(counts.untracked, 1);
      add_saturating(counts.files, 1);
      add_saturating(counts.added, text_lines_of(fs::path(dir) / name));
    }
  }
  return counts;
}

namespace {

// The operation in progress given the paths of its markers (rebase-merge, rebase-apply,
// MERGE_HEAD, CHERRY_PICK_HEAD; relative ones from `dir`), with its unmerged files.
std::optional<PendingState> pending_state_from(const std::string& dir,
                                               const std::vector<fs::path>& markers) {
  constexpr PendingKind kinds[] = {PendingKind::Rebase, PendingKind::Rebase, PendingKind::Merge,
                                   PendingKind::CherryPick};
  std::optional<PendingState> state;
  for (size_t i = 0; i < 4 && !state; ++i) {
    std::error_code ec;
    if (fs::exists(markers[i].is_absolute() ? markers[i] : fs::path(dir) / markers[i], ec))
      state = PendingState{kinds[i], {}};
  }
  if (!state)
    return std::nullopt;
  // Unmerged names are shown and opened: as they are, never quoted or escaped.
  if (const auto unmerged = run_stdout(dir, {"diff", "--name-only", "-z", "--diff-filter=U"}))
    for (const std::string_view name : nul_fields(*unmerged))
      state->conflicted_files.push_back(text::utf8_lossy(name));
  return state;
}

} // namespace

std::optional<PendingState> pending_state(const std::string& dir) {
  const OpResult paths =
      run_env(dir, {"rev-parse", "--git-path", "rebase-merge", "--git-path", "rebase-apply",
                    "--git-path", "MERGE_HEAD", "--git-path", "CHERRY_PICK_HEAD"});
  if (!paths.ok)
    return std::nullopt;
  const auto lines = text::lines(paths.output);
  if (lines.size() < 4)
    return std::nullopt;
  std::vector<fs::path> markers;
  for (size_t i = 0; i < 4; ++i)
    markers.emplace_back(text::trim(lines[i]));
  return pending_state_from(dir, markers);
}

std::optional<PendingState> pending_state_in(const std::string& dir, const fs::path& git_folder) {
  return pending_state_from(dir, {git_folder / "rebase-merge", git_folder / "rebase-apply",
                                  git_folder / "MERGE_HEAD", git_folder / "CHERRY_PICK_HEAD"});
}

OpResult discard_file(const std::string& dir, const std::string& path) {
  const OpResult restore =
      run_env(dir, {"restore", "--source=HEAD", "--staged", "--worktree", "--", path});
  const OpResult clean = run_env(dir, {"clean", "-fd", "--", path});
  if (restore.ok)
    return restore;
  // The clean also "succeeds" when it had nothing to do, as for a tracked file whose
  // restore failed (a held index lock, say): only an untracked path is discarded by it.
  if (clean.ok && is_untracked(dir, path).value_or(false))
    return clean;
  return combine(restore, clean);
}

OpResult discard_all(const std::string& dir) {
  const OpResult restore =
      run_env(dir, {"restore", "--source=HEAD", "--staged", "--worktree", "--", "."});
  const OpResult clean = run_env(dir, {"clean", "-fd"});
  return combine(restore, clean);
}

} // namespace kelmo_core::git_ops
