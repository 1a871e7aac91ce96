// The conversation-history modal and the replay in the main window, on the headless platform
// (UI work on this thread, background work on a real thread pool), over a Claude Code folder of
// bench/gen_claude_logs.py (5,000 sessions) plus one long conversation of 20,000 entries and
// about 50 MB that the benchmark writes itself:
//   peer            `kelmo claude-sessions --search parser` on the same folder, a child process
//   list            frames of the window with the modal listing every session by day, the list
//                   scrolled 32 px further each frame; beside it the same window without the
//                   modal, so the modal's own share shows
//   search          frames with the modal showing the hits of "mutex"
//   in turns        the list's and the search's frames again, each drawn in turns with a frame
//                   of a second window without the modal: the share from frames of the same
//                   minutes, where the lines above take the bare window's median from frames
//                   drawn before the modal opened
//   replay          the long conversation confirmed view-only from a search for "parser" (a word
//                   of each of its replies): the time until its terminal holds
//                   the whole text and the first match of "parser" is shown, the longest UI-thread
//                   step on the way (processor time; frames drawn every 16 ms counted apart),
//                   the longest frame and the processor time of all threads meanwhile
// Prints medians of the UI thread's processor time, the ratio of the replay to the peer and the
// load average.
// Usage: bench/history_view.sh, or history_view CONFIG_DIR REPO
#include "keel/process.h"
#include "kelmo/app/assets.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "plume_base/input/state.h"
#include "plume_base/root.h"
#include "plume_component/plume_component.h"
#include "plume_term/terminal.h"
#include "uifw/assets.h"
#include "uifw/headless.h"
#include "uifw/platform.h"
#include "uifw/window.h"

#include "frame_stats.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using Field = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;

constexpr int kFrames = 200;
constexpr int kEntries = 20000;
constexpr size_t kReplyBytes = 4950; // 10,000 replies of this size make about 50 MB

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "history_view: %s\n", what.c_str());
  std::exit(1);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time of every thread of this process: the replay's work whatever core and
// thread it ran on, apart from the waits of a loaded machine.
double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The long conversation: prompts and replies in turn, each reply one long paragraph with the
// word "parser" once.
fs::path write_long_log(const fs::path& config, const fs::path& repo) {
  const fs::path file = config / "projects" / "-long" / "long-session.jsonl";
  if (fs::exists(file))
    return file;
  fs::create_directories(file.parent_path());
  const char* words[] = {"the",    "index",  "refresh", "branch", "commit", "buffer", "offset",
                         "layout", "widget", "stream",  "chunk",  "ledger", "memory", "thread"};
  std::ofstream out(file, std::ios::binary);
  for (int i = 0; i < kEntries / 2; ++i) {
    const std::string ts = fmt::format("2026-01-0{}T{:02}:{:02}:{:02}Z", 1 + i / 3000,
                                       (i / 120) % 24, (i / 2) % 60, i % 60);
    std::string reply = "The parser step " + std::to_string(i) + ":";
    for (size_t w = i; reply.size() < kReplyBytes; ++w)
      reply += std::string(" ") + words[w % 14];
    out << Json{{"type", "user"},
                {"cwd", repo.string()},
                {"timestamp", ts},
                {"message", {{"role", "user"}, {"content", fmt::format("go on with step {}", i)}}}}
               .dump()
        << '\n'
        << Json{{"type", "assistant"},
                {"cwd", repo.string()},
                {"timestamp", ts},
                {"message",
                 {{"role", "assistant"},
                  {"content", Json::array({{{"type", "text"}, {"text", reply}}})}}}}
               .dump()
        << '\n';
  }
  return file;
}

struct Stats {
  double median = 0, worst = 0;
};
Stats stats(std::vector<double> v) {
  return {median_of(v), *std::max_element(v.begin(), v.end())};
}

class Harness {
public:
  Harness(const fs::path& repo) {
    uifw::App& cx = application_.app();
    uifw::install_platform(cx, std::make_shared<uifw::RecordingPlatform>());
    uifw::set_asset_source(cx, std::make_shared<kelmo::app::KelmoAssets>());
    plume_component::init(cx);
    open(repo);
  }

  // Opens another main window over `repo`, with a root view and workspace of its own; its
  // index (the first window's is 0).
  size_t open(const fs::path& repo) {
    Win& win = windows_.emplace_back();
    win.window = plume_base::root::open_window(
        cx(), uifw::WindowOptions{{uifw::px(1280), uifw::px(800)}, "kelmo"},
        [&](uifw::Window& w, uifw::App& acx) -> uifw::AnyView {
          uifw::Entity<WorkspaceState> ws = acx.new_entity<WorkspaceState>(
              [&](uifw::Context<WorkspaceState>& c) { return WorkspaceState(repo, c); });
          win.root = acx.new_entity<RootView>(
              [&](uifw::Context<RootView>& c) { return RootView(ws, w, c); });
          return *win.root;
        });
    const size_t at = windows_.size() - 1;
    run_until([&] { return !active(at).worktrees.empty(); }, "the worktree list");
    return at;
  }

  uifw::App& cx() { return application_.app(); }
  const RootView& view(size_t at = 0) { return windows_[at].root->read(cx()); }
  const WorkspaceState& active(size_t at = 0) { return view(at).projects.ws->read(cx()); }
  const kelmo::state::history::HistoryState& history() {
    return view().projects.history->read(cx());
  }
  template <class F> void update(F f, size_t at = 0) {
    Win& win = windows_[at];
    (void)cx().update_window(*win.window, [&](uifw::Window& w, uifw::App& acx) {
      win.root->update(acx, [&](RootView& v, uifw::Context<RootView>& c) { f(v, w, c); });
    });
  }
  // One frame of window `at`; its processor time on this thread.
  double frame(size_t at = 0) {
    double cpu = 0;
    (void)cx().update_window(*windows_[at].window, [&](uifw::Window& w, uifw::App& acx) {
      const double start = thread_cpu_ms();
      w.refresh();
      w.draw(acx);
      cpu = thread_cpu_ms() - start;
    });
    return cpu;
  }
  // Runs the UI thread until `done` holds, drawing a frame of the first window every 16 ms.
  void run_until(const std::function<bool()>& done, const char* what) {
    auto last = Clock::now();
    if (!dispatcher_->run_until(
            [&] {
              if (ms_since(last) >= 16) {
                frame();
                last = Clock::now();
              }
              return done();
            },
            std::chrono::minutes(5)))
      die(std::string("gave up waiting for ") + what);
  }
  // The UI thread's queued work, as between two frames of the window.
  void between_frames() {
    (void)dispatcher_->run_until([] { return false; }, std::chrono::microseconds(200));
  }
  // Frames of window `at` with `before` run ahead of each; the processor times.
  std::vector<double> frames(const std::function<void(int)>& before, size_t at = 0) {
    std::vector<double> out;
    for (int i = 0; i < kFrames; ++i) {
      before(i);
      between_frames();
      out.push_back(frame(at));
    }
    return out;
  }
  // A frame of window `a` and one of window `b` in turns, `before` run ahead of each pair,
  // which of the two goes first changing from pair to pair; the processor times of each.
  std::pair<std::vector<double>, std::vector<double>>
  frames_in_turns(size_t a, size_t b, const std::function<void(int)>& before) {
    std::vector<double> of_a, of_b;
    for (int i = 0; i < kFrames; ++i) {
      before(i);
      for (const size_t at : i % 2 ? std::array{b, a} : std::array{a, b}) {
        between_frames();
        (at == a ? of_a : of_b).push_back(frame(at));
      }
    }
    return {std::move(of_a), std::move(of_b)};
  }

  struct Win {
    std::optional<uifw::Entity<RootView>> root;
    std::optional<uifw::WindowHandle> window;
  };
  std::shared_ptr<uifw::HeadlessDispatcher> dispatcher_ =
      std::make_shared<uifw::HeadlessDispatcher>();
  uifw::Application application_{dispatcher_};
  std::deque<Win> windows_; // a deque: a window's entry stays where it is as others are opened
};

// The modal's share of a frame measured from frames drawn in turns with the window without it:
// the difference of the two medians, and the median of each pair's difference.
struct Share {
  Stats modal, bare;
  double of_medians = 0, of_pairs = 0;
};
Share share_in_turns(const std::pair<std::vector<double>, std::vector<double>>& turns) {
  const auto& [modal, bare] = turns;
  std::vector<double> diffs;
  for (size_t i = 0; i < modal.size(); ++i)
    diffs.push_back(modal[i] - bare[i]);
  Share s{stats(modal), stats(bare), 0, median_of(diffs)};
  s.of_medians = s.modal.median - s.bare.median;
  return s;
}

double peer_ms(const fs::path& repo) {
  keel::process::Command cmd{
      .program = KELMO_EXE,
      .args = {"claude-sessions", "--repo", repo.string(), "--search", "parser"}};
  std::vector<double> runs;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    auto out = keel::process::run(cmd);
    if (!out || !out->success())
      die("kelmo claude-sessions failed");
    runs.push_back(ms_since(start));
  }
  return median_of(runs);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3)
    die("usage: history_view CONFIG_DIR REPO");
  kelmo::i18n::set_language(kelmo::Lang::En);
  const fs::path config = fs::absolute(argv[1]);
  const fs::path repo = fs::canonical(argv[2]);
  setenv("CLAUDE_CONFIG_DIR", config.c_str(), 1);
  setenv("CODEX_HOME", (config / "no-codex").c_str(), 1);
  std::string pattern = (fs::temp_directory_path() / "kelmo-history-view-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    die("no temporary folder");
  const fs::path home = fs::path(pattern) / "home";
  fs::create_directories(home / ".kelmo");
  setenv("HOME", home.c_str(), 1);
  setenv("KELMO_DB", (fs::path(pattern) / "kelmo.db").c_str(), 1);
  write_long_log(config, repo);

  const double peer = peer_ms(repo);

  Harness h(repo);
  h.update([](RootView& v, uifw::Window&, uifw::Context<RootView>& c) {
    v.panels.files_panel = {};
    v.set_tab(kelmo::views::root::tab::kAi, c);
  });
  const Stats bare = stats(h.frames([](int) {}));
  h.update(
      [](RootView& v, uifw::Window& w, uifw::Context<RootView>& c) { v.open_history_modal(w, c); });
  h.run_until([&] { return !h.history().list_loading && h.history().sessions.size() > 5000; },
              "the session list");
  const size_t sessions = h.history().sessions.size();
  uifw::ScrollHandle scroll = h.view().scrolls.history_rows.scroll_handle();
  const auto scroll_to = [&](int i) {
    scroll.set_offset({uifw::px(0), uifw::px(-32.0f * static_cast<float>(i))});
  };
  const Stats list = stats(h.frames(scroll_to));

  // The same frames drawn in turns with those of a second window without the modal (the same
  // repository, opened only now so that the frames above are drawn as before), so that both
  // medians come from the same minutes of a machine whose speed swings.
  const size_t other = h.open(repo);
  h.update(
      [](RootView& v, uifw::Window&, uifw::Context<RootView>& c) {
        v.panels.files_panel = {};
        v.set_tab(kelmo::views::root::tab::kAi, c);
      },
      other);
  (void)h.frames([](int) {}, other);
  // On from where the frames above stopped: every frame brings a row not drawn before, whose
  // title is laid out anew, as above. The rows already drawn would be cheaper (their lines are
  // kept), and the share would not be the same quantity.
  const Share list_turns = share_in_turns(
      h.frames_in_turns(0, other, [&](int i) { scroll_to(kFrames + i); }));

  // A word the long conversation lacks, so the hits spread over many sessions.
  const auto search_for = [&](const char* query) {
    h.update([&](RootView& v, uifw::Window& w, uifw::Context<RootView>& c) {
      v.fields.history_search_input->update(
          c, [&](Field& f, uifw::Context<Field>& fc) { f.replace_text(query, w, fc); });
    });
    h.run_until([&] { return h.history().query == query && !h.history().groups.empty(); },
                "the search");
  };
  search_for("mutex");
  const size_t groups = h.history().groups.size();
  const Stats search = stats(h.frames([](int) {}));
  const Share search_turns = share_in_turns(h.frames_in_turns(0, other, [](int) {}));
  search_for("parser");

  // The long conversation, confirmed view-only from the search.
  double longest_step = 0, longest_frame = 0, frames_ms = 0;
  size_t frames_drawn = 0;
  const auto start = Clock::now();
  const double start_cpu = process_cpu_ms();
  h.update([](RootView& v, uifw::Window& w, uifw::Context<RootView>& c) {
    v.history_select("long-session", c);
    v.history_confirm(true, w, c);
  });
  double step_start = thread_cpu_ms();
  auto last_frame = Clock::now();
  const auto filled = [&] {
    const RootView& v = h.view();
    return v.agents.replay_view && !v.agents.replay_filling &&
           v.agents.replay_session == std::optional<std::string>("long-session");
  };
  if (!h.dispatcher_->run_until(
          [&] {
            longest_step = std::max(longest_step, thread_cpu_ms() - step_start);
            if (ms_since(last_frame) >= 16) {
              const double frame = h.frame();
              longest_frame = std::max(longest_frame, frame);
              frames_ms += frame;
              ++frames_drawn;
              last_frame = Clock::now();
            }
            const bool done = filled();
            step_start = thread_cpu_ms();
            return done;
          },
          std::chrono::minutes(5)))
    die("the replay never filled");
  const double replay = ms_since(start);
  const double replay_cpu = process_cpu_ms() - start_cpu;
  longest_frame = std::max(longest_frame, h.frame());
  const plume_term::terminal::Terminal& term =
      h.view().agents.replay_view->read(h.cx()).terminal().read(h.cx());
  const size_t matches = term.match_count();
  const size_t bytes =
      static_cast<size_t>(fs::file_size(config / "projects" / "-long" / "long-session.jsonl"));

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("history_view: %zu sessions, %zu hit groups, a %zu-entry log of %.1f MB "
              "(load average %.2f %.2f %.2f)\n",
              sessions, groups, static_cast<size_t>(kEntries), static_cast<double>(bytes) / 1e6,
              load[0], load[1], load[2]);
  std::printf("  peer: kelmo claude-sessions --search parser   %8.1f ms\n", peer);
  std::printf("  window without the modal        cpu per frame median %6.3f ms, worst %6.3f\n",
              bare.median, bare.worst);
  std::printf("  modal, session list (scrolling) cpu per frame median %6.3f ms, worst %6.3f  "
              "(modal's share %.3f ms)\n",
              list.median, list.worst, list.median - bare.median);
  std::printf("  modal, search hits              cpu per frame median %6.3f ms, worst %6.3f  "
              "(modal's share %.3f ms)\n",
              search.median, search.worst, search.median - bare.median);
  std::printf("  the same frames drawn in turns with a second window without the modal "
              "(%d each; the share as the difference of the two medians, and as the median of "
              "the frame-by-frame differences):\n",
              kFrames);
  const auto print_turns = [](const char* what, const Share& s) {
    std::printf("    %-31s cpu per frame median %6.3f ms, worst %6.3f; without the modal %6.3f, "
                "worst %6.3f  (modal's share %.3f ms, by pairs %.3f ms)\n",
                what, s.modal.median, s.modal.worst, s.bare.median, s.bare.worst, s.of_medians,
                s.of_pairs);
  };
  print_turns("modal, session list (scrolling)", list_turns);
  print_turns("modal, search hits", search_turns);
  std::printf("  replay of the long log: %.1f ms until filled (%zu matches), %.2fx the peer; "
              "longest UI-thread step %.1f ms, longest frame %.1f ms; %zu frames drawn "
              "meanwhile, %.1f ms of processor time; %.1f ms of processor time on all threads\n",
              replay, matches, replay / peer, longest_step, longest_frame, frames_drawn,
              frames_ms, replay_cpu);
  std::error_code ec;
  fs::remove_all(pattern, ec);
  return 0;
}
