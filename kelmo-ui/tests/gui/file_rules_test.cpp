// The file tab's pure pieces: icons by extension, line ranges and counts, the rows a folded
// tree shows, and the save queue's hand-over of what a write wrote to the writes after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmo/views/file.h"
#include "plume_base/rope.h"

namespace file_rules_test {

namespace file = kelmo::views::file;
using kelmo_core::filetree::FileNode;

TEST(FileIcon, TheLastExtensionInAnyCaseNamesTheIcon) {
  struct Case {
    const char* name;
    const char* icon;
  };
  // Only what follows the last dot counts, so "archive.tar.gz" is looked up by "gz" and gets the
  // plain icon. A name ending in a dot has an empty extension, and one without a dot has none;
  // both fall back to "file".
  const Case cases[] = {
      {"main.RS", "file-code"},   {"photo.JPEG", "image"},     {"Makefile", "file"},
      {"notes.", "file"},         {"archive.tar.gz", "file"},  {".gitignore", "file"},
      {"README.md", "file-text"}, {"Cargo.lock", "file-json"}, {"view.svelte", "file-code"},
      {"logo.icns", "image"},     {"a.jsonc", "file-json"},    {"é.TXT", "file-text"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(file::file_icon(c.name), c.icon) << c.name;
}

TEST(FileLines, RangesCountBytesAndStopAtTheEnd) {
  struct Case {
    std::string text;
    size_t line;
    std::pair<size_t, size_t> range;
  };
  const Case cases[] = {
      {"a\nbc\n", 0, {0, 1}}, {"a\nbc\n", 1, {2, 4}}, {"a\nbc\n", 2, {5, 5}},
      {"a\nbc\n", 7, {5, 5}}, {"x", 0, {0, 1}},       {"x", 1, {1, 1}},
      {"é\nz", 1, {3, 4}},    {"", 0, {0, 0}},        {"\n\n", 1, {1, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(file::line_byte_range(c.text, c.line), c.range) << c.text << " @" << c.line;

  struct Count {
    const char* text;
    size_t lines;
  };
  // A line feed closes its line and opens no further one: "one" and "one\n" both count 1.
  for (const Count& c : {Count{"", 0}, Count{"one", 1}, Count{"one\n", 1}, Count{"a\nb", 2},
                         Count{"\n", 1}, Count{"a\n\n", 2}})
    EXPECT_EQ(file::line_count(c.text), c.lines) << c.text;
}

TEST(FileTreeRows, AFoldedFolderHidesWhatIsBelowItAndStaysShown) {
  const auto node = [](std::string path, uint32_t depth, bool dir) {
    FileNode n;
    // The name is taken before the path is moved away. Without a slash, rfind gives npos, and
    // adding 1 wraps to 0, so the whole path becomes the name.
    n.name = path.substr(path.rfind('/') + 1);
    n.path = std::move(path);
    n.depth = depth;
    n.is_dir = dir;
    return n;
  };
  // A folder stands before what it contains, and the expected rows are indexes into this list.
  const std::vector<FileNode> nodes = {
      node("src", 0, true),       node("src/a", 1, true), node("src/a/x.rs", 2, false),
      node("src/b.rs", 1, false), node("srcx", 0, true),  node("srcx/y.rs", 1, false),
      node("z.txt", 0, false),
  };
  struct Case {
    std::set<std::string> folded;
    std::vector<size_t> rows;
  };
  // A folded path without a node hides nothing, and folding "src/a" inside a folded "src" changes
  // nothing more.
  const Case cases[] = {
      {{}, {0, 1, 2, 3, 4, 5, 6}},     {{"src"}, {0, 4, 5, 6}}, // "srcx" is no folder of "src"
      {{"src/a"}, {0, 1, 3, 4, 5, 6}}, {{"src", "src/a"}, {0, 4, 5, 6}},
      {{"srcx"}, {0, 1, 2, 3, 4, 6}},  {{"gone"}, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(file::visible_nodes(nodes, c.folded), c.rows) << c.folded.size();
}

TEST(FileSaves, AWrittenSaveIsWhatTheWaitingWritesOfItsFileExpect) {
  using Kind = file::SaveJob::Kind;
  file::SaveQueue queue;
  queue.waiting = {
      {Kind::Save, "/w", "a.txt", "old", "new 2"}, // set out from the same text
      {Kind::Leave, "/w", "a.txt", "old", "new 3"},
      {Kind::Save, "/w", "b.txt", "old", "b"},   // another file
      {Kind::Save, "/v", "a.txt", "old", "v"},   // the same path in another worktree
      {Kind::Save, "/w", "a.txt", "other", "x"}, // set out from another text
  };
  // The disk now holds "new 1". Waiting jobs that still expected "old" would take this own write
  // for someone else's, so they are moved on to it; root, path and expected text must all match
  // for that.
  queue.written({Kind::Save, "/w", "a.txt", "old", "new 1"});
  std::vector<std::string> expected;
  for (const file::SaveJob& job : queue.waiting)
    expected.push_back(job.expected);
  EXPECT_EQ(expected, (std::vector<std::string>{"new 1", "new 1", "old", "old", "other"}));
}

TEST(FileSaves, TheEditorTextIsComparedPieceByPiece) {
  std::string big(300000, 'a');
  plume_base::rope::Rope rope(big);
  EXPECT_TRUE(file::same_text(rope, big));
  // The change lies far from the start, so a comparison that stopped after a first piece would
  // miss it.
  big[250000] = 'b';
  EXPECT_FALSE(file::same_text(rope, big));
  EXPECT_FALSE(file::same_text(rope, big.substr(1)));
  EXPECT_TRUE(file::same_text(plume_base::rope::Rope(), ""));
}

} // namespace file_rules_test
