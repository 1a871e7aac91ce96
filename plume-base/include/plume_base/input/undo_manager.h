// The undo history of one text field. It records the field's text changes as steps, folds runs
// of typing, of Backspace and of Delete into one step each (also when many carets edit
// together), keeps the selections and auto-closed pairs before and after every step, and hands
// out what undo and redo must apply. It never touches the text itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "plume_base/input/auto_close.h"
#include "plume_base/input/change.h"
#include "plume_base/input/cursor.h"

namespace plume_base::input::undo_manager {

using auto_close::AutoClosedPairs;
using change::Change;
using cursor::CursorSelection;

// Decides whether consecutive batches merge into one step.
enum class EditKind : uint8_t {
  Insert = 0,         // typing without a line break
  DeleteBackward = 1, // Backspace
  DeleteForward = 2,  // Delete
  Other = 3,          // everything else; never merges
};

inline constexpr size_t kMaxSteps = 1000;          // steps kept on the undo stack
inline constexpr size_t kMaxChangesPerStep = 1000; // changes one step grows to by merging

// One undo step.
struct UndoTransaction {
  std::vector<Change> changes;                                   // in the order applied
  std::optional<std::vector<CursorSelection>> selections_before; // set once, never replaced
  std::optional<std::vector<CursorSelection>> selections_after;  // replaced by every record
  std::optional<AutoClosedPairs> auto_closed_pairs_before;
  std::optional<AutoClosedPairs> auto_closed_pairs_after;
  size_t last_batch_len = 0; // changes in the batch that last went in (carets editing together)
  size_t change_count = 0;   // changes merged into this step so far
  EditKind kind = EditKind::Other;
};

// An open transaction.
struct PendingTransaction {
  std::vector<Change> changes;
  std::optional<std::vector<CursorSelection>> selections_before;
  std::optional<std::vector<CursorSelection>> selections_after;
  std::optional<AutoClosedPairs> auto_closed_pairs_before;
  std::optional<AutoClosedPairs> auto_closed_pairs_after;
  EditKind kind = EditKind::Other;
};

// What undo or redo hands out. Undo gives the step's changes in reverse order, each applied by
// replacing its new_range with its old_text; redo gives them in order, each applied by
// replacing its old_range with its new_text.
struct Replay {
  std::vector<Change> changes;
  std::optional<std::vector<CursorSelection>> selections;
  std::optional<AutoClosedPairs> auto_closed_pairs;
};

class UndoManager {
public:
  // A kind an editing action sets before it edits; the edit pipeline takes it.
  std::optional<EditKind> kind_hint;

  // Opens a transaction (of kind Other, or the given kind). Nested opens only count: the
  // outermost kind wins.
  void begin_transaction() { begin_transaction_with(EditKind::Other); }
  void begin_transaction_with(EditKind kind);
  // Closes one level; closing the outermost records the transaction, unless it holds no change
  // or its changes put back what they found.
  void commit_transaction();

  // Records one change inside the open transaction, or as a batch of its own. False when the
  // change was dropped (while ignoring, or a change that alters nothing).
  bool record_transaction(Change change, EditKind kind);
  // Records a batch as a step, merged into the newest step when the kinds, batch sizes and
  // positions say the batch continues it.
  void push_batch(std::vector<Change> changes, EditKind kind);

  // Attaches copies to the open transaction, else to the newest step, else drops them. The
  // before list is kept only when the target has none; the after list always replaces.
  void record_selections(const std::vector<CursorSelection>& before,
                         const std::vector<CursorSelection>& after);
  void record_auto_closed_pairs(const AutoClosedPairs& before, const AutoClosedPairs& after);
  void record_auto_closed_pairs_after(const AutoClosedPairs& after);

  // The next batch starts a new step.
  void break_transaction_coalescing() { coalescing_broken_ = true; }
  // While on, nothing is recorded; switching it on closes and records an open transaction.
  void set_ignoring(bool ignoring);

  std::optional<Replay> undo();
  std::optional<Replay> redo();
  // Forgets all history; `ignoring` keeps its value.
  void clear();

  const std::vector<UndoTransaction>& undo_stack() const { return undo_stack_; }
  const std::vector<UndoTransaction>& redo_stack() const { return redo_stack_; }
  const std::optional<PendingTransaction>& pending() const { return pending_; }
  size_t depth() const { return depth_; }
  bool ignoring() const { return ignoring_; }
  bool coalescing_broken() const { return coalescing_broken_; }

private:
  bool try_merge(std::vector<Change>& changes, EditKind kind);
  // Closes every open level at once and records the transaction.
  void close_open_transaction();

  std::vector<UndoTransaction> undo_stack_; // newest last
  std::vector<UndoTransaction> redo_stack_; // newest last
  std::optional<PendingTransaction> pending_;
  size_t depth_ = 0;
  bool ignoring_ = false;
  bool coalescing_broken_ = false;
};

} // namespace plume_base::input::undo_manager
