// The agent tabs' pieces that need no root view: the command line that starts Claude Code in
// the user's login shell, the colours of every agent tab's terminal and the agent views'
// filled button.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plume_term/theme.h"
#include "uifw/color.h"
#include "uifw/elements/div.h"

namespace kelmo::views::ai_terminal {

// A program and its arguments.
struct ShellCommand {
  std::string program{};
  std::vector<std::string> args{};
  bool operator==(const ShellCommand&) const = default;
};

// SHELL when it is set and not empty, else "/bin/zsh".
std::string login_shell();

// Claude Code in the login shell, run with "-lic" and left in that shell when it ends:
// "claude" (or "claude --resume <id>" with `resume`), then a prompt that is not blank in single
// quotes, each quote in it written '\''.
ShellCommand shell_command(const std::optional<std::string>& resume,
                           const std::optional<std::string>& prompt);

// The agent tabs' terminal colours in a dark or light theme, on the theme's background with its
// foreground as text and cursor.
plume_term::theme::TerminalTheme terminal_theme(bool dark, uifw::Hsla background,
                                                uifw::Hsla foreground);

// What an agent's terminal title says it is doing: a status glyph and a space lead it, U+2733
// for idle, any other non-ASCII glyph for working; without one, unknown.
enum class Phase : uint8_t { Unknown, Idle, Working };
Phase claude_phase(std::string_view title);

// The agent views' filled button `id` labelled `label`; the caller adds its click.
uifw::Div primary_btn(std::string id, std::string label);

} // namespace kelmo::views::ai_terminal
