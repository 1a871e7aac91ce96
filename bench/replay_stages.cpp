// The stages of replaying a long conversation log in a display-only terminal, one after another
// on this thread, each timed by its processor time: reading the log into entries
// (`load_transcript`), rendering them as terminal text (`to_ansi`), feeding that text to a
// terminal of 130 by 45 cells with 100,000 lines of history in slices of 256 KiB (the longest
// slice too), and searching the whole buffer for one word. The peers in the same run: `jq -c .`
// over the same log (a JSON parse of every line by a common tool, a child process) and a bare
// read of the file.
// Usage: replay_stages LOG [WORD]   (bench/history_view.sh runs it on its long log)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "keel/process.h"
#include "kelmo_core/claude_sessions/transcript.h"
#include "kelmo_core/transcript.h"
#include "plume_term/vt/processor.h"
#include "plume_term/vt/search.h"
#include "plume_term/vt/term.h"

namespace {

namespace vt = plume_term::vt;

struct NullListener : vt::EventListener {
  void send_event(vt::Event) override {}
};

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double wall_ms_of(const keel::process::Command& cmd) {
  const auto start = std::chrono::steady_clock::now();
  auto out = keel::process::run(cmd);
  if (!out || !out->success())
    return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: replay_stages LOG [WORD]\n");
    return 2;
  }
  const std::string log = argv[1];
  const std::string word = argc > 2 ? argv[2] : "parser";

  double start = cpu_ms();
  std::string bytes;
  {
    std::ifstream in(log, std::ios::binary | std::ios::ate);
    bytes.resize(size_t(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
  }
  const double read_ms = cpu_ms() - start;

  start = cpu_ms();
  auto entries = kelmo_core::claude_sessions::load_transcript(log);
  const double load_ms = cpu_ms() - start;
  if (!entries) {
    std::fprintf(stderr, "replay_stages: %s\n", entries.error().to_string().c_str());
    return 1;
  }

  start = cpu_ms();
  const std::string text = kelmo_core::transcript::to_ansi(*entries);
  const double ansi_ms = cpu_ms() - start;

  vt::Term term(vt::Config{.scrollback = 100000}, vt::Dimensions{130, 45},
                std::make_unique<NullListener>());
  vt::Processor processor;
  constexpr size_t kSlice = 256 * 1024;
  double feed_ms = 0, longest_slice = 0;
  for (size_t at = 0; at < text.size(); at += kSlice) {
    start = cpu_ms();
    processor.advance(term, std::string_view(text).substr(at, kSlice));
    const double took = cpu_ms() - start;
    feed_ms += took;
    longest_slice = std::max(longest_slice, took);
  }

  std::optional<vt::Search> search;
  const std::vector<std::string> words{word};
  start = cpu_ms();
  const size_t matches = vt::find(term, search, words);
  const double search_ms = cpu_ms() - start;

  const double jq_ms =
      wall_ms_of({.program = "sh", .args = {"-c", "jq -c . \"$0\" >/dev/null", log}});

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("replay_stages: %s, %.1f MB, %zu entries, %.1f MB of terminal text, %zu history "
              "lines (load average %.2f %.2f %.2f)\n",
              log.c_str(), double(bytes.size()) / 1e6, entries->size(), double(text.size()) / 1e6,
              term.grid().history_size(), load[0], load[1], load[2]);
  std::printf("  peer: jq -c . over the log    %8.1f ms (wall)\n", jq_ms);
  std::printf("  peer: reading the file        %8.1f ms\n", read_ms);
  std::printf("  load_transcript               %8.1f ms  (%.2fx jq)\n", load_ms, load_ms / jq_ms);
  std::printf("  to_ansi                       %8.1f ms\n", ansi_ms);
  std::printf("  feed                          %8.1f ms  (longest 256 KiB slice %.1f ms)\n",
              feed_ms, longest_slice);
  std::printf("  search \"%s\"                 %8.1f ms  (%zu matches)\n", word.c_str(), search_ms,
              matches);
  std::printf("  total                         %8.1f ms\n",
              load_ms + ansi_ms + feed_ms + search_ms);
  return 0;
}
