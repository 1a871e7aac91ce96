// Merge-request lookup: the open, merged or closed request of each branch, found with the
// hosting site's own command-line tool (`gh` for GitHub, `glab` for GitLab) in the user's
// login shell, which brings the user's search path and the tools' stored credentials.
// All branches of a repository are looked up in one shell run. Nothing here reports an
// error: every problem gives fewer entries.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/git_ops/remote.h"
#include "keel/json.h"

namespace kelmo_core::mr {
namespace json = keel::json;


enum class MrState : uint8_t { Open = 0, Merged = 1, Closed = 2 };

using git_ops::Host;

struct MrInfo {
  uint64_t number = 0; // GitHub "number", GitLab "iid"
  MrState state = MrState::Open;
  std::string url; // never empty
  std::string title;
  bool github = false; // a GitHub pull request, else a GitLab merge request

  // "#42" for a pull request, "!42" for a merge request.
  std::string label() const;

  bool operator==(const MrInfo&) const = default;
};

inline constexpr std::chrono::seconds kLookupLimit{30};

// The newest request of each branch that has one, keyed by the name as given. Empty without
// an origin of known web address, on Bitbucket, without the tool, or when the shell does not
// finish within `limit`.
std::map<std::string, MrInfo> lookup(const std::string& dir,
                                     const std::vector<std::string>& branches,
                                     std::chrono::milliseconds limit = kLookupLimit);

// The text as one single-quoted shell word.
std::string sh_quote(std::string_view text);

// The shell script that asks the tool about every branch, each answer after a marker line.
std::string lookup_script(Host host, const std::vector<std::string>& branches);

// Cuts the script's output into (branch number, answer) pairs; text before the first
// marker (login greetings) is ignored.
std::map<std::string, MrInfo> read_answers(std::string_view output, Host host,
                                           const std::vector<std::string>& branches);

// One element of a tool's answer; none when its number, state or link is unusable.
std::optional<MrInfo> parse(Host host, const json::Json& element);

// Runs the script in the user's login shell (SHELL, else the account's shell, else
// /bin/bash, else /bin/sh) in `dir`, without a terminal, and gives what it printed on
// standard output. None when the shell cannot start, fails to finish within `limit` (its
// whole process group is killed then) or prints invalid UTF-8.
std::optional<std::string> run_login_shell(const std::string& dir, const std::string& script,
                                           std::chrono::milliseconds limit = kLookupLimit);

} // namespace kelmo_core::mr
