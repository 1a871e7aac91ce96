#include "kelmo_core/filetree.h"

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "kelmo_core/fsutil.h"
#include "kelmo_core/process.h"
#include "kelmo_core/text.h"

namespace kelmo_core::filetree {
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

Result<void> write_at(const fs::path& path, std::string_view text) {
  auto target = final_target(path);
  if (!target)
    return std::move(target).error().context("写文件失败");
  // The new content is renamed over the file, which a folder allows even for a file the
  // user may not write: keep refusing those, as writing in place would.
  if (::access(target->c_str(), W_OK) != 0 && errno != ENOENT)
    return os_error(errno).context("写文件失败");
  return fsutil::write_atomic(*target, text, {.create_parents = false, .sync = true})
      .context("写文件失败");
}

// Per component: the flag as byte 1 (folder) or 2 (last), the lower-case text, NUL, the
// text as written, NUL. Components hold neither NUL nor "/", so a text that ends first meets
// a NUL where the other has a greater byte, and plain byte order follows the triples.
void append_key(std::string& out, std::string_view path) {
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view part = path.substr(start, last ? std::string_view::npos : slash - start);
    out.push_back(last ? '\2' : '\1');
    append_lower(out, part);
    out.push_back('\0');
    out.append(part);
    out.push_back('\0');
    if (last)
      return;
    start = slash + 1;
  }
}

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

  // Paths point into `tracked` and `entries`; their keys are packed into one buffer, which
  // spares a hundred thousand allocations in a large repository.
  struct Listed {
    size_t key_at, key_len;
    std::string_view path;
  };
  std::vector<Listed> paths;
  std::string keys;
  const auto add = [&](std::string_view path) {
    const size_t at = keys.size();
    append_key(keys, path);
    paths.push_back({at, keys.size() - at, path});
  };
  const std::string tracked = text::utf8_lossy(listed->out);
  keys.reserve(2 * tracked.size() + 1024);
  for (size_t start = 0; start < tracked.size();) {
    size_t end = tracked.find('\0', start);
    if (end == std::string::npos)
      end = tracked.size();
    if (end > start)
      add(std::string_view(tracked.data() + start, end - start));
    start = end + 1;
  }
  std::unordered_map<std::string_view, FileGitStatus> marks;
  for (const auto& entry : entries) {
    marks[entry.path] = mark_of(entry);
    if (entry.untracked)
      add(entry.path);
  }
  const auto key = [&](const Listed& p) {
    return std::string_view(keys).substr(p.key_at, p.key_len);
  };
  std::sort(paths.begin(), paths.end(),
            [&](const Listed& a, const Listed& b) { return key(a) < key(b); });
  // Equal keys mean equal paths: a conflicted file is listed once per index stage.
  paths.erase(std::unique(paths.begin(), paths.end(),
                          [](const auto& a, const auto& b) { return a.path == b.path; }),
              paths.end());

  // Every folder's entries follow it without a break, so the folders above the current
  // path are a stack: a folder is listed when it differs from the previous path's.
  std::vector<FileNode> nodes;
  nodes.reserve(paths.size() + paths.size() / 4);
  std::vector<size_t> open; // indices of the folder nodes above the current path
  std::vector<std::string_view> parts;
  for (const Listed& listed_path : paths) {
    const std::string_view path = listed_path.path;
    parts.clear();
    for (size_t start = 0;;) {
      const size_t slash = path.find('/', start);
      parts.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
      if (slash == std::string_view::npos)
        break;
      start = slash + 1;
    }
    const size_t folders = parts.size() - 1;
    size_t same = 0;
    while (same < open.size() && same < folders && nodes[open[same]].name == parts[same])
      ++same;
    open.resize(same);
    for (size_t k = same; k < folders; ++k) {
      open.push_back(nodes.size());
      const size_t dir_end = static_cast<size_t>(parts[k].data() + parts[k].size() - path.data());
      nodes.push_back({.path = std::string(path.substr(0, dir_end)),
                       .name = std::string(parts[k]),
                       .depth = static_cast<uint32_t>(k),
                       .is_dir = true});
    }
    const auto mark = marks.find(path);
    FileNode file{.path = std::string(path),
                  .name = std::string(parts.back()),
                  .depth = static_cast<uint32_t>(folders),
                  .overlap = !shared.empty() && shared.count(std::string(path)) > 0,
                  .status = mark == marks.end() ? FileGitStatus::Clean : mark->second};
    for (size_t index : open) {
      FileNode& dir = nodes[index];
      dir.status = std::max(dir.status, file.status);
      dir.overlap = dir.overlap || file.overlap;
    }
    nodes.push_back(std::move(file));
  }
  return nodes;
}

Result<std::pair<std::string, bool>> read_text(const std::string& folder, std::string_view rel) {
  auto path = join_inside(folder, rel);
  if (!path)
    return std::move(path).error();
  struct stat st;
  if (::stat(path->c_str(), &st) != 0)
    return os_error(errno).context("文件不存在");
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
  return write_at(*path, text);
}

Result<bool> write_text_if_unchanged(const std::string& folder, std::string_view rel,
                                     std::string_view expected, std::string_view text) {
  auto path = join_inside(folder, rel);
  if (!path)
    return std::move(path).error();
  const auto current = fsutil::read_file(*path);
  if (!current || *current != expected)
    return false;
  auto written = write_at(*path, text);
  if (!written)
    return std::move(written).error();
  return true;
}

} // namespace kelmo_core::filetree
