// The workspace state's git tick on a repository with nothing changed: the look at the git
// folders (`stat` of HEAD, the index, the references, logs and markers of the common folder and
// of each worktree's own folder) and at the agent state files, against one
// `git -C <repo> rev-parse HEAD`, the cheapest git process there is, in turns in the same run.
// The tick must cost less than one git process.
//
// Usage: bench/gui_state_watch.sh, or gui_state_watch REPO [rounds=200]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kelmo_core/agent/sessions.h"
#include "paired.h"
#include "state/workspace_watch.h"

namespace {

namespace fs = std::filesystem;

// One tick's look, timed as the mean of `reps` looks (one look is shorter than the processor
// time's resolution).
paired::Sample tick(const fs::path& common, int reps) {
  const double cpu = paired::own_cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  uint64_t sink = 0;
  for (int i = 0; i < reps; ++i) {
    sink += kelmo::state::workspace_watch::git_signature(common).hash;
    sink += static_cast<uint64_t>(kelmo_core::agent::signature(common));
  }
  const paired::Sample s{paired::ms_since(start) / reps, (paired::own_cpu_ms() - cpu) / reps};
  if (sink == 1)
    std::printf(" ");
  return s;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gui_state_watch REPO [rounds]\n");
    return 2;
  }
  const fs::path repo = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
  const fs::path common = repo / ".git";
  const auto sig = kelmo::state::workspace_watch::git_signature(common);
  if (!sig.error.empty()) {
    std::fprintf(stderr, "gui_state_watch: %s\n", sig.error.c_str());
    return 1;
  }
  std::printf("load average before: %s\n", paired::load_average().c_str());
  paired::Times mine, peer;
  for (int i = 0; i < rounds; ++i) {
    mine.add(tick(common, 20));
    peer.add(paired::command({"git", "-C", repo.string(), "rev-parse", "HEAD"}));
  }
  paired::print_pair("git tick (signature + agent files)", mine, "git rev-parse HEAD", peer);
  std::printf("load average after: %s\n", paired::load_average().c_str());
  return 0;
}
