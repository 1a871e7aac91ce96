// A tool server running on a thread of the test over two pipes, with tools the test gives:
// lines go in, reply lines come out, and closing the input ends the run.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelmo_net/mcp.h"
#include "kelmo_test/fixture.h"

namespace mcp_test {

namespace mcp = kelmo_net::mcp;
using mcp::Json;

using kelmo_test::ScopedCwd;

// A tool dispatch that answers with the tool's name, the caller's session and the arguments.
inline mcp::CallTool echo_tool() {
  return [](const mcp::Caller& caller, std::string_view name,
            const Json& args) -> keel::Result<std::string> {
    return std::string(name) + "|" + caller.session + "|" + keel::json::compact(args);
  };
}

// A `wait_reply` that blocks until its cancel flag is set or the test releases it, then
// answers `answer`. It notes, for each wait in start order, its arguments and whether its
// flag was set when it returned.
class BlockingWait {
public:
  explicit BlockingWait(mcp::WaitAnswer answer = {"the teammate's reply", true})
      : answer_(std::move(answer)) {}

  mcp::WaitReplyTool tool() {
    return [this](const mcp::Caller&, const Json& args,
                  const std::atomic<bool>& cancel) -> keel::Result<mcp::WaitAnswer> {
      {
        std::lock_guard lock(mutex_);
        args_.push_back(args);
      }
      started_.notify_all();
      while (!cancel.load() && !released_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard lock(mutex_);
      cancelled_.push_back(cancel.load());
      return answer_;
    };
  }

  // Blocks until `n` waits have started.
  void await_started(size_t n) {
    std::unique_lock lock(mutex_);
    if (!started_.wait_for(lock, std::chrono::seconds(20), [&] { return args_.size() >= n; }))
      throw std::runtime_error("the waits did not start");
  }
  // Whether each wait that returned had been cancelled, in the order they returned.
  std::vector<bool> cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }
  Json args(size_t i) {
    std::lock_guard lock(mutex_);
    return args_.at(i);
  }
  void release() { released_ = true; }

private:
  mcp::WaitAnswer answer_;
  std::mutex mutex_;
  std::condition_variable started_;
  std::vector<Json> args_;
  std::vector<bool> cancelled_;
  std::atomic<bool> released_{false};
};

class Server {
public:
  Server(mcp::CallTool call, mcp::WaitReplyTool wait) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
      throw std::runtime_error("pipe failed");
    in_ = in[1];
    out_ = out[0];
    thread_ = std::thread([=, this] {
      code_ = mcp::serve(call, wait, in[0], out[1]);
      ::close(in[0]);
      ::close(out[1]);
    });
  }
  ~Server() {
    close_input();
    if (thread_.joinable())
      thread_.join();
    ::close(out_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Sends the bytes as they are; add the line feed.
  void send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n <= 0)
        throw std::runtime_error("writing to the server failed");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  void send(const std::string& line) { send_raw(line + "\n"); }
  void send(const char* line) { send(std::string(line)); }
  void send(const Json& message) { send(keel::json::compact(message)); }

  // The next reply line; fails the test when none comes within 20 seconds.
  std::string next_line() {
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (!fill(20000))
        throw std::runtime_error("no reply line; so far: " + buffer_);
    }
  }
  Json next() { return Json::parse(next_line()); }

  // Ends the input, waits for the server to return and gives every line it wrote since the
  // last one read, each with its line feed.
  std::vector<std::string> finish() {
    close_input();
    thread_.join();
    while (fill(20000)) {
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = buffer_.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(buffer_.substr(start, nl + 1 - start));
    EXPECT_EQ(start, buffer_.size()) << "an unfinished line: " << buffer_.substr(start);
    buffer_.clear();
    return lines;
  }
  int exit_code() const { return code_; }

private:
  void close_input() {
    if (in_ >= 0)
      ::close(in_);
    in_ = -1;
  }
  // Reads what is there; false at the end of the output or after `ms` without any.
  bool fill(int ms) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
      return false;
    char chunk[65536];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0)
      return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int in_ = -1;
  int out_ = -1;
  int code_ = -1;
  std::string buffer_;
  std::thread thread_;
};

// A request as the client writes it.
inline Json request(const Json& id, std::string_view method, const Json& params = nullptr) {
  Json r = Json::object();
  r["jsonrpc"] = "2.0";
  r["id"] = id;
  r["method"] = method;
  if (!params.is_null())
    r["params"] = params;
  return r;
}

inline Json wait_call(const Json& id, const Json& args = Json::object()) {
  Json params = Json::object();
  params["name"] = "wait_reply";
  params["arguments"] = args;
  return request(id, "tools/call", params);
}

inline Json cancel(const Json& request_id) {
  Json params = Json::object();
  params["requestId"] = request_id;
  Json r = Json::object();
  r["jsonrpc"] = "2.0";
  r["method"] = "notifications/cancelled";
  r["params"] = params;
  return r;
}

} // namespace mcp_test
