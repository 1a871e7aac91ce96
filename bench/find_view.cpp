// Find in files and quick open in the main window at 1280 x 800, on the test platform with real
// fonts, each part named on the command line (all without one):
//   (a) a tree of 100,000 files of about 10 KB (about 1 GB, committed) made in the folder given
//       after "a" (by default "find-view-tree" beside this program) and removed at the end unless
//       "--keep" is given: a burst of five keys 60 ms apart, counted by a `git` first on PATH
//       that logs its grep calls, starts one search; the wall time from the end of the typing
//       pause to the first frame showing the hits, beside `git grep` alone over the same tree
//       (with the search's own switches, and plain -n -F), run in turn in the same run; the
//       processor time of applying a result of 500 hits in 500 files, a tenth of them modified
//       (rows and the file tree's marks); the frame of the overlay holding it;
//   (b) over 100,000 file paths held in memory: the ranking of queries of 1 to 10 characters,
//       each typed letter by letter after the empty text, as the overlay ranks on opening (the
//       shorter text's kept matches carried on by the added letter), each ranked from scratch (a
//       tree not ranked before: its paths prepared too), and each asked again unchanged (the
//       kept ranking returned), beside a plain substring filter over the same paths; then the
//       processor time
//       from a keystroke in the quick-open field to its frame drawn, and of a still frame with
//       the overlay open, beside a frame of the framework's example window.
// Prints the medians, the worst cases, the ratios and the load average. Run: build/bench/find_view
// [a [folder] [--keep] | b]
#include "keel/process.h"
#include "kelmo/views/find.h"
#include "kelmo/views/quick_open.h"
#include "kelmo/views/root.h"
#include "plume_base/input/state.h"

#include "frame_stats.h"
#include "main_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using kelmo_core::filetree::FileNode;
namespace qo = kelmo::views::quick_open;
using LineState = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};
constexpr int kRuns = 15;

// 100,000 files of a workspace of crates: 50 crates of 20 modules of 100 files, named from a
// few words so that short queries match most paths and longer ones few; with their folders.
std::vector<FileNode> big_tree() {
  const std::array<std::string_view, 15> words = {"core",  "net",   "ui",    "view",  "render",
                                                  "store", "query", "parse", "index", "cache",
                                                  "sync",  "auth",  "log",   "main",  "test"};
  const std::array<std::string_view, 5> kinds = {".rs", ".rs", ".md", ".toml", ".json"};
  std::vector<FileNode> out;
  for (size_t c = 0; c < 50; ++c) {
    const std::string krate = fmt::format("crates/{}_{}", words[c % 15], c);
    out.push_back({.path = krate, .name = "", .depth = 1, .is_dir = true});
    for (size_t m = 0; m < 20; ++m) {
      const std::string module = fmt::format("{}/src/{}{}", krate, words[(m * 4 + c) % 15], m);
      out.push_back({.path = module, .name = "", .depth = 3, .is_dir = true});
      for (size_t f = 0; f < 100; ++f) {
        std::string name =
            fmt::format("{}_{}{}", words[(f * 7 + m) % 15], f, kinds[(f + c) % kinds.size()]);
        out.push_back({.path = module + "/" + name, .name = std::move(name), .depth = 4});
      }
    }
  }
  return out;
}

double elapsed_ms(double since) {
  return thread_cpu_ms() - since;
}

// The peer: the paths holding the query as it is, byte for byte.
size_t substring_filter(const std::vector<std::string_view>& paths, std::string_view query) {
  size_t kept = 0;
  for (std::string_view p : paths)
    kept += p.find(query) != std::string_view::npos ? 1 : 0;
  return kept;
}

void type_char(uifw::TestWindow& window, char c) {
  (void)window.simulate_input_method(
      uifw::InputMethodEvent{.commit = std::u16string(1, static_cast<char16_t>(c)),
                             .preedit = {},
                             .preedit_selection = {}});
}

void part_b() {
  (void)bench_window::private_home("find_view");
  const std::vector<FileNode> tree = big_tree();
  std::vector<std::string_view> paths;
  for (const FileNode& n : tree)
    if (!n.is_dir)
      paths.push_back(n.path);
  // Typed letter by letter: a folder and a name, and a name alone.
  const std::array<std::string, 2> typed = {"coreview12", "parse_3rs."};

  std::printf("quick open over %zu files\n", paths.size());
  std::printf("  chars  hits      from scratch   typed (kept, carried on) unchanged   substring\n");
  double worst_typed = 0, worst_scratch = 0, worst_kept = 0;
  for (size_t len = 1; len <= 10; ++len) {
    std::vector<double> scratch, narrowed, kept, peer;
    size_t hits = 0;
    for (int run = 0; run < kRuns; ++run) {
      const std::string& text = typed[static_cast<size_t>(run) % typed.size()];
      const std::string query = text.substr(0, len);
      {
        qo::Ranking fresh;
        const double t = thread_cpu_ms();
        hits = fresh.hits({uifw::EntityId{1}, 1}, tree, query)->hits.size();
        scratch.push_back(elapsed_ms(t));
      }
      qo::Ranking ranking;
      for (size_t n = 0; n < len; ++n)
        (void)ranking.hits({uifw::EntityId{1}, 1}, tree, text.substr(0, n));
      double t = thread_cpu_ms();
      (void)ranking.hits({uifw::EntityId{1}, 1}, tree, query);
      narrowed.push_back(elapsed_ms(t));
      t = thread_cpu_ms();
      (void)ranking.hits({uifw::EntityId{1}, 1}, tree, query);
      kept.push_back(elapsed_ms(t));
      t = thread_cpu_ms();
      volatile size_t sink = substring_filter(paths, query);
      (void)sink;
      peer.push_back(elapsed_ms(t));
    }
    const double s = median_of(scratch), n = median_of(narrowed), k = median_of(kept),
                 p = median_of(peer);
    worst_scratch = std::max(worst_scratch, s);
    worst_typed = std::max(worst_typed, n);
    worst_kept = std::max(worst_kept, k);
    std::printf("  %5zu  %4zu  %9.3f ms (%4.1fx) %12.3f ms (%4.1fx) %8.4f ms %8.3f ms\n", len, hits,
                s, s / p, n, n / p, k, p);
  }
  std::printf("  worst median: from scratch %.3f ms, typed %.3f ms, unchanged %.4f ms "
              "(target: rank <= 4 ms or a kept ranking)\n",
              worst_scratch, worst_typed, worst_kept);

  // The main window with the overlay open over the same tree, typed into.
  bench_window::MainWindow w("find_view", kSize, [&](WorkspaceState& s) {
    s.root = "/nonexistent/big";
    s.worktrees = {{.name = "big", .path = "/nonexistent/big", .branch = "main"}};
    s.current = 0;
    s.file_tree = tree;
    s.file_tree_loaded = true;
    ++s.file_tree_version;
  });
  w.on_root([](RootView& v, uifw::Window& win, uifw::Context<RootView>& c) {
    v.projects.projects.push_back(*v.projects.ws); // the project frame, not the welcome page
    v.toggle_quick_open(win, c);
  });
  (void)w.draw();
  std::vector<double> keys, still;
  for (int round = 0; round < 20; ++round) {
    const std::string& text = typed[static_cast<size_t>(round) % typed.size()];
    for (char c : text) {
      const double t = thread_cpu_ms();
      type_char(*w.window, c);
      w.window->run_until_parked();
      w.window->update([](uifw::Window& win, uifw::App& cx) { win.draw(cx); });
      keys.push_back(elapsed_ms(t));
    }
    for (int i = 0; i < 5; ++i)
      still.push_back(w.draw());
    w.on_root([](RootView& v, uifw::Window& win, uifw::Context<RootView>& c) {
      v.fields.quick_open_input->update(c, [&](LineState& s, uifw::Context<LineState>& fc) {
        s.set_value(std::string(), win, fc);
      });
    });
  }
  const auto& view = w.root->read(w.cx());
  if (!view.overlays.quick_open_open || view.fields.quick_open_input->read(w.cx()).value() != "")
    bench_window::fail("find_view", "the overlay did not take the keys");
  const double example = example_frame_cpu_ms(kSize);
  const double key_ms = median_of(keys), still_ms = median_of(still);
  std::printf("quick open in the main window at 1280x800\n");
  std::printf("  keystroke to its frame, CPU   %8.3f ms median, %.3f ms worst of %zu "
              "(target 16 ms)\n",
              key_ms, *std::max_element(keys.begin(), keys.end()), keys.size());
  std::printf("  still frame with the overlay  %8.3f ms median\n", still_ms);
  std::printf("  uifw example window frame     %8.3f ms  (keystroke / example %.1fx, "
              "still / example %.1fx)\n",
              example, key_ms / example, still_ms / example);
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFolders = 1000, kFilesPerFolder = 100;
constexpr int kSearches = 5;
constexpr std::string_view kQuery = "zebra";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void run_or_fail(const std::string& command) {
  if (std::system(command.c_str()) != 0)
    bench_window::fail("find_view", ("failed: " + command).c_str());
}

// The file `f` of folder `d`: about 10 KB of code-like lines; one in 333 files has "zebra" on
// one line.
std::string file_text(int d, int f) {
  std::string out;
  out.reserve(10400);
  for (int line = 0; out.size() < 10000; ++line) {
    out += fmt::format("fn item_{}_{}_{}(x: u32) -> u32 {{ lookup(\"key_{}\", x) + {} }}\n", d, f,
                       line, (d * 31 + f * 7 + line) % 997, line * d % 89);
    if (line == 40 && (d * kFilesPerFolder + f) % 333 == 0)
      out += "    // a zebra crossing of the two lookups\n";
  }
  return out;
}

// The tree, committed, unless it is there already.
void make_tree(const fs::path& repo) {
  if (fs::exists(repo / ".git"))
    return;
  const Clock::time_point start = Clock::now();
  fs::create_directories(repo);
  for (int d = 0; d < kFolders; ++d) {
    const fs::path dir = repo / fmt::format("mod_{:03}", d);
    fs::create_directories(dir);
    for (int f = 0; f < kFilesPerFolder; ++f)
      std::ofstream(dir / fmt::format("file_{:02}.rs", f)) << file_text(d, f);
  }
  const std::string git =
      "git -C '" + repo.string() + "' -c user.name=bench -c user.email=bench@example.com ";
  run_or_fail(git + "init -q -b main");
  run_or_fail(git + "add -A");
  run_or_fail(git + "commit -q -m tree");
  std::printf("made the tree of %d files in %.0f s\n", kFolders * kFilesPerFolder,
              ms_since(start) / 1000.0);
}

// The wall time of git grep over the tree with `switches`, to its end.
double git_grep_ms(const fs::path& repo, std::vector<std::string> switches) {
  keel::process::Command cmd{.program = "git", .args = {"grep"}, .cwd = repo.string()};
  cmd.args.insert(cmd.args.end(), switches.begin(), switches.end());
  cmd.args.insert(cmd.args.end(), {"-e", std::string(kQuery)});
  const Clock::time_point start = Clock::now();
  auto out = keel::process::run(cmd);
  const double ms = ms_since(start);
  if (!out || out->exit_code != 0)
    bench_window::fail("find_view", "git grep failed");
  return ms;
}

// A git first on PATH that logs its grep calls to `log`, for as long as it lives.
struct GrepLog {
  fs::path folder, log;
  std::string saved_path = std::getenv("PATH");

  explicit GrepLog(const fs::path& dir) : folder(dir), log(dir / "grep.log") {
    fs::create_directories(dir);
    const std::string real = keel::process::find_program("git", saved_path).value();
    std::ofstream(dir / "git") << "#!/bin/sh\ncase \" $* \" in *\" grep \"*) echo grep >> '"
                               << log.string() << "' ;; esac\nexec '" << real << "' \"$@\"\n";
    fs::permissions(dir / "git", fs::perms::owner_all);
    setenv("PATH", (dir.string() + ":" + saved_path).c_str(), 1);
  }
  ~GrepLog() { setenv("PATH", saved_path.c_str(), 1); }
  int calls() {
    std::ifstream in(log);
    int n = 0;
    for (std::string line; std::getline(in, line);)
      ++n;
    fs::remove(log);
    return n;
  }
};

void type(bench_window::MainWindow& w, std::u16string_view text) {
  if (!w.window->simulate_input_method(uifw::InputMethodEvent{
          .commit = std::u16string(text), .preedit = {}, .preedit_selection = {}}))
    bench_window::fail("find_view", "the query field took no text");
  w.window->run_until_parked();
}

// Opens the overlay on an empty query, then types the query, five keys 60 ms apart; the pause
// has not ended yet.
void burst(bench_window::MainWindow& w) {
  w.on_root([](RootView& v, uifw::Window& win, bench_window::MainWindow::Cx& c) {
    v.fields.find_input->update(
        c, [&](LineState& s, uifw::Context<LineState>& fc) { s.set_value("", win, fc); });
    v.toggle_global_find(win, c);
    v.run_global_find(c);
  });
  for (const char16_t ch : std::u16string(u"zebra")) {
    type(w, std::u16string(1, ch));
    w.app.advance_clock(std::chrono::milliseconds(60));
    w.window->run_until_parked();
  }
}

// The last 190 ms of the pause, then the frame that shows the hits: its wall time.
double pause_to_hits(bench_window::MainWindow& w) {
  const Clock::time_point start = Clock::now();
  w.app.advance_clock(std::chrono::milliseconds(190));
  w.window->run_until_parked();
  w.wait([&] { return !w.root->read(w.cx()).find.searching; }, "the search never ended");
  (void)w.draw();
  const double ms = ms_since(start);
  if (w.root->read(w.cx()).find.result.hits.empty())
    bench_window::fail("find_view", "the search found nothing");
  return ms;
}

void part_a(fs::path folder, bool keep) {
  const fs::path home = bench_window::private_home("find_view");
  const fs::path repo = folder / "tree";
  make_tree(repo);
  // A tenth of the files with hits modified, for the marks to show.
  for (int d = 0; d < kFolders; d += 10)
    std::ofstream(repo / fmt::format("mod_{:03}", d) / "file_00.rs", std::ios::app) << "// mod\n";

  bench_window::MainWindow w("find_view", repo, kSize);
  w.wait([&] { return w.state().file_tree_loaded; }, "the file tree never loaded");

  // (a1) A burst of five keys starts one search.
  int searches = 0;
  {
    GrepLog log(home / "wrap");
    burst(w);
    const int during = log.calls();
    (void)pause_to_hits(w);
    searches = log.calls();
    if (during != 0)
      std::printf("searches during the burst: %d\n", during);
  }

  // (a2) The pause's end to the hits on screen beside git grep alone, in turn.
  std::vector<double> ours, peer_same, peer_plain;
  for (int run = 0; run < kSearches; ++run) {
    peer_same.push_back(git_grep_ms(repo, {"-n", "-F", "-I", "-i", "--untracked"}));
    burst(w);
    ours.push_back(pause_to_hits(w));
    peer_plain.push_back(git_grep_ms(repo, {"-n", "-F"}));
  }
  const RootView& view = w.root->read(w.cx());
  const size_t hits = view.find.result.hits.size();

  // (a3) Applying a result of 500 hits in 500 files.
  kelmo_core::search::SearchResult big;
  for (int i = 0; i < 500; ++i) {
    const int d = (i * 2) % kFolders;
    big.hits.push_back(kelmo_core::search::make_hit(
        fmt::format("mod_{:03}/file_{:02}.rs", d, i % 2 == 0 ? 0 : 1 + i % 99), 41,
        "    // a zebra crossing of the two lookups", kQuery, false, false));
  }
  big.total = 4200;
  std::vector<double> apply, frames;
  size_t marked = 0;
  for (int run = 0; run < 20; ++run)
    w.on_root([&](RootView& v, uifw::Window&, bench_window::MainWindow::Cx& c) {
      const uint64_t generation = ++v.find.generation;
      kelmo_core::search::SearchResult copy = big;
      const double start = thread_cpu_ms();
      v.apply_global_find(generation, v.find.last_key, std::move(copy), c);
      apply.push_back(thread_cpu_ms() - start);
      marked = v.find.file_status.size();
    });
  for (int run = 0; run < 50; ++run)
    frames.push_back(w.draw());

  const double m_ours = median_of(ours), m_same = median_of(peer_same),
               m_plain = median_of(peer_plain);
  std::printf("(a) %d files, about 1 GB, \"%.*s\" with %zu hits\n", kFolders * kFilesPerFolder,
              static_cast<int>(kQuery.size()), kQuery.data(), hits);
  std::printf("  a burst of five keys 60 ms apart: %d search(es)\n", searches);
  std::printf("  pause's end to the hits on screen: %.1f ms (median of %d)\n", m_ours, kSearches);
  std::printf("  git grep -n -F -I -i --untracked alone: %.1f ms  ratio %.2f\n", m_same,
              m_ours / m_same);
  std::printf("  git grep -n -F alone: %.1f ms  ratio %.2f\n", m_plain, m_ours / m_plain);
  std::printf("  applying 500 hits in 500 files (%zu marked) over the tree: %.3f ms CPU "
              "(median of 20)\n",
              marked, median_of(apply));
  std::printf("  a frame with the overlay over 500 hits: %.2f ms CPU (median of 50)\n",
              median_of(frames));
  std::printf("  example window frame: %.3f ms CPU\n", example_frame_cpu_ms(kSize));
  fs::remove_all(home);
  if (!keep)
    fs::remove_all(folder);
}

void print_load() {
  std::ifstream load("/proc/loadavg");
  std::string one, five, fifteen;
  load >> one >> five >> fifteen;
  std::printf("load average %s %s %s\n", one.c_str(), five.c_str(), fifteen.c_str());
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool keep = std::erase(args, "--keep") > 0;
  const bool all = args.empty();
  print_load();
  if (all || args[0] == "a") {
    const fs::path folder = args.size() > 1
                                ? fs::path(args[1])
                                : fs::canonical("/proc/self/exe").parent_path() / "find-view-tree";
    part_a(fs::absolute(folder), keep);
  }
  if (all || args[0] == "b")
    part_b();
  print_load();
  return 0;
}
