// The workspace state's timeline: the current worktree's agent turns from the ledger and its
// legacy snapshot rounds, what a chosen turn or round changed, and putting files back.
//
// Turns: loaded when the timeline comes on screen and after a worktree switch. While the
// project is active and the timeline on screen, a tick every 3 s of the framework's clock
// reads the ledger's signature of the worktree's turns (largest id and count) on a connection
// kept across ticks, and reloads the list only when it changed: an idle tick costs one small
// query and no turn list. The tick stops when the project or the timeline leaves the screen.
// A ledger that is missing, locked or not a ledger gives an empty list; its error is logged
// once, not at every tick, and again only after a read succeeded.
//
// Rounds (legacy mode): loaded once when the mode or the worktree changes.
//
// Every load and comparison counts its requests like the other loads of the workspace: a
// result for a turn, round or worktree no longer chosen is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelmo/state/workspace.h"
#include "kelmo_net/ledger.h"
#include "state/kept_ledger.h"

namespace kelmo::state::timeline {

using workspace::WorkspaceState;
using Cx = uifw::Context<WorkspaceState>;

inline constexpr std::chrono::seconds kTurnsTick{3};
// How long a first restore call waits for the second.
inline constexpr std::chrono::seconds kRestoreArm{4};

// What the ledger shows of one worktree's turns; equal looks: nothing to reload. A ledger that
// cannot be read looks like its error.
struct Look {
  kelmo_net::ledger::TurnsSignature signature{};
  std::string error{};
  bool operator==(const Look&) const = default;
};

// The ledger side, shared with the background reads.
class Reader {
public:
  // The worktree's turn signature.
  Look look(const std::filesystem::path& workdir);

  struct Turns {
    Look look{}; // taken before the list, so a turn added between the two reloads again
    std::vector<kelmo_net::ledger::Turn> turns{};
  };
  // The worktree's newest turns, newest first, at most workspace::kTurnLimit.
  Turns turns(const std::filesystem::path& workdir);

  // Turn lists read so far.
  uint64_t lists_read() const { return lists_read_; }

private:
  KeptLedger ledger_;
  std::atomic<uint64_t> lists_read_{0};
};

class Timeline {
public:
  Timeline();
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // The loads and the loop, run by the WorkspaceState operations.
  void load_turns(WorkspaceState& state, Cx& cx);
  void load_rounds(WorkspaceState& state, Cx& cx);
  // Starts or stops the tick as the project's activity, the screen and the mode say.
  void sync_loop(WorkspaceState& state, Cx& cx);
  // Forgets the old worktree's turns and rounds and loads the new one's.
  void worktree_switched(WorkspaceState& state, Cx& cx);
  // Clears what the selected turn or the chosen round showed, and drops its computation.
  void clear_inspected(WorkspaceState& state);
  // Computes what the selected turn changed.
  void inspect_turn(WorkspaceState& state, Cx& cx);
  // Computes the chosen round against the one before it, or against the working tree.
  void inspect_round(WorkspaceState& state, Cx& cx);
  // Arms the restore of `turn_id` for kRestoreArm.
  void arm_restore(WorkspaceState& state, int64_t turn_id, Cx& cx);

  // Turn lists the state's timeline read so far.
  static uint64_t lists_read(const WorkspaceState& state) {
    return state.timeline_->reader->lists_read();
  }

  bool on_screen = false;
  const std::shared_ptr<Reader> reader = std::make_shared<Reader>();

private:
  void tick(WorkspaceState& state, Cx& cx);
  void report(const std::string& error);

  uint64_t turns_gen_ = 0, rounds_gen_ = 0, inspect_gen_ = 0, arm_gen_ = 0;
  std::optional<Look> seen_{}; // what the last applied list was read with
  bool ticking_ = false;       // a tick's look runs
  std::string logged_{};       // the ledger error logged last; empty after a good read
  uifw::Task<void> loop_{};    // the tick; empty while it should not run
  uifw::Task<void> arm_{};
};

} // namespace kelmo::state::timeline
