// What a terminal is started with and its size, and what they become for the child program
// and its pseudo-terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plume_term/pty.h"
#include "plume_term/vt/event.h"

namespace plume_term::terminal {

struct TerminalOptions {
  std::optional<std::string> program{}; // absent: the default shell; `args` is then ignored
  std::vector<std::string> args{};
  std::optional<std::filesystem::path> working_directory{};
  std::map<std::string, std::string> env{};   // extra environment for the child
  std::optional<std::string> initial_input{}; // written to the child once it is started
  size_t scrollback = 0;                      // lines of history; 0 stands for 10000
};

// Every terminal starts at 80 by 24 cells of 8 by 16 pixels.
struct TermSize {
  uint32_t columns = 80;
  uint32_t screen_lines = 24;
  float cell_width = 8;
  float cell_height = 16;
};

// The environment set over this process's own for the child: TERM "xterm-256color", COLORTERM
// "truecolor", LANG when this process has none (see default_lang), then the options' `env`,
// whose entries win.
std::map<std::string, std::string> child_environment(const TerminalOptions& options);

// "en_US.UTF-8" where that locale is installed, else "C.UTF-8": without a UTF-8 locale
// programs fall back to ASCII.
std::string default_lang();

// The program, arguments, working directory and environment for the pseudo-terminal.
pty::Options pty_options(const TerminalOptions& options);

// The size as the pseudo-terminal and size replies see it: rows and columns cut to 16 bits,
// cell sizes without their fraction, clamped to 0..65535.
vt::WindowSize window_size(const TermSize& size);

} // namespace plume_term::terminal
