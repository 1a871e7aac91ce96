// Carets merging, the undo history's folding of edits into steps, auto-closed pairs following
// edits, and a model test replaying random edit histories against a plain string.
#include "plume_base/input/auto_close.h"
#include "plume_base/input/cursor.h"
#include "plume_base/input/undo_manager.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace selections_undo_test {

namespace {

using namespace plume_base;
using namespace plume_base::input;
using auto_close::AutoClosedPair;
using auto_close::AutoClosedPairs;
using change::Change;
using cursor::CursorSelection;
using cursor::PreferredColumn;
using cursor::Selections;
using undo_manager::EditKind;
using undo_manager::UndoManager;

CursorSelection sel(size_t id, size_t start, size_t end, bool reversed = false,
                    std::optional<PreferredColumn> goal = std::nullopt) {
  return {goal, id, {start, end}, reversed};
}

TEST(Selections, MergeKeepsTheActiveSelectionFirst) {
  const PreferredColumn goal{12.5f, 3};
  struct Case {
    const char* what;
    std::vector<CursorSelection> in;
    std::vector<CursorSelection> out;
  };
  const std::vector<Case> cases = {
      {"equal carets become one",
       {sel(0, 9, 9), sel(1, 5, 5), sel(2, 5, 5)},
       {sel(0, 9, 9), sel(1, 5, 5)}},
      {"touching ranges merge and lose the goal",
       {sel(0, 0, 5, false, goal), sel(1, 5, 8)},
       {sel(0, 0, 8)}},
      {"identical ranges keep the goal",
       {sel(0, 2, 4, false, goal), sel(1, 2, 4, false, goal)},
       {sel(0, 2, 4, false, goal)}},
      {"the active one is swapped to the front, not rotated",
       {sel(2, 20, 21), sel(0, 0, 1), sel(1, 10, 11), sel(3, 30, 31)},
       {sel(2, 20, 21), sel(1, 10, 11), sel(0, 0, 1), sel(3, 30, 31)}},
      {"a reversed active selection keeps its direction when absorbed",
       {sel(1, 4, 9, true), sel(0, 0, 6)},
       {sel(1, 0, 9, true)}},
      {"an absorbed inactive selection gives up its id",
       {sel(0, 0, 6), sel(1, 4, 9, true)},
       {sel(0, 0, 9)}},
      {"containment",
       {sel(0, 3, 4), sel(1, 0, 10), sel(2, 12, 12)},
       {sel(0, 0, 10), sel(2, 12, 12)}},
  };
  for (const Case& c : cases) {
    Selections s;
    s.replace_all(c.in);
    s.merge_overlapping();
    ASSERT_EQ(s.size(), c.out.size()) << c.what;
    for (size_t i = 0; i < s.size(); ++i) {
      EXPECT_EQ(s[i].range, c.out[i].range) << c.what << " #" << i;
      EXPECT_EQ(s[i].id, c.out[i].id) << c.what << " #" << i;
      EXPECT_EQ(s[i].reversed, c.out[i].reversed) << c.what << " #" << i;
      EXPECT_EQ(s[i].preferred_column, c.out[i].preferred_column) << c.what << " #" << i;
    }
  }
}

TEST(Selections, NeverBecomeEmpty) {
  Selections s;
  EXPECT_EQ(s.active().id, 0u);
  EXPECT_EQ(s.active().range, (ByteRange{0, 0}));
  EXPECT_EQ(s.next_id(), 1u);
  EXPECT_EQ(s.next_id(), 2u);
  s.replace_all({sel(7, 1, 3, true), sel(8, 5, 5)});
  s.replace_all({});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s.active().caret(), 1u);
  EXPECT_EQ(s.active().anchor(), 3u);
  s.remove_all_but_active();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s.active().id, 7u);
}

Change insert(size_t at, const std::string& text) {
  return Change({at, at}, "", {at, at + text.size()}, text);
}
Change erase(size_t start, const std::string& old) {
  return Change({start, start + old.size()}, old, {start, start}, "");
}

// Records a batch the way the edit pipeline does: one transaction around its changes.
void batch(UndoManager& um, EditKind kind, std::vector<Change> changes) {
  um.begin_transaction_with(kind);
  for (Change& c : changes)
    um.record_transaction(std::move(c), kind);
  um.commit_transaction();
}

TEST(UndoManager, FoldsTypingBackspaceAndDeleteRuns) {
  UndoManager um;
  for (size_t i = 0; i < 3; ++i)
    um.record_transaction(insert(i, std::string(1, char('a' + i))), EditKind::Insert);
  ASSERT_EQ(um.undo_stack().size(), 1u);
  const Change& typed = um.undo_stack()[0].changes.at(0);
  EXPECT_EQ(um.undo_stack()[0].changes.size(), 1u);
  EXPECT_EQ(typed.old_range, (ByteRange{0, 0}));
  EXPECT_EQ(typed.new_range, (ByteRange{0, 3}));
  EXPECT_EQ(typed.new_text, "abc");
  EXPECT_EQ(um.undo_stack()[0].change_count, 3u);

  // Caret motion breaks the run; a line feed never merges, before or after.
  um.break_transaction_coalescing();
  um.record_transaction(insert(3, "d"), EditKind::Insert);
  um.record_transaction(insert(4, "\n"), EditKind::Insert);
  um.record_transaction(insert(5, "e"), EditKind::Insert);
  EXPECT_EQ(um.undo_stack().size(), 4u);

  // Backspace three times from offset 6: one step of three changes; then Delete starts anew.
  for (size_t at : {5, 4, 3})
    um.record_transaction(erase(at, "x"), EditKind::DeleteBackward);
  ASSERT_EQ(um.undo_stack().size(), 5u);
  EXPECT_EQ(um.undo_stack().back().changes.size(), 3u);
  um.record_transaction(erase(3, "y"), EditKind::DeleteForward);
  um.record_transaction(erase(3, "z"), EditKind::DeleteForward);
  ASSERT_EQ(um.undo_stack().size(), 6u);
  EXPECT_EQ(um.undo_stack().back().changes.size(), 2u);

  auto undone = um.undo();
  ASSERT_TRUE(undone);
  ASSERT_EQ(undone->changes.size(), 2u);
  EXPECT_EQ(undone->changes[0].old_text, "z"); // reverse order
  EXPECT_TRUE(um.coalescing_broken());
  EXPECT_EQ(um.redo_stack().size(), 1u);
}

TEST(UndoManager, CaretsTypingTogetherMergeBatchByBatch) {
  UndoManager um;
  // Three carets at 20, 10 and 0 type "a"; changes come back to front, each in the text as it
  // was when the change was made.
  batch(um, EditKind::Insert, {insert(20, "a"), insert(10, "a"), insert(0, "a")});
  // The carets now sit at 23, 12 and 1 and type "b".
  batch(um, EditKind::Insert, {insert(23, "b"), insert(12, "b"), insert(1, "b")});
  ASSERT_EQ(um.undo_stack().size(), 1u);
  EXPECT_EQ(um.undo_stack()[0].changes.size(), 6u);
  EXPECT_EQ(um.undo_stack()[0].last_batch_len, 3u);
  // A batch of two continues nothing: a new step.
  batch(um, EditKind::Insert, {insert(14, "c"), insert(2, "c")});
  EXPECT_EQ(um.undo_stack().size(), 2u);
  // A caret that did not continue its own change breaks the merge.
  batch(um, EditKind::Insert, {insert(16, "d"), insert(9, "d")});
  EXPECT_EQ(um.undo_stack().size(), 3u);
}

TEST(UndoManager, LimitsStepsAndChanges) {
  UndoManager um;
  for (size_t i = 0; i < 1001; ++i)
    um.record_transaction(insert(i, "a"), EditKind::Insert);
  ASSERT_EQ(um.undo_stack().size(), 2u); // a step folds at most 1000 changes
  EXPECT_EQ(um.undo_stack()[0].change_count, 1000u);
  EXPECT_EQ(um.undo_stack()[0].changes[0].new_text.size(), 1000u);

  um.clear();
  for (size_t i = 0; i < 1001; ++i)
    um.record_transaction(Change({0, 1}, "x", {0, 1}, std::to_string(i)), EditKind::Other);
  ASSERT_EQ(um.undo_stack().size(), 1000u);
  EXPECT_EQ(um.undo_stack().front().changes[0].new_text, "1"); // the oldest went
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(um.undo());
  EXPECT_FALSE(um.undo());
  EXPECT_EQ(um.redo_stack().size(), 1000u);
}

TEST(UndoManager, TransactionsNoOpsAndTheOrderOfRecording) {
  UndoManager um;
  // Replacing x by y and back records nothing, and its selections go with it.
  um.begin_transaction();
  um.record_transaction(Change({0, 1}, "x", {0, 1}, "y"), EditKind::Other);
  um.record_transaction(Change({0, 1}, "y", {0, 1}, "x"), EditKind::Other);
  um.record_selections({sel(0, 0, 0)}, {sel(0, 1, 1)});
  um.commit_transaction();
  EXPECT_TRUE(um.undo_stack().empty());

  // A no-op change is dropped and breaks the typing run.
  um.record_transaction(insert(0, "a"), EditKind::Insert);
  EXPECT_FALSE(um.record_transaction(Change({1, 1}, "", {1, 1}, ""), EditKind::Insert));
  um.record_transaction(insert(1, "b"), EditKind::Insert);
  EXPECT_EQ(um.undo_stack().size(), 2u);

  // Nested opens: the outermost kind wins; selections first-wins before, last-wins after.
  um.begin_transaction_with(EditKind::DeleteBackward);
  um.begin_transaction_with(EditKind::Insert);
  um.record_selections({sel(0, 2, 2)}, {sel(0, 1, 1)});
  um.record_transaction(erase(1, "b"), EditKind::Insert);
  um.commit_transaction();
  EXPECT_EQ(um.depth(), 1u);
  um.record_selections({sel(0, 9, 9)}, {sel(0, 7, 7)});
  // Undo with the transaction still open records it, then undoes it.
  auto undone = um.undo();
  ASSERT_TRUE(undone);
  EXPECT_EQ(um.depth(), 0u);
  ASSERT_EQ(undone->changes.size(), 1u);
  EXPECT_EQ(undone->changes[0].old_text, "b");
  ASSERT_TRUE(undone->selections);
  EXPECT_EQ((*undone->selections)[0].range, (ByteRange{2, 2}));
  auto redone = um.redo();
  ASSERT_TRUE(redone && redone->selections);
  EXPECT_EQ((*redone->selections)[0].range, (ByteRange{7, 7}));
  EXPECT_EQ(um.undo_stack().back().kind, EditKind::DeleteBackward);

  // Ignoring drops records and closes an open transaction.
  um.begin_transaction();
  um.record_transaction(insert(0, "q"), EditKind::Other);
  um.set_ignoring(true);
  EXPECT_EQ(um.depth(), 0u);
  EXPECT_EQ(um.undo_stack().back().changes[0].new_text, "q");
  EXPECT_FALSE(um.record_transaction(insert(0, "r"), EditKind::Other));
  um.set_ignoring(false);

  // Undo on an empty history gives nothing and leaves coalescing alone.
  UndoManager empty;
  EXPECT_FALSE(empty.undo());
  EXPECT_FALSE(empty.coalescing_broken());
  EXPECT_FALSE(empty.redo());
}

TEST(AutoClosedPairs, FollowEdits) {
  // "(" at 2..3, ")" at 6..7.
  const AutoClosedPair pair{{2, 3}, {6, 7}};
  struct Case {
    const char* what;
    ByteRange edit;
    int64_t delta;
    std::vector<AutoClosedPair> out;
  };
  const std::vector<Case> cases = {
      {"insert between the brackets", {4, 4}, 2, {{{2, 3}, {8, 9}}}},
      {"delete between the brackets", {3, 6}, -3, {{{2, 3}, {3, 4}}}},
      {"insert before the pair", {0, 0}, 1, {{{3, 4}, {7, 8}}}},
      {"insert right before the opener", {2, 2}, 1, {{{3, 4}, {7, 8}}}},
      {"delete the opener", {2, 3}, -1, {}},
      {"replace the closer", {6, 7}, 0, {}},
      {"edit after the pair", {7, 9}, 5, {pair}},
      {"delete before the pair saturates at 0", {0, 1}, -5, {{{0, 0}, {1, 2}}}},
  };
  for (const Case& c : cases) {
    AutoClosedPairs pairs{{pair}};
    pairs.adjust(c.edit, c.delta);
    EXPECT_EQ(pairs.pairs, c.out) << c.what;
  }
  const AutoClosedPairs pairs{{pair}};
  EXPECT_TRUE(pairs.contains_closer(8, 2, 1));
  EXPECT_TRUE(pairs.contains_closer(5, -1, 1));
  EXPECT_FALSE(pairs.contains_closer(6, 0, 2));
  EXPECT_FALSE(pairs.contains_closer(7, 0, 1));
}

// Random histories of one- and multi-caret edits recorded while applied to a string; undoing
// and redoing must walk through exactly the texts seen at each step.
class Model {
public:
  explicit Model(uint32_t seed) : rng_(seed) {}

  void run(int operations) {
    texts_ = {text_};
    for (int op = 0; op < operations; ++op) {
      step();
      if (::testing::Test::HasFatalFailure())
        return;
      note();
    }
    const size_t steps = um_.undo_stack().size();
    for (const auto& st : um_.undo_stack()) {
      merged_ += st.change_count > st.last_batch_len;
      merged_carets_ += st.change_count > st.last_batch_len && st.last_batch_len > 1;
    }
    for (size_t k = steps; k-- > 0;) {
      auto r = um_.undo();
      ASSERT_TRUE(r);
      apply(*r, true);
      ASSERT_EQ(text_, texts_[k]) << "after undo to step " << k;
    }
    EXPECT_FALSE(um_.undo());
    ASSERT_EQ(texts_.size(), um_.redo_stack().size() + 1);
    for (size_t k = 1; k < texts_.size(); ++k) {
      auto r = um_.redo();
      ASSERT_TRUE(r);
      apply(*r, false);
      ASSERT_EQ(text_, texts_[k]) << "after redo to step " << k;
    }
    EXPECT_FALSE(um_.redo());
  }

  size_t merged_ = 0;        // steps that folded several batches
  size_t merged_carets_ = 0; // of them, steps of several carets

private:
  // Remembers the text of the newest step. While redo steps remain, the texts beyond the undo
  // stack are still theirs.
  void note() {
    if (um_.redo_stack().empty()) {
      texts_.resize(um_.undo_stack().size() + 1);
      texts_.back() = text_;
    }
  }

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n)(rng_); }

  std::string random_text() {
    static const char* pieces[] = {"a", "b", "é", "中", "\n", "xy", "🙂", " "};
    std::string s;
    for (size_t n = 1 + pick(2); n > 0; --n)
      s += pieces[pick(7)];
    return s;
  }

  // A character boundary at or before `offset`.
  size_t boundary(size_t offset) const {
    offset = std::min(offset, text_.size());
    while (offset > 0 && offset < text_.size() && (text_[offset] & 0xC0) == 0x80)
      --offset;
    return offset;
  }
  size_t next_boundary(size_t at) const {
    size_t e = at + 1;
    while (e < text_.size() && (text_[e] & 0xC0) == 0x80)
      ++e;
    return e;
  }

  Change replace(ByteRange r, std::string with) {
    Change c(r, text_.substr(r.start, r.len()), {r.start, r.start + with.size()}, with);
    text_.replace(r.start, r.len(), with);
    return c;
  }

  // A run of batches with several carets: typing, Backspace or Delete.
  void caret_run(EditKind kind) {
    std::vector<size_t> carets;
    for (size_t n = 1 + pick(3); n > 0; --n)
      carets.push_back(boundary(pick(text_.size())));
    for (size_t len = 1 + pick(5); len > 0; --len) {
      std::sort(carets.begin(), carets.end(), std::greater<>());
      carets.erase(std::unique(carets.begin(), carets.end()), carets.end());
      um_.begin_transaction_with(kind);
      const std::string typed = kind == EditKind::Insert ? random_text() : "";
      for (size_t& caret : carets) { // back to front
        ByteRange r{caret, caret};
        if (kind == EditKind::DeleteBackward && caret > 0)
          r.start = boundary(caret - 1);
        if (kind == EditKind::DeleteForward && caret < text_.size())
          r.end = next_boundary(caret);
        if (kind != EditKind::Insert && r.empty())
          continue;
        um_.record_transaction(replace(r, typed), kind);
        const int64_t d = int64_t(typed.size()) - int64_t(r.len());
        for (size_t& other : carets)
          if (&other != &caret && other > r.start)
            other = size_t(int64_t(other) + d);
        caret = r.start + typed.size();
      }
      um_.commit_transaction();
      note();
    }
  }

  void step() {
    switch (pick(9)) {
    case 0:
    case 1:
      return caret_run(EditKind::Insert);
    case 2:
      return caret_run(EditKind::DeleteBackward);
    case 3:
      return caret_run(EditKind::DeleteForward);
    case 4: { // a replacement, sometimes nested, sometimes putting back what it found
      const size_t s = boundary(pick(text_.size()));
      const size_t e = boundary(s + pick(6));
      um_.begin_transaction();
      um_.begin_transaction();
      Change c = replace({s, std::max(s, e)}, random_text());
      const std::string old = c.old_text;
      const ByteRange back = c.new_range;
      um_.record_transaction(std::move(c), EditKind::Other);
      um_.commit_transaction();
      if (pick(1))
        um_.record_transaction(replace(back, old), EditKind::Other);
      um_.commit_transaction();
      return;
    }
    case 5: { // a change that alters nothing
      const size_t at = boundary(pick(text_.size()));
      um_.record_transaction(Change({at, at}, "", {at, at}, ""), EditKind::Insert);
      return;
    }
    case 6:
      return um_.break_transaction_coalescing();
    case 7:
      if (auto r = um_.undo()) {
        apply(*r, true);
        ASSERT_EQ(text_, texts_[um_.undo_stack().size()]);
      }
      return;
    default:
      if (auto r = um_.redo()) {
        apply(*r, false);
        ASSERT_EQ(text_, texts_[um_.undo_stack().size()]);
      }
      return;
    }
  }

  void apply(const undo_manager::Replay& r, bool undo) {
    for (const Change& c : r.changes) {
      if (undo)
        text_.replace(c.new_range.start, c.new_range.len(), c.old_text);
      else
        text_.replace(c.old_range.start, c.old_range.len(), c.new_text);
    }
  }

  std::mt19937 rng_;
  UndoManager um_;
  std::string text_ = "hello world\nsecond line é 中\n";
  std::vector<std::string> texts_;
};

TEST(UndoManager, ModelRandomHistoriesUndoAndRedoThroughEveryStep) {
  size_t merged = 0, merged_carets = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    Model model(seed);
    model.run(400);
    if (HasFatalFailure())
      return;
    merged += model.merged_;
    merged_carets += model.merged_carets_;
  }
  // The histories must exercise folding, also of several carets at once.
  EXPECT_GT(merged, 1000u);
  EXPECT_GT(merged_carets, 500u);
}

} // namespace

} // namespace selections_undo_test
