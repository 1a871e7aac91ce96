// The file tab's pure pieces: icons by extension, line ranges and counts, the tree's visible
// rows, the history's meta line and the save queue's hand-over of what a write wrote.
#include "kelmo/views/file.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo_core/paths.h"
#include "plume_base/rope.h"

namespace kelmo::views::file {

namespace {

// The list does not own its strings' array; that array lives as long as the static table in
// icon_groups, so an entry should not be built elsewhere and kept.
struct IconGroup {
  std::string_view icon;
  std::initializer_list<std::string_view> extensions;
};

const std::array<IconGroup, 4>& icon_groups() {
  static const std::array<IconGroup, 4> groups{{
      {"file-code",
       {"c",   "h",   "rs",  "go",  "ts",   "js",   "py",   "rb",   "kt",    "cc",    "sh",
        "tsx", "jsx", "mjs", "cjs", "kts",  "cpp",  "hpp",  "zig",  "lua",   "php",   "zsh",
        "sql", "css", "htm", "vue", "java", "bash", "scss", "html", "swift", "svelte"}},
      {"file-text", {"md", "txt", "rst", "log", "markdown"}},
      {"file-json", {"yml", "ini", "json", "toml", "yaml", "lock", "conf", "jsonc"}},
      {"image", {"png", "jpg", "gif", "svg", "ico", "jpeg", "webp", "icns", "avif"}},
  }};
  return groups;
}

} // namespace

// Only the part after the last dot counts, in lower case: "Main.CPP" gives "file-code", ".json"
// gives "file-json". No dot, a dot at the end or an unlisted extension gives "file".
std::string_view file_icon(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size())
    return "file";
  const std::string ext = keel::text::ascii_lower(name.substr(dot + 1));
  for (const IconGroup& group : icon_groups())
    if (std::find(group.extensions.begin(), group.extensions.end(), ext) != group.extensions.end())
      return group.icon;
  return "file";
}

std::pair<size_t, size_t> line_byte_range(std::string_view text, size_t line) {
  size_t start = 0;
  for (size_t i = 0; i < line && start < text.size(); ++i) {
    const size_t end = text.find('\n', start);
    start = end == std::string_view::npos ? text.size() : end + 1;
  }
  const size_t end = text.find('\n', start);
  return {start, end == std::string_view::npos ? text.size() : end};
}

size_t line_count(std::string_view text) {
  if (text.empty())
    return 0;
  const auto breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  // A final line feed ends the last line and opens no new one: "a\nb" and "a\nb\n" both count 2.
  return text.back() == '\n' ? breaks : breaks + 1;
}

// Compares piece by piece, which spares joining the rope into one string. The length test comes
// first so that the offset stays within `text`.
bool same_text(const plume_base::rope::Rope& rope, std::string_view text) {
  if (rope.len() != text.size())
    return false;
  size_t at = 0;
  for (std::string_view piece : rope.chunks()) {
    if (text.compare(at, piece.size(), piece) != 0)
      return false;
    at += piece.size();
  }
  return true;
}

std::vector<size_t> visible_nodes(const std::vector<kelmo_core::filetree::FileNode>& nodes,
                                  const std::set<std::string>& folded) {
  // In tree order a folder's entries follow it: everything under a folded folder is skipped
  // until the first path outside it, so each node costs one prefix test.
  std::vector<size_t> out;
  out.reserve(nodes.size());
  std::string folded_under;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const kelmo_core::filetree::FileNode& node = nodes[i];
    if (!folded_under.empty() && node.path.starts_with(folded_under))
      continue;
    folded_under.clear();
    out.push_back(i);
    // The slash keeps the test to whole folder names: folding "src" hides "src/a.cpp" but not
    // "src2/b.cpp". The folder's own row was added above, so it can be unfolded again.
    if (node.is_dir && folded.contains(node.path))
      folded_under = node.path + "/";
  }
  return out;
}

std::string history_meta(const kelmo_core::git_ops::FileCommit& commit,
                         std::string_view loaded_for) {
  const std::string_view short_id = std::string_view(commit.id).substr(0, 7);
  if (commit.path == loaded_for)
    return fmt::format("{} · {} · {}", short_id, commit.author,
                       i18n::messages().common.relative_time(commit.time));
  return fmt::format("{} · {}", short_id, commit.path);
}

// Jobs queued behind this one may still expect the text it has just replaced. With "B" and "C"
// both queued over "A", writing "B" makes "C" expect "B"; otherwise its unchanged check would take
// our own write for a foreign one. A job expecting some other text keeps it. Must run before the
// next job starts.
void SaveQueue::written(const SaveJob& done) {
  for (SaveJob& next : waiting)
    if (next.path == done.path && kelmo_core::paths::equal(next.root, done.root) &&
        next.expected == done.expected)
      next.expected = done.text;
}

} // namespace kelmo::views::file
