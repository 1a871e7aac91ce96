// The workspace state's file tree, the open file and its history.
#include "kelmo/state/workspace.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include <spdlog/spdlog.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo_core/paths.h"
#include "state/background.h"

namespace kelmo::state::workspace {
namespace fs = std::filesystem;
namespace filetree = kelmo_core::filetree;
using Cx = uifw::Context<WorkspaceState>;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGifPreviewBytes = 8 * kMiB;
constexpr uint64_t kImagePreviewBytes = 30 * kMiB;
constexpr uint32_t kHistoryCommits = 200;

// The core's texts for a file that cannot be found or read.
constexpr std::string_view kMissing = "文件不存在";
constexpr std::string_view kUnreadable = "读文件失败";

struct TreeLoad {
  bool ok = false;
  std::vector<FileNode> nodes{};
};

// What reading the open file gave.
struct FileRead {
  enum class Kind { Error, Text, Image, ImageTooLarge } kind = Kind::Error;
  std::string text{}; // Text: the text; Error: the core's message
  bool utf8 = true;   // Text
  fs::path image{};   // Image: the absolute path
  uint64_t kib = 0;   // ImageTooLarge: the size
};

// The preview limit of an image file by its extension; 0 for other files.
uint64_t image_limit(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
    return 0;
  const std::string ext = keel::text::ascii_lower(path.substr(dot + 1));
  if (ext == "gif")
    return kGifPreviewBytes;
  static constexpr std::array<std::string_view, 9> kImages = {"png", "jpg", "jpeg", "webp", "svg",
                                                              "bmp", "ico", "tif",  "tiff"};
  return std::find(kImages.begin(), kImages.end(), ext) != kImages.end() ? kImagePreviewBytes : 0;
}

// Whether `rel` names a file inside the worktree at `root`: relative, no "..", and no symbolic
// link on the way that leads out of the worktree. The tree and find pass such paths; anything
// else comes from outside and is not read.
bool inside(const fs::path& root, const std::string& rel) {
  const fs::path path(rel);
  if (rel.empty() || path.has_root_path())
    return false;
  for (const fs::path& part : path)
    if (part == "..")
      return false;
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec)
    return false;
  const fs::path resolved = fs::weakly_canonical(base / path, ec);
  if (ec)
    return false;
  return std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end()).first ==
         base.end();
}

FileRead read_file(const fs::path& root, const std::string& rel, bool preview) {
  FileRead out;
  if (!inside(root, rel)) {
    out.text = kUnreadable;
    return out;
  }
  if (const uint64_t limit = preview ? image_limit(rel) : 0) {
    const fs::path path = root / rel;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      out.text = errno == ENOENT ? std::string(kMissing) : std::string(kUnreadable);
      return out;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size > limit) {
      out.kind = FileRead::Kind::ImageTooLarge;
      out.kib = size / 1024;
      return out;
    }
    out.kind = FileRead::Kind::Image;
    out.image = path;
    return out;
  }
  auto read = filetree::read_text(root.string(), rel);
  if (!read) {
    out.text = read.error().message();
    return out;
  }
  out.kind = FileRead::Kind::Text;
  out.text = std::move(read->first);
  out.utf8 = read->second;
  return out;
}

} // namespace

void WorkspaceState::reload_file_tree(Cx& cx) {
  const WorktreeInfo* wt = current_worktree();
  if (!wt)
    return;
  const uint64_t gen = ++view_gen_.tree;
  std::set<std::string> shared;
  for (const OverlapEntry& entry : overlaps)
    shared.insert(entry.path);
  run_load(
      cx,
      [dir = wt->path.string(), entries = status_entries, shared = std::move(shared)] {
        auto built = filetree::build(dir, entries, shared);
        if (!built) {
          spdlog::warn("could not list the files of {}: {}", dir, built.error().to_string());
          return TreeLoad{};
        }
        return TreeLoad{.ok = true, .nodes = std::move(*built)};
      },
      [gen](WorkspaceState& s, TreeLoad loaded, Cx& c) {
        if (gen != s.view_gen_.tree || !loaded.ok)
          return;
        // A tree seen for the first time shows its top level only.
        if (s.file_tree.empty() && s.folded_dirs.empty())
          for (const FileNode& node : loaded.nodes)
            if (node.is_dir && node.depth > 0)
              s.folded_dirs.insert(node.path);
        s.file_tree = std::move(loaded.nodes);
        s.file_tree_loaded = true;
        ++s.file_tree_version;
        ++s.folded_version;
        c.notify();
      });
}

bool WorkspaceState::open_file_text_ready() const {
  return open_file && file_text_path == open_file &&
         kelmo_core::paths::equal(file_text_root, current_path);
}

void WorkspaceState::toggle_dir(const std::string& path, Cx& cx) {
  if (!folded_dirs.erase(path))
    folded_dirs.insert(path);
  ++folded_version;
  cx.notify();
}

void WorkspaceState::open_file_as(std::string path, bool preview, Cx& cx) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
    folded_version += folded_dirs.erase(path.substr(0, slash));
  open_file = path;
  open_preview = preview;
  open_error.reset();
  open_image.reset();
  file_text.clear();
  file_text_path.reset();
  if (file_history && file_history->path != path)
    file_history.reset();
  const uint64_t gen = ++view_gen_.file;
  if (file_history_open)
    load_file_history(cx);
  cx.notify();
  if (root.empty())
    return;
  run_load(
      cx,
      [dir = current_path, path, preview]() -> std::pair<fs::path, FileRead> {
        return {dir, read_file(dir, path, preview)};
      },
      [gen, path](WorkspaceState& s, std::pair<fs::path, FileRead> answer, Cx& c) {
        auto& [dir, got] = answer;
        // The same file of another worktree is another file: a read that set out before a
        // switch of worktree must not land in the new one.
        if (gen != s.view_gen_.file || s.open_file != path ||
            !kelmo_core::paths::equal(dir, s.current_path))
          return;
        switch (got.kind) {
        case FileRead::Kind::Error:
          s.open_error = i18n::core_message(got.text);
          break;
        case FileRead::Kind::ImageTooLarge:
          s.open_error = i18n::messages().file.image_too_large_to_preview(got.kib);
          break;
        case FileRead::Kind::Image:
          s.open_image = std::move(got.image);
          break;
        case FileRead::Kind::Text:
          s.file_text = std::move(got.text);
          s.file_text_utf8 = got.utf8;
          s.file_text_root = dir;
          s.file_text_path = path;
          ++s.file_loads;
          break;
        }
        c.notify();
      });
}

void WorkspaceState::load_file_history(Cx& cx) {
  if (!open_file || root.empty())
    return;
  const uint64_t gen = ++view_gen_.history;
  run_load(
      cx,
      [dir = current_path.string(), path = *open_file] {
        return FileHistory{
            .path = path, .commits = kelmo_core::git_ops::file_history(dir, path, kHistoryCommits)};
      },
      [gen](WorkspaceState& s, FileHistory found, Cx& c) {
        if (gen != s.view_gen_.history || s.open_file != found.path)
          return;
        s.file_history = std::move(found);
        c.notify();
      });
}

} // namespace kelmo::state::workspace
