// Handing a path to the editor and the browser: real child processes, stand-in programs on
// PATH that write down the arguments they were given.
#include <gtest/gtest.h>

#include "gui/kit_scene.h"
#include "gui/stand_ins.h"
#include "kelmo/views/common.h"
#include "kelmo_test/fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using kelmo::views::common::open_in_browser;
using kelmo::views::common::open_in_editor;
using kelmo::views::common::spawn_detached;

TEST(OpenInEditor, TheLoginShellRunsCodeWithThePathIntactThroughItsQuoting) {
  StandIns s;
  s.recorder("code");
  // `code` is on the search path the user's login profile sets.
  kelmo_test::ScopedEnv home("HOME", s.dir.str());
  std::ofstream(s.dir / ".profile") << "PATH=\"" << s.bin.string() << ":$PATH\"\n";
  kelmo_test::ScopedEnv shell("SHELL", "/bin/sh");
  for (std::string name : {"it's.txt", "two words\nand a line 'quoted'.md", "$(touch pwned)"}) {
    fs::remove(s.out.string() + ".done");
    const fs::path file = s.dir / name;
    open_in_editor(file);
    EXPECT_EQ(s.recorded(), std::vector<std::string>{file.string()}) << name;
  }
  EXPECT_FALSE(fs::exists(s.dir / "pwned"));
}

TEST(OpenInEditor, WithoutAShellCodeGetsThePathAsItsOnlyArgumentByteForByte) {
  StandIns s;
  s.recorder("code");
  kelmo_test::ScopedEnv shell("SHELL", (s.dir / "no-such-shell").string());
  const fs::path file = s.dir / "caf\xe9 it's.txt"; // not UTF-8
  open_in_editor(file);
  EXPECT_EQ(s.recorded(), std::vector<std::string>{file.string()});
}

TEST(OpenInEditor, TheShellStartsSoNoFallbackRunsWhenCodeIsMissingInIt) {
  StandIns s;
  // The shell finds no `code`: it says so and ends; the direct attempt must not follow.
  write_script(s.bin / "sh-stand-in", "touch '" + s.out.string() + ".done'\nexit 127\n");
  s.recorder("code"); // would write `out` if it were started
  kelmo_test::ScopedEnv shell("SHELL", (s.bin / "sh-stand-in").string());
  open_in_editor(s.dir / "a.txt");
  ASSERT_TRUE(wait_for_file(s.out));
  // Give a wrongly started `code` the chance to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(s.out)) << "code was started after the shell";
}

// The desktop's default browser: xdg-settings names its entry, gio launches it.
struct Browser : StandIns {
  kelmo_test::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "share").string()};
  fs::path entry = dir / "share" / "applications" / "stand-in-browser.desktop";

  Browser() {
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Browser\nExec=true %u\n";
    write_script(bin / "xdg-settings", "echo stand-in-browser.desktop\n");
    recorder("gio");
  }
};

TEST(OpenInBrowser, TheDefaultBrowserGetsAPercentEncodedFileUrl) {
  Browser b;
  KitScene s([](uifw::Window&, uifw::App&) -> uifw::AnyElement { return uifw::div(); });
  const fs::path page = b.dir / "my site #2" / "what?100%.html";
  open_in_browser(page, s.cx());
  s.window->run_until_parked();
  EXPECT_EQ(b.recorded(), (std::vector<std::string>{"launch", b.entry.string(),
                                                    "file://" + b.dir.str() +
                                                        "/my%20site%20%232/what%3F100%25.html"}));
  EXPECT_TRUE(s.platform->opened.empty());
}

TEST(OpenInBrowser, WithoutADefaultBrowserTheDesktopOpensTheUrl) {
  Browser b;
  fs::remove(b.bin / "xdg-settings");
  kelmo_test::ScopedEnv no_system_tools("PATH", b.bin.string());
  KitScene s([](uifw::Window&, uifw::App&) -> uifw::AnyElement { return uifw::div(); });
  open_in_browser(b.dir / "a b.html", s.cx());
  s.window->run_until_parked();
  EXPECT_EQ(s.platform->opened, std::vector<std::string>{"file://" + b.dir.str() + "/a%20b.html"});
}

// The children of this process that have ended and were not reaped.
int zombie_children() {
  int zombies = 0;
  DIR* proc = opendir("/proc");
  while (dirent* e = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line))
      continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (state == 'Z' && parent == getpid())
      ++zombies;
  }
  closedir(proc);
  return zombies;
}

TEST(SpawnDetached, FiftyProgramsLeaveNoDefunctProcessAndAMissingOneIsFalse) {
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(spawn_detached({"true"}));
  int zombies = 0;
  for (int i = 0; i < 500 && (zombies = zombie_children()) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(zombies, 0);
  EXPECT_FALSE(spawn_detached({"/no/such/program"}));
}

} // namespace
