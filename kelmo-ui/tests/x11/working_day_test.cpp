// A working day with kelmo, in the real executable's own window on the X server: started on a
// repository with a bare origin, linked worktrees, a long history and a second project that
// depends on it, under a home and a ledger of the test's own, and driven through xdotool. Each
// step checks what the user sees (the text the window painted, as the program itself reads
// its last frame back, and state on disk) and keeps a picture of the window, taken from the X
// server, in the build folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QThread>
#include <QVariant>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frames_answer.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_test/dbus_desktop.h"
#include "kelmo_test/fixture.h"
#include "kelmo_test/repos.h"
#include "kelmo_test/x_window.h"
#include "mcp_sdk_calls.h"
#include "recorded_turns.h"
#include "run_kelmo.h"

namespace working_day_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the suite runs in parallel on a loaded machine.
constexpr auto kLimit = 60s;
// The warning colour of the light theme, and the graph's colour of its first lane.
constexpr uint32_t kWarnLight = 0xB45309;
constexpr uint32_t kFirstLane = 0x2563EB;

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// `count` commits on main, each changing history.txt, as a fast-import stream.
std::string long_history(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    const std::string data = fmt::format("line {}\n", i);
    const std::string message =
        i == 1 ? std::string("Start the history\n") : fmt::format("change {}\n", i);
    out += fmt::format("commit refs/heads/main\nmark :{}\n"
                       "author Test <test@example.com> {} +0000\n"
                       "committer Test <test@example.com> {} +0000\n"
                       "data {}\n{}",
                       i, 1700000000 + i * 60, 1700000000 + i * 60, message.size(), message);
    if (i > 1)
      out += fmt::format("from :{}\n", i - 1);
    out += fmt::format("M 644 inline history.txt\ndata {}\n{}\n", data.size(), data);
  }
  return out;
}

// The repositories of the day:
//   origin.git            bare; main with 5,000 commits
//   app/                  main worktree on main, one commit not pushed
//   app-a/ app-b/ app-c/  linked worktrees on feature-a, feature-b and fix-c
//   web/                  a second project, declared to depend on app
struct Repos {
  explicit Repos(const fs::path& root) : root(root) {
    const fs::path seed = root / "seed";
    fs::create_directories(seed);
    kelmo_test::git(seed, {"init", "-q", "-b", "main"});
    kelmo_test::fast_import(seed, long_history(5000));
    kelmo_test::git(root, {"clone", "-q", "--bare", seed.string(), origin.string()});
    fs::remove_all(seed);
    kelmo_test::git(root, {"clone", "-q", origin.string(), app.string()});
    kelmo_test::write_file(app / "src" / "main.txt", "first line\n");
    kelmo_test::commit_all(app, "Add the main text");
    for (const auto& [path, branch] : worktrees())
      kelmo_test::git(app, {"worktree", "add", "-q", "-b", branch, path.string()});
    kelmo_test::init_repo(web);
  }
  std::vector<std::pair<fs::path, std::string>> worktrees() const {
    return {{app_a, "feature-a"}, {app_b, "feature-b"}, {app_c, "fix-c"}};
  }

  fs::path root;
  fs::path origin = root / "origin.git";
  fs::path app = root / "app";
  fs::path app_a = root / "app-a";
  fs::path app_b = root / "app-b";
  fs::path app_c = root / "app-c";
  fs::path web = root / "web";
};

// kelmo's main window, with the questions its developer folder answers about its last frame.
class Day : public ::testing::Test {
protected:
  void SetUp() override {
    if (auto reason = kelmo_test::XWindow::unavailable())
      GTEST_SKIP() << *reason;
    ASSERT_TRUE(desktop.ok()) << "dbus-daemon could not be started";
    kelmo_test::isolate_git();
    fs::create_directories(home);
    fs::create_directories(dev);
    fs::create_directories(codex_home);
    // Codex, past its first run, sent to an address where nothing listens: it waits at its
    // prompt without an account.
    kelmo_test::write_file(codex_home / "config.toml", "model_provider = \"offline\"\n"
                                                       "check_for_update_on_startup = false\n"
                                                       "[model_providers.offline]\n"
                                                       "name = \"offline\"\n"
                                                       "base_url = \"http://127.0.0.1:9/v1\"\n");
    // The terminals' login shells find the pinned Claude Code.
    kelmo_test::write_file(home / ".profile",
                           "PATH='" + fs::path(KELMO_CLAUDE_CODE).parent_path().string() +
                               "':$PATH\nexport PATH\n");
    fs::create_directories(artifacts);
    for (const fs::path& old : fs::directory_iterator(artifacts))
      if (old.extension() == ".png")
        fs::remove(old);
  }

  void TearDown() override {
    // What the window showed when a step failed.
    if (HasFailure() && window)
      picture("failed");
    print_frame_times();
    window.reset();
    if (portal)
      portal->unregisterObject("/org/freedesktop/portal/desktop");
    portal_thread.quit();
    portal_thread.wait();
  }

  // The frames drawn since the last ask (the first ask starts counting): the milliseconds of
  // the draw phases of those the probe saw (it may miss frames drawn back to back), and the
  // whole time, draw and present, of every one (none from a kelmo that does not report them).
  using Frames = kelmo_test::FramesAnswer;
  Frames frames() {
    // An empty answer (no frame) is an empty line.
    const std::vector<std::string> answer = ask({"frames"});
    return kelmo_test::read_frames_answer(answer.empty() ? std::string() : answer[0]);
  }
  // Each step's frames: how many, their median and the slowest (the benchmark's figures), when
  // the step ended, in seconds of the day, and the same of the whole frames, present included.
  void print_frame_times() const {
    std::string table =
        fmt::format("{:<24} {:>7} {:>10} {:>10} {:>7} {:>7} {:>10} {:>10}\n", "step", "frames",
                    "median ms", "worst ms", "at s", "whole", "median ms", "worst ms");
    for (auto [step, frames, at] : frame_times) {
      std::sort(frames.ms.begin(), frames.ms.end());
      std::sort(frames.whole.begin(), frames.whole.end());
      const auto median = [](const std::vector<double>& ms) {
        return ms.empty() ? 0.0 : ms[ms.size() / 2];
      };
      const auto worst = [](const std::vector<double>& ms) { return ms.empty() ? 0.0 : ms.back(); };
      table += fmt::format("{:<24} {:>7} {:>10.2f} {:>10.2f} {:>7.1f} {:>7} {:>10.2f} {:>10.2f}\n",
                           step, frames.ms.size(), median(frames.ms), worst(frames.ms), at,
                           frames.whole.size(), median(frames.whole), worst(frames.whole));
    }
    std::fputs(table.c_str(), stdout);
  }

  // The environment of every kelmo process of the day, the window's and the subcommands'.
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"HOME", home.string()},
            {"KELMO_DB", ledger.string()},
            {"KELMO_NO_ONBOARDING", "1"},
            {"KELMO_NO_UPDATE", "1"},
            {"KELMO_NO_TELEMETRY", "1"},
            {"LANG", "C.UTF-8"},
            {"DBUS_SESSION_BUS_ADDRESS", desktop.address()},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"GIT_CONFIG_GLOBAL", "/dev/null"},
            {"GIT_AUTHOR_NAME", "Test"},
            {"GIT_AUTHOR_EMAIL", "test@example.com"},
            {"GIT_COMMITTER_NAME", "Test"},
            {"GIT_COMMITTER_EMAIL", "test@example.com"},
            // The pinned Claude Code, kept offline: no account, no model, no update checks.
            {"KELMO_CLAUDE_BIN", KELMO_CLAUDE_CODE},
            {"CLAUDE_CONFIG_DIR", claude_config.string()},
            {"ANTHROPIC_BASE_URL", "http://127.0.0.1:9"},
            {"CLAUDE_CODE_MAX_RETRIES", "0"},
            {"DISABLE_AUTOUPDATER", "1"},
            {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
            // The pinned Codex, with a Codex home of the day's own.
            {"KELMO_CODEX_BIN", KELMO_CODEX},
            {"CODEX_HOME", codex_home.string()}};
  }
  std::vector<std::string> env_remove() const {
    return {"KELMO_LANG",
            "LANGUAGE",
            "LC_ALL",
            "LC_MESSAGES",
            "ANTHROPIC_API_KEY",
            "ANTHROPIC_AUTH_TOKEN",
            "CLAUDECODE",
            "CLAUDE_CODE_ENTRYPOINT"};
  }
  // Runs the pinned Claude Code or Codex as the user would in a terminal.
  keel::process::Output agent(const char* program, std::vector<std::string> args) {
    keel::process::Command cmd{.program = program, .args = std::move(args)};
    cmd.cwd = repos_root.string();
    cmd.env_set = env();
    cmd.env_remove = env_remove();
    cmd.timeout = kLimit;
    auto ran = keel::process::run(cmd);
    if (!ran)
      throw std::runtime_error(ran.error().to_string());
    return *ran;
  }

  // One hook event of a stand-in Claude Code session in `cwd`, through the real hook handler.
  void hook(const std::string& name, const std::string& session, const fs::path& cwd,
            nlohmann::json extra = nlohmann::json::object()) {
    extra["hook_event_name"] = name;
    extra["session_id"] = session;
    extra["cwd"] = cwd.string();
    const kelmo_test::Ran ran =
        kelmo_test::kelmo({"agent-event", "--agent", "claude"}, {{"KELMO_DB", ledger.string()}},
                          extra.dump(), home, cwd.string());
    ASSERT_EQ(ran.code, 0) << ran.err;
  }

  // Starts the window on `repo` (none: what the last run left open) and waits for it.
  void start(std::optional<fs::path> repo) {
    keel::process::Command cmd{.program = KELMO_EXE};
    if (repo)
      cmd.args = {"--repo", repo->string()};
    cmd.cwd = home.string();
    cmd.env_set = env();
    cmd.env_set.emplace_back("KELMO_DEV_DIR", dev.string());
    cmd.env_remove = env_remove();
    auto opened = kelmo_test::XWindow::open(std::move(cmd), "kelmo", kLimit);
    ASSERT_TRUE(opened) << opened.error().to_string();
    window.emplace(std::move(*opened));
    frames(); // from here on
  }

  // The window's answers to `lines` (dev_probe's questions), one a line.
  std::vector<std::string> ask(const std::vector<std::string>& lines) {
    std::string request;
    for (const std::string& l : lines)
      request += l + "\n";
    const fs::path done = dev / "probe.done";
    std::error_code ec;
    fs::remove(done, ec);
    kelmo_test::write_file(dev / "probe.request.tmp", request);
    fs::rename(dev / "probe.request.tmp", dev / "probe.request");
    const auto deadline = Clock::now() + kLimit;
    while (!fs::exists(done)) {
      if (Clock::now() > deadline)
        throw std::runtime_error("kelmo did not answer: " + request);
      std::this_thread::sleep_for(10ms);
    }
    const std::string answer = kelmo_test::read_file(done); // outlives the lines that view it
    std::vector<std::string> out;
    for (std::string_view l : keel::text::lines(answer))
      if (!l.empty())
        out.emplace_back(l);
    return out;
  }
  std::optional<Box> bounds(const std::string& name, std::optional<size_t> index = {}) {
    const std::string answer =
        ask({"bounds " + name + (index ? " " + std::to_string(*index) : "")}).at(0);
    Box b;
    if (std::sscanf(answer.c_str(), "%d %d %d %d", &b.x, &b.y, &b.w, &b.h) != 4)
      return std::nullopt;
    return b;
  }
  // Where the window painted `text`: a point in the first glyph of each painted line showing it.
  std::vector<std::pair<int, int>> text_at(const std::string& text) {
    std::istringstream in(ask({"text " + text}).at(0));
    size_t n = 0;
    in >> n;
    std::vector<std::pair<int, int>> out;
    for (int x, y; in >> x >> y;)
      out.emplace_back(x, y);
    return out;
  }
  bool shows(const std::string& text) { return !text_at(text).empty(); }
  bool shows_in(const std::string& text, const std::string& name,
                std::optional<size_t> index = {}) {
    const std::optional<Box> box = bounds(name, index);
    if (!box)
      return false;
    const auto points = text_at(text);
    return std::any_of(points.begin(), points.end(),
                       [&](const auto& p) { return box->contains(p.first, p.second); });
  }

  // Waits for `done`, checked every 50 ms, for `limit` at most.
  bool until(const std::function<bool()>& done, std::chrono::seconds limit = kLimit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // Whether the window shows, inside `box`, a pixel within a small distance of `rgb`.
  bool has_colour(const Box& box, uint32_t rgb) {
    auto shot = window->shot();
    if (!shot)
      return false;
    const auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
    for (int y = std::max(0, box.y); y < std::min(shot->height, box.y + box.h); ++y)
      for (int x = std::max(0, box.x); x < std::min(shot->width, box.x + box.w); ++x) {
        const uint32_t c = shot->rgb(x, y);
        if (std::abs(channel(c, 16) - channel(rgb, 16)) +
                std::abs(channel(c, 8) - channel(rgb, 8)) +
                std::abs(channel(c, 0) - channel(rgb, 0)) <
            30)
          return true;
      }
    return false;
  }

  // The desktop turns dark: its settings portal starts to answer (a dark colour scheme, 1, on
  // its own thread) and announces the change. It takes the portal's name on the bus first, so
  // that kelmo takes the announcement for the portal's.
  bool announce_dark() {
    if (!portal) {
      portal = desktop.connect("kelmo-day-portal");
      portal_answers = std::make_unique<kelmo_test::FakeDesktop>(false);
      portal_answers->moveToThread(&portal_thread);
      portal_thread.start();
      if (!portal->registerService("org.freedesktop.portal.Desktop") ||
          !portal->registerVirtualObject("/org/freedesktop/portal/desktop", portal_answers.get()))
        return false;
    }
    QDBusMessage changed = QDBusMessage::createSignal(
        "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
    changed << QString("org.freedesktop.appearance") << QString("color-scheme")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint32_t(1))));
    return portal->send(changed);
  }

  // The window's mean brightness, 0 (black) to 255 (white).
  double brightness() {
    auto shot = window->shot();
    if (!shot || shot->argb.empty())
      return -1;
    double sum = 0;
    for (uint32_t c : shot->argb)
      sum += (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3.0;
    return sum / static_cast<double>(shot->argb.size());
  }

  void click_at(int x, int y) {
    auto clicked = window->click(x, y);
    ASSERT_TRUE(clicked) << clicked.error().to_string();
  }
  // A click in the middle of element `name` once the window shows it where it stays: one that
  // slides or grows into place (a dialog opening) would take the click at a point it leaves.
  void click(const std::string& name, std::optional<size_t> index = {}) {
    std::optional<Box> box;
    ASSERT_TRUE(until([&] {
      const std::optional<Box> before = box;
      box = bounds(name, index);
      return box && before && box->x == before->x && box->y == before->y && box->w == before->w &&
             box->h == before->h;
    })) << "no element "
        << name;
    click_at(box->x + box->w / 2, box->y + box->h / 2);
  }
  // A click on the first place the window shows `text`.
  void click_text(const std::string& text) {
    std::vector<std::pair<int, int>> at;
    ASSERT_TRUE(until([&] { return !(at = text_at(text)).empty(); })) << "no text " << text;
    click_at(at[0].first, at[0].second);
  }
  // A click on `text` where element `name` shows it.
  void click_text_in(const std::string& text, const std::string& name,
                     std::optional<size_t> index = {}) {
    std::optional<std::pair<int, int>> at;
    ASSERT_TRUE(until([&] {
      const std::optional<Box> box = bounds(name, index);
      if (!box)
        return false;
      for (const auto& p : text_at(text))
        if (box->contains(p.first, p.second))
          at = p;
      return at.has_value();
    })) << "no text "
        << text << " in " << name;
    click_at(at->first, at->second);
  }
  void type(const std::string& text) {
    auto typed = window->type(text);
    ASSERT_TRUE(typed) << typed.error().to_string();
  }
  void keys(const std::string& keys) {
    auto typed = window->key(keys);
    ASSERT_TRUE(typed) << typed.error().to_string();
  }

  // The window as the X server shows it, kept as <artifacts>/<nn>-<step>.png numbered in the
  // day's order, and the times of the frames the window drew for the step.
  void picture(const std::string& step) {
    std::string name = step;
    if (step != "failed") {
      name = fmt::format("{:02}-{}", frame_times.size() + 1, step);
      frame_times.push_back(
          {name, frames(), std::chrono::duration<double>(Clock::now() - day_start).count()});
    }
    auto shot = window->shot();
    ASSERT_TRUE(shot) << shot.error().to_string();
    auto saved = shot->save_png((artifacts / (name + ".png")).string());
    ASSERT_TRUE(saved) << saved.error().to_string();
  }

  kelmo_test::TempDir tmp;
  const fs::path home = tmp / "home";
  const fs::path ledger = tmp / "ledger" / "kelmo.db";
  const fs::path dev = tmp / "dev";
  const fs::path claude_config = tmp / "claude-config";
  const fs::path codex_home = tmp / "codex-home";
  const fs::path repos_root = tmp / "repos";
  const fs::path artifacts = fs::path(KELMO_X11_ARTIFACTS) / "working-day";
  // The day's own desktop session bus, on which the test speaks for the settings portal.
  kelmo_test::PrivateBus desktop;
  std::optional<QDBusConnection> portal;
  std::unique_ptr<kelmo_test::FakeDesktop> portal_answers;
  QThread portal_thread;
  std::optional<kelmo_test::XWindow> window;
  struct StepFrames {
    std::string step;
    Frames frames;
    double at = 0.0;
  };
  std::vector<StepFrames> frame_times;
  const Clock::time_point day_start = Clock::now();
};

TEST_F(Day, AWorkingDayInTheRealWindow) {
  const Repos repos(repos_root);

  // Started on the repository: the window, found by its title, lists the worktrees with their
  // branches and the start page says where main stands.
  start(repos.app);
  ASSERT_TRUE(until([&] { return shows_in("fix-c", "projects"); }));
  for (const auto& [path, branch] : repos.worktrees()) {
    EXPECT_TRUE(shows_in(path.filename().string(), "projects")) << path;
    EXPECT_TRUE(shows_in(branch, "projects")) << branch;
  }
  EXPECT_TRUE(until([&] { return shows_in("main", "worktree", 0); }));
  ASSERT_TRUE(until([&] { return shows_in("1 commit not pushed", "start-card"); }));
  EXPECT_TRUE(until([&] { return shows_in("main", "start-title"); }));
  EXPECT_TRUE(until([&] { return shows_in("app · main worktree", "start-subtitle"); }));
  picture("start");

  // Claude Code connected from the settings section: Claude Code itself then answers that
  // kelmo's MCP server is connected.
  // The user has run Claude Code in the folder before and trusted it: only then does it check
  // the servers it would start there.
  kelmo_test::write_file(
      claude_config / ".claude.json",
      nlohmann::json{{"projects", {{repos_root.string(), {{"hasTrustDialogAccepted", true}}}}}}
          .dump());
  click("sidebar-settings");
  ASSERT_TRUE(until([&] { return shows_in("Claude Code", "claude-section"); }));
  click("claude-install");
  ASSERT_TRUE(until([&] { return shows_in("Connected", "claude-state"); }));
  // No notification service runs on this X server, and the row says so in this desktop's terms.
  EXPECT_TRUE(shows_in("No notification service answers", "settings-panel"));
  const keel::process::Output got = agent(KELMO_CLAUDE_CODE, {"mcp", "get", "kelmo"});
  EXPECT_TRUE(got.success()) << got.out << got.err;
  EXPECT_NE(got.out.find("Connected"), std::string::npos) << got.out;
  // Codex connected from its block of the section: Codex then lists kelmo's MCP server.
  click("codex-install");
  ASSERT_TRUE(until([&] { return shows_in("Connected", "codex-state"); }));
  const keel::process::Output servers = agent(KELMO_CODEX, {"mcp", "list"});
  EXPECT_TRUE(servers.success()) << servers.out << servers.err;
  EXPECT_NE(servers.out.find("kelmo"), std::string::npos) << servers.out;
  picture("agents-connected");
  click("settings-close");
  ASSERT_TRUE(until([&] { return !bounds("settings-panel"); }));

  // Claude Code in a terminal tab of worktree A draws its first screen. A stand-in session in
  // worktree B (no model answers here) edits the file A's session has changed: the overlap
  // shows on A's page and in the sidebar.
  click("worktree", 1);
  ASSERT_TRUE(until([&] { return shows_in("feature-a", "start-title"); }));
  click_text("New Claude Code session");
  ASSERT_TRUE(until([&] { return shows_in("Welcome to Claude Code", "ai-pane"); }));
  EXPECT_TRUE(bounds("ai-tab", 0).has_value());
  picture("claude-tab");
  // Codex beside it, from the strip's new-tab menu: its prompt, and what the user types on it.
  click("ai-tab-new");
  click_text("New Codex session");
  ASSERT_TRUE(until([&] { return bounds("ai-tab", 1).has_value(); }));
  ASSERT_TRUE(
      until([&] { return shows_in("OpenAI Codex", "ai-pane") && shows_in("\u203a", "ai-pane"); }));
  type("Explain the main text");
  // The words stand on the prompt's line, right of its glyph.
  EXPECT_TRUE(until([&] {
    const auto prompts = text_at("\u203a");
    const auto typed = text_at("Explain the main text");
    return shows_in("Explain the main text", "ai-pane") &&
           std::any_of(prompts.begin(), prompts.end(), [&](const auto& p) {
             return std::any_of(typed.begin(), typed.end(), [&](const auto& t) {
               return std::abs(t.second - p.second) < 4 && t.first > p.first;
             });
           });
  }));
  picture("codex-tab");
  kelmo_test::write_file(repos.app_a / "src" / "main.txt", "first line\nA's change\n");
  const std::string b_file = (repos.app_b / "src" / "main.txt").string();
  hook("UserPromptSubmit", "sess-bbbb-0001", repos.app_b, {{"prompt", "Tidy the main text"}});
  hook("PreToolUse", "sess-bbbb-0001", repos.app_b,
       {{"tool_name", "Edit"}, {"tool_input", {{"file_path", b_file}}}});
  kelmo_test::write_file(b_file, "first line\nB's change\n");
  hook("PostToolUse", "sess-bbbb-0001", repos.app_b,
       {{"tool_name", "Edit"}, {"tool_input", {{"file_path", b_file}}}});
  // In A, the files panel marks src/main.txt (its second row) with the warning triangle.
  EXPECT_TRUE(until([&] {
    const std::optional<Box> row = bounds("file-row", 1);
    return row && shows_in("main.txt", "file-row", 1) && has_colour(*row, kWarnLight);
  }));
  picture("same-file-warning");
  // B's page opens with the banner of the file A changes too.
  click("worktree", 2);
  EXPECT_TRUE(until([&] { return shows_in("feature-b", "start-title"); }));
  EXPECT_TRUE(
      until([&] { return shows_in("1 file is also being changed elsewhere", "start-card"); }));
  click_text_in("See which", "start-card");
  EXPECT_TRUE(until([&] { return shows_in("src/main.txt", "overlap-banner"); }));
  picture("overlap-banner");

  // The graph of main's 5,000 commits: rows and their lane drawn; a click opens a commit's
  // drawer with its file.
  click("worktree", 0);
  click("nav-changes");
  ASSERT_TRUE(until([&] { return shows_in("Add the main text", "graph-row", 0); }));
  EXPECT_TRUE(until([&] {
    const std::optional<Box> row = bounds("graph-row", 0);
    return row && has_colour(*row, kFirstLane);
  }));
  picture("graph");
  // The wheel down to the first commit, the list loading the older pages as it nears their end;
  // its drawer; and back up to the newest.
  std::optional<Box> list;
  ASSERT_TRUE(until([&] { return (list = bounds("graph-list-area")).has_value(); }));
  const auto wheel_until = [&](int notches, const std::function<bool()>& done) {
    return until([&] {
      if (done())
        return true;
      auto turned = window->scroll(list->x + list->w / 2, list->y + list->h / 2, notches);
      return turned && done();
    });
  };
  ASSERT_TRUE(wheel_until(400, [&] { return shows_in("Start the history", "graph-row", 5000); }));
  picture("history-end");
  click_text_in("Start the history", "graph-row", 5000);
  ASSERT_TRUE(until([&] { return shows_in("Start the history", "graph-drawer"); }));
  EXPECT_TRUE(shows_in("history.txt", "graph-drawer"));
  // The list made room for the drawer and still shows the commit it opened, above the drawer.
  EXPECT_TRUE(until([&] {
    const std::optional<Box> clicked = bounds("graph-row", 5000);
    const std::optional<Box> area = bounds("graph-list-area");
    return clicked && area && clicked->y >= area->y && clicked->y + clicked->h <= area->y + area->h;
  }));
  picture("commit-drawer");
  click("graph-drawer-close");
  ASSERT_TRUE(until([&] { return !bounds("graph-drawer"); }));
  ASSERT_TRUE(wheel_until(-400, [&] { return shows_in("Add the main text", "graph-row", 0); }));

  // A day's edit on main: the file opened from the files panel, a line typed, Ctrl+S; the file
  // staged in the changes panel and committed with a message; the graph shows it on top, and
  // the start page's Push sends both commits to the origin.
  click("worktree", 0);
  click_text_in("main.txt", "file-row", 1);
  ASSERT_TRUE(until([&] { return shows_in("first line", "file-view-editor"); }));
  {
    const std::optional<Box> editor = bounds("file-view-editor");
    ASSERT_TRUE(editor);
    click_at(editor->x + editor->w / 2, editor->y + editor->h / 2);
  }
  keys("ctrl+End");
  type("Second line of the day");
  keys("ctrl+s");
  ASSERT_TRUE(until([&] {
    return kelmo_test::read_file(repos.app / "src" / "main.txt") ==
           "first line\nSecond line of the day";
  })) << kelmo_test::read_file(repos.app / "src" / "main.txt");
  picture("file-saved");
  click("right-tab-changes");
  std::optional<size_t> row;
  ASSERT_TRUE(until([&] {
    for (size_t i = 0; i < 4 && !row; ++i)
      if (shows_in("main.txt", "st-file", i))
        row = i;
    return row.has_value();
  }));
  click("st-stage", *row);
  ASSERT_TRUE(until([&] {
    return kelmo_test::git(repos.app, {"diff", "--cached", "--name-only"}) == "src/main.txt\n";
  }));
  // The button commits what the panel knows is staged: a click before the panel's status has
  // caught up with the index does nothing, as it would for a user who sees "Commit staged (0)".
  ASSERT_TRUE(until([&] { return shows_in("Commit staged (1)", "st-commit"); }));
  click_text("Commit message…");
  type("Add the second line");
  click("st-commit");
  ASSERT_TRUE(until([&] {
    return kelmo_test::git(repos.app, {"log", "-1", "--format=%s"}) == "Add the second line\n";
  }));
  EXPECT_EQ(kelmo_test::git(repos.app, {"status", "--porcelain"}), "");
  click("nav-changes");
  ASSERT_TRUE(until([&] { return shows_in("Add the second line", "graph-row", 0); }));
  picture("committed");
  click("worktree", 0);
  ASSERT_TRUE(until([&] { return shows_in("2 commits not pushed", "start-card"); }));
  click_text_in("Push", "start-card");
  ASSERT_TRUE(until([&] {
    return kelmo_test::git(repos.origin, {"rev-parse", "main"}) ==
           kelmo_test::git(repos.app, {"rev-parse", "HEAD"});
  }));
  // The window's own account of the push: the page no longer counts commits to push.
  EXPECT_TRUE(until([&] {
    return shows_in("main", "start-title") && !shows_in("commits not pushed", "start-card");
  }));
  // main has committed the file A and B still change: its banner counts it among the three
  // sides.
  EXPECT_TRUE(until([&] { return shows_in("app·committed", "overlap-banner"); }));
  EXPECT_TRUE(shows_in("1 of 3 has committed", "overlap-banner"));
  picture("pushed");

  // The timeline of worktree B: the stand-in session's turn, recorded by the real hook
  // subcommands; a later write to its file is undone by restoring the turn (two clicks).
  kelmo_test::record_turn(ledger, home, repos.app_b, "Tidy the main text",
                          {{"src/main.txt", "first line\nB's tidy change\n"}}, "sess-bbbb-0001");
  kelmo_test::write_file(repos.app_b / "src" / "main.txt", "first line\nwritten over\n");
  click("worktree", 2);
  ASSERT_TRUE(until([&] { return shows_in("Tidy the main text", "turn", 0); }));
  picture("timeline");
  click("turn", 0);
  ASSERT_TRUE(until([&] { return shows_in("Restore to this turn", "turn-restore"); }));
  click("turn-restore");
  ASSERT_TRUE(until([&] { return shows_in("Click again to restore", "turn-restore"); }));
  click("turn-restore");
  ASSERT_TRUE(until([&] {
    return kelmo_test::read_file(repos.app_b / "src" / "main.txt") ==
           "first line\nB's tidy change\n";
  }));
  EXPECT_TRUE(until([&] { return shows_in("Restored 1 file", "turn-notice"); }));
  picture("restored");
  click("turn-back");

  // The network: web, declared with the real `kelmo deps` to use app, and its wire to app on
  // the project map; a stand-in session in A leaves B's working session a message through
  // kelmo's MCP server, called by the MCP client library agents use, and the inbox shows it
  // under B.
  const kelmo_test::Ran declared =
      kelmo_test::kelmo({"deps", "add", repos.web.string(), repos.app.string()},
                        {{"KELMO_DB", ledger.string()}}, std::nullopt, home, repos_root.string());
  ASSERT_EQ(declared.code, 0) << declared.err;
  hook("UserPromptSubmit", "sess-bbbb-0001", repos.app_b,
       {{"prompt", "Wire the web page to the app"}});
  std::vector<std::pair<std::string, std::string>> agent_env = env();
  agent_env.emplace_back("CLAUDE_CODE_SESSION_ID", "sess-aaaa-0001");
  const nlohmann::ordered_json told = kelmo_test::mcp_calls(
      repos.app_a,
      nlohmann::ordered_json::array(
          {{"tell", {{"to", "sess-bbbb"}, {"message", "Wait for my commit"}}}}),
      agent_env, env_remove());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_FALSE(told[0]["isError"].get<bool>()) << told[0]["text"];
  click("nav-network");
  ASSERT_TRUE(until([&] { return shows("Wait for my commit"); }));
  EXPECT_TRUE(shows("Wire the web page to the app"));
  picture("inbox-tell");
  click("net-graph-toggle");
  // The cards of web and app, app standing to the right of web, which uses it.
  std::optional<Box> web_card, app_card;
  ASSERT_TRUE(until([&] {
    web_card.reset();
    app_card.reset();
    for (size_t i = 0; i < 2; ++i) {
      if (shows_in("app-c", "net-card", i))
        app_card = bounds("net-card", i);
      else if (shows_in("web", "net-card", i))
        web_card = bounds("net-card", i);
    }
    return web_card && app_card;
  }));
  ASSERT_GT(app_card->x, web_card->x + web_card->w);
  // Between the two cards, beside their headers, the wire: columns that are not all one colour.
  const auto wire_columns = [&] {
    auto shot = window->shot();
    if (!shot)
      return 0;
    int marked = 0;
    for (int x = web_card->x + web_card->w + 2; x < app_card->x - 2; ++x) {
      const uint32_t ground = shot->rgb(x, web_card->y);
      for (int y = web_card->y; y < web_card->y + 60; ++y)
        if (shot->rgb(x, y) != ground) {
          ++marked;
          break;
        }
    }
    return marked;
  };
  EXPECT_TRUE(until([&] { return wire_columns() > 10; })) << wire_columns();
  picture("project-map");

  // The language switched in the settings: the panel and the window behind it redraw in
  // Japanese, then in Chinese; the choice is kept.
  click("sidebar-settings");
  ASSERT_TRUE(until([&] { return shows_in("Settings", "settings-title"); }));
  click_text_in("日本語", "settings-panel");
  ASSERT_TRUE(
      until([&] { return shows_in("設定", "settings-title") && shows_in("履歴", "sidebar"); }));
  picture("japanese");
  click_text_in("中文", "settings-panel");
  ASSERT_TRUE(
      until([&] { return shows_in("设置", "settings-title") && shows_in("历史", "sidebar"); }));
  EXPECT_TRUE(until([&] {
    return kelmo_test::read_file(home / ".kelmo" / "settings.json").find("\"zh\"") !=
           std::string::npos;
  }));
  picture("chinese");
  click("settings-close");
  ASSERT_TRUE(until([&] { return !bounds("settings-panel"); }));
  // The map the panel covered words the declared dependency in Chinese too ("依赖 app(你标记的)":
  // the probe finds a text painted in one face, so its Chinese words).
  EXPECT_TRUE(until([&] { return shows("你标记的"); }));
  EXPECT_FALSE(shows("あなたが付けた"));

  // The desktop turns dark: the window follows it.
  const double light = brightness();
  EXPECT_GT(light, 170) << "the day starts in the light look";
  ASSERT_TRUE(until([&] { return announce_dark() && brightness() < 90; })) << brightness();
  picture("dark");

  // An agent session runs in a terminal of B: a stand-in (no model answers here, and the real
  // Claude Code stops at its sign-in offline) that names its tab as Claude Code does while it
  // runs. Quitting asks first; cancelled, the window stays. Asked again and confirmed, kelmo
  // ends, and started again without a repository it opens the project it had open.
  kelmo_test::write_file(home / "stand-in-agent.sh",
                         "printf '\\033]0;\\342\\234\\263 Claude Code\\007'\n"
                         "echo 'stand-in agent ready'\nexec sleep 600\n");
  click("worktree", 2);
  click("start-term");
  ASSERT_TRUE(until([&] { return bounds("ai-tab", 0).has_value(); }));
  type("sh ~/stand-in-agent.sh");
  keys("Return");
  ASSERT_TRUE(until([&] { return shows_in("stand-in agent ready", "ai-pane"); }));
  // The terminal has the keys: its binding of Quit.
  keys("ctrl+shift+q");
  ASSERT_TRUE(until([&] { return bounds("alert-confirm") && bounds("alert-cancel"); }));
  picture("quit-question");
  click("alert-cancel");
  ASSERT_TRUE(until([&] { return !bounds("alert-cancel"); }));
  EXPECT_FALSE(window->ended(std::chrono::milliseconds(500)));
  keys("ctrl+shift+q");
  click("alert-confirm");
  ASSERT_TRUE(window->ended(kLimit));
  window.reset();
  start(std::nullopt);
  // The project, on B's page where the day ended (A and C are merged into main by now, under
  // their fold), in the dark look the desktop still has.
  ASSERT_TRUE(until([&] { return shows_in("feature-b", "start-title"); }));
  EXPECT_TRUE(shows_in("app-b", "projects"));
  EXPECT_TRUE(shows_in("app", "projects"));
  EXPECT_TRUE(until([&] { return brightness() < 90; })) << brightness();
  picture("restored-on-start");
}

} // namespace working_day_test
