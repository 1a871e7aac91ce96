/*
 * Keeps a field's edit history as two stacks of steps and returns the changes to replay for undo
 * and redo; applying them is left to the caller. A change joins the open transaction, or else goes
 * to push_batch, which merges it into the newest step if it continues the same kind of edit and
 * otherwise starts a new step. Selections and auto-closed pairs attach to the open transaction or
 * else to the newest step, so outside a transaction they must be recorded after their change.
 */
#include "plume_base/input/undo_manager.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace plume_base::input::undo_manager {

namespace {

size_t moved(size_t offset, int64_t shift) {
  if (shift >= 0)
    return offset + static_cast<size_t>(shift);
  const auto back = static_cast<size_t>(-shift);
  return offset < back ? 0 : offset - back;
}

ByteRange moved(ByteRange r, int64_t shift) {
  return {moved(r.start, shift), moved(r.end, shift)};
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\n\r") != std::string_view::npos;
}

// Whether `c` continues `p`, a change of the newest step whose ranges, moved to where they lie
// after the rest of its batch, are `p_old` and `p_new`, as the same kind of edit.
bool continues(const Change& p, ByteRange p_old, ByteRange p_new, const Change& c, EditKind kind) {
  if (p.token_delta || c.token_delta)
    return false;
  switch (kind) {
  case EditKind::Insert:
    // The new edit must end where the last insertion ended, and may replace part of its tail.
    // After "ab" went in at 3, its range is 3..5: typing at 5..5 continues it and so does
    // replacing 4..5, but an edit at 3..3 does not.
    return p_old.empty() && !has_line_break(p.new_text) && !has_line_break(c.new_text) &&
           p_new.start <= c.old_range.start && p_new.end == c.old_range.end;
  case EditKind::DeleteBackward:
    // After 5..6 was deleted, the next backspace removes 4..5, which ends at the old start. A
    // forward delete removes 5..6 again and so shares the start.
    return p.new_text.empty() && c.new_text.empty() && c.old_range.end == p_old.start;
  case EditKind::DeleteForward:
    return p.new_text.empty() && c.new_text.empty() && c.old_range.start == p_old.start;
  case EditKind::Other:
    break;
  }
  return false;
}

// A transaction whose changes chain into each other and end with the first text back where it
// was has changed nothing.
bool restores_what_it_found(const std::vector<Change>& changes) {
  // Needs at least one change, as it reads front() and back(). Deleting "a" at 2..3 and putting it
  // back at 2..2 chains through 2..2 and ends on 2..3 with "a", so no step is kept. A token change
  // is not visible in the text, so it rules this out.
  for (const Change& c : changes)
    if (c.token_delta)
      return false;
  for (size_t i = 0; i + 1 < changes.size(); ++i)
    if (changes[i].new_range != changes[i + 1].old_range)
      return false;
  return changes.front().old_range == changes.back().new_range &&
         changes.front().old_text == changes.back().new_text;
}

// When batches merge into one step, the earliest "before" state must survive, while "after" is
// overwritten by the latest.
template <typename T> void keep_first(std::optional<T>& slot, const T& value) {
  if (!slot)
    slot = value;
}

} // namespace

void UndoManager::begin_transaction_with(EditKind kind) {
  // Only the outermost call sets the kind; nested calls just raise the depth.
  if (depth_++ == 0) {
    pending_ = PendingTransaction{};
    pending_->kind = kind;
  }
}

void UndoManager::commit_transaction() {
  // The decrement is part of the test: an inner commit only lowers the depth, and a commit with
  // nothing open does nothing.
  if (depth_ == 0 || --depth_ > 0 || !pending_)
    return;
  PendingTransaction tx = std::move(*pending_);
  pending_.reset();
  if (tx.changes.empty() || restores_what_it_found(tx.changes))
    return;
  push_batch(std::move(tx.changes), tx.kind);
  // The batch is not empty here, so push_batch has left its step on top, merged or new.
  UndoTransaction& step = undo_stack_.back();
  if (tx.selections_before)
    keep_first(step.selections_before, *tx.selections_before);
  if (tx.selections_after)
    step.selections_after = std::move(tx.selections_after);
  if (tx.auto_closed_pairs_before)
    keep_first(step.auto_closed_pairs_before, *tx.auto_closed_pairs_before);
  if (tx.auto_closed_pairs_after)
    step.auto_closed_pairs_after = std::move(tx.auto_closed_pairs_after);
}

bool UndoManager::record_transaction(Change change, EditKind kind) {
  if (ignoring_)
    return false;
  if (change.is_noop()) {
    // A no-op records nothing but still ends the run of edits that may merge.
    coalescing_broken_ = true;
    return false;
  }
  if (pending_) {
    pending_->changes.push_back(std::move(change));
    return true;
  }
  std::vector<Change> batch;
  batch.push_back(std::move(change));
  push_batch(std::move(batch), kind);
  return true;
}

bool UndoManager::try_merge(std::vector<Change>& changes, EditKind kind) {
  const size_t n = changes.size();
  if (kind == EditKind::Other || coalescing_broken_ || undo_stack_.empty())
    return false;
  UndoTransaction& step = undo_stack_.back();
  if (step.kind != kind || step.last_batch_len != n || step.change_count + n > kMaxChangesPerStep ||
      step.changes.size() < n)
    return false;

  // Each change of the step's last batch moves by the length changes of the batch's changes
  // after it; summing from the back keeps this linear in the number of carets.
  const size_t tail = step.changes.size() - n;
  int64_t shift = 0;
  // Inserting "x" at 10 and then at 4 records 10..11 and 4..5, and the second pushes the first to
  // 11..12. The next batch therefore has to continue at 12 and at 5.
  for (size_t i = n; i-- > 0;) {
    const Change& p = step.changes[tail + i];
    if (!continues(p, moved(p.old_range, shift), moved(p.new_range, shift), changes[i], kind))
      return false;
    shift += static_cast<int64_t>(p.new_text.size()) - static_cast<int64_t>(p.old_text.size());
  }

  step.last_batch_len = n;
  step.change_count += n;
  if (kind == EditKind::Insert && n == 1) {
    Change& last = step.changes.back();
    const Change& c = changes.front();
    // Cuts off the tail that the new edit replaces. With "ab" at 3..5 and 4..5 replaced by "xy",
    // one character is kept and the result is "axy" at 3..6. `continues` has checked that the
    // subtraction cannot go below zero.
    last.new_text.resize(c.old_range.start - last.new_range.start);
    last.new_text += c.new_text;
    last.new_range.end = c.new_range.end;
  } else {
    std::move(changes.begin(), changes.end(), std::back_inserter(step.changes));
  }
  return true;
}

void UndoManager::push_batch(std::vector<Change> changes, EditKind kind) {
  if (changes.empty())
    return;
  // Undone steps no longer fit the text after a new edit, whether or not that edit merges.
  redo_stack_.clear();
  if (try_merge(changes, kind))
    return;
  if (undo_stack_.size() >= kMaxSteps)
    undo_stack_.erase(undo_stack_.begin());
  UndoTransaction step;
  step.last_batch_len = step.change_count = changes.size();
  step.changes = std::move(changes);
  step.kind = kind;
  undo_stack_.push_back(std::move(step));
  // A new step other than Other may be merged into again, which ends an earlier break.
  coalescing_broken_ = kind == EditKind::Other;
}

void UndoManager::record_selections(const std::vector<CursorSelection>& before,
                                    const std::vector<CursorSelection>& after) {
  if (ignoring_)
    return;
  if (pending_) {
    keep_first(pending_->selections_before, before);
    pending_->selections_after = after;
  } else if (!undo_stack_.empty()) {
    keep_first(undo_stack_.back().selections_before, before);
    undo_stack_.back().selections_after = after;
  }
}

void UndoManager::record_auto_closed_pairs(const AutoClosedPairs& before,
                                           const AutoClosedPairs& after) {
  if (ignoring_)
    return;
  if (pending_)
    keep_first(pending_->auto_closed_pairs_before, before);
  else if (!undo_stack_.empty())
    keep_first(undo_stack_.back().auto_closed_pairs_before, before);
  record_auto_closed_pairs_after(after);
}

void UndoManager::record_auto_closed_pairs_after(const AutoClosedPairs& after) {
  if (ignoring_)
    return;
  if (pending_)
    pending_->auto_closed_pairs_after = after;
  else if (!undo_stack_.empty())
    undo_stack_.back().auto_closed_pairs_after = after;
}

void UndoManager::set_ignoring(bool ignoring) {
  ignoring_ = ignoring;
  // Changes made before recording stopped are kept as a finished step.
  if (ignoring)
    close_open_transaction();
}

void UndoManager::close_open_transaction() {
  if (depth_ > 0) {
    // Depth 1 lets a single commit close all nested levels at once.
    depth_ = 1;
    commit_transaction();
  }
}

std::optional<Replay> UndoManager::undo() {
  close_open_transaction();
  if (undo_stack_.empty())
    return std::nullopt;
  UndoTransaction step = std::move(undo_stack_.back());
  undo_stack_.pop_back();
  // Newest first: each change's ranges refer to the text as it stood at that change, so they have
  // to be taken back in reverse.
  Replay replay{{step.changes.rbegin(), step.changes.rend()},
                step.selections_before,
                step.auto_closed_pairs_before};
  redo_stack_.push_back(std::move(step));
  // An edit after an undo must not merge into the older step that is now on top.
  coalescing_broken_ = true;
  return replay;
}

std::optional<Replay> UndoManager::redo() {
  close_open_transaction();
  if (redo_stack_.empty())
    return std::nullopt;
  UndoTransaction step = std::move(redo_stack_.back());
  redo_stack_.pop_back();
  Replay replay{step.changes, step.selections_after, step.auto_closed_pairs_after};
  undo_stack_.push_back(std::move(step));
  coalescing_broken_ = true;
  return replay;
}

void UndoManager::clear() {
  undo_stack_.clear();
  redo_stack_.clear();
  depth_ = 0;
  pending_.reset();
  coalescing_broken_ = false;
  kind_hint.reset();
}

} // namespace plume_base::input::undo_manager
