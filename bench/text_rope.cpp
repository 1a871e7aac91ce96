// The text buffer on a generated 100 MB, 1,000,000-line text of code-like lines with about 5 %
// non-ASCII characters: building, one-character edits, offset conversions and snapshot copies,
// and beside it a QPlainTextEdit (offscreen) loading the same text and taking single-character
// inserts at the same positions.
//
// Per-edit figures (median, p99) are counters of the edit benchmarks; each edit is timed alone.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <benchmark/benchmark.h>

#include "plume_base/rope.h"
#include "text_data.h"

namespace {

using plume_base::rope::Direction;
using plume_base::rope::Point;
using plume_base::rope::Rope;
using Clock = std::chrono::steady_clock;

// The text is generated on the first call and the one string is shared by the whole run, so a
// benchmark must reach this once before its timed part.
const std::string& text() {
  static const std::string t = bench_data::code_text_100mb();
  return t;
}

// Like text(), built on first use. The benchmarks that read it name it before their loop or after
// it, which keeps the build out of the timing. It is const, so anything that edits takes its own
// rope.
const Rope& base() {
  static const Rope r(text());
  return r;
}

// Sorts the samples in place and reads by rank, so `ns` must not be empty. With 1,000,000 samples
// the median is element 500,000 and the p99 element 990,000; dividing by 1000 turns nanoseconds
// into microseconds.
void report_percentiles(benchmark::State& state, std::vector<double>& ns) {
  std::sort(ns.begin(), ns.end());
  double sum = 0;
  for (double v : ns)
    sum += v;
  state.counters["edits"] = static_cast<double>(ns.size());
  state.counters["median_us"] = ns[ns.size() / 2] / 1000;
  state.counters["p99_us"] = ns[ns.size() * 99 / 100] / 1000;
  state.counters["mean_us"] = sum / static_cast<double>(ns.size()) / 1000;
}

void BM_BuildFromString(benchmark::State& state) {
  text(); // generated once, outside the timing
  for (auto _ : state) {
    // Held by pointer so that the rope can be destroyed while the timer is paused; a plain local
    // would be torn down inside the timed part.
    auto rope = std::make_unique<Rope>(text());
    benchmark::DoNotOptimize(rope->len());
    state.PauseTiming();
    rope.reset();
    state.ResumeTiming();
  }
  state.counters["MB"] = static_cast<double>(text().size()) / 1e6;
  state.counters["lines"] = static_cast<double>(base().line_count() - 1);
  // In UTF-8 each ASCII character is one byte below 0x80 and other characters have no such byte,
  // so characters minus those bytes leaves the non-ASCII ones. "aé" has 2 characters and 1 such
  // byte, giving 50 %. The cast matters where char is signed: 0xC3 would be negative and pass as
  // ASCII.
  state.counters["non_ascii_pct"] =
      100.0 *
      static_cast<double>(base().len_chars() -
                          static_cast<size_t>(std::count_if(
                              text().begin(), text().end(),
                              [](char c) { return static_cast<unsigned char>(c) < 0x80; }))) /
      static_cast<double>(base().len_chars());
}
BENCHMARK(BM_BuildFromString)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1,000,000 random one-character inserts and deletes. With `snapshot`, a copy of the rope is
// taken after every edit and kept until the next one, as the highlighter does: every edit then
// copies the nodes on its path.
void edits(benchmark::State& state, bool snapshot) {
  static const char* const chars[] = {"x", "x", "x", "é", "中"};
  for (auto _ : state) {
    // The timer stays paused through the whole edit loop, so the figures to read are the counters,
    // not the benchmark's own time.
    state.PauseTiming();
    Rope rope(text());
    Rope held;
    // A fixed seed, and the same three draws per edit whatever is chosen, give the runs with and
    // without snapshots the same edits.
    std::mt19937_64 rng(7);
    std::vector<double> ns;
    ns.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i) {
      // The + 1 lets the end of the text be drawn too. Clipping backward moves an offset inside a
      // multi-byte character to that character's start.
      size_t at = rope.clip(rng() % (rope.len() + 1), Direction::Backward);
      // At the end there is nothing to delete, so the edit becomes an insert; this also covers an
      // empty rope.
      bool insert = rng() % 2 == 0 || at == rope.len();
      const char* c = chars[rng() % std::size(chars)];
      // Clipping at + 1 forward makes a delete take one whole character: for a three-byte
      // character at 10, 11 becomes 13.
      size_t end = insert ? at : rope.clip(at + 1, Direction::Forward);
      auto t0 = Clock::now();
      if (insert)
        rope.insert(at, c);
      else
        rope.remove({at, end});
      if (snapshot)
        held = rope;
      // Taken after the snapshot assignment, so the sample includes replacing the previous copy as
      // well as the edit.
      auto t1 = Clock::now();
      ns.push_back(static_cast<double>(std::chrono::nanoseconds(t1 - t0).count()));
    }
    report_percentiles(state, ns);
    state.ResumeTiming();
  }
}
void BM_RandomEdits(benchmark::State& state) {
  edits(state, false);
}
void BM_RandomEditsWithSnapshot(benchmark::State& state) {
  edits(state, true);
}
BENCHMARK(BM_RandomEdits)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RandomEditsWithSnapshot)->Unit(benchmark::kMillisecond)->Iterations(1);

// Offsets lie in [0, below), so `below` must not be zero.
std::vector<size_t> random_offsets(size_t n, size_t below) {
  std::mt19937_64 rng(11);
  std::vector<size_t> out(n);
  for (size_t& o : out)
    o = rng() % below;
  return out;
}

// One conversion per iteration, on 65,536 random inputs below `below`, in turn.
template <class Convert> void conversions(benchmark::State& state, size_t below, Convert convert) {
  // Drawn before the loop to keep the generator out of the timing. The count is a power of two, so
  // the 0xFFFF mask wraps the index: 65,536 reads input 0 again.
  std::vector<size_t> inputs = random_offsets(1 << 16, below);
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(convert(inputs[i++ & 0xFFFF]));
}

void BM_ByteToPoint(benchmark::State& state) {
  conversions(state, base().len(), [](size_t o) { return base().offset_to_point(o); });
}
BENCHMARK(BM_ByteToPoint);

void BM_PointToByte(benchmark::State& state) {
  // The column comes from the row alone, without looking at the line's length: row 250 asks for
  // column 10.
  conversions(state, base().line_count(), [](size_t row) {
    return base().point_to_offset(Point{row, row % 120});
  });
}
BENCHMARK(BM_PointToByte);

void BM_ByteToUtf16(benchmark::State& state) {
  conversions(state, base().len(), [](size_t o) { return base().offset_to_utf16(o); });
}
BENCHMARK(BM_ByteToUtf16);

void BM_Utf16ToByte(benchmark::State& state) {
  conversions(state, base().len_utf16(), [](size_t u) { return base().utf16_to_offset(u); });
}
BENCHMARK(BM_Utf16ToByte);

void BM_SnapshotCopy(benchmark::State& state) {
  const Rope& r = base();
  for (auto _ : state) {
    // The copy dies at the end of each iteration, so the time covers making it and dropping it.
    Rope copy = r;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SnapshotCopy);

// The positions of the 10,000 inserts both buffers take: random character boundaries of the text
// as it is after the inserts before, as UTF-16 positions for Qt.
struct InsertPlan {
  std::vector<size_t> bytes, utf16;
};
// Each position is only valid once the earlier inserts are made, so users must start from the
// unedited text and apply them all in order. The two lists name the same places: in "é中a", byte 5
// is UTF-16 position 2.
const InsertPlan& plan() {
  static const InsertPlan p = [] {
    InsertPlan out;
    Rope rope = base();
    std::mt19937_64 rng(5);
    for (int i = 0; i < 10'000; ++i) {
      size_t at = rope.clip(rng() % (rope.len() + 1), Direction::Backward);
      out.bytes.push_back(at);
      out.utf16.push_back(rope.offset_to_utf16(at));
      rope.insert(at, "x");
    }
    return out;
  }();
  return p;
}

void BM_RopeInserts10k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Built from the text instead of copied from base(): a copy would share its nodes, and the
    // inserts would pay for copying them.
    Rope rope(text());
    std::vector<double> ns;
    for (size_t at : plan().bytes) {
      auto t0 = Clock::now();
      rope.insert(at, "x");
      auto t1 = Clock::now();
      ns.push_back(static_cast<double>(std::chrono::nanoseconds(t1 - t0).count()));
    }
    report_percentiles(state, ns);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RopeInserts10k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QtFromUtf8(benchmark::State& state) {
  for (auto _ : state) {
    QString s = QString::fromUtf8(text().data(), static_cast<qsizetype>(text().size()));
    benchmark::DoNotOptimize(s.size());
  }
}
BENCHMARK(BM_QtFromUtf8)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QtSetPlainText(benchmark::State& state) {
  // Converted before the loop, so that only the loading is timed; BM_QtFromUtf8 measures the
  // conversion.
  QString s = QString::fromUtf8(text().data(), static_cast<qsizetype>(text().size()));
  for (auto _ : state) {
    state.PauseTiming();
    auto edit = std::make_unique<QPlainTextEdit>();
    edit->resize(1000, 800);
    edit->show();
    state.ResumeTiming();
    edit->setPlainText(s);
    state.PauseTiming();
    state.counters["blocks"] = edit->document()->blockCount();
    edit.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QtSetPlainText)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QtInserts10k(benchmark::State& state) {
  QString s = QString::fromUtf8(text().data(), static_cast<qsizetype>(text().size()));
  for (auto _ : state) {
    state.PauseTiming();
    QPlainTextEdit edit;
    edit.resize(1000, 800);
    edit.show();
    edit.setPlainText(s);
    // Handles the events left by showing and loading before the first timed insert. None are
    // processed between inserts, so deferred repaints stay out of the samples.
    QApplication::processEvents();
    QTextCursor cursor(edit.document());
    std::vector<double> ns;
    for (size_t at : plan().utf16) {
      auto t0 = Clock::now();
      cursor.setPosition(static_cast<int>(at));
      cursor.insertText(QStringLiteral("x"));
      auto t1 = Clock::now();
      ns.push_back(static_cast<double>(std::chrono::nanoseconds(t1 - t0).count()));
    }
    // Both buffers hold the same text afterwards.
    std::string check = edit.document()->toPlainText().toStdString();
    // Replays the byte positions on a fresh rope, which would expose a UTF-16 position that points
    // elsewhere than its byte twin.
    Rope rope(text());
    for (size_t at : plan().bytes)
      rope.insert(at, "x");
    if (check != rope.to_string())
      state.SkipWithError("QPlainTextEdit and the rope disagree after the inserts");
    report_percentiles(state, ns);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QtInserts10k)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform when constructed. The 0 keeps a value
  // already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Widgets need a living QApplication, so it outlasts the benchmark run. It also removes Qt's own
  // options from argv before the benchmark library parses the rest.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
