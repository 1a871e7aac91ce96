// The sidebar's team section at its heaviest: the CPU time of one frame of the main window at
// 1280 x 800 whose sidebar holds the section for 60 teammates with three published branches
// each (180 work rows under 60 person rows), an identity change, two waits and three replies;
// beside the same window with the section gone (the teammates view not loaded) and a frame of the
// framework's example window. Prints the medians, the ratios and the load average.
// Run: build/bench/team_section
#include "kelmo/state/team.h"
#include "kelmo/views/root.h"

#include "example_frame.h"
#include "frame_stats.h"
#include "main_window.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelmo::state::team::TeamView;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};
constexpr size_t kPeople = 60, kBranchesEach = 3;

TeamView busy_team(int64_t now) {
  TeamView v{.loaded = true, .sharing = true};
  v.waiting = {"Ann Lee", "Bo Chen"};
  for (int i = 0; i < 3; ++i)
    v.replies.push_back({fmt::format("Teammate {}", i),
                         "The port is 8080 on staging, and the migration ran at noon yesterday",
                         now - 600 * (i + 1)});
  kelmo::state::team::PublicIdentity old_id{.who = "cy-example-com",
                                            .name = "Cy",
                                            .email = "cy@example.com",
                                            .sign_pk = std::string(64, 'a')};
  kelmo::state::team::PublicIdentity new_id = old_id;
  new_id.sign_pk = std::string(64, 'b');
  v.changed.push_back({old_id, new_id, "Cy", "cy@example.com"});
  for (size_t b = 0; b < kBranchesEach; ++b)
    for (size_t p = 0; p < kPeople; ++p) {
      kelmo::state::team::Teammate t{.who = fmt::format("person{}-example-com", p),
                                     .name = fmt::format("Person Number {}", p),
                                     .email = fmt::format("person.number.{}@example.com", p),
                                     .branch = fmt::format("feature/area-{}-part-{}", p, b),
                                     .oid = fmt::format("{:040x}", p * 10 + b),
                                     .base = std::string(40, '1'),
                                     .updated_at = now - int64_t(p * 900 + b * 40000)};
      for (size_t f = 0; f < 3 + p % 5; ++f)
        t.files.push_back(fmt::format("src/module_{}/file_{}.rs", p, f));
      v.teammates.push_back(std::move(t));
    }
  return v;
}

// The main window on the agent tab over one project in memory whose sidebar shows `team`.
struct Window : bench_window::MainWindow {
  explicit Window(TeamView team)
      : MainWindow("team_section", kSize, [&](WorkspaceState& s) {
          s.root = "/home/dev/code/shop";
          s.worktrees = {
              {.name = "shop", .path = "/home/dev/code/shop", .branch = "main"},
              {.name = "shop-cart", .path = "/home/dev/code/shop-cart", .branch = "cart"}};
          s.current = 0;
          s.team = std::move(team);
        }) {
    on_root([](RootView& v, uifw::Window&, uifw::Context<RootView>&) {
      v.projects.projects.push_back(*v.projects.ws); // the project frame, not the welcome page
    });
    // The project's section unfolds over a few frames.
    wait([&] { return shows(uifw::ElementId("worktree", 1)); }, "the project never unfolded");
  }
  bool shows(const uifw::ElementId& id) {
    return window->update(
        [&](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id(id).has_value(); });
  }
  // Median CPU of `n` draws.
  double frames(int n) {
    std::vector<double> times;
    for (int i = 0; i < n; ++i)
      times.push_back(draw());
    return median_of(std::move(times));
  }
};

} // namespace

int main() {
  const fs::path tmp = bench_window::private_home("team_section");
  const int64_t now = std::time(nullptr);

  double with_section = 0, without = 0;
  bool drawn = false;
  {
    Window w(busy_team(now));
    drawn = w.shows("team-section") && w.shows(uifw::ElementId("teammate", 0));
    with_section = w.frames(200);
  }
  {
    Window w(TeamView{});
    without = w.frames(200);
  }
  const double example = example_frame_cpu_ms(kSize);

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("team section (load average %.2f %.2f %.2f)%s\n", load[0], load[1], load[2],
              drawn ? "" : "  [the section was not drawn: figures void]");
  std::printf("  frame, sidebar with %zu teammates x %zu branches, CPU  %8.3f ms  median\n",
              kPeople, kBranchesEach, with_section);
  std::printf("  frame, same window without the section, CPU       %8.3f ms  (section %.3f ms)\n",
              without, with_section - without);
  std::printf("  uifw example window frame, CPU                    %8.3f ms  (with section / "
              "example %.1fx)\n",
              example, with_section / example);
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return drawn ? 0 : 1;
}
