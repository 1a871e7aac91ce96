// Times fuzzy::rank, quick open's ranking, over a list of paths (one a line) in-process; with
// "filter" it prints the ranked paths like `fzf --filter`, for timing both as whole commands
// (bench/app_helpers.sh runs both in one go).
//
// Usage: app_helpers time <paths-file> [runs=30] [query...]
//        app_helpers filter <paths-file> <query>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo/fuzzy.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> read_lines(const char* file) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file);
    std::exit(1);
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(std::move(line));
  return lines;
}

int time_queries(const std::vector<std::string_view>& paths, int runs,
                 const std::vector<std::string>& queries) {
  for (const std::string& query : queries) {
    std::vector<double> ms;
    size_t hits = 0;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      hits = kelmo::fuzzy::rank(query, paths).size();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("fuzzy::rank \"%s\" over %zu paths (%zu hits): median %.2f ms, min %.2f, "
                "max %.2f (%d runs)\n",
                query.c_str(), paths.size(), hits, ms[ms.size() / 2], ms.front(), ms.back(), runs);
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: app_helpers time <paths-file> [runs] [query...]\n"
                         "       app_helpers filter <paths-file> <query>\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::vector<std::string> lines = read_lines(argv[2]);
  const std::vector<std::string_view> paths(lines.begin(), lines.end());
  if (mode == "filter" && argc > 3) {
    std::string out;
    for (const auto& [path, match] : kelmo::fuzzy::rank(argv[3], paths)) {
      out.append(path);
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
  std::vector<std::string> queries(argv + std::min(argc, 4), argv + argc);
  if (queries.empty())
    queries = {"vec", "strin"};
  return time_queries(paths, runs, queries);
}
