// Teammates' live work as this computer can verify it: each live commit mirrored under
// kTeamNs whose signature checks out against its author's trusted identity becomes one
// `Teammate` record (who, which branch, which files and old-side line ranges, since when).
// The list is cached in "team.json" in the folder "kelmo" of the repository's git common
// directory, so that short-lived processes (hooks, the tool server) read it without git work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keel/json.h"
#include "keel/result.h"
#include "kelmo_net/team/hunks.h"

namespace kelmo_net::team {

namespace fs = std::filesystem;

// One published branch of one teammate. Names, addresses, branches and paths are cleaned
// (text_clean.h) but not defanged.
struct Teammate {
  std::string who{};                // handle, as in the reference name
  std::string name{};               // display name of the trusted identity, at most 40 characters
  std::string email{};              // at most 100 characters
  std::string branch{};             // at most 100 characters
  std::string oid{};                // the live commit
  std::string base{};               // the commit the ranges are measured from
  std::vector<std::string> files{}; // the paths of `ranges`, in order
  std::vector<FileRanges> ranges{};
  int64_t updated_at = 0; // publication time of the live commit

  bool operator==(const Teammate&) const = default;
};

// Live commits above this size (bytes of the commit object) are not read.
inline constexpr uint64_t kMaxLiveCommit = 65536;
// Bounds on the candidates one listing considers.
inline constexpr size_t kMaxLiveRefs = 5000;
inline constexpr size_t kMaxBranchesPerTeammate = 10;
// A live commit this far (seconds) ahead of the clock, or older than this, is ignored.
inline constexpr int64_t kMaxFuture = 3600;
inline constexpr int64_t kMaxAge = 604800;

// JSON forms: an object with the fields in declaration order. The readers require every key
// ("missing field `<key>`"), ignore unknown ones, and accept the array of the values in key
// order in place of the object.
keel::json::Json to_json(const FileRanges& f);
keel::json::Json to_json(const Teammate& t);
keel::Result<FileRanges> file_ranges_from_json(const keel::json::Json& value);
keel::Result<Teammate> teammate_from_json(const keel::json::Json& value);

// The verified live work of trusted teammates (never mine) in the repository at `dir`, newest
// first, at `now` (seconds since the epoch). Whatever cannot be read or verified is left out.
std::vector<Teammate> teammates(const fs::path& dir, int64_t now);

// "team.json" of the repository at or above `dir`; none outside a repository.
std::optional<fs::path> cache_path(const fs::path& dir);
// The cached list; empty when there is none or any record of it is unreadable.
std::vector<Teammate> read_cache(const fs::path& dir);
// The cached teammates whose `files` hold `file`, as read_cache reads them. A cache whose text
// does not name the file as write_cache writes it is not parsed at all: a hook about to edit a
// file nobody else changes does not pay for reading a large team's cache.
std::vector<Teammate> read_cache_listing(const fs::path& dir, std::string_view file);
// Replaces the cache (compact JSON, write-then-rename); failures leave the previous one.
void write_cache(const fs::path& dir, const std::vector<Teammate>& list);

} // namespace kelmo_net::team
