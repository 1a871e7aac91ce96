// The GUI's start: the desktop application, the start-up body that runs once when its event
// loop starts (the kit, the theme, the global keys, the repository to open, the menus, the
// update checks), the task that then opens the main window, and the task that keeps the
// launcher and the Claude Code integration up to date.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {
class App;
struct KeyBindingSpec;
} // namespace uifw

// The GUI library's entry, called by the executable when no subcommand is named: the exit
// code of the application.
extern "C" int kelmo_gui_main(int argc, char** argv);

namespace kelmo::app {

// Runs the GUI with the process's arguments (the program first) until it quits; its exit
// code.
int run(std::vector<std::string> args);

// Lets the allocator keep the memory of freed pictures for the next ones: buffers up to 16 MB
// (a 1200x672 frame is 3.2 MB) come from the heap rather than fresh pages of their own, and up
// to 64 MB freed at its top stays with the process. Else every clip's first frame and every
// decoded picture touched three fresh 3 MB buffers, page by page (about 4 ms of a 12 ms frame).
// Called by `run` before anything is allocated for a window.
void keep_picture_memory();

// What the start-up body hands on: the arguments and the repository found in them.
struct Startup {
  std::vector<std::string> args;
  std::optional<std::filesystem::path> repository;
  std::optional<std::filesystem::path> worktree; // the linked worktree named, made current
};

// One step of the start-up body.
struct StartupStep {
  std::string_view name;
  std::function<void(uifw::App&, Startup&)> run;
};

// The body's steps in their order: "kit", "theme", "activate", "tour", "icon", "keys",
// "repository", "first-window" (schedules the task that opens the main window), "menus",
// "updates", "integration" (schedules the integration task).
std::vector<StartupStep> startup_steps();

// Runs `steps` on the UI thread of `cx` (the application itself, which hooks keep) with `args`.
void start_up(uifw::App& cx, std::vector<std::string> args,
              const std::vector<StartupStep>& steps = startup_steps());

// The repository to open: the main worktree's folder of the repository holding the path after
// the first "--repo" (else the working directory); none outside any repository.
std::optional<std::filesystem::path> repository_to_open(std::span<const std::string> args);
// The working folder of the linked worktree holding that same path; none when the path is in
// the main worktree or in no repository.
std::optional<std::filesystem::path> worktree_to_open(std::span<const std::string> args);

// The 14 global keys: quick open, graph search, find in files, next and previous match, the
// diff copy in "DiffContent", and, in "Terminal", Ctrl+P, Ctrl+F, Tab and Shift+Tab left to
// the terminal.
std::vector<uifw::KeyBindingSpec> global_key_bindings();

} // namespace kelmo::app
