// Drives `kelmo mcp` as an agent's client does and times it: per run, one server process gets
// 200 requests (initialize first, then ping and tools/list mixed), each sent after the reply
// to the one before, every reply line timestamped. The same run also times starting and
// reaping a bare /bin/true, the floor of any process start.
//
//   bench_mcp <kelmo executable> [runs]
//
// Prints the median time from starting the server to its initialize reply beside the median
// of bare true, and the median and 99th percentile latency of ping and tools/list replies.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

struct Child {
  pid_t pid = -1;
  int in = -1;  // the child's standard input
  int out = -1; // the child's standard output
};

Child spawn(const char* program, std::vector<const char*> argv) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  argv.push_back(nullptr);
  Child c;
  if (posix_spawn(&c.pid, program, &actions, nullptr, const_cast<char**>(argv.data()), environ) !=
      0)
    fail("posix_spawn");
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  c.in = in[1];
  c.out = out[0];
  return c;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    ;
  return status;
}

// Reads up to and including the next line feed.
class Lines {
public:
  explicit Lines(int fd) : fd_(fd) {}
  bool next() {
    for (;;) {
      const size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        buf_.erase(0, nl + 1);
        return true;
      }
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0)
        return false;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

private:
  int fd_;
  std::string buf_;
};

void send(int fd, const std::string& line) {
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    fail("write");
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <kelmo executable> [runs]\n", argv[0]);
    return 2;
  }
  const char* kelmo = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
      "\n";

  std::vector<double> first, bare, ping, list;
  for (int run = 0; run < runs; ++run) {
    Clock::time_point t0 = Clock::now();
    Child t = spawn("/bin/true", {"true"});
    ::close(t.in);
    ::close(t.out);
    reap(t.pid);
    bare.push_back(ms_since(t0));

    t0 = Clock::now();
    Child c = spawn(kelmo, {"kelmo", "mcp"});
    Lines replies(c.out);
    send(c.in, initialize);
    if (!replies.next())
      fail("no initialize reply");
    first.push_back(ms_since(t0));
    for (int i = 1; i < 200; ++i) {
      const bool is_list = i % 3 == 0;
      const std::string request = std::string(R"({"jsonrpc":"2.0","id":)") + std::to_string(i) +
                                  R"(,"method":")" + (is_list ? "tools/list" : "ping") + "\"}\n";
      const Clock::time_point sent = Clock::now();
      send(c.in, request);
      if (!replies.next())
        fail("a reply is missing");
      (is_list ? list : ping).push_back(ms_since(sent));
    }
    ::close(c.in);
    const int status = reap(c.pid);
    ::close(c.out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      fail("kelmo mcp did not exit with 0");
  }

  const double first_median = percentile(first, 0.5), bare_median = percentile(bare, 0.5);
  std::printf("runs: %d, 200 requests each\n", runs);
  std::printf("initialize reply after start: median %.3f ms (bare /bin/true: median %.3f ms, "
              "ratio %.2f)\n",
              first_median, bare_median, first_median / bare_median);
  std::printf("ping:       median %.3f ms, p99 %.3f ms (%zu replies)\n", percentile(ping, 0.5),
              percentile(ping, 0.99), ping.size());
  std::printf("tools/list: median %.3f ms, p99 %.3f ms (%zu replies)\n", percentile(list, 0.5),
              percentile(list, 0.99), list.size());
  return 0;
}
