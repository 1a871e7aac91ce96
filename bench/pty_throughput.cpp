// Throughput of a terminal running a program: `cat FILE` spawned on a pseudo-terminal of
// 200 x 50 with 10,000 history lines, timed from the spawn until the loop has parsed the
// last byte and reported the end. Beside it, a thread takes the emulation lock every 16 ms
// as a UI frame would, and the time it waits for the lock is recorded. The processor time of
// this process (every thread of the terminal; `cat` left out) is kept too: on a loaded
// machine the wall time also counts the waits for a processor.
// Usage: pty_throughput FILE [RUNS]
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plume_term/pty.h"
#include "plume_term/terminal/options.h"

namespace {

using namespace plume_term;
using Clock = std::chrono::steady_clock;

// Waits for the end of the terminal.
struct Ended {
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
};

struct Listener : vt::EventListener {
  explicit Listener(std::shared_ptr<Ended> e) : ended(std::move(e)) {}
  void send_event(vt::Event event) override {
    if (!std::holds_alternative<vt::event::Exit>(event))
      return;
    std::lock_guard guard(ended->mutex);
    ended->ended = true;
    ended->cv.notify_all();
  }
  std::shared_ptr<Ended> ended;
};

// User and system time of this process so far, in seconds.
double cpu_seconds() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

struct Run {
  double seconds = 0;
  double cpu = 0;
  std::vector<double> lock_waits_ms;
};

Run run_once(const std::string& file) {
  const terminal::TermSize size{.columns = 200, .screen_lines = 50};
  const terminal::TerminalOptions options{.program = "cat", .args = {file}};
  auto ended = std::make_shared<Ended>();
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  auto pty = pty::Pty::spawn(terminal::pty_options(options), terminal::window_size(size));
  if (!pty) {
    std::fprintf(stderr, "spawn: %s\n", pty.error().to_string().c_str());
    std::exit(1);
  }
  auto shared = std::make_shared<pty::SharedTerm>(
      vt::Config{.scrollback = 10000}, vt::Dimensions{200, 50}, std::make_unique<Listener>(ended));
  auto loop = pty::EventLoop::create(shared, std::make_unique<Listener>(ended), std::move(*pty));
  if (!loop || !pty::EventLoop::spawn(std::move(*loop))) {
    std::fprintf(stderr, "event loop failed\n");
    std::exit(1);
  }

  Run run;
  std::atomic<bool> done{false};
  std::thread frames([&] {
    while (!done) {
      const auto asked = Clock::now();
      {
        std::lock_guard guard(shared->lock);
        run.lock_waits_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  });
  {
    std::unique_lock guard(ended->mutex);
    ended->cv.wait(guard, [&] { return ended->ended; });
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpu = cpu_seconds() - cpu_start;
  done = true;
  frames.join();
  return run;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
    return 2;
  }
  struct stat st {};
  if (::stat(argv[1], &st) != 0 || st.st_size == 0) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const double megabytes = double(st.st_size) / 1e6;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<double> rates, cpu_rates, waits;
  for (int i = 0; i < runs; ++i) {
    Run run = run_once(argv[1]);
    rates.push_back(megabytes / run.seconds);
    cpu_rates.push_back(megabytes / run.cpu);
    waits.insert(waits.end(), run.lock_waits_ms.begin(), run.lock_waits_ms.end());
  }
  std::sort(rates.begin(), rates.end());
  std::sort(cpu_rates.begin(), cpu_rates.end());
  std::sort(waits.begin(), waits.end());
  const auto percentile = [&](double p) {
    return waits.empty() ? 0.0
                         : waits[std::min(waits.size() - 1, size_t(p * double(waits.size())))];
  };
  std::printf("%s: %.1f MB, %d runs, best %.1f MB/s, median %.1f MB/s, by processor time "
              "best %.1f MB/cpu-s; lock wait of a 16 ms frame: p50 %.3f ms, p99 %.3f ms, "
              "max %.3f ms (%zu frames)\n",
              argv[1], megabytes, runs, rates.back(), rates[rates.size() / 2], cpu_rates.back(),
              percentile(0.5), percentile(0.99), waits.empty() ? 0.0 : waits.back(), waits.size());
  return 0;
}
