// One emulated terminal as an entity of the UI: a program on a pseudo-terminal whose reader
// thread parses its output into the shared emulation state, or a display-only terminal fed
// with recorded bytes. The entity carries the core's events over to the UI thread in batches,
// answers the program's queries, and is what the element draws and the view drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "keel/result.h"
#include "plume_term/pty.h"
#include "plume_term/terminal/options.h"
#include "plume_term/theme.h"
#include "plume_term/vt/links.h"
#include "plume_term/vt/search.h"
#include "plume_term/vt/selection.h"
#include "uifw/app.h"

namespace plume_term::vt {
class Processor;
}

namespace plume_term::terminal {

using theme::TerminalTheme;

// How the child ended: its exit code, or none when a signal ended it or the end came without a
// status.
struct ExitStatus {
  std::optional<int32_t> code;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

namespace event {
struct Exited {
  std::optional<int32_t> code;
};
// The title was set or reset (also to the text it had).
struct TitleChanged {};
struct Bell {};
} // namespace event

// What a terminal tells its subscribers.
using TerminalEvent = std::variant<event::Exited, event::TitleChanged, event::Bell>;

// The answer to a program's colour query for palette entry or named colour `index`: the
// program's own colour when it set one, else the theme's. An index the terminal does not know
// answers the foreground: the index comes from the program's output.
vt::Rgb reply_color(const TerminalTheme& theme, const vt::ColorOverrides& overrides,
                    uint32_t index);

class Terminal {
public:
  // Starts the child on a pseudo-terminal of 80 by 24 cells and the reader thread. Fails with
  // the operating system's error when the pseudo-terminal, the child or the loop cannot be
  // made; then nothing is left running.
  static keel::Result<uifw::Entity<Terminal>> spawn(TerminalOptions options, TerminalTheme theme,
                                                    uifw::App& cx);
  // A terminal without a child, filled with feed(); it never answers queries or emits events.
  // `scrollback` 0 stands for 10000 lines.
  static uifw::Entity<Terminal> display(TerminalTheme theme, size_t scrollback, uifw::App& cx);

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  // Hands the child's process tree to a thread of its own that ends it: dropping never waits.
  ~Terminal();

  // ---- State

  // f(vt::Term&) with the terminal's lock held; its result.
  template <class F> decltype(auto) with_term(F&& f) const {
    std::lock_guard guard(shared_->lock);
    return f(shared_->term);
  }
  // The program's mode bits (vt::mode).
  uint32_t mode() const;
  // The window title the program set last; empty at start.
  const std::string& title() const { return title_; }
  // None while the child runs (and always for a display-only terminal).
  const std::optional<ExitStatus>& exit_status() const { return exit_status_; }
  std::optional<uint32_t> child_pid() const { return child_pid_; }
  bool display_only() const { return processor_ != nullptr; }
  const TermSize& size() const { return size_; }
  const TerminalTheme& theme() const { return theme_; }
  // Repaints unless every colour is the same.
  void set_theme(TerminalTheme theme, uifw::Context<Terminal>& cx);

  // ---- Output and input

  // Parses recorded bytes into a display-only terminal and repaints; nothing on a spawned one.
  void feed(std::string_view bytes, uifw::Context<Terminal>& cx);
  // Sends bytes to the child as they are: no scrolling, no repaint. Dropped without a child.
  void write(std::string bytes);
  // Typed input: back to the newest line, the selection removed, the bytes sent, a repaint.
  // Nothing at all on a display-only terminal.
  void input(std::string_view bytes, uifw::Context<Terminal>& cx);
  // Pasted text as input: ESC characters removed so the text cannot end a bracket or start a
  // sequence; inside the bracketed-paste markers when the program asked for them, else with
  // every line break sent as a carriage return.
  void paste(std::string_view text, uifw::Context<Terminal>& cx);
  bool bracketed_paste() const;
  // Records the focus; sends a focus report when the program asked for them.
  void set_focused(bool focused);
  // A new size for the grid and the child; a search runs again over the rewrapped buffer,
  // keeping its current match where it still exists. No repaint (the element calls it while
  // laying out).
  void resize(TermSize size);
  // Moves the viewport `lines` into the history (negative: towards the newest), clamped.
  void scroll(int32_t lines, uifw::Context<Terminal>& cx);

  // ---- Selection and text (viewport rows and columns, clamped to the screen)

  void start_selection(size_t row, size_t column, vt::Side side, vt::SelectionKind kind,
                       uifw::Context<Terminal>& cx);
  void update_selection(size_t row, size_t column, vt::Side side, uifw::Context<Terminal>& cx);
  void clear_selection(uifw::Context<Terminal>& cx);
  // None without a selection or when it is empty.
  std::optional<std::string> selection_text() const;
  // Every line of history and the whole screen.
  std::string text() const;

  // ---- Search

  // Replaces the search with one for `terms` (literal, any letter case); its match count.
  size_t find(std::span<const std::string> terms, uifw::Context<Terminal>& cx);
  // The same search made a part of the buffer per UI-thread task, so that frames go on being
  // drawn while a long history is searched; the search shows once it is whole, with its first
  // match current and the viewport where it was. Feeding or resizing the terminal meanwhile
  // starts it again from the oldest line (a spawned terminal, whose child moves the lines at
  // any moment, is searched whole in the first task); find() or a newer call replaces it. The
  // task gives the match count, or none when the search was replaced or the terminal dropped;
  // dropping the task leaves the search unfinished (searching() holds) until the next one.
  uifw::Task<std::optional<size_t>> find_in_steps(std::vector<std::string> terms,
                                                  uifw::Context<Terminal>& cx);
  // Whether a search of find_in_steps is still being made.
  bool searching() const { return running_.has_value(); }
  size_t match_count() const { return vt::match_count(search_); }
  std::optional<size_t> active_match() const { return vt::active_match(search_); }
  // Makes match `index` (taken modulo the count; -1 the last) current and scrolls to it.
  void select_match(long index, uifw::Context<Terminal>& cx);
  const std::optional<vt::Search>& search() const { return search_; }

  // The link under a viewport cell, if any.
  std::optional<vt::Link> link_at(size_t row, size_t column);

private:
  struct Token {};

public:
  // For spawn and display only.
  Terminal(Token, std::shared_ptr<pty::SharedTerm> shared, std::optional<pty::Sender> sender,
           std::optional<uint32_t> pid, TerminalTheme theme,
           std::unique_ptr<vt::Processor> processor, uifw::Task<void> events_task);

private:
  friend struct Drain;
  void handle_batch(std::vector<vt::Event>& batch, uifw::Context<Terminal>& cx);
  // One part of the running search: its match count once it is installed, none while lines
  // are left.
  std::optional<size_t> search_step(uifw::Context<Terminal>& cx);

  std::shared_ptr<pty::SharedTerm> shared_;
  std::optional<pty::Sender> pty_;
  std::optional<uint32_t> child_pid_;
  std::string title_;
  std::optional<ExitStatus> exit_status_;
  TermSize size_{};
  TerminalTheme theme_;
  std::optional<vt::Search> search_;
  std::optional<vt::SearchRun> running_; // a search of find_in_steps, part made
  uint64_t search_id_ = 0;               // counts the searches started, so a replaced one stops
  vt::LinkFinder links_;
  std::unique_ptr<vt::Processor> processor_;
  uifw::Task<void> events_task_;
};

} // namespace plume_term::terminal
