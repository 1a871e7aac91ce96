// The file tab's pieces (namespace views::file): the icon of a file name, the byte range of a
// line, the rows of the file tree a reader sees, the context menu of a file or folder, the
// history's meta line, and the state the root view keeps for the tab: the document behind the
// editor, the note under the header, the queue of writes and the edits a refused autosave kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelmo_core/filetree.h"
#include "kelmo_core/git_ops/history.h"
#include "uifw/entity.h"

namespace uifw {
struct RenderImage;
struct Hsla;
} // namespace uifw
namespace plume_component::theme {
struct Theme;
}
namespace plume_base::rope {
class Rope;
}
namespace plume_component::menu::popup_menu {
class PopupMenu;
}
namespace kelmo::views::root {
class RootView;
}

namespace kelmo::views::file {

// ---- Pure pieces

// The colour of a git mark: untracked in the theme's muted text colour, staged, modified and
// conflicted in the fixed tokens; none for a clean entry.
std::optional<uifw::Hsla> mark_colour(kelmo_core::filetree::FileGitStatus status,
                                      const plume_component::theme::Theme& theme);

// The line icon before a file name, by its last extension in ASCII lower case: "file-code",
// "file-text", "file-json", "image", or "file" for any other (and for a name without one).
std::string_view file_icon(std::string_view name);

// The bytes of zero-based line `line` of `text` (lines end at "\n", which the range leaves
// out); a line past the end gives the empty range at the end of the text.
std::pair<size_t, size_t> line_byte_range(std::string_view text, size_t line);

// The number of lines of `text` split at line feeds, a final line feed adding none: 0 for the
// empty text.
size_t line_count(std::string_view text);

// Whether `rope` holds exactly `text`, compared piece by piece without a copy of either.
bool same_text(const plume_base::rope::Rope& rope, std::string_view text);

// The indexes of `nodes` (in tree order) under no folded folder; a folded folder itself shows.
std::vector<size_t> visible_nodes(const std::vector<kelmo_core::filetree::FileNode>& nodes,
                                  const std::set<std::string>& folded);

// The second line of a history row: "{short id} · {author} · {when}" while the commit's path is
// the one the history was loaded for, else "{short id} · {path in that commit}".
std::string history_meta(const kelmo_core::git_ops::FileCommit& commit,
                         std::string_view loaded_for);

// ---- The tab's state

// The document behind the editor: the worktree it was read from, its path there, the text last
// read or written by a save (the editor is unsaved when its text differs), and whether its
// bytes were valid UTF-8 (a document that is not is never written).
struct FileDoc {
  std::filesystem::path root{};
  std::string path{};
  std::string saved{};
  bool writable = true;
};

// The note under the header: the file changed on disk under unsaved edits, a refused autosave
// (`text` the left file's path) or a failed write (`text` the message, in the current language).
struct FileNote {
  enum class Kind : uint8_t { Conflict, NotSavedOnLeave, SaveFailed };
  Kind kind = Kind::Conflict;
  std::string text{};
  bool operator==(const FileNote&) const = default;
};

// One write of the editor's text: a save, a forced save or the autosave of a file left, with
// the text the file is expected to hold (unused when forced) and the text to write.
struct SaveJob {
  enum class Kind : uint8_t { Save, Forced, Leave };
  Kind kind = Kind::Save;
  std::filesystem::path root{};
  std::string path{};
  std::string expected{};
  std::string text{};
};

// The writes of the window, one at a time in the order asked: a save asked while another runs
// waits, and once that one has written, expects what it wrote instead of the text both set
// out from (two quick saves of one file are not refused for the first one's write).
struct SaveQueue {
  bool running = false;
  std::deque<SaveJob> waiting{};
  // `done` has written its text: the waiting writes of the same file that expected what it
  // expected now expect its text.
  void written(const SaveJob& done);
};

// Unsaved edits of a file kept when its autosave was refused: the saved text they were made on
// and the editor's text. Opening the file again in the same worktree brings them back.
struct KeptEdits {
  std::string base{};
  std::string text{};
};

// The image preview's decoded picture, or why there is none, for one absolute path.
struct ImagePreview {
  std::filesystem::path path{};
  bool loading = true;
  std::shared_ptr<const uifw::RenderImage> image{};
  std::string error{}; // in the current language
};

// The file tree's visible rows as last built, with what they were built from; and the row a
// right press last landed on, where it landed, for the tree's one context menu.
struct TreeRows {
  std::optional<uifw::EntityId> owner{};
  uint64_t tree_version = 0, folded_version = 0;
  std::vector<size_t> rows{};
  struct Pressed {
    std::string path{};
    bool is_dir = false;
    float x = 0, y = 0;
  };
  std::optional<Pressed> pressed{};
};

// What the root view keeps for the file tab.
struct FileTab {
  std::optional<FileDoc> doc{};
  std::optional<FileNote> note{};
  // The (worktree, path, read) the editor was last filled from.
  std::optional<std::filesystem::path> synced_root{};
  std::optional<std::string> synced_path{};
  uint64_t synced_load = 0;
  // The line count of the text of that read, counted once: the text may be megabytes long.
  size_t synced_lines = 0;
  // A zero-based line to select once the editor holds the opened file.
  std::optional<size_t> goto_line{};
  SaveQueue saves{};
  std::map<std::pair<std::filesystem::path, std::string>, KeptEdits> kept{};
  std::optional<ImagePreview> image{};
  TreeRows tree{};
};

// ---- The menu

// Fills the context menu of the entry `rel` (a folder when `is_dir`) of the worktree at `root`:
// "Open in Browser" (web pages only), "Open with Default App" (files only), "Reveal in Finder",
// "Open in Terminal" (in the folder, or the file's folder, as a shell tab of the agent tab), a
// separator, "Copy Path", "Copy Relative Path".
plume_component::menu::popup_menu::PopupMenu
file_menu(plume_component::menu::popup_menu::PopupMenu menu, uifw::WeakEntity<root::RootView> view,
          const std::filesystem::path& root, const std::string& rel, bool is_dir);

} // namespace kelmo::views::file
