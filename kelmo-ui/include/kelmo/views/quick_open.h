// Quick open's model (namespace views::quick_open): one result row (`Hit`), the selection's
// wrap-around step, and `Ranking`, which ranks the files of the current worktree against the
// typed text and keeps the result until the text or the tree changes. The overlay asks for the
// hits on every frame and on every key, so a frame or a move of the selection must never rank
// the whole tree again; a text typed further ranks only the files the shorter text matched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/filetree.h"
#include "uifw/entity.h"

namespace kelmo::views::quick_open {

inline constexpr size_t kHitLimit = 40;  // the best-ranked files turned into rows
inline constexpr size_t kShownRows = 12; // rows the list shows at once
inline constexpr float kRowHeight = 30.0f;

// One result row: the path relative to the worktree as the file tree lists it, split at its
// last "/" into the folder part (empty without one) and the name (the whole path without one),
// and the line icon of the name.
struct Hit {
  std::string path, dir, name;
  std::string_view icon;

  explicit Hit(std::string_view path);
  bool operator==(const Hit&) const = default;
};

// The hits of one text over one tree: at most kHitLimit, best first, and the number of files
// they were chosen from.
struct Hits {
  std::vector<Hit> hits{};
  size_t candidates = 0;
};

// Which tree a ranking was made over: the project's state and the version of its file tree
// (counted up by every reload).
struct TreeKey {
  uifw::EntityId owner{};
  uint64_t version = 0;
  bool operator==(const TreeKey&) const = default;
};

// `selected` moved by `delta` rows among `count`, wrapping around at both ends; 0 for no rows.
size_t step(size_t selected, int32_t delta, size_t count);

// The ranking of the last text over the last tree.
class Ranking {
public:
  Ranking();
  ~Ranking();
  // A copy's kept matches would point into the other's files.
  Ranking(const Ranking&) = delete;
  Ranking& operator=(const Ranking&) = delete;
  Ranking(Ranking&&) noexcept;
  Ranking& operator=(Ranking&&) noexcept;

  // The hits of `query` (as typed, untrimmed) over the files (not the folders) of `tree`, which
  // `key` names. Ranked again only when the text, the key or the tree's storage changed since
  // the last call; a text that extends the last one carries on that one's matches.
  std::shared_ptr<const Hits>
  hits(TreeKey key, std::span<const kelmo_core::filetree::FileNode> tree, std::string_view query);
  // How many times a text was ranked, for the tests and the benchmark.
  uint64_t rankings() const { return rankings_; }

private:
  // The tree's prepared files and the last text's matches (quick_open.cpp): kept out of this
  // header, which nearly every view includes through the root view, so that the matcher's
  // layout can change without rebuilding them.
  struct State;
  std::unique_ptr<State> state_;
  uint64_t rankings_ = 0;
};

} // namespace kelmo::views::quick_open
