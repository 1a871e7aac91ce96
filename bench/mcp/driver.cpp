// Drives `kelmo mcp` as an agent's client does and times it. Two modes:
//
//   bench_mcp <kelmo executable> [runs]
//
// Per run, one server process gets 200 requests (initialize first, then ping and tools/list
// mixed), each sent after the reply to the one before, every reply line timestamped. The same
// run also times starting and reaping a bare /bin/true, the floor of any process start. Prints
// the median time from starting the server to its initialize reply beside the median of bare
// true, and the median and 99th percentile latency of ping and tools/list replies.
//
//   bench_mcp <kelmo executable> call <calls> <tool> <arguments JSON> <peer program> [args...]
//
// One server answers <calls> "tools/call" requests of <tool>, one after another; then the
// peer command is started and waited for <calls> times (its output read and dropped). Prints
// the median and 95th percentile of both.
//
//   bench_mcp <kelmo executable> cancel <runs> <to> <marker> <settle ms> [connection log]
//
// Per run, one server starts a `wait_reply` for <to> and is sent "notifications/cancelled" for
// it once its wait marker exists and <settle ms> have passed, or, with a connection log, once
// a new line in that log shows a fetch in flight. Times the cancellation to the marker's
// removal, then checks that a ping is the next reply.
//
//   bench_mcp <kelmo executable> close <runs> <to> <marker> <settle ms>
//
// Per run, one server starts three waits for <to>; <settle ms> after the marker appears its
// input is closed. Times the close to the server's exit, which must come with no reply.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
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

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
    "\n";

int serve_pings(const char* kelmo, int runs) {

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
    send(c.in, kInitialize);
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

// Reads the child's output to its end and reaps it.
void drain(const Child& c) {
  char chunk[65536];
  while (::read(c.out, chunk, sizeof chunk) > 0)
    ;
  ::close(c.out);
  reap(c.pid);
}

int tool_calls(const char* kelmo, int calls, const std::string& tool, const std::string& args,
               std::vector<const char*> peer) {
  Child c = spawn(kelmo, {"kelmo", "mcp"});
  Lines replies(c.out);
  send(c.in, kInitialize);
  if (!replies.next())
    fail("no initialize reply");
  std::vector<double> served, peered;
  for (int i = 1; i <= calls; ++i) {
    const std::string request = R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                                R"(,"method":"tools/call","params":{"name":")" + tool +
                                R"(","arguments":)" + args + "}}\n";
    const Clock::time_point sent = Clock::now();
    send(c.in, request);
    if (!replies.next())
      fail("a reply is missing");
    served.push_back(ms_since(sent));
  }
  ::close(c.in);
  const int status = reap(c.pid);
  ::close(c.out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("kelmo mcp did not exit with 0");

  for (int i = 0; i < calls; ++i) {
    const Clock::time_point t0 = Clock::now();
    Child p = spawn(peer.front(), peer);
    ::close(p.in);
    drain(p);
    peered.push_back(ms_since(t0));
  }
  std::printf("%s %s: median %.3f ms, p95 %.3f ms (%d calls in one server)\n", tool.c_str(),
              args.c_str(), percentile(served, 0.5), percentile(served, 0.95), calls);
  std::printf("peer %s: median %.3f ms, p95 %.3f ms (%d runs)\n", peer.front(),
              percentile(peered, 0.5), percentile(peered, 0.95), calls);
  return 0;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

size_t line_count(const std::string& path) {
  std::ifstream in(path);
  size_t n = 0;
  for (std::string line; std::getline(in, line);)
    ++n;
  return n;
}

// Polls every 100 µs until `done`; fails after 60 s.
template <typename F> void until(F done, const char* what) {
  const Clock::time_point t0 = Clock::now();
  while (!done()) {
    if (ms_since(t0) > 60000)
      fail(what);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

std::string wait_request(int id, const std::string& to) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"wait_reply","arguments":{"to":")" + to +
         R"(","minutes":10}}})"
         "\n";
}

// Initializes a started server.
void initialize(const Child& c, Lines& replies) {
  send(c.in, kInitialize);
  if (!replies.next())
    fail("no initialize reply");
}

void print_times(const char* what, const std::vector<double>& t) {
  std::printf("%s: median %.3f ms, max %.3f ms (%zu runs)\n", what, percentile(t, 0.5),
              *std::max_element(t.begin(), t.end()), t.size());
}

int cancel_waits(const char* kelmo, int runs, const std::string& to, const std::string& marker,
                 int settle_ms, const char* log) {
  std::vector<double> gone;
  for (int run = 0; run < runs; ++run) {
    const size_t connections = log ? line_count(log) : 0;
    Child c = spawn(kelmo, {"kelmo", "mcp"});
    Lines replies(c.out);
    initialize(c, replies);
    send(c.in, wait_request(1, to));
    until([&] { return exists(marker); }, "no wait marker");
    if (log)
      until([&] { return line_count(log) > connections; }, "no fetch in flight");
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    const Clock::time_point t0 = Clock::now();
    send(c.in, R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})"
               "\n");
    until([&] { return !exists(marker); }, "the marker stayed");
    gone.push_back(ms_since(t0));
    send(c.in, R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
               "\n");
    if (!replies.next())
      fail("no ping reply");
    ::close(c.in);
    drain(c);
  }
  print_times(log ? "cancel to marker gone, fetch in flight"
                  : "cancel to marker gone, between "
                    "fetches",
              gone);
  return 0;
}

int close_waits(const char* kelmo, int runs, const std::string& to, const std::string& marker,
                int settle_ms) {
  std::vector<double> ended;
  for (int run = 0; run < runs; ++run) {
    Child c = spawn(kelmo, {"kelmo", "mcp"});
    Lines replies(c.out);
    initialize(c, replies);
    for (int id = 1; id <= 3; ++id)
      send(c.in, wait_request(id, to));
    until([&] { return exists(marker); }, "no wait marker");
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    const Clock::time_point t0 = Clock::now();
    ::close(c.in);
    const int status = reap(c.pid);
    ended.push_back(ms_since(t0));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      fail("kelmo mcp did not exit with 0");
    if (replies.next())
      fail("a cancelled wait was answered");
    ::close(c.out);
  }
  print_times("stdin closed with three waits to exit", ended);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc > 6 && std::strcmp(argv[2], "cancel") == 0)
    return cancel_waits(argv[1], std::atoi(argv[3]), argv[4], argv[5], std::atoi(argv[6]),
                        argc > 7 ? argv[7] : nullptr);
  if (argc > 6 && std::strcmp(argv[2], "close") == 0)
    return close_waits(argv[1], std::atoi(argv[3]), argv[4], argv[5], std::atoi(argv[6]));
  if (argc > 6 && std::strcmp(argv[2], "call") == 0)
    return tool_calls(argv[1], std::atoi(argv[3]), argv[4], argv[5],
                      std::vector<const char*>(argv + 6, argv + argc));
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s <kelmo executable> [runs]\n"
                 "       %s <kelmo executable> call <calls> <tool> <arguments JSON> <peer "
                 "program> [args...]\n"
                 "       %s <kelmo executable> cancel <runs> <to> <marker> <settle ms> "
                 "[connection log]\n"
                 "       %s <kelmo executable> close <runs> <to> <marker> <settle ms>\n",
                 argv[0], argv[0], argv[0], argv[0]);
    return 2;
  }
  return serve_pings(argv[1], argc > 2 ? std::atoi(argv[2]) : 20);
}
