// The undo history under many carets: 1,000 batches of 1,000 carets typing one character (each
// batch a step of its own, since a step folds at most 1,000 changes) and 10,000 batches of 100
// carets (folded ten to a step), recorded as the edit pipeline records them, then everything
// undone and redone. Reports the time per batch and the heap held by the full history.
#include "plume_base/input/undo_manager.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <vector>

namespace {

using plume_base::input::change::Change;
using plume_base::input::undo_manager::EditKind;
using plume_base::input::undo_manager::UndoManager;

// Carets `gap` bytes apart type one character per batch; the changes come back to front, each
// in the text as it was when it was made.
void type_batches(UndoManager& um, size_t carets, size_t batches, size_t gap) {
  for (size_t b = 0; b < batches; ++b) {
    um.begin_transaction_with(EditKind::Insert);
    for (size_t k = carets; k-- > 0;) {
      const size_t at = k * (gap + b) + b; // caret k after b characters typed by every caret
      um.record_transaction(Change({at, at}, "", {at, at + 1}, "x"), EditKind::Insert);
    }
    um.commit_transaction();
  }
}

void run(benchmark::State& state, size_t carets, size_t batches) {
  size_t history_bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    UndoManager um;
    const size_t before = mallinfo2().uordblks;
    type_batches(um, carets, batches, 16);
    history_bytes = mallinfo2().uordblks - before;
    while (um.undo())
      ;
    while (um.redo())
      ;
    benchmark::DoNotOptimize(um.undo_stack().size());
  }
  // Each batch is recorded once, undone once and redone once.
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  state.counters["us_per_batch"] = spent.count() / double(state.iterations() * batches);
  state.counters["history_MiB"] = double(history_bytes) / (1 << 20);
}

void BM_ThousandCaretsTyping(benchmark::State& state) {
  run(state, 1000, 1000);
}
void BM_HundredCaretsTyping(benchmark::State& state) {
  run(state, 100, 10000);
}

BENCHMARK(BM_ThousandCaretsTyping)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HundredCaretsTyping)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
