// Find in files: what the root view keeps for it (`FindState`), the search key, the rows of the
// result list (a header per file, then its hits), the git marks of the files with hits and the
// selection's steps. The root view's methods that search and draw it are in find.cpp and
// find_overlay.cpp.
//
// At most one search runs per window: each newer request (an edit, an option, Enter, reopening)
// bumps the generation and stops the search under way through its stop token, which kills its
// git grep; a result whose generation is no longer current is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelmo_core/filetree.h"
#include "kelmo_core/search.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::find {

using kelmo_core::filetree::FileGitStatus;
using kelmo_core::filetree::FileNode;
using kelmo_core::search::SearchHit;
using kelmo_core::search::SearchResult;

// One line of the result list: a file's header (its first hit and how many it has) or one hit.
struct Row {
  enum class Kind : uint8_t { File, Hit };
  Kind kind = Kind::Hit;
  size_t hit = 0;   // index into the result's hits: the file's first one for a header
  size_t count = 0; // a header's number of hits
  bool operator==(const Row&) const = default;
};

// The rows of `hits`: for each run of adjacent hits of one path its header, then (unless the
// path is in `collapsed`) one row per hit.
std::vector<Row> rows(const std::vector<SearchHit>& hits, const std::set<std::string>& collapsed);

// The number of runs of adjacent hits of one path.
size_t file_count(const std::vector<SearchHit>& hits);

// What one search asks: the worktree's folder, NUL, the query, NUL, the file filter, NUL and
// the three options as digits. Texts enter as typed.
std::string search_key(const std::filesystem::path& worktree, std::string_view query,
                       std::string_view filter, bool case_sensitive, bool whole_word,
                       bool changed_only);

// The git mark of each file with hits that is not clean: the hits' paths go into a hash set
// once, then the tree's marked files are looked up in it (never a walk of the tree per hit).
std::unordered_map<std::string, FileGitStatus> hit_marks(const std::vector<SearchHit>& hits,
                                                         const std::vector<FileNode>& tree);

// The paths of the tree's files whose mark is not clean.
std::set<std::string> changed_files(const std::vector<FileNode>& tree);

// The name the summary gives the searched worktree ("in {}"): `name` unless it is empty or ".",
// else the last component of the folder made canonical (as stored when that fails), invalid
// UTF-8 replaced; empty for a folder without one.
std::string scope_label(std::string_view name, const std::filesystem::path& folder);

// The row `delta` (+1 or -1) from `selected` (taken as the last row when beyond it), wrapping
// around; with `skip_headers` the step repeats until it reaches a hit row, at most once per row
// (with none, where the last try landed). `selected` unchanged without rows.
size_t step(const std::vector<Row>& rows, size_t selected, int delta, bool skip_headers);

// What the inputs ask now: the query as typed, the options, the current worktree's folder and
// the search key.
struct Query {
  std::string query{};
  kelmo_core::search::SearchOpts opts{};
  std::filesystem::path worktree{};
  std::string key{};
};

// The stop source of the search under way: starting another stops it, and so does dropping it
// (a closed window leaves no git grep behind).
class RunningSearch {
public:
  RunningSearch() = default;
  RunningSearch(RunningSearch&& other) noexcept;
  RunningSearch& operator=(RunningSearch&& other) noexcept;
  RunningSearch(const RunningSearch&) = delete;
  RunningSearch& operator=(const RunningSearch&) = delete;
  ~RunningSearch() { stop(); }

  // Stops the search under way and gives the token of the next one.
  std::stop_token start();
  void stop();

private:
  std::stop_source source_{std::nostopstate};
};

// Find in files as the root view keeps it; made empty with the view.
struct FindState {
  SearchResult result{};              // the last applied search
  std::string last_key{};             // the key of the last search applied or cleared
  std::string scope_label{};          // the searched worktree's name, shown as "in {}"
  std::optional<std::string> error{}; // why the last search failed
  std::set<std::string> collapsed{};  // files whose hit rows are folded
  uifw::UniformListScrollHandle scroll{};
  std::unordered_map<std::string, FileGitStatus> file_status{}; // marks of files with hits
  uint64_t generation = 0; // bumped by every scheduled or started search
  size_t selected = 0;     // index into `rows`
  bool searching = false;  // a search runs whose result will be applied
  bool case_sensitive = false;
  bool whole_word = false;
  bool changed_only = false;
  // `rows` of the result under `collapsed`, and the result's file count, as last applied.
  std::vector<Row> shown{};
  size_t files = 0;
  RunningSearch running{};

  // Builds `shown` and `files` again from the result and `collapsed`.
  void refresh_rows();
};

} // namespace kelmo::views::find
