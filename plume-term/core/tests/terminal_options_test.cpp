/*
 * Checks how terminal settings become those of the pseudo-terminal: a size in cells turned into a
 * window size, and launch options turned into the child's program, arguments and environment.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "plume_term/terminal/options.h"

namespace {

using namespace plume_term;
using terminal::TermSize;

TEST(TerminalWindowSize, CutsCellCountsTo16BitsAndClampsCellPixels) {
  struct Case {
    TermSize size;
    vt::WindowSize expected;
  };
  // Expected values list rows before columns. Counts keep their low 16 bits, so 65539 columns give
  // 3 and 70000 lines give 4464. Cell pixels lose their fraction (7.9 gives 7) and are held to 0
  // to 65535, with NaN giving 0.
  const Case cases[] = {
      {{}, {24, 80, 8, 16}},
      {{.columns = 200, .screen_lines = 50, .cell_width = 7.9f, .cell_height = 17.5f},
       {50, 200, 7, 17}},
      {{.columns = 65536 + 3, .screen_lines = 70000, .cell_width = -2, .cell_height = 1e9f},
       {70000 - 65536, 3, 0, 65535}},
      {{.cell_width = 65535.9f, .cell_height = std::nanf("")}, {24, 80, 65535, 0}},
  };
  for (const auto& c : cases) {
    const auto got = terminal::window_size(c.size);
    EXPECT_EQ(got, c.expected) << got.rows << " " << got.columns << " " << got.cell_width << " "
                               << got.cell_height;
  }
}

TEST(TerminalOptions, GiveTheDefaultShellNoArguments) {
  // Arguments without a program are dropped, not passed to the default shell.
  const auto shell = terminal::pty_options({.args = {"-c", "exit 7"}});
  EXPECT_FALSE(shell.program);
  EXPECT_TRUE(shell.args.empty());
  const auto program = terminal::pty_options(
      {.program = "claude", .args = {"--resume"}, .working_directory = "/w", .env = {{"A", "1"}}});
  EXPECT_EQ(program.program, "claude");
  EXPECT_EQ(program.args, std::vector<std::string>{"--resume"});
  EXPECT_EQ(program.working_directory, "/w");
  EXPECT_EQ(program.env.at("A"), "1");
  // TERM is added beside the caller's own variables.
  EXPECT_EQ(program.env.at("TERM"), "xterm-256color");
}

} // namespace
