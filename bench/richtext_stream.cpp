// A text view fed by a stream, as agent output arrives: 20-byte markdown chunks appended at 100
// per second (on the test platform's clock) until the document reaches 500 KB, each append
// parsed and applied before the next. Prints the time per applied batch (set_text, the
// background parse, the apply; the producer's copy of its text is made before the clock starts)
// around 10 KB and around 500 KB with their ratio, beside the
// `cmark-gfm` program reading the final document once; then how many parses 1,000 appends
// queued at once take.
// Run: build/bench/richtext_stream [--runs=N]
#include "paired.h"
#include "plume_base/text/state.h"
#include "uifw/app.h"
#include "uifw/test_app.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using plume_base::text::state::TextViewState;
using uifw::Context;

constexpr size_t kChunk = 20;
constexpr size_t kFinal = 500'000;
constexpr auto kInterval = std::chrono::milliseconds(10);

// Agent-like output: headings, paragraphs with marks and links, lists, code blocks.
std::string stream_text(size_t bytes) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> kind(0, 5), word(0, 9);
  static const char* words[] = {
      "the",      "worktree", "agent",  "commit", "`main`",
      "**fast**", "diff",     "*file*", "branch", "[docs](https://x.org)"};
  const auto line = [&] {
    std::string s;
    for (int i = 0; i < 14; ++i)
      s += std::string(words[word(rng)]) + " ";
    return s;
  };
  std::string text;
  for (int n = 0; text.size() < bytes; ++n) {
    switch (kind(rng)) {
    case 0:
      text += "## Step " + std::to_string(n) + "\n\n";
      break;
    case 1:
      text += "- " + line() + "\n- " + line() + "\n\n";
      break;
    case 2:
      text += "```cpp\nint step_" + std::to_string(n) + "() { return " + std::to_string(n) +
              "; }\n```\n\n";
      break;
    default:
      text += line() + "\n" + line() + "\n\n";
    }
  }
  text.resize(bytes);
  return text;
}

struct Streamed {
  paired::Times near_10k;
  paired::Times near_500k;
};

// One stream from empty to the whole text; the batches applied around 10 KB and 500 KB timed.
void stream_once(const std::string& text, Streamed& out) {
  uifw::TestApp t;
  auto state = t.app().new_entity<TextViewState>(
      [](Context<TextViewState>& cx) { return TextViewState(false, std::string(), cx); });
  t.run_until_parked();
  for (size_t len = kChunk; len <= text.size(); len += kChunk) {
    // The stream's text so far, as its producer holds it: made before the clock starts.
    std::string so_far = text.substr(0, len);
    const auto start = std::chrono::steady_clock::now();
    state.update(t.app(), [&](TextViewState& s, Context<TextViewState>& cx) {
      s.set_text(std::move(so_far), cx);
    });
    t.run_until_parked();
    const double ms = paired::ms_since(start);
    if (len > 10'000 && len <= 10'000 + 100 * kChunk)
      out.near_10k.add({ms, ms});
    else if (len > kFinal - 100 * kChunk)
      out.near_500k.add({ms, ms});
    t.advance_clock(kInterval);
  }
}

// 1,000 appends issued before the background task runs.
uint64_t parses_for_queued_appends(const std::string& text) {
  uifw::TestApp t;
  auto state = t.app().new_entity<TextViewState>(
      [&](Context<TextViewState>& cx) { return TextViewState(false, text.substr(0, 100), cx); });
  t.run_until_parked();
  const uint64_t before = state.read(t.app()).background_results();
  for (size_t i = 1; i <= 1000; ++i)
    state.update(t.app(), [&](TextViewState& s, Context<TextViewState>& cx) {
      s.set_text(text.substr(0, 100 + i * kChunk), cx);
    });
  t.run_until_parked();
  return state.read(t.app()).background_results() - before;
}

void print(const char* name, const paired::Times& times) {
  std::printf("%-34s median %8.3f ms  spread %.3f..%.3f ms  (%zu batches)\n", name,
              times.median(&paired::Sample::wall), times.min(&paired::Sample::wall),
              times.max(&paired::Sample::wall), times.runs.size());
}

} // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0)
      runs = std::atoi(arg.c_str() + 7);
  }
  const std::string text = stream_text(kFinal);
  const std::string path = "/tmp/kelmo-bench-stream-" + std::to_string(getpid()) + ".md";
  std::ofstream(path, std::ios::binary) << text;

  std::printf("load average %s\n", paired::load_average().c_str());
  Streamed streamed;
  paired::Times theirs;
  for (int r = 0; r < runs; ++r) {
    stream_once(text, streamed);
    theirs.add(paired::command({"cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "tasklist",
                                "-e", "autolink", path}));
  }
  std::remove(path.c_str());
  print("applied batch, document ~10 KB", streamed.near_10k);
  print("applied batch, document ~500 KB", streamed.near_500k);
  print("cmark-gfm program, whole 500 KB", theirs);
  const double at_10k = streamed.near_10k.median(&paired::Sample::wall);
  const double at_500k = streamed.near_500k.median(&paired::Sample::wall);
  std::printf("ratio 500 KB / 10 KB batch: %.2f\n", at_500k / at_10k);
  std::printf("cmark-gfm whole document / 500 KB batch: %.0f\n",
              theirs.median(&paired::Sample::wall) / at_500k);
  std::printf("1,000 appends queued at once: %llu parses\n",
              static_cast<unsigned long long>(parses_for_queued_appends(text)));
  std::printf("load average %s\n", paired::load_average().c_str());
  return 0;
}
