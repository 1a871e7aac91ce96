// A clone's remote reached through a stand-in ssh: the same bare repository, but every
// connection is logged with the stand-in's process id, and held while a gate file exists, so a
// test can tell how many fetches ran and keep one in flight.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo_test/fixture.h"
#include "kelmo_test/repos.h"

namespace team_test {

class SlowRemote {
public:
  // Points the "origin" of `repo` at `origin` through the stand-in, whose files live in `dir`.
  SlowRemote(const std::filesystem::path& repo, const std::filesystem::path& origin,
             const std::filesystem::path& dir)
      : log_(dir / "ssh.log"), gate_(dir / "ssh.gate") {
    const std::filesystem::path ssh = dir / "ssh";
    // git runs it as: ssh <host> "<upload or receive pack> '<path>'".
    kelmo_test::write_file(ssh, fmt::format("#!/bin/sh\n"
                                            "echo $$ >> '{}'\n"
                                            "while [ -e '{}' ]; do sleep 0.02; done\n"
                                            "exec sh -c \"$2\"\n",
                                            log_.string(), gate_.string()));
    ::chmod(ssh.c_str(), 0755);
    kelmo_test::git(repo, {"config", "ssh.variant", "simple"});
    kelmo_test::git(repo, {"config", "core.sshCommand", ssh.string()});
    kelmo_test::git(repo, {"remote", "set-url", "origin", "ssh://stand-in" + origin.string()});
  }

  // The process ids of the connections so far, in order.
  std::vector<pid_t> connections() const {
    std::vector<pid_t> pids;
    for (std::string_view line : keel::text::lines(kelmo_test::read_file(log_)))
      if (!line.empty())
        pids.push_back(std::stoi(std::string(line)));
    return pids;
  }

  // Blocks until at least `n` connections were made; false after 20 seconds without.
  bool await_connections(size_t n) const {
    for (int i = 0; i < 2000; ++i) {
      if (connections().size() >= n)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // New connections wait until release().
  void hold() { kelmo_test::write_file(gate_, ""); }
  void release() {
    std::error_code ec;
    std::filesystem::remove(gate_, ec);
  }

private:
  std::filesystem::path log_, gate_;
};

// A message taken off the bare remote right after it was sent, and put back by plain git while
// another thread acts as someone else: the key folder follows KELMO_DB, which is process-wide,
// so sending then would mix up the two people's keys.
class HeldMessage {
public:
  HeldMessage(const std::filesystem::path& origin, const std::string& to_handle,
              const std::string& id)
      : origin_(origin), ref_(fmt::format("refs/kelmo/msg/{}/{}", to_handle, id)),
        oid_(keel::text::trim(kelmo_test::git(origin, {"rev-parse", ref_}))) {
    kelmo_test::git(origin_, {"update-ref", "-d", ref_});
  }
  void put_back() { kelmo_test::git(origin_, {"update-ref", ref_, oid_}); }

private:
  std::filesystem::path origin_;
  std::string ref_, oid_;
};

// True once `pid` is gone (or a zombie nobody reaped yet); false after 20 seconds.
inline bool ends(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    if (::kill(pid, 0) != 0 ||
        kelmo_test::read_file(fmt::format("/proc/{}/stat", pid)).find(") Z ") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

} // namespace team_test
