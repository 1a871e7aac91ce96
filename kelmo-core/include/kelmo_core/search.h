// Find in files: the lines of a worktree's files that hold a text, read from streaming
// `git grep`s, each with a short display snippet and the places of the matches in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keel/result.h"

namespace kelmo_core::search {
using keel::Result;

// The options of one search.
struct SearchOpts {
  // Include patterns as typed: pieces separated by commas or white space; "!" excludes.
  std::string include{};
  // When present, only lines of files whose relative path is in the set are kept and counted.
  std::optional<std::set<std::string>> only{};
  bool case_sensitive = false;
  bool whole_word = false;
  // The worktree's untracked files when the caller knows them already (relative to the
  // repository's top folder, one per file, as `git status --porcelain -uall -z` lists them;
  // entries ending in "/", nested repositories, are left out): the search then walks no
  // folders to find them. Absent: git grep walks the worktree for them.
  std::optional<std::vector<std::string>> untracked{};
};

// One matching line.
struct SearchHit {
  std::string path{}; // relative to the worktree folder, as git grep prints it (lossy UTF-8)
  uint32_t line = 0;  // from 1
  std::string text{}; // the display snippet of the line
  // Byte ranges [start, end) of the matches inside `text`, ascending, not overlapping.
  std::vector<std::pair<size_t, size_t>> ranges{};

  bool operator==(const SearchHit&) const = default;
};

struct SearchResult {
  std::vector<SearchHit> hits{}; // at most kMaxHits, in git grep's order
  // Every matching line read and accepted, those beyond the kept hits included; reading
  // stops when it reaches kMaxLines.
  size_t total = 0;
};

inline constexpr size_t kMaxHits = 500;
inline constexpr size_t kMaxLines = 10000;

// The error of a search stopped through its stop token.
inline constexpr std::string_view kCancelled = "cancelled";

// Searches the files of the worktree at `folder` (tracked and untracked, not ignored, not
// binary) for `query` as a fixed string. A blank query, or one holding a NUL byte (which no
// text line holds), gives an empty result and starts nothing. A failing git grep gives "git grep: <its trimmed standard error>".
//
// `stop` is looked at before each read of git grep's output and while waiting for it: once a
// stop is requested, the search kills its git greps, waits for them to end and gives the error
// kCancelled, whatever it has read so far.
Result<SearchResult> search(const std::string& folder, const std::string& query,
                            const SearchOpts& opts, std::stop_token stop = {});

// The number of workers a search gives each git grep now: one per idle core, at most 4.
size_t grep_workers();

// The pathspecs for git grep from an include text: a plain word becomes "*word*" (matching
// anywhere in the path), a glob stays as it is, leading "./" goes, and "!" makes the
// piece ":(exclude)…".
std::vector<std::string> pathspecs(std::string_view include);

// The snippet and match ranges shown for one line that matched `query`.
SearchHit make_hit(std::string path, uint32_t line, std::string_view line_text,
                   std::string_view query, bool case_sensitive, bool whole_word);

} // namespace kelmo_core::search
