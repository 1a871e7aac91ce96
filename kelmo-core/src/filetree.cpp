#include "kelmo_core/filetree.h"

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "filetree_detail.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_core/fsutil.h"

namespace kelmo_core::filetree {
using keel::Error;
using keel::Result;
namespace text = keel::text;
namespace process = keel::process;

namespace fs = std::filesystem;
namespace {

constexpr uint64_t kMaxTextBytes = 2 * 1024 * 1024;

// Unicode simple lower-case mapping from the C library's UTF-8 locale, loaded once.
char32_t to_lower(char32_t c) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (c < 0x80)
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return utf8 ? static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), utf8)) : c;
}

// Appends the component in lower case.
void append_lower(std::string& out, std::string_view s) {
  const size_t at = out.size();
  out.append(s);
  for (size_t k = at; k < out.size(); ++k) {
    char& c = out[k];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Past ASCII: the rest character by character.
      out.resize(k);
      for (size_t i = k - at; i < s.size();) {
        size_t len = 1;
        text::append_utf8(out, to_lower(text::decode_at(s, i, &len)));
        i += len;
      }
      return;
    }
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + ('a' - 'A'));
  }
}

Error os_error(int err) {
  return Error(std::strerror(err));
}

// The relative path joined to the folder, unless it is absolute or climbs above it.
Result<fs::path> join_inside(const std::string& folder, std::string_view rel) {
  const fs::path relative{std::string(rel)};
  bool inside = !relative.has_root_path();
  int depth = 0;
  for (const auto& part : relative) {
    if (part == "..")
      inside = inside && --depth >= 0;
    else if (!part.empty() && part != ".")
      ++depth;
  }
  if (!inside)
    return Error::format("路径不在工作区内: {}", rel);
  return fs::path(folder) / relative;
}

// The file a symbolic link finally points at (the path itself when it is no link), so a
// save replaces the target and leaves the link in place.
Result<fs::path> final_target(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)))
      return path;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec)
      return os_error(ec.value());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return os_error(ELOOP);
}

// Replaces the file `path` finally names with `text` through a temporary file renamed over it,
// unless `still`, asked right before the rename, says no: then nothing is replaced and the
// answer is false.
Result<bool> replace_file(const fs::path& path, std::string_view text,
                          const std::function<bool()>& still = {}) {
  auto target = final_target(path);
  if (!target)
    return std::move(target).error().context("写文件失败");
  // The new content is renamed over the file, which a folder allows even for a file the
  // user may not write: keep refusing those, as writing in place would.
  if (::access(target->c_str(), W_OK) != 0 && errno != ENOENT)
    return os_error(errno).context("写文件失败");
  auto temp = fsutil::write_temp(*target, text, {.create_parents = false, .sync = true});
  if (!temp)
    return std::move(temp).error().context("写文件失败");
  if (still && !still()) {
    std::error_code ec;
    fs::remove(*temp, ec);
    return false;
  }
  auto committed = fsutil::commit_temp(*temp, *target);
  if (!committed)
    return std::move(committed).error().context("写文件失败");
  return true;
}

// One component's triple: the flag as byte 1 (folder) or 2 (last), the lower-case text, NUL,
// the text as written, NUL. Components hold neither NUL nor "/", so a text that ends first
// meets a NUL where the other has a greater byte, and plain byte order follows the triples.
void append_part_key(std::string& out, std::string_view part, bool last) {
  out.push_back(last ? '\2' : '\1');
  append_lower(out, part);
  out.push_back('\0');
  out.append(part);
  out.push_back('\0');
}

void append_key(std::string& out, std::string_view path) {
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    append_part_key(out, path.substr(start, last ? std::string_view::npos : slash - start), last);
    if (last)
      return;
    start = slash + 1;
  }
}

// Lists a folder's entries depth first. Ordering whole paths by their keys is the same as
// ordering each folder's entries by their own component's key, and the paths below a folder
// lie side by side in byte order: so only siblings are compared, on short keys.
class TreeBuilder {
public:
  TreeBuilder(const std::vector<std::string_view>& paths,
              const std::unordered_map<std::string_view, FileGitStatus>& marks,
              const std::set<std::string>& shared)
      : paths_(paths), marks_(marks), shared_(shared) {
    nodes_.reserve(paths.size() + paths.size() / 4);
  }

  std::vector<FileNode> take() {
    list(0, paths_.size(), 0, 0);
    return std::move(nodes_);
  }

private:
  struct Child {
    size_t key_at, key_len; // in keys_
    size_t lo, hi;          // its paths
    size_t name_len;        // of the component
    bool dir;
  };

  struct Gathered {
    FileGitStatus status = FileGitStatus::Clean;
    bool overlap = false;
  };

  // Lists the entries of the folder whose paths are [lo, hi), all beginning with the same
  // `prefix` bytes (the folder's path and "/"), and gives the greatest mark below it.
  Gathered list(size_t lo, size_t hi, size_t prefix, uint32_t depth) {
    const size_t child_mark = children_.size(), key_mark = keys_.size();
    for (size_t i = lo; i < hi;) {
      const std::string_view rest = paths_[i].substr(prefix);
      const size_t slash = rest.find('/');
      const bool dir = slash != std::string_view::npos;
      const std::string_view name = dir ? rest.substr(0, slash) : rest;
      size_t j = i + 1;
      if (dir) {
        const std::string_view head = rest.substr(0, slash + 1);
        while (j < hi && paths_[j].substr(prefix, head.size()) == head)
          ++j;
      }
      const size_t at = keys_.size();
      append_part_key(keys_, name, !dir);
      children_.push_back({at, keys_.size() - at, i, j, name.size(), dir});
      i = j;
    }
    const auto key = [this](const Child& c) {
      return std::string_view(keys_).substr(c.key_at, c.key_len);
    };
    std::sort(children_.begin() + static_cast<std::ptrdiff_t>(child_mark), children_.end(),
              [&](const Child& a, const Child& b) { return key(a) < key(b); });

    Gathered gathered;
    for (size_t k = child_mark; k < children_.size(); ++k) {
      const Child c = children_[k]; // the vector grows below
      const std::string_view path = paths_[c.lo];
      const size_t index = nodes_.size();
      nodes_.push_back({.path = std::string(path.substr(0, prefix + c.name_len)),
                        .name = std::string(path.substr(prefix, c.name_len)),
                        .depth = depth,
                        .is_dir = c.dir});
      Gathered own;
      if (c.dir) {
        own = list(c.lo, c.hi, prefix + c.name_len + 1, depth + 1);
      } else {
        const auto mark = marks_.find(path);
        own.status = mark == marks_.end() ? FileGitStatus::Clean : mark->second;
        own.overlap = !shared_.empty() && shared_.count(std::string(path)) > 0;
      }
      nodes_[index].status = own.status;
      nodes_[index].overlap = own.overlap;
      gathered.status = std::max(gathered.status, own.status);
      gathered.overlap = gathered.overlap || own.overlap;
    }
    children_.resize(child_mark);
    keys_.resize(key_mark);
    return gathered;
  }

  const std::vector<std::string_view>& paths_;
  const std::unordered_map<std::string_view, FileGitStatus>& marks_;
  const std::set<std::string>& shared_;
  std::vector<FileNode> nodes_;
  std::vector<Child> children_; // the open folders' entries, a stack of runs
  std::string keys_;            // their keys, likewise
};

} // namespace

SortKey::SortKey(std::string_view path) {
  append_key(packed_, path);
}

SortKey sort_key(std::string_view path) {
  return SortKey(path);
}

FileGitStatus mark_of(const git_ops::StatusEntry& entry) {
  if (entry.conflicted)
    return FileGitStatus::Conflicted;
  if (entry.untracked)
    return FileGitStatus::Untracked;
  if (entry.worktree == '.')
    return entry.index == '.' ? FileGitStatus::Clean : FileGitStatus::Staged;
  return FileGitStatus::Modified;
}

Result<std::vector<FileNode>> build(const std::string& folder,
                                    const std::vector<git_ops::StatusEntry>& entries,
                                    const std::set<std::string>& shared) {
  auto listed = process::run({.program = "git", .args = {"ls-files", "-z"}, .cwd = folder});
  if (!listed)
    return std::move(listed).error().context("git ls-files 执行失败");
  if (!listed->success())
    return Error("git ls-files 返回非零");

  // Paths point into `tracked` and `entries`, which outlive them.
  std::vector<std::string_view> paths;
  const std::string tracked = text::utf8_lossy(listed->out);
  for (size_t start = 0; start < tracked.size();) {
    size_t end = tracked.find('\0', start);
    if (end == std::string::npos)
      end = tracked.size();
    if (end > start)
      paths.emplace_back(tracked.data() + start, end - start);
    start = end + 1;
  }
  const auto listed_end = static_cast<std::ptrdiff_t>(paths.size());
  std::unordered_map<std::string_view, FileGitStatus> marks;
  bool untracked_folders = false;
  for (const auto& entry : entries) {
    // Git names a folder of untracked files by the folder alone ("assets/"): its files are
    // listed below.
    if (entry.untracked && entry.path.ends_with('/')) {
      untracked_folders = true;
      continue;
    }
    marks[entry.path] = mark_of(entry);
    if (entry.untracked)
      paths.emplace_back(entry.path);
  }
  std::string others;
  if (untracked_folders) {
    auto listed_others = process::run({.program = "git",
                                       .args = {"ls-files", "-z", "--others", "--exclude-standard"},
                                       .cwd = folder});
    if (listed_others && listed_others->success())
      others = text::utf8_lossy(listed_others->out);
    for (size_t start = 0; start < others.size();) {
      size_t end = others.find('\0', start);
      if (end == std::string::npos)
        end = others.size();
      const std::string_view path(others.data() + start, end - start);
      start = end + 1;
      if (path.empty() || marks.contains(path))
        continue;
      marks[path] = FileGitStatus::Untracked;
      paths.push_back(path);
    }
  }
  // Git lists the index in byte order; the untracked paths are merged in.
  std::sort(paths.begin() + listed_end, paths.end());
  std::inplace_merge(paths.begin(), paths.begin() + listed_end, paths.end());
  if (!std::is_sorted(paths.begin(), paths.end())) // a replaced invalid byte moved a name
    std::sort(paths.begin(), paths.end());
  // A conflicted file is listed once per index stage.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return TreeBuilder(paths, marks, shared).take();
}

Result<std::pair<std::string, bool>> read_text(const std::string& folder, std::string_view rel) {
  auto path = join_inside(folder, rel);
  if (!path)
    return std::move(path).error();
  struct stat st;
  if (::stat(path->c_str(), &st) != 0)
    return os_error(errno).context("文件不存在");
  // A pipe, socket or device has no text to show, and reading one may never end.
  if (!S_ISREG(st.st_mode))
    return Error("读文件失败");
  if (static_cast<uint64_t>(st.st_size) > kMaxTextBytes)
    return Error::format("文件过大({} KB),不在此处查看", st.st_size / 1024);
  auto bytes = fsutil::read_file(*path);
  if (!bytes)
    return std::move(bytes).error().context("读文件失败");
  if (bytes->find('\0') != std::string::npos)
    return Error("二进制文件,无法以文本查看");
  if (text::is_valid_utf8(*bytes))
    return std::pair<std::string, bool>{std::move(*bytes), true};
  return std::pair<std::string, bool>{text::utf8_lossy(*bytes), false};
}

Result<void> write_text(const std::string& folder, std::string_view rel, std::string_view text) {
  auto path = join_inside(folder, rel);
  if (!path)
    return std::move(path).error();
  auto written = replace_file(*path, text);
  if (!written)
    return std::move(written).error();
  return {};
}

Result<bool> write_text_if_unchanged(const std::string& folder, std::string_view rel,
                                     std::string_view expected, std::string_view text) {
  auto path = join_inside(folder, rel);
  if (!path)
    return std::move(path).error();
  const auto holds_expected = [&] {
    const auto current = fsutil::read_file(*path);
    return current && *current == expected;
  };
  if (!holds_expected())
    return false;
  // Writing the new content takes a while (it is flushed to disk): another program may write
  // the file meanwhile, so the file is compared once more right before it is replaced.
  return replace_file(*path, text, [&] {
    if (detail::before_replace)
      detail::before_replace();
    return holds_expected();
  });
}

std::function<void()> detail::before_replace;

} // namespace kelmo_core::filetree
