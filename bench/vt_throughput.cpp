// Throughput of the terminal emulation core: a file fed in 4 KiB chunks, as the reader thread
// does, into a 200 x 50 terminal with 10,000 history lines, taking the lock per chunk.
// Usage: vt_throughput FILE [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plume_term/vt/fair_mutex.h"
#include "plume_term/vt/processor.h"
#include "plume_term/vt/term.h"

namespace {

using namespace plume_term::vt;

// The whole file is read into memory first, so disk time stays out of the rates. Each run then
// builds a new terminal, processor and lock, times the chunk loop by wall clock and by thread CPU
// time, and stores one rate for each. The rates are sorted at the end, while the heap and history
// figures come from the last run alone.
struct CountingListener : EventListener {
  void send_event(Event) override { ++events; }
  size_t events = 0;
};

constexpr size_t kChunk = 4096;

// CPU time of this thread: on a busy machine the wall-clock rate says more about the load.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  // Opening at the end makes tellg give the size; a failed open gives -1, clamped to 0, so a
  // missing file and an empty one both end in the message below.
  std::string data(size_t(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(data.data(), std::streamsize(data.size()));
  if (data.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<double> rates, cpu_rates;
  size_t heap = 0, allocated = 0, history = 0;
  for (int run = 0; run < runs; ++run) {
    const size_t before = mallinfo2().uordblks;
    auto term =
        std::make_unique<Term>(Config{}, Dimensions{200, 50}, std::make_unique<CountingListener>());
    Processor processor;
    FairMutex lock;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    for (size_t at = 0; at < data.size(); at += kChunk) {
      std::lock_guard guard(lock);
      // substr shortens the last piece: 10,000 bytes go in as 4096, 4096 and 1808, taking the lock
      // three times.
      processor.advance(*term, std::string_view(data).substr(at, kChunk));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rates.push_back(double(data.size()) / 1e6 / seconds);
    cpu_rates.push_back(double(data.size()) / 1e6 / (cpu_seconds() - cpu_start));
    heap = term->heap_bytes();
    // Read while the terminal is still alive, as it is destroyed when this run's scope ends.
    allocated = mallinfo2().uordblks - before;
    history = term->grid().history_size();
  }
  // Ascending order puts the best rate last; index size / 2 is the middle of three runs and the
  // upper middle of four.
  std::sort(rates.begin(), rates.end());
  std::sort(cpu_rates.begin(), cpu_rates.end());
  std::printf("%s: %.1f MB, %d runs, best %.1f MB/s, median %.1f MB/s (by CPU time: best %.1f "
              "MB/s); history %zu lines, grid %.1f MiB (malloc'd %.1f MiB)\n",
              argv[1], double(data.size()) / 1e6, runs, rates.back(), rates[rates.size() / 2],
              cpu_rates.back(), history, double(heap) / (1 << 20), double(allocated) / (1 << 20));
  return 0;
}
