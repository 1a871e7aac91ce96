// search::search beside `git grep` with the same switches, on the worktree given: a rare word,
// a moderate one, a common one that the search stops at 10,000 lines (so git grep is read to
// its 10,000th line and stopped too), and the rare word again with the untracked files known
// beforehand, as a caller holding the worktree's status has them, and once more beside git
// grep with the number of workers the search gives it, which leaves what the search adds to
// git grep itself. Each case runs in turns with its peer and prints both medians with their
// spread and the ratio; the search's hits are first checked against git grep's first lines.
// Usage: bench_search <worktree> [runs=15] [rare=pthread_mutexattr_setrobust]
//        [moderate=Copyright] [common=int]
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_core/search.h"
#include "paired.h"

namespace {

namespace search = kelmo_core::search;
namespace process = keel::process;

// `workers`: the -c grep.threads setting given, none when empty (git's default).
std::vector<std::string> grep_argv(const std::string& query, const std::string& workers = {}) {
  std::vector<std::string> argv{"git", "-c", "core.quotePath=false"};
  if (!workers.empty())
    argv.insert(argv.end(), {"-c", "grep.threads=" + workers});
  argv.insert(argv.end(), {"grep", "--no-color", "--no-column", "--no-full-name", "-I", "-n", "-z",
                           "-F", "--untracked", "-e", query});
  return argv;
}

// git grep's first `limit` records as "path<TAB>line" (all of them when limit is 0).
std::vector<std::string> grep_records(const std::string& folder, const std::string& query,
                                      size_t limit) {
  auto argv = grep_argv(query);
  process::Command cmd{.program = argv[0], .args = {argv.begin() + 1, argv.end()}, .cwd = folder};
  auto out = process::run(cmd);
  std::vector<std::string> records;
  if (!out)
    return records;
  for (std::string_view rec : keel::text::lines(out->out)) {
    const size_t a = rec.find('\0'), b = rec.find('\0', a + 1);
    records.push_back(std::string(rec.substr(0, a)) + "\t" +
                      std::string(rec.substr(a + 1, b - a - 1)));
    if (limit > 0 && records.size() == limit)
      break;
  }
  return records;
}

// git grep read to its `lines`-th line and then stopped, as the search stops its own.
paired::Sample grep_to_line(const std::string& folder, const std::string& query, size_t lines) {
  auto argv = grep_argv(query);
  process::Command cmd{.program = argv[0], .args = {argv.begin() + 1, argv.end()}, .cwd = folder};
  const auto start = std::chrono::steady_clock::now();
  struct rusage before {};
  getrusage(RUSAGE_CHILDREN, &before);
  auto child = process::Stream::start(cmd);
  if (!child)
    std::exit(1);
  char buf[65536];
  size_t seen = 0;
  while (seen < lines) {
    auto n = child->read(buf, sizeof buf);
    if (!n || *n == 0)
      break;
    for (size_t i = 0; i < *n; ++i)
      seen += buf[i] == '\n';
  }
  child->kill();
  (void)child->finish();
  struct rusage after {};
  getrusage(RUSAGE_CHILDREN, &after);
  return {paired::ms_since(start), paired::cpu_ms(after) - paired::cpu_ms(before)};
}

struct Case {
  std::string name, query;
  bool known_untracked = false;
  std::string workers{}; // the peer's grep.threads, git's default when empty
};

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <worktree> [runs] [rare] [moderate] [common]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  const std::string rare = argc > 3 ? argv[3] : "pthread_mutexattr_setrobust";
  const std::string moderate = argc > 4 ? argv[4] : "Copyright";
  const std::string common = argc > 5 ? argv[5] : "int";

  // The untracked files as the worktree's status lists them.
  std::vector<std::string> untracked;
  auto status = process::run(
      {.program = "git", .args = {"status", "--porcelain", "-uall", "-z"}, .cwd = folder});
  if (!status || !status->success()) {
    std::fprintf(stderr, "git status failed in %s\n", folder.c_str());
    return 1;
  }
  for (std::string_view rest = status->out; !rest.empty();) {
    const std::string_view entry = rest.substr(0, rest.find('\0'));
    if (entry.substr(0, 3) == "?? ")
      untracked.emplace_back(entry.substr(3));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
  }

  const std::vector<Case> cases = {{"rare word", rare},
                                   {"moderate word", moderate},
                                   {"common word, 10,000 lines", common},
                                   {"rare word, untracked files known", rare, true},
                                   // What the search adds to git grep run as it runs it.
                                   {"rare word, peer with the search's workers", rare, false,
                                    std::to_string(search::grep_workers())}};
  std::printf("%s: %zu untracked files; load average %s\n", folder.c_str(), untracked.size(),
              paired::load_average().c_str());
  for (const Case& c : cases) {
    search::SearchOpts opts{.case_sensitive = true};
    if (c.known_untracked)
      opts.untracked = untracked;
    auto got = search::search(folder, c.query, opts);
    if (!got) {
      std::fprintf(stderr, "%s\n", got.error().to_string().c_str());
      return 1;
    }
    std::vector<std::string> mine;
    for (const auto& hit : got->hits)
      mine.push_back(hit.path + "\t" + std::to_string(hit.line));
    const bool same =
        mine == grep_records(folder, c.query, mine.size()) &&
        (got->total == search::kMaxLines || got->total == grep_records(folder, c.query, 0).size());
    std::printf("== %s '%s': %zu hits, %zu lines, %s\n", c.name.c_str(), c.query.c_str(),
                got->hits.size(), got->total,
                same ? "the same as git grep's" : "DIFFERENT FROM GIT GREP'S");
    const bool stops = got->total == search::kMaxLines;
    paired::Times ours, theirs;
    for (int i = 0; i < runs; ++i) {
      ours.add(paired::in_child([&] { (void)search::search(folder, c.query, opts); }));
      theirs.add(stops ? grep_to_line(folder, c.query, search::kMaxLines) : paired::command([&] {
        auto argv = grep_argv(c.query, c.workers);
        argv.insert(argv.begin() + 1, {"-C", folder});
        return argv;
      }()));
    }
    paired::print_pair("search::search", ours,
                       stops               ? "git grep to its 10,000th line"
                       : c.workers.empty() ? "git grep"
                                           : "git -c grep.threads=" + c.workers + " grep",
                       theirs);
  }
  std::printf("load average %s\n", paired::load_average().c_str());
  return 0;
}
