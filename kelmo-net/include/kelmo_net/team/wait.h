// Waiting for a teammate's reply, and the markers by which a waiting session announces whom it
// waits for.
//
// A marker is the file "waiting-{session}" in the folder "kelmo" of the repository's git common
// directory, holding {"pid":…,"until":…,"to":…} written compact. It counts while its process
// lives and "until" has not passed; nobody deletes a stale one but its writer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "keel/result.h"
#include "kelmo_net/team/message.h"

namespace kelmo_net::team {

namespace fs = std::filesystem;

// How a wait ended.
struct Wait {
  // The teammate answered one of my messages; it is recorded answered and delivered.
  struct Reply {
    TeamMessage message;
  };
  // The teammate wrote something new that answers none of my messages: their name.
  struct Other {
    std::string name;
  };
  struct TimedOut {};
  struct Cancelled {};
  std::variant<Reply, Other, TimedOut, Cancelled> outcome;
};

// Waits up to `timeout` for the teammate `to` names to answer one of my messages sent from
// `session` (or from no session), fetching every `poll` and looking at `cancel` every 200 ms
// (an unfinished fetch ends as soon as it is set). Fails, before any fetch, when `to` names no
// teammate or several.
keel::Result<Wait> wait_reply(const fs::path& repo, std::string_view session,
                                    std::string_view to, std::chrono::duration<double> timeout,
                                    std::chrono::duration<double> poll,
                                    const std::atomic<bool>& cancel);

// The marker of `session` in the repository at `repo`; none for an id that cannot be a file
// name component (the empty one included) or outside a repository.
std::optional<fs::path> waiting_marker(const fs::path& repo, std::string_view session);

// The addressee of the marker at `path` when it is live at `now` (Unix seconds): it parses,
// its pid is an integer in 2..2147483647 of a process I may signal, its until an integer not
// before now, and its to a string (returned unchanged). None otherwise.
std::optional<std::string> waiting_valid(const fs::path& path, int64_t now);

// The cleaned addressees of the live markers in the repository at `repo`, in directory order,
// repeats kept.
std::vector<std::string> waiting_for(const fs::path& repo, int64_t now);

} // namespace kelmo_net::team
