// The agent tabs of the main window: each worktree's terminal tabs running Claude Code, Codex
// or a login shell, and what the window reads from them.
//
// An agent tab is tied to the sessions it runs only by its id, handed to its child as
// KELMO_TAB and recorded by the agent hooks in each session's state file; dropping a tab
// forgets those files. An agent tells what it is doing only through its terminal: the title
// is a status glyph, a space and a topic, and its prompt line starts with "❯".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/agent/state.h"
#include "plume_term/terminal_view.h"
#include "plume_term/theme.h"
#include "uifw/color.h"
#include "uifw/elements/div.h"
#include "uifw/executor.h"
#include "uifw/scroll_handle.h"

namespace kelmo::views::ai_terminal {

using kelmo_core::agent::AgentPhase;

// ---- Command lines

// A program and its arguments.
struct ShellCommand {
  std::string program{};
  std::vector<std::string> args{};
  bool operator==(const ShellCommand&) const = default;
};

// The user's login shell: SHELL when set and not empty, else the account's shell, else /bin/sh.
std::string login_shell();

// `command` run by the login shell with "-lic", which then goes on as a login shell in the same
// folder: "<command>; exec '<shell>' -l".
ShellCommand in_login_shell(const std::string& command);

// Claude Code in the login shell: "claude" (or "claude --resume '<id>'"), then a prompt that is
// not blank in single quotes. Every inserted word is quoted, each quote in it written '\''.
ShellCommand shell_command(const std::optional<std::string>& resume,
                           const std::optional<std::string>& prompt);

// Codex in the login shell: the program found (quoted), else the bare word "codex"; resuming
// a session it is "<codex> resume '<id>'".
ShellCommand codex_command(const std::optional<std::string>& program,
                           const std::optional<std::string>& resume = std::nullopt);

// ---- Colours and the button

// The agent tabs' terminal colours in a dark or light theme, on the theme's background with its
// foreground as text and cursor.
plume_term::theme::TerminalTheme terminal_theme(bool dark, uifw::Hsla background,
                                                uifw::Hsla foreground);

// The agent views' filled button `id` labelled `label`; the caller adds its click.
uifw::Div primary_btn(std::string id, std::string label);

// ---- Reading an agent's terminal

// What a terminal title says the agent does: a glyph that is neither ASCII nor a letter or
// digit, then a space; U+2733 is idle, any other such glyph working. A title that is not
// valid UTF-8, holds a control character, or is shorter says nothing.
std::optional<AgentPhase> claude_phase(std::string_view title);

// The topic of a title with a phase glyph (after the glyph and the space, as it stands); empty
// for "Claude Code" and for a title without a glyph.
std::string title_topic(std::string_view title);

// Whether the agent's prompt line is empty: among the last 40 lines of `screen` above its
// trailing blank rows, bottom up, the first that starts (after blanks) with "❯" decides; no
// such line is not seen to be empty.
bool input_box_empty(std::string_view screen);

// What a tab shows of its terminal: the phase its title gives while the child runs.
struct TabStatus {
  std::optional<AgentPhase> phase{};
  bool running = false;
  bool operator==(const TabStatus&) const = default;
};

// The title a tab at `index` (0-based) is shown by: its topic, else "claude <n>" with a phase,
// else "codex <n>" for a running Codex tab, else "Terminal".
std::string tab_title(size_t index, const TabStatus& status, std::string_view topic,
                      std::string_view label);

// The rank of a phase when a worktree's tabs are combined: none 0, idle 1, working and tool 2,
// waiting and error 3.
int phase_rank(std::optional<AgentPhase> phase);

// Whether Codex is offered beside Claude Code: the Codex integration's status has been read
// and says it is present. False until the integration's state is known to the window.
bool codex_available(const uifw::App& cx);

// ---- The tab model

// Forgets a tab's agent sessions when it goes: on destruction the state files naming the tab
// are deleted at once, and once more 3 s later (an agent still ending may write one) as a timer
// task of `later` when given. Move-only; a moved-from guard forgets nothing.
class TabGuard {
public:
  TabGuard() = default;
  TabGuard(std::string tab_id, std::filesystem::path workdir,
           std::optional<uifw::BackgroundExecutor> later);
  TabGuard(TabGuard&& other) noexcept;
  TabGuard& operator=(TabGuard&& other) noexcept;
  TabGuard(const TabGuard&) = delete;
  TabGuard& operator=(const TabGuard&) = delete;
  ~TabGuard();

  const std::string& tab_id() const { return tab_id_; }
  const std::filesystem::path& workdir() const { return workdir_; }

private:
  void forget();

  std::string tab_id_{};
  std::filesystem::path workdir_{};
  std::optional<uifw::BackgroundExecutor> later_{};
};

// One terminal tab of a worktree: live (a terminal view, which owns the terminal and its child)
// or failed (the message of a terminal that could not start).
struct AiTerminal {
  TabGuard guard{};    // its id in KELMO_TAB; empty for a failed tab
  std::string label{}; // the program: "claude", "codex" or "shell"
  std::optional<uifw::Entity<plume_term::terminal_view::TerminalView>> view{};
  std::optional<std::string> failed{}; // why the terminal did not start
  uifw::Subscription observation{};    // redraws the window when the terminal changes

  const std::string& tab_id() const { return guard.tab_id(); }
  bool live() const { return view.has_value(); }
  // Failed: no phase, not running. Live: the title's phase while the child runs, else none.
  TabStatus status(const uifw::App& cx) const;
  // The title's topic while it shows a phase; empty otherwise and for a failed tab.
  std::string topic(const uifw::App& cx) const;
  // The title of the tab at `index`: `tab_title` of its status, topic and label.
  std::string title(size_t index, const uifw::App& cx) const;
};

// The terminal tabs of one worktree: their order, the one shown (out of range without tabs),
// the strip's scroll position and the index it was last scrolled to.
struct WtTerminals {
  std::vector<AiTerminal> tabs{};
  size_t active = 0;
  uifw::ScrollHandle scroll{};
  std::optional<size_t> scrolled_to{};
  // The tab shown; null without tabs.
  const AiTerminal* current() const { return active < tabs.size() ? &tabs[active] : nullptr; }
};

// Where `active` goes when the tab at `from` moves to `to` (both below the count, different).
size_t active_after_move(size_t active, size_t from, size_t to);
// Where `active` goes when the tab at `index` is removed, leaving `count` tabs.
size_t active_after_remove(size_t active, size_t index, size_t count);

// A tab being dragged along its worktree's strip: the strip, the tab's title and its index
// when the drag began.
struct AiTabDrag {
  std::filesystem::path worktree{};
  std::string title{};
  size_t index = 0;
};

} // namespace kelmo::views::ai_terminal
