// What the pages of the main window share: a folder of the process's own for the repositories
// they make, and waiting for the window to draw what loads in the background.
#pragma once

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "uifw/test_window.h"

namespace kelmo_gallery::page::app_fixture {

// "<temporary folder>/<prefix>-<process id>", removed when the program ends (a page's renders
// may run at once in several processes).
inline std::filesystem::path process_folder(std::string_view prefix) {
  static struct Cleanup {
    std::vector<std::filesystem::path> dirs;
    ~Cleanup() {
      for (const std::filesystem::path& dir : dirs) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
      }
    }
  } cleanup;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / fmt::format("{}-{}", prefix, getpid());
  cleanup.dirs.push_back(dir);
  return dir;
}

// Runs a shell command that sets up a page's repository. Its output is dropped: the program's
// standard output lists the pictures it writes, which callers read. A failure is told on
// standard error with the page's name.
inline void setup_shell(std::string_view page, const std::string& command) {
  if (std::system(("{ " + command + "\n} >/dev/null").c_str()) != 0)
    std::fprintf(stderr, "%.*s: `%s` failed\n", static_cast<int>(page.size()), page.data(),
                 command.c_str());
}

// The start of a git command in `dir` under the pages' fixed identity (ends with a space).
inline std::string git_in(const std::filesystem::path& dir) {
  return "git -C '" + dir.string() + "' -c user.name=Gallery -c user.email=gallery@example.com ";
}

// A repository "code/ledger-sync" with one commit under a folder of the process's own named by
// `prefix`, that folder made HOME; the folder and the repository.
inline std::pair<std::filesystem::path, std::filesystem::path> page_repo(std::string_view prefix,
                                                                         std::string_view page) {
  const std::filesystem::path home = process_folder(prefix);
  const std::filesystem::path repo = home / "code" / "ledger-sync";
  std::filesystem::create_directories(repo);
  const std::string git = git_in(repo);
  setup_shell(page, git + "init -q -b main");
  std::ofstream(repo / "sync.rs") << "fn sync() {}\n";
  setup_shell(page, git + "add -A && " + git + "commit -q -m base");
  setenv("HOME", home.c_str(), 1);
  return {home, repo};
}

// Runs the window until `id` is drawn, letting real time pass for the background work (20 s
// at most).
inline void wait_for(uifw::TestWindow& w, const uifw::ElementId& id) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (w.run_until_parked(); std::chrono::steady_clock::now() < give_up; w.run_until_parked()) {
    if (w.update([&](uifw::Window& win, uifw::App&) {
          return win.element_bounds_by_id(id).has_value();
        }))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

} // namespace kelmo_gallery::page::app_fixture
