// The kit's start-up, plume_component::init, on a fresh application of the test platform (its
// theme, globals, plug-in and every widget's bindings), beside the peer: making that application
// with its platform. The first call in the process also parses the built-in theme set and, through
// the theme's font resolution, starts the desktop's font database; it is printed apart. Then
// 1,000,000 lookups of the kit's texts through try_translate, mixing a hit in the asked locale with
// fallbacks to a parent and to English, beside the peer: the same keys looked up in one bare hash
// map. Prints the medians, the ratios and the load average. Run: build/bench/kit_init
#include "plume_component/i18n.h"
#include "plume_component/plume_component.h"
#include "uifw/platform.h"
#include "uifw/test_app.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, double>& medians() {
  static std::map<std::string, double> m;
  return m;
}

double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void record(benchmark::State& state, const std::string& name, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const double median = samples[samples.size() / 2];
  state.counters["median"] = median;
  state.counters["p10"] = samples[samples.size() / 10];
  state.counters["p90"] = samples[samples.size() * 9 / 10];
  medians()[name] = median;
}

std::unique_ptr<uifw::TestApp> fresh_app() {
  auto t = std::make_unique<uifw::TestApp>();
  uifw::install_platform(t->app(), std::make_shared<uifw::RecordingPlatform>());
  return t;
}

// Milliseconds: the start-up on a fresh application, or (peer) making the application.
void start_up(benchmark::State& state, bool init) {
  const std::string name = init ? "init/plume_component" : "peer/fresh_app";
  std::vector<double> ms;
  for (auto _ : state) {
    std::unique_ptr<uifw::TestApp> t;
    if (init) {
      state.PauseTiming();
      t = fresh_app();
      state.ResumeTiming();
    }
    const auto start = Clock::now();
    if (init)
      plume_component::init(t->app());
    else
      t = fresh_app();
    ms.push_back(elapsed_ms(start));
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  record(state, name, std::move(ms));
}

// (locale, key): found in the locale, in its parent, or only in English.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kLookups = {{
    {"zh-CN", "Input.Copy"},
    {"ja-JP", "Input.Paste"},
    {"zh-TW", "DatePicker.time"},
    {"zh-Hant-TW", "Dialog.cancel"},
    {"en-x-test", "Calendar.week.3"},
    {"it", "Dialog.cancel"},
    {"zh-HK", "Input.Cut"},
    {"ja", "List.search_placeholder"},
}};
constexpr int kLookupsPerRun = 1'000'000;

// Nanoseconds per lookup over a run of 1,000,000.
void lookups(benchmark::State& state, bool kit) {
  const std::string name = kit ? "translate/try_translate" : "peer/hash_map";
  std::unordered_map<std::string_view, std::string_view> bare;
  for (const auto& [locale, key] : kLookups)
    bare.emplace(key, key);
  std::vector<double> ns;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kLookupsPerRun; ++i) {
      const auto& [locale, key] = kLookups[i % kLookups.size()];
      if (kit)
        benchmark::DoNotOptimize(plume_component::try_translate(locale, key));
      else
        benchmark::DoNotOptimize(bare.find(key));
    }
    ns.push_back(elapsed_ms(start) * 1e6 / kLookupsPerRun);
  }
  record(state, name, std::move(ns));
}

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The first start-up and the first lookup of the process, before anything is cached.
  double first_init_ms = 0, first_lookup_ms = 0;
  {
    std::unique_ptr<uifw::TestApp> t = fresh_app();
    auto start = Clock::now();
    plume_component::init(t->app());
    first_init_ms = elapsed_ms(start);
    start = Clock::now();
    benchmark::DoNotOptimize(plume_component::try_translate("en", "Input.Copy"));
    first_lookup_ms = elapsed_ms(start);
  }

  for (bool init : {true, false})
    benchmark::RegisterBenchmark(init ? "init/plume_component" : "peer/fresh_app",
                                 [init](benchmark::State& s) { start_up(s, init); })
        ->Iterations(100)
        ->Unit(benchmark::kMillisecond);
  for (bool kit : {true, false})
    benchmark::RegisterBenchmark(kit ? "translate/try_translate" : "peer/hash_map",
                                 [kit](benchmark::State& s) { lookups(s, kit); })
        ->Iterations(15)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  const auto& m = medians();
  auto at = [&](const char* name) {
    auto it = m.find(name);
    return it == m.end() ? 0.0 : it->second;
  };
  std::printf("\nload average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::printf("  first start-up in the process   %8.3f ms (theme set parsed, fonts resolved)\n",
              first_init_ms);
  std::printf("  first lookup in the process     %8.3f ms (tables unpacked)\n", first_lookup_ms);
  if (at("init/plume_component") > 0 && at("peer/fresh_app") > 0)
    std::printf("  plume_component::init median    %8.3f ms  %6.2fx making the application\n",
                at("init/plume_component"), at("init/plume_component") / at("peer/fresh_app"));
  if (at("translate/try_translate") > 0 && at("peer/hash_map") > 0)
    std::printf("  try_translate median            %8.1f ns  %6.2fx a bare hash map lookup\n",
                at("translate/try_translate"), at("translate/try_translate") / at("peer/hash_map"));
  return 0;
}
