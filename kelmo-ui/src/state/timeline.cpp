/*
 * Loads the agent turns and snapshot rounds of the current worktree's folder, works out which
 * files a chosen one changed, and puts files back from it. Slow work goes through run_load: one
 * function works on copied values without touching the state, a second one applies the result to
 * it. The loads and comparisons keep a counter in Timeline; a request remembers its value, and a
 * result whose value is no longer current is dropped. While the turns are on screen in the active
 * project, a tick compares the ledger's signature with the one stored at the last load and reloads
 * the list on a difference. Restores and rollbacks report through timeline_notice and then start a
 * full reload of the workspace.
 */
#include "state/timeline.h"

#include <algorithm>
#include <utility>

#include <spdlog/spdlog.h>

#include "keel/process.h"
#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo_core/diff.h"
#include "kelmo_core/git_ops.h"
#include "kelmo_core/snapshot.h"
#include "kelmo_net/memory.h"
#include "state/background.h"

namespace kelmo::state::timeline {
namespace fs = std::filesystem;
namespace snapshot = kelmo_core::snapshot;
using kelmo_core::diff::FileDiff;
using kelmo_net::ledger::Turn;

namespace {

// The folder whose timeline is shown: the current worktree's, or while the list is still
// empty the remembered one.
fs::path timeline_folder(const WorkspaceState& s) {
  // The worktree list is empty until the first full reload is applied, so a load started before
  // then works on the remembered path.
  const auto* wt = s.current_worktree();
  return wt ? wt->path : s.current_path;
}

// What a comparison answers: the files, or the message to show instead (current language).
struct Inspected {
  // At most one of the two is filled. An empty list without a message means the comparison
  // succeeded and found no changes.
  std::vector<FileDiff> files{};
  std::optional<std::string> message{};
};

// Unknown is kept apart from Missing so that a failed git run does not tell the user that the
// checkpoint was cleaned up.
enum class Presence { Present, Missing, Unknown };

// Whether the repository at `dir` still holds the commit `id`. A failure to look (the
// repository unreadable, git missing) is not taken for an absent commit.
Presence commit_presence(const fs::path& dir, const std::string& id) {
  auto ran =
      keel::process::run(kelmo_core::git_ops::git_command(dir.string(), {"cat-file", "-e", id}));
  // No result here means the process could not be run at all, which says nothing about the commit.
  if (!ran)
    return Presence::Unknown;
  if (ran->success())
    return Presence::Present;
  // "cat-file -e" answers an absent object with status 1 and nothing on standard error.
  return ran->exit_code == 1 && keel::text::trim(ran->err).empty() ? Presence::Missing
                                                                   : Presence::Unknown;
}

// What a turn changed: its checkpoint against the checkpoint's parent (the empty tree for a
// checkpoint made before the first commit).
Inspected turn_changes(const fs::path& dir, const std::string& checkpoint) {
  // "^" names the first parent, so this fails both for a commit without a parent and for one that
  // is gone. The code below tells the two apart, and the extra git runs are spent only after a
  // failure.
  auto diff = kelmo_core::diff::compute_ref_diff(dir, checkpoint + "^", checkpoint);
  if (!diff) {
    const Presence presence = commit_presence(dir, checkpoint);
    if (presence == Presence::Missing)
      return {.message = std::string(i18n::messages().workspace.checkpoint_cleaned_up)};
    // The output is the commit's id followed by its parents' ids, separated by spaces. "a1b2"
    // alone has no space and is a first commit, while "a1b2 c3d4" has a parent, so its diff failed
    // for another reason and that error is kept.
    auto parents = kelmo_net::memory::git(dir, {"rev-list", "--parents", "-n", "1", checkpoint});
    if (presence == Presence::Present && parents && parents->find(' ') == std::string::npos)
      diff = kelmo_core::diff::compute_ref_diff(dir, "", checkpoint);
  }
  // Reached with the first error or with that of the second comparison, whichever was stored last.
  if (!diff)
    return {.message = i18n::core_message(diff.error().message())};
  return {.files = std::move(diff->files)};
}

// Both fields can be set together: when the owner check fails after a successful listing, the
// listed rounds are kept and the error is shown beside them.
struct Rounds {
  std::vector<snapshot::Snapshot> rounds{};
  std::optional<std::string> error{}; // the core's message
};

keel::Result<std::vector<FileDiff>> round_changes(const fs::path& dir, size_t index,
                                                  bool vs_current) {
  if (vs_current)
    return snapshot::diff_round_vs_worktree(dir, index);
  // Round 3 is compared as (2, 3). Round 0 has none before it and is compared as (0, 0), because 0
  // - 1 would wrap round to the largest size_t.
  return snapshot::diff_rounds(dir, index == 0 ? 0 : index - 1, index);
}

// A rollback's outcome: the count of files put back, or the core's message.
struct RolledBack {
  // False by default, so a failure return needs to name nothing but the error.
  bool ok = false;
  size_t count = 0;
  std::string error{};
};

// A store another worktree wrote lists no rounds here; one replaced since it was listed
// restores nothing either, and says why.
RolledBack roll_back_round(const fs::path& dir, size_t index) {
  // The owner is checked again at the moment of writing, since the store may have been replaced
  // after the list was shown.
  if (auto owned = snapshot::check_owner(dir); !owned)
    return {.error = owned.error().message()};
  auto count = snapshot::restore(dir, index);
  if (!count)
    return {.error = count.error().to_string()};
  return {.ok = true, .count = *count};
}

// The same order as for a whole round: owner first, then the write. The count stays 0, and the
// message for a single file does not use it.
RolledBack roll_back_file(const fs::path& dir, size_t index, const std::string& path) {
  if (auto owned = snapshot::check_owner(dir); !owned)
    return {.error = owned.error().message()};
  if (auto restored = snapshot::restore_file(dir, index, path); !restored)
    return {.error = restored.error().to_string()};
  return {.ok = true};
}

} // namespace

// ---- Reader

Look Reader::look(const fs::path& workdir) {
  // One ledger serves the reads of both the tick and the list loads, which can overlap in the
  // background, so each read holds the lock while it uses the ledger.
  std::lock_guard lock(ledger_.mu);
  auto ledger = ledger_.get();
  if (!ledger)
    return {.error = ledger.error().to_string()};
  auto signature = (*ledger)->turns_signature(workdir);
  if (!signature) {
    // A failed query gives up the kept ledger instead of carrying it into the next read.
    ledger_.drop();
    return {.error = signature.error().to_string()};
  }
  return {.signature = *signature};
}

Reader::Turns Reader::turns(const fs::path& workdir) {
  // look() takes the lock and releases it before returning, so it has to run before the lock below
  // is taken: a std::mutex must not be locked twice by one thread.
  Turns out{.look = look(workdir)};
  if (!out.look.error.empty())
    return out;
  std::lock_guard lock(ledger_.mu);
  auto ledger = ledger_.get();
  if (!ledger) {
    out.look = {.error = ledger.error().to_string()};
    return out;
  }
  // Counted before the query, so a list that then fails to load is counted as well.
  ++lists_read_;
  auto turns = (*ledger)->turns_for_workdir(workdir, workspace::kTurnLimit);
  if (!turns) {
    ledger_.drop();
    // The signature read a moment ago is replaced by the error, so the stored look does not claim
    // that a list was loaded for it.
    out.look = {.error = turns.error().to_string()};
    return out;
  }
  out.turns = std::move(*turns);
  return out;
}

// ---- Timeline

Timeline::Timeline() = default;
Timeline::~Timeline() = default;

void Timeline::report(const std::string& error) {
  // A locked ledger, for instance, gives the same text at each tick and is logged once. An empty
  // error is remembered too, so the same failure is logged again after a good read in between.
  if (error == logged_)
    return;
  logged_ = error;
  if (!error.empty())
    spdlog::warn("[timeline] could not read the agent turns: {}", error);
}

void Timeline::load_turns(WorkspaceState& state, Cx& cx) {
  if (state.root.empty())
    return;
  // Raised for each request, which makes the results of earlier loads and of looks already running
  // stale.
  const uint64_t gen = ++turns_gen_;
  const fs::path folder = timeline_folder(state);
  run_load(
      cx, [reader = reader, folder] { return reader->turns(folder); },
      [gen](WorkspaceState& s, Reader::Turns loaded, Cx& c) {
        Timeline& t = *s.timeline_;
        if (gen != t.turns_gen_)
          return; // a newer load, or another worktree's
        // Stored together with the list it belongs to, because the tick compares its own look
        // against this one.
        t.seen_ = loaded.look;
        t.report(loaded.look.error);
        // The selection follows its turn when newer turns push it down the list.
        std::optional<int64_t> selected_id;
        // The id has to be taken before the list is replaced. With turn 7 selected at index 0 and
        // a new turn 8 arriving, index 0 becomes turn 8, and the search by id moves the selection
        // to index 1.
        if (s.selected_turn && *s.selected_turn < s.turns.size())
          selected_id = s.turns[*s.selected_turn].id;
        s.turns = std::move(loaded.turns);
        s.turns_loading = false;
        if (selected_id) {
          const auto it = std::find_if(s.turns.begin(), s.turns.end(),
                                       [&](const Turn& turn) { return turn.id == *selected_id; });
          if (it != s.turns.end()) {
            s.selected_turn = static_cast<size_t>(it - s.turns.begin());
          } else {
            // The selected turn is no longer in the list, so its armed restore, its message and
            // its files go with it.
            s.selected_turn.reset();
            s.restore_armed.reset();
            s.turn_message.reset();
            t.clear_inspected(s);
          }
        }
        c.notify();
      });
}

void Timeline::sync_loop(WorkspaceState& state, Cx& cx) {
  const bool wanted = state.active && on_screen && !state.timeline_legacy && !state.root.empty();
  if (!wanted) {
    // Emptying the task ends the tick, and clearing the flag lets a loop started later look at
    // once.
    loop_ = {};
    ticking_ = false;
    return;
  }
  // A loop that already runs is left alone; replacing it at each call would restart its interval.
  if (loop_.is_empty())
    loop_ = every(cx, kTurnsTick, [](WorkspaceState& s, Cx& c) { s.timeline_->tick(s, c); });
}

void Timeline::tick(WorkspaceState& state, Cx& cx) {
  // A look that takes longer than the interval makes later ticks pass, so that looks do not pile
  // up behind a slow ledger.
  if (ticking_)
    return;
  ticking_ = true;
  // Read but not raised: a look must not cancel a list load that is under way.
  const uint64_t gen = turns_gen_;
  run_load(
      cx, [reader = reader, folder = timeline_folder(state)] { return reader->look(folder); },
      [gen](WorkspaceState& s, Look now, Cx& c) {
        Timeline& t = *s.timeline_;
        t.ticking_ = false;
        if (gen != t.turns_gen_)
          return; // a load asked for meanwhile reads the ledger after this look
        t.report(now.error);
        // seen_ is empty after a worktree switch, and an empty optional differs from any look. A
        // lasting read error equals the stored one and causes no reload.
        if (t.seen_ != now)
          t.load_turns(s, c);
      });
}

void Timeline::load_rounds(WorkspaceState& state, Cx& cx) {
  if (state.root.empty())
    return;
  const uint64_t gen = ++rounds_gen_;
  run_load(
      cx,
      [folder = timeline_folder(state)] {
        Rounds out;
        auto listed = snapshot::list(folder);
        if (!listed) {
          out.error = listed.error().to_string();
          return out;
        }
        out.rounds = std::move(*listed);
        // Checked after the listing and without discarding it, so the message explains what the
        // list shows.
        if (auto owned = snapshot::check_owner(folder); !owned)
          out.error = owned.error().message();
        return out;
      },
      [gen](WorkspaceState& s, Rounds loaded, Cx& c) {
        Timeline& t = *s.timeline_;
        if (gen != t.rounds_gen_)
          return;
        s.snapshots = std::move(loaded.rounds);
        if (loaded.error) {
          spdlog::warn("[timeline] could not read the snapshot rounds: {}", *loaded.error);
          s.timeline_notice = i18n::core_message(*loaded.error);
        }
        // The newest round is shown until another is chosen.
        if (s.selected_snapshot && *s.selected_snapshot >= s.snapshots.size())
          s.selected_snapshot.reset();
        if (!s.selected_snapshot && !s.snapshots.empty()) {
          s.selected_snapshot = s.snapshots.size() - 1;
          s.snapshot_vs_current = false;
          t.inspect_round(s, c);
        }
        c.notify();
      });
}

void Timeline::worktree_switched(WorkspaceState& state, Cx& cx) {
  state.turns.clear();
  state.turns_loading = true;
  state.restore_armed.reset();
  state.turn_message.reset();
  state.snapshots.clear();
  state.snapshot_vs_current = false;
  state.timeline_notice.reset();
  clear_inspected(state);
  // The old worktree's signature must not be compared with the new one's: two worktrees with equal
  // signatures would look unchanged.
  seen_.reset();
  // Raised even outside legacy mode, where no new round load follows, so that rounds still being
  // read for the old worktree are dropped.
  ++rounds_gen_;
  load_turns(state, cx);
  if (state.timeline_legacy)
    load_rounds(state, cx);
}

void Timeline::clear_inspected(WorkspaceState& state) {
  // Raising the counter is what drops a running comparison; the computing flag can then be cleared
  // here, since that result will not come to clear it.
  ++inspect_gen_;
  state.inspected_files.clear();
  state.inspected_file.reset();
  state.inspected_computing = false;
}

void Timeline::inspect_turn(WorkspaceState& state, Cx& cx) {
  // The caller must have set selected_turn to an index inside turns and called clear_inspected,
  // which raised the counter read below.
  const Turn& turn = state.turns[*state.selected_turn];
  const uint64_t gen = inspect_gen_;
  state.inspected_computing = true;
  run_load(
      cx,
      [folder = timeline_folder(state), checkpoint = turn.checkpoint] {
        return turn_changes(folder, checkpoint);
      },
      [gen, id = turn.id](WorkspaceState& s, Inspected inspected, Cx& c) {
        // A reload of the list that keeps the selected turn leaves the counter alone but can move
        // the turn to another index, so the id is compared at the index selected now.
        if (gen != s.timeline_->inspect_gen_ || !s.selected_turn ||
            *s.selected_turn >= s.turns.size() || s.turns[*s.selected_turn].id != id)
          return; // another turn is selected
        s.inspected_computing = false;
        s.inspected_files = std::move(inspected.files);
        s.turn_message = std::move(inspected.message);
        c.notify();
      });
}

void Timeline::inspect_round(WorkspaceState& state, Cx& cx) {
  // Clears for itself, unlike inspect_turn, so callers only set the selected round and the
  // comparison mode beforehand.
  clear_inspected(state);
  const uint64_t gen = inspect_gen_;
  state.inspected_computing = true;
  run_load(
      cx,
      [folder = timeline_folder(state), index = *state.selected_snapshot,
       vs_current = state.snapshot_vs_current]() -> Inspected {
        auto changes = round_changes(folder, index, vs_current);
        // This message is the core's own text and is translated when it is applied, whereas
        // turn_changes returns one already translated.
        if (!changes)
          return {.message = changes.error().message()};
        return {.files = std::move(*changes)};
      },
      [gen](WorkspaceState& s, Inspected inspected, Cx& c) {
        if (gen != s.timeline_->inspect_gen_)
          return; // another comparison was asked for
        s.inspected_computing = false;
        s.inspected_files = std::move(inspected.files);
        if (inspected.message)
          s.timeline_notice = i18n::core_message(*inspected.message);
        c.notify();
      });
}

void Timeline::arm_restore(WorkspaceState& state, int64_t turn_id, Cx& cx) {
  state.restore_armed = turn_id;
  // A later arming raises this again, so the timer of an earlier one cannot disarm it: armed at 0
  // s and again at 3 s, the restore lapses at 7 s and not at 4 s.
  const uint64_t gen = ++arm_gen_;
  arm_ = cx.spawn(
      [gen](uifw::WeakEntity<WorkspaceState> self, uifw::AsyncApp acx) -> uifw::Async<void> {
        uifw::Timer lapse = acx.foreground_executor().timer(kRestoreArm);
        co_await lapse;
        self.update(acx, [&](WorkspaceState& s, Cx& c) {
          if (gen != s.timeline_->arm_gen_)
            return;
          s.restore_armed.reset();
          c.notify();
        });
      });
}

} // namespace kelmo::state::timeline

// ---- The WorkspaceState operations of the timeline

namespace kelmo::state::workspace {
using timeline::Timeline;
using Cx = uifw::Context<WorkspaceState>;

void WorkspaceState::set_timeline_active(bool on, Cx& cx) {
  Timeline& t = *timeline_;
  if (t.on_screen == on)
    return;
  // Must be set before sync_loop, which reads it. The load on coming into view catches up at once
  // with what changed while no tick ran.
  t.on_screen = on;
  if (on) {
    if (timeline_legacy)
      t.load_rounds(*this, cx);
    else
      t.load_turns(*this, cx);
  }
  t.sync_loop(*this, cx);
}

void WorkspaceState::set_timeline_legacy(bool on, Cx& cx) {
  if (timeline_legacy == on)
    return;
  timeline_legacy = on;
  snapshots.clear();
  selected_snapshot.reset();
  snapshot_vs_current = false;
  timeline_notice.reset();
  Timeline& t = *timeline_;
  // Turns and rounds share the inspected files, so neither mode may leave its result, or a running
  // comparison, to the other.
  t.clear_inspected(*this);
  t.sync_loop(*this, cx);
  if (on) {
    t.load_rounds(*this, cx);
    cx.notify();
  } else if (selected_turn) {
    // The turn stayed selected during legacy mode but its files were cleared, so selecting it
    // again computes them anew.
    select_turn(*selected_turn, cx);
  } else {
    cx.notify();
  }
}

void WorkspaceState::select_turn(size_t index, Cx& cx) {
  if (index >= turns.size())
    return;
  selected_turn = index;
  restore_armed.reset();
  turn_message.reset();
  timeline_notice.reset(); // the last restore's outcome was about the turn shown before
  Timeline& t = *timeline_;
  t.clear_inspected(*this);
  // A turn without a checkpoint has nothing to compare; it stays selected with an empty file list.
  if (!turns[index].checkpoint.empty())
    t.inspect_turn(*this, cx);
  cx.notify();
}

void WorkspaceState::restore_turn(size_t index, Cx& cx) {
  if (index >= turns.size())
    return;
  const Turn& turn = turns[index];
  if (turn.checkpoint.empty() || turn.files.empty())
    return; // nothing to put back
  // The first call arms and returns, a second one for the same turn within kRestoreArm goes on. A
  // call for another turn arms that one instead, as the ids differ, and an empty restore_armed
  // differs from any id.
  if (restore_armed != turn.id) {
    timeline_->arm_restore(*this, turn.id, cx);
    cx.notify();
    return;
  }
  restore_armed.reset();
  cx.notify();
  run_load(
      cx,
      [folder = timeline::timeline_folder(*this), checkpoint = turn.checkpoint,
       files = turn.files]() -> std::optional<std::string> {
        auto restored = kelmo_net::memory::restore(folder, checkpoint, files);
        if (!restored)
          return restored.error().to_string();
        return std::nullopt;
      },
      [count = turn.files.size()](WorkspaceState& s, std::optional<std::string> error, Cx& c) {
        const auto& texts = i18n::messages().workspace;
        s.timeline_notice =
            error ? texts.restore_failed(i18n::core_message(*error)) : texts.turn_restored(count);
        c.notify();
        // Run after a failure too, so the workspace is read again whatever the restore did to the
        // files.
        s.reload_inner(false, c);
      });
}

void WorkspaceState::inspect_snapshot(size_t index, Cx& cx) {
  if (index >= snapshots.size())
    return;
  selected_snapshot = index;
  // Both selections are set before inspect_round, which copies them when it starts the comparison.
  snapshot_vs_current = false;
  timeline_->inspect_round(*this, cx);
  cx.notify();
}

void WorkspaceState::inspect_current(Cx& cx) {
  if (!selected_snapshot || *selected_snapshot >= snapshots.size())
    return;
  snapshot_vs_current = true;
  timeline_->inspect_round(*this, cx);
  cx.notify();
}

void WorkspaceState::rollback_snapshot(size_t index, Cx& cx) {
  if (index >= snapshots.size())
    return;
  run_load(
      cx,
      [folder = timeline::timeline_folder(*this), index] {
        return timeline::roll_back_round(folder, index);
      },
      [index](WorkspaceState& s, timeline::RolledBack done, Cx& c) {
        const auto& texts = i18n::messages().workspace;
        // Rounds are counted from 0 in the code and from 1 in the message: index 2 is reported as
        // round 3.
        s.timeline_notice = done.ok ? texts.rolled_back(index + 1, done.count)
                                    : texts.rollback_failed(i18n::core_message(done.error));
        c.notify();
        s.reload_inner(false, c);
        // The files on disk may have changed, which matters for a comparison with the working
        // tree. The selection is checked again, since it can change while the rollback runs.
        if (s.selected_snapshot && *s.selected_snapshot < s.snapshots.size())
          s.timeline_->inspect_round(s, c);
      });
}

void WorkspaceState::rollback_snapshot_file(size_t index, std::string path, Cx& cx) {
  if (index >= snapshots.size())
    return;
  run_load(
      cx,
      [folder = timeline::timeline_folder(*this), index, path] {
        return timeline::roll_back_file(folder, index, path);
      },
      [index, path](WorkspaceState& s, timeline::RolledBack done, Cx& c) {
        const auto& texts = i18n::messages().workspace;
        s.timeline_notice = done.ok ? texts.file_rolled_back(path, index + 1)
                                    : texts.file_rollback_failed(i18n::core_message(done.error));
        c.notify();
        s.reload_inner(false, c);
        // The round compared again is the one selected now, which need not be the one the file
        // came from.
        if (s.selected_snapshot && *s.selected_snapshot < s.snapshots.size())
          s.timeline_->inspect_round(s, c);
      });
}

void WorkspaceState::set_inspected_file(std::optional<size_t> index, Cx& cx) {
  // An index past the list, such as one from a longer list shown before, counts as no file chosen.
  if (index && *index >= inspected_files.size())
    index.reset();
  if (inspected_file == index)
    return;
  inspected_file = index;
  cx.notify();
}

} // namespace kelmo::state::workspace
