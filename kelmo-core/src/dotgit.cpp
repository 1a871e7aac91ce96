#include "kelmo_core/dotgit.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "keel/text.h"
#include "kelmo_core/fsutil.h"

namespace kelmo_core::dotgit {
namespace text = keel::text;

namespace fs = std::filesystem;
namespace {

std::optional<std::string> read_small(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::string data;
  const int err = fsutil::read_to_end(fd, data);
  ::close(fd);
  if (err != 0)
    return std::nullopt;
  return data;
}

// The real path (links resolved), as the git library gives its folders; none when it does
// not resolve.
std::optional<fs::path> resolve(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved)
    return std::nullopt;
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

fs::path real(const fs::path& path) {
  return resolve(path).value_or(path.lexically_normal());
}

// `text` (one line) taken relative to `base` when not absolute.
fs::path relative_to(const fs::path& base, std::string_view text) {
  const fs::path p(std::string(text::trim(text)));
  return real(p.is_absolute() ? p : base / p);
}

bool is_dir(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The shared git folder of `gitdir`: the one its "commondir" file names, else itself.
fs::path common_of(const fs::path& gitdir) {
  if (const auto named = read_small(gitdir / "commondir"))
    return relative_to(gitdir, *named);
  return gitdir;
}

// The shared folder of `dir` when git accepts `dir` as a git folder: a HEAD file, and
// objects and refs folders in the shared folder.
std::optional<fs::path> git_folder_common(const fs::path& dir) {
  if (!is_file(dir / "HEAD"))
    return std::nullopt;
  fs::path common = common_of(dir);
  if (!is_dir(common / "objects") || !is_dir(common / "refs"))
    return std::nullopt;
  return common;
}

// The value of `key` in the [core] section of a config file.
std::optional<std::string> core_value(const fs::path& config, std::string_view key) {
  const auto data = read_small(config);
  if (!data)
    return std::nullopt;
  bool in_core = false;
  std::optional<std::string> value;
  for (std::string_view line : text::lines(*data)) {
    line = text::trim(line);
    if (line.starts_with('[')) {
      in_core = line == "[core]";
      continue;
    }
    if (!in_core || !line.starts_with(key))
      continue;
    std::string_view rest = text::trim(line.substr(key.size()));
    if (!rest.starts_with('='))
      continue;
    value = std::string(text::trim(rest.substr(1)));
  }
  return value;
}

// The worktree of a git folder reached directly (not through a worktree's ".git").
std::optional<fs::path> workdir_of_gitdir(const fs::path& gitdir, const fs::path& common) {
  // A linked worktree's folder names the ".git" file of its worktree.
  if (const auto link = read_small(gitdir / "gitdir"))
    return relative_to(gitdir, *link).parent_path();
  const fs::path config = common / "config";
  if (const auto bare = core_value(config, "bare"); bare && *bare == "true")
    return std::nullopt;
  if (const auto worktree = core_value(config, "worktree"))
    return relative_to(gitdir, *worktree);
  return gitdir.parent_path();
}

std::optional<Location> at(const fs::path& dir) {
  const fs::path dotgit = dir / ".git";
  struct stat st {};
  const bool found = ::stat(dotgit.c_str(), &st) == 0;
  if (found && S_ISDIR(st.st_mode) && git_folder_common(dotgit)) {
    const fs::path gitdir = real(dotgit);
    return Location{dir, gitdir, common_of(gitdir)};
  }
  if (found && S_ISREG(st.st_mode)) {
    const auto content = read_small(dotgit);
    if (content && content->starts_with("gitdir:")) {
      const fs::path gitdir = relative_to(dir, std::string_view(*content).substr(7));
      if (auto common = git_folder_common(gitdir))
        return Location{dir, gitdir, std::move(*common)};
    }
    return std::nullopt;
  }
  if (auto common = git_folder_common(dir))
    return Location{workdir_of_gitdir(dir, *common), dir, std::move(*common)};
  return std::nullopt;
}

} // namespace

std::optional<Location> open_exact(const fs::path& path) {
  const auto dir = resolve(path);
  return dir ? at(*dir) : std::nullopt;
}

std::optional<Location> discover(const fs::path& path) {
  const auto start = resolve(path);
  if (!start)
    return std::nullopt;
  for (fs::path dir = *start;; dir = dir.parent_path()) {
    if (auto found = at(dir))
      return found;
    if (dir == dir.parent_path() || dir.empty())
      return std::nullopt;
  }
}

fs::path main_folder(const Location& found) {
  if (found.gitdir != found.commondir)
    if (auto main = open_exact(found.commondir))
      return main->workdir ? *main->workdir : main->gitdir;
  return found.workdir ? *found.workdir : found.gitdir;
}

} // namespace kelmo_core::dotgit
