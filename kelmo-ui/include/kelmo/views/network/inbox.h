// What the network tab's inbox holds: the things that need the user (an agent waiting or stopped
// on an error, a teammate changing the lines the user changes, an unread teammate message), the
// things worth a look (answers to the user's background questions, questions and messages
// between agents that got stuck, files two worktrees change at once, teammates in the same
// file) and the agents working now; each item with the key it is dismissed and selected by.
//
// Items are built from the current state (the inbox view keeps them until what they are built
// from changes); this module is the pure part: what the items are, in which list and order, and
// how the inbox's keys move through its rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelmo/state/network.h"
#include "kelmo/state/team.h"
#include "kelmo/views/network/net_row.h"
#include "kelmo_core/overlap.h"

namespace kelmo::views::network::inbox {

using kelmo_core::overlap::OverlapEntry;
using kelmo_net::team::Collision;
using kelmo_net::team::TeamMessage;
using state::network::Link;

enum class Kind : uint8_t { Busy, Wait, Err, Quiet, Ans, Lost, Tell, Ovg, Team, Msg };

// The colour an item's icon (and a needs-you card's tint) is drawn in.
enum class Tone : uint8_t { Ai, Danger, Warn, Foreground };

struct Item {
  Kind kind = Kind::Busy;
  std::optional<int64_t> sort_time{}; // when it happened; shown as an age
  std::string key{};
  std::string title{};
  std::vector<std::string> lines{}; // the agent exchanges of a busy or waiting worktree
  std::optional<std::filesystem::path> path{};
  std::optional<std::string> session{};
  std::optional<std::pair<int64_t, std::string>> answer{}; // link id, answer text
  // With the index of the open project they belong to:
  std::optional<std::pair<size_t, OverlapEntry>> overlap{}; // a group's first file
  std::optional<std::pair<size_t, Collision>> collision{};
  std::optional<std::pair<size_t, TeamMessage>> message{};
  std::string_view icon{};
  Tone tone = Tone::Foreground;
  bool needs_you = false;
  bool dismissable = false;

  // The row's tooltip, and the label of what a click does: "Go reply" for a waiting agent.
  bool go_reply() const { return kind == Kind::Wait; }
};

// The three lists, each in display order, and how many overlap groups were left out.
struct Inbox {
  std::vector<Item> needs_you{};
  std::vector<Item> worth_look{};
  std::vector<Item> working{};
  size_t more_groups = 0;

  size_t size() const { return needs_you.size() + worth_look.size() + working.size(); }
  // Item `i` of the display order (needs you, worth a look, working now).
  const Item& at(size_t i) const;
};

// One open project as the inbox reads it, in sidebar order.
struct OpenProject {
  std::string name{}; // the display name
  std::filesystem::path root{};
  std::span<const OverlapEntry> overlaps{};
  const state::team::TeamView* team = nullptr; // its lists are empty while not loaded
};

// What the agent watch knows of a worktree, when it knows it.
struct AgentFacts {
  int64_t updated_at = 0;
  std::string session{};
};

// Link id -> the places of its two folders (NetworkState::place).
using LinkPlaces = std::map<int64_t, std::pair<std::string, std::string>>;

// What the inbox is built from: the network state's nodes, links (newest first) and link places,
// the phases and the watch, the open projects and the keys the user dismissed.
struct Inputs {
  std::span<const state::network::ProjectNode> nodes{};
  std::span<const Link> links{};
  const LinkPlaces* link_places = nullptr;
  // The phase shown for a worktree (the root view's net_agent: 255 for none) and what the watch
  // knows of its agent (none before the first scan or without an agent there).
  std::function<uint8_t(const state::network::WorktreeEntry&)> phase{};
  std::function<std::optional<AgentFacts>(const std::filesystem::path&)> watched{};
  std::vector<OpenProject> open{};
  const std::set<std::string>* dismissed = nullptr;
  int64_t now = 0; // whole seconds since the epoch
};

// The overlap groups shown at most; the rest are counted.
inline constexpr size_t kShownGroups = 3;

// Builds the three lists in the current language: worktrees by phase (temporary agent worktrees
// left out; an agent whose state still says it works but has not changed for 600 s is worth a
// look), the user's questions, undelivered messages, overlap groups of files both sides
// changed without committing, teammates' collisions and unread messages; dismissed items out
// of the first two lists; needs-you items oldest first (items without a time last).
Inbox build(const Inputs& in);

// The rows the key handler acts on, one per item in display order.
std::vector<NetRow> rows(const Inbox& inbox);

// The row Up (`down` false) or Down selects from the row keyed `selected`: the one above or
// below, staying at the ends; the first without a selected row. None without rows.
std::optional<size_t> step(std::span<const NetRow> rows, const std::optional<std::string>& selected,
                           bool down);

// The row keyed `selected`, if any.
std::optional<size_t> find_row(std::span<const NetRow> rows,
                               const std::optional<std::string>& selected);

} // namespace kelmo::views::network::inbox
