// Stand-in programs on PATH that write down the arguments they were given, for the tests of
// what the application starts (openers, notifications).
#pragma once

#include "kelmo_test/fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

// The file's contents once a child has written it (children run on their own; this waits for
// them, it measures nothing).
std::optional<std::string> wait_for_file(const fs::path& path) {
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(path.string() + ".done")) {
      std::ostringstream text;
      text << std::ifstream(path).rdbuf();
      return text.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// A folder of stand-in programs in front of the system's.
struct StandIns {
  kelmo_test::TempDir dir;
  fs::path bin = dir / "bin";
  fs::path out = dir / "args";
  kelmo_test::ScopedEnv path{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"};

  StandIns() { fs::create_directories(bin); }
  // A program that writes its arguments to `out`, one per line after a NUL-free marker.
  void recorder(const std::string& name) {
    write_script(bin / name, "for a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" +
                                 out.string() + "'\ntouch '" + out.string() + ".done'\n");
  }
  std::vector<std::string> recorded() {
    std::optional<std::string> text = wait_for_file(out);
    if (!text)
      return {};
    std::vector<std::string> args;
    size_t at = 0;
    for (size_t end; (end = text->find("\n--\n", at)) != std::string::npos; at = end + 4)
      args.push_back(text->substr(at, end - at));
    return args;
  }
};

} // namespace
