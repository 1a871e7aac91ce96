// The real kelmo executable opening its window headless (QT_QPA_PLATFORM=offscreen): the
// one-shot snapshot of --snapshot, the projects of the last run, and the developer snapshot
// loop of KELMO_DEV_DIR.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "keel/process.h"
#include "kelmo/open_projects.h"
#include "kelmo_test/fixture.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelmo_test::git;

namespace {

struct Gui {
  kelmo_test::TempDir tmp;
  fs::path home = fs::canonical(tmp.path()) / "home";

  Gui() {
    kelmo_test::isolate_git();
    fs::create_directories(home);
  }

  keel::process::Command command(std::vector<std::string> args) const {
    keel::process::Command cmd{.program = KELMO_EXE, .args = std::move(args)};
    cmd.env_remove = {"KELMO_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "KELMO_DEV_DIR"};
    cmd.env_set = {{"HOME", home.string()},
                   {"QT_QPA_PLATFORM", "offscreen"},
                   {"KELMO_NO_UPDATE", "1"},
                   {"KELMO_DB", (tmp / "kelmo.db").string()}};
    return cmd;
  }
};

TEST(GuiExecutable, TheSnapshotOfALinkedWorktreeOnTheDiffTabIsTheWholeWindow) {
  Gui gui;
  const fs::path main = fs::canonical(gui.tmp.path()) / "main";
  kelmo_test::init_repo(main);
  const fs::path linked = fs::canonical(gui.tmp.path()) / "main-feature";
  git(main, {"worktree", "add", "-q", "-b", "feature", linked.string()});
  keel::process::Command cmd = gui.command(
      {"--repo", linked.string(), "--tab", "diff", "--snapshot", "s.png", "--snapshot-delay", "0"});
  cmd.cwd = gui.tmp.str();
  auto ran = keel::process::run(cmd);
  ASSERT_TRUE(ran) << ran.error().to_string();
  EXPECT_EQ(ran->exit_code, 0) << ran->err;
  EXPECT_NE(ran->err.find("[snapshot] 已保存 s.png\n"), std::string::npos) << ran->err;
  QImage png(QString::fromStdString((gui.tmp / "s.png").string()));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.width() % 1280, 0);
  EXPECT_EQ(png.height() * 1280, png.width() * 800);
  // The light theme's background, well inside the main area (below the diff pane's centred
  // line saying why it is empty).
  const QColor probe = png.pixelColor(png.width() * 3 / 5, png.height() * 3 / 4);
  EXPECT_EQ(probe, QColor(Qt::white)) << probe.name().toStdString();
  // A snapshot run leaves the open projects as they were.
  EXPECT_FALSE(fs::exists(gui.home / ".kelmo" / "settings.json") &&
               kelmo_test::read_file(gui.home / ".kelmo" / "settings.json").find("open_projects") !=
                   std::string::npos);
}

// How many pixels of `png` inside columns [x0, x1) (in window pixels of a 1280-wide window) are
// exactly `colour`.
int pixels_of(const QImage& png, QRgb colour, int x0, int x1) {
  const double scale = png.width() / 1280.0;
  int n = 0;
  for (int y = 0; y < png.height(); ++y)
    for (int x = int(x0 * scale); x < int(x1 * scale) && x < png.width(); ++x)
      n += (png.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  return n;
}

TEST(GuiExecutable, TheDiffTabOfALinkedWorktreeWithACommitShowsItsFilesAndColouredLines) {
  Gui gui;
  const fs::path main = fs::canonical(gui.tmp.path()) / "main";
  kelmo_test::init_repo(main);
  kelmo_test::write_file(main / "a.txt", "one\ntwo\nthree\n");
  kelmo_test::commit_all(main, "base");
  const fs::path linked = fs::canonical(gui.tmp.path()) / "main-feature";
  git(main, {"worktree", "add", "-q", "-b", "feature", linked.string()});
  kelmo_test::write_file(linked / "a.txt", "one\nTWO\nthree\nfour\n");
  kelmo_test::write_file(linked / "b.txt", "new\n");
  kelmo_test::commit_all(linked, "feature");
  // With no delay the picture still waits for the start-up's loads: the worktree named is the
  // current one, compared with the default branch, its files listed and its lines drawn.
  keel::process::Command cmd = gui.command(
      {"--repo", linked.string(), "--tab", "diff", "--snapshot", "s.png", "--snapshot-delay", "0"});
  cmd.cwd = gui.tmp.str();
  auto ran = keel::process::run(cmd);
  ASSERT_TRUE(ran) << ran.error().to_string();
  EXPECT_EQ(ran->exit_code, 0) << ran->err;
  QImage png(QString::fromStdString((gui.tmp / "s.png").string()));
  ASSERT_FALSE(png.isNull());
  // The file column (x 240 to 540) has the added file's green "A" and counts; the text pane
  // right of it the removed line's and the added lines' backgrounds.
  EXPECT_GT(pixels_of(png, 0x1A7F37, 240, 540), 0);
  EXPECT_GT(pixels_of(png, 0xFFEBE9, 540, 1280), 0);
  EXPECT_GT(pixels_of(png, 0xE6FFEC, 540, 1280), 2 * pixels_of(png, 0xFFEBE9, 540, 1280))
      << "three added lines against one removed";
}

TEST(GuiExecutable, AFailedSnapshotSaysWhyAndStillQuits) {
  Gui gui;
  keel::process::Command cmd = gui.command(
      {"--snapshot", (gui.tmp / "missing" / "s.png").string(), "--snapshot-delay", "0"});
  cmd.cwd = "/";
  auto ran = keel::process::run(cmd);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->exit_code, 0);
  EXPECT_NE(ran->err.find("[snapshot] 失败: 写 PNG 失败\n"), std::string::npos) << ran->err;
}

// Puts a request in place whole, as a tool should: the loop never reads half of it.
void request(const fs::path& dev, const std::string& text) {
  kelmo_test::write_file(dev / "request.tmp", text);
  fs::rename(dev / "request.tmp", dev / "snapshot.request");
}

// Waits until `file` exists (false after 60 s).
bool appears(const fs::path& file) {
  for (auto give_up = std::chrono::steady_clock::now() + 60s; !fs::exists(file);
       std::this_thread::sleep_for(50ms))
    if (std::chrono::steady_clock::now() > give_up)
      return false;
  return true;
}

TEST(GuiExecutable, TheDeveloperLoopAnswersEachRequestInTheAnswerFile) {
  Gui gui;
  const fs::path dev = gui.tmp / "dev";
  fs::create_directories(dev);
  keel::process::Command cmd = gui.command({});
  cmd.cwd = "/";
  cmd.env_set.push_back({"KELMO_DEV_DIR", dev.string()});
  // The loop runs for the process's life: started by hand, ended by the test.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (const std::string& name : cmd.env_remove)
      ::unsetenv(name.c_str());
    for (const auto& [name, value] : cmd.env_set)
      ::setenv(name.c_str(), value.c_str(), 1);
    if (::chdir("/") == 0)
      ::execl(KELMO_EXE, KELMO_EXE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  request(dev, "  " + (dev / "a.png").string() + " \n");
  const bool answered = appears(dev / "snapshot.done");
  std::string first = answered ? kelmo_test::read_file(dev / "snapshot.done") : "";
  fs::remove(dev / "snapshot.done");
  request(dev, (dev / "missing" / "b.png").string());
  const bool answered_again = appears(dev / "snapshot.done");
  std::string second = answered_again ? kelmo_test::read_file(dev / "snapshot.done") : "";
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);

  ASSERT_TRUE(answered);
  EXPECT_EQ(first, "ok " + (dev / "a.png").string());
  EXPECT_TRUE(fs::exists(dev / "a.png"));
  ASSERT_TRUE(answered_again);
  EXPECT_EQ(second, "err 写 PNG 失败");
}

} // namespace
