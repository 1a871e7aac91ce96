// 100,000 entities, each with one observer, each updated and notified once, all effects flushed.
// Reports updates per second (items_per_second).
#include "uifw/test_app.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Model {
  int value = 0;
};

void BM_UpdateNotifyFlush(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  uifw::TestApp t;
  uifw::App& cx = t;
  std::vector<uifw::Entity<Model>> entities;
  std::vector<uifw::Subscription> observers;
  entities.reserve(count);
  observers.reserve(count);
  // The observers add to this one counter through a reference, so it has to outlive the calls and
  // runs on over all iterations instead of starting again in each.
  long long observed = 0;
  for (int i = 0; i < count; ++i) {
    entities.push_back(cx.new_entity<Model>(Model{}));
    observers.push_back(cx.observe(entities.back(), [&](auto, uifw::App&) { ++observed; }));
  }
  for (auto _ : state) {
    // One outer update wraps the whole batch, so notifications from all the entities are pending
    // together.
    cx.update([&](uifw::App& app) {
      for (auto& e : entities) {
        e.update(app, [](Model& m, uifw::Context<Model>& ecx) {
          ++m.value;
          ecx.notify();
        });
      }
    });
  }
  // The total is compared once, outside the timed loop: with 100,000 entities and 3 iterations it
  // must be exactly 300,000.
  if (observed != static_cast<long long>(count) * state.iterations()) {
    state.SkipWithError("an observer missed a notification");
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_UpdateNotifyFlush)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
