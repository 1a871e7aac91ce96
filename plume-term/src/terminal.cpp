/*
 * Ties one terminal's grid to the child or bytes that change it and to the UI that shows it. A
 * child's output is read on another thread, whose events queue up and reach handle_batch() on the
 * UI thread; a display-only terminal has no pty and takes its bytes from feed(). The grid is
 * shared between those threads, so it is reached through with_term(). A search is part-made in
 * running_ and finished in search_, and search_id_ tells a waiting search task that a newer search
 * has replaced it.
 */
#include "plume_term/terminal.h"

#include <sys/wait.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>

#include "plume_term/process_tree.h"
#include "plume_term/terminal/listener.h"
#include "plume_term/vt/buffer.h"
#include "plume_term/vt/processor.h"
#include "uifw/channel.h"
#include "uifw/platform.h"

namespace plume_term::terminal {
namespace {

using uifw::Context;

constexpr TermSize kStartSize{};
// The lines one UI-thread task of a search goes through: a few milliseconds of work.
constexpr size_t kSearchStepLines = 8192;

// A scrollback of 0 counts as not given and becomes 10000.
vt::Config config_for(size_t scrollback) {
  return vt::Config{.scrollback = scrollback ? scrollback : 10000};
}

// Clamped before the narrowing: 65536 columns would otherwise turn into 0.
vt::Dimensions dimensions(const TermSize& size) {
  return {uint16_t(std::min<uint32_t>(size.columns, 65535)),
          uint16_t(std::min<uint32_t>(size.screen_lines, 65535))};
}

} // namespace

// Indices below 256 are palette entries and go through the theme's resolve(). Above them a colour
// set by the program wins over the theme, and the check against kCount keeps a larger index from
// reading past the overrides. Whatever is neither background nor cursor gets the foreground, so
// every request has an answer.
vt::Rgb reply_color(const TerminalTheme& theme, const vt::ColorOverrides& overrides,
                    uint32_t index) {
  if (index < 256)
    return theme.resolve(vt::Color::indexed(uint8_t(index)), overrides);
  if (index < vt::named::kCount && overrides[index])
    return *overrides[index];
  switch (index) {
  case vt::named::kBackground:
    return theme.background;
  case vt::named::kCursor:
    return theme.cursor;
  default:
    return theme.foreground;
  }
}

// The UI task that takes the core's events off the channel: one batch per wake, whatever
// queued up while the UI thread was busy, handled in one update of the terminal.
struct Drain {
  static uifw::Task<void> start(Context<Terminal>& cx, EventReceiver receiver) {
    auto shared = std::make_shared<EventReceiver>(std::move(receiver));
    uifw::Channel<bool> wake;
    // Runs on the reader thread, possibly with the terminal's lock held: only schedules.
    shared->set_waker([wake] { wake.send(true); });
    // The reader may have queued events before the waker was set; a queue that is not empty
    // wakes nobody on its own.
    wake.send(true);
    return cx.spawn([shared, wake](uifw::WeakEntity<Terminal> self,
                                   uifw::AsyncApp acx) -> uifw::Async<void> {
      // The loop ends when the queue is found empty and closed, or when the terminal is gone.
      while (co_await wake.recv()) {
        std::vector<vt::Event> batch = shared->take_all();
        if (batch.empty()) {
          if (shared->closed())
            co_return;
          // One take_all() may have emptied the queue for several wakes, so a later wake can find
          // nothing without the reader being done.
          continue;
        }
        const bool alive = self.update(
            acx, [&](Terminal& t, Context<Terminal>& tcx) { t.handle_batch(batch, tcx); });
        if (!alive)
          co_return;
      }
    });
  }
};

Terminal::Terminal(Token, std::shared_ptr<pty::SharedTerm> shared,
                   std::optional<pty::Sender> sender, std::optional<uint32_t> pid,
                   TerminalTheme theme, std::unique_ptr<vt::Processor> processor,
                   uifw::Task<void> events_task)
    : shared_(std::move(shared)), pty_(std::move(sender)), child_pid_(pid),
      theme_(std::move(theme)), processor_(std::move(processor)),
      events_task_(std::move(events_task)) {}

// Any failure returns before the entity exists. The order matters: the pid is read before the pty
// moves into the loop, and the sender is taken before the loop moves to its thread. The loop
// already runs when the entity is made; what it reports until then waits in the receiver, which
// Drain empties.
keel::Result<uifw::Entity<Terminal>> Terminal::spawn(TerminalOptions options, TerminalTheme theme,
                                                     uifw::App& cx) {
  auto pty = pty::Pty::spawn(pty_options(options), window_size(kStartSize));
  if (!pty)
    return std::move(pty).error();
  EventReceiver receiver;
  auto shared = std::make_shared<pty::SharedTerm>(config_for(options.scrollback),
                                                  dimensions(kStartSize), receiver.listener());
  const uint32_t pid = pty->child_pid();
  auto loop = pty::EventLoop::create(shared, receiver.listener(), std::move(*pty));
  if (!loop)
    return std::move(loop).error();
  pty::Sender sender = loop->sender();
  if (auto started = pty::EventLoop::spawn(std::move(*loop)); !started)
    return std::move(started).error();

  auto entity = cx.new_entity<Terminal>([&](Context<Terminal>& tcx) {
    return Terminal(Token{}, shared, sender, pid, std::move(theme), nullptr,
                    Drain::start(tcx, std::move(receiver)));
  });
  if (options.initial_input)
    entity.update(cx, [&](Terminal& t, Context<Terminal>&) { t.write(*options.initial_input); });
  return entity;
}

// Without a sender or a pid, write() and input() do nothing and the destructor has no child to
// end; the processor is what lets feed() work.
uifw::Entity<Terminal> Terminal::display(TerminalTheme theme, size_t scrollback, uifw::App& cx) {
  std::shared_ptr<pty::SharedTerm> shared;
  {
    // The receiver goes at once: whatever the fed bytes ask for is dropped unanswered.
    EventReceiver receiver;
    shared = std::make_shared<pty::SharedTerm>(config_for(scrollback), dimensions(kStartSize),
                                               receiver.listener());
  }
  return cx.new_entity<Terminal>([&](Context<Terminal>&) {
    return Terminal(Token{}, shared, std::nullopt, std::nullopt, std::move(theme),
                    std::make_unique<vt::Processor>(), uifw::Task<void>());
  });
}

Terminal::~Terminal() {
  std::optional<pty::Sender> sender = std::exchange(pty_, std::nullopt);
  if (child_pid_) {
    // Ending the tree waits up to seconds for it: never on the UI thread.
    std::thread([pid = *child_pid_, sender = std::move(sender)]() mutable {
      process_tree::terminate_tree(pid, std::move(sender));
    }).detach();
  } else if (sender) {
    sender->shutdown();
  }
}

uint32_t Terminal::mode() const {
  return with_term([](const vt::Term& term) { return term.mode(); });
}

// An equal theme causes no repaint, so callers may set it again freely.
void Terminal::set_theme(TerminalTheme theme, Context<Terminal>& cx) {
  if (theme == theme_)
    return;
  theme_ = std::move(theme);
  cx.notify();
}

// Handles the events in the order they were queued, so replies to the program's queries go out in
// the order it asked. Replies go through write() and not input(): an answer must not scroll the
// view or drop the selection.
void Terminal::handle_batch(std::vector<vt::Event>& batch, Context<Terminal>& cx) {
  namespace ev = vt::event;
  // Both Exit and ChildExit lead here. The first to come sets the status for good, so Exited is
  // emitted once.
  auto exited = [&](std::optional<int32_t> code) {
    if (exit_status_)
      return;
    exit_status_ = ExitStatus{code};
    cx.emit(TerminalEvent{event::Exited{code}});
    cx.notify();
  };
  for (vt::Event& e : batch) {
    std::visit(
        [&](auto& event) {
          using E = std::decay_t<decltype(event)>;
          if constexpr (std::is_same_v<E, ev::Title>) {
            title_ = std::move(event.text);
            cx.emit(TerminalEvent{event::TitleChanged{}});
          } else if constexpr (std::is_same_v<E, ev::ResetTitle>) {
            title_.clear();
            cx.emit(TerminalEvent{event::TitleChanged{}});
          } else if constexpr (std::is_same_v<E, ev::ClipboardStore>) {
            if (uifw::Platform* platform = uifw::try_platform(cx))
              platform->write_to_clipboard({std::move(event.text), std::nullopt});
          } else if constexpr (std::is_same_v<E, ev::ClipboardLoad>) {
            // The core asks only when its configuration lets programs read the clipboard.
            std::string text;
            if (uifw::Platform* platform = uifw::try_platform(cx))
              if (auto item = platform->read_from_clipboard())
                text = std::move(item->text);
            write(event.formatter(text));
          } else if constexpr (std::is_same_v<E, ev::ColorRequest>) {
            const vt::Rgb color = with_term([&](const vt::Term& term) {
              return reply_color(theme_, term.colors(), event.index);
            });
            write(event.formatter(color));
          } else if constexpr (std::is_same_v<E, ev::PtyWrite>) {
            write(std::move(event.text));
          } else if constexpr (std::is_same_v<E, ev::TextAreaSizeRequest>) {
            write(event.formatter(window_size(size_)));
          } else if constexpr (std::is_same_v<E, ev::Wakeup>) {
            cx.notify();
          } else if constexpr (std::is_same_v<E, ev::Bell>) {
            cx.emit(TerminalEvent{event::Bell{}});
          } else if constexpr (std::is_same_v<E, ev::Exit>) {
            exited(std::nullopt);
          } else if constexpr (std::is_same_v<E, ev::ChildExit>) {
            // A child that called exit(3) gives 3; one killed by a signal has no exit code and
            // gives none.
            exited(WIFEXITED(event.status) ? std::optional<int32_t>(WEXITSTATUS(event.status))
                                           : std::nullopt);
          }
        },
        e);
  }
}

void Terminal::feed(std::string_view bytes, Context<Terminal>& cx) {
  if (!processor_)
    return;
  with_term([&](vt::Term& term) {
    processor_->advance(term, bytes);
    // The lines moved under the part-made search.
    if (running_)
      *running_ = vt::start_search(term, std::move(running_->regex));
  });
  cx.notify();
}

void Terminal::write(std::string bytes) {
  if (!bytes.empty() && pty_)
    pty_->input(std::move(bytes));
}

// For what the user types or pastes: the view returns to the newest lines and the selection goes.
// The early return leaves both alone in a display-only terminal, which has nothing to send to.
void Terminal::input(std::string_view bytes, Context<Terminal>& cx) {
  if (!pty_)
    return;
  with_term([](vt::Term& term) {
    term.scroll_to_bottom();
    term.set_selection(std::nullopt);
  });
  write(std::string(bytes));
  cx.notify();
}

void Terminal::paste(std::string_view text, Context<Terminal>& cx) {
  const bool bracketed = bracketed_paste();
  std::string clean;
  clean.reserve(text.size());
  // With every ESC removed, the text cannot contain the closing sequence added below, which would
  // end the bracketed paste early.
  for (char c : text)
    if (c != '\x1b')
      clean += c;
  std::string bytes;
  if (bracketed) {
    bytes = "\x1b[200~" + clean + "\x1b[201~";
  } else {
    bytes.reserve(clean.size());
    // Line ends become carriage returns, as the Enter key sends them: "a\r\nb\nc" goes out as
    // "a\rb\rc". A lone carriage return stays.
    for (size_t i = 0; i < clean.size(); ++i) {
      if (clean[i] == '\r' && i + 1 < clean.size() && clean[i + 1] == '\n')
        continue; // the line feed after it becomes the carriage return
      bytes += clean[i] == '\n' ? '\r' : clean[i];
    }
  }
  input(bytes, cx);
}

bool Terminal::bracketed_paste() const { return mode() & vt::mode::kBracketedPaste; }

void Terminal::set_focused(bool focused) {
  const uint32_t mode = with_term([&](vt::Term& term) {
    term.set_focused(focused);
    return term.mode();
  });
  // Sent straight to the pty, past input(), so that a change of focus keeps the scroll position
  // and the selection. Programs that did not ask for focus reports get none.
  if ((mode & vt::mode::kFocusReporting) && pty_)
    pty_->input(focused ? "\x1b[I" : "\x1b[O");
}

// The terminal element calls this in every prepaint, so an unchanged size must cost nothing. A new
// cell size alone still goes through, even with the same columns and lines.
void Terminal::resize(TermSize size) {
  if (size.columns == size_.columns && size.screen_lines == size_.screen_lines &&
      size.cell_width == size_.cell_width && size.cell_height == size_.cell_height)
    return;
  size_ = size;
  // The grid changes before the child is told, so that what the child redraws for the new size
  // meets a grid that has it.
  with_term([&](vt::Term& term) { term.resize(dimensions(size)); });
  if (pty_)
    pty_->resize(window_size(size));
  if (running_)
    with_term([&](vt::Term& term) {
      *running_ = vt::start_search(term, std::move(running_->regex));
    });
  if (!search_)
    return;
  const size_t previous = search_->active;
  // A copy, because search_ is itself replaced by the run below.
  auto regex = search_->regex;
  with_term([&](vt::Term& term) {
    const size_t count = vt::run_search(term, search_, std::move(regex));
    // The current match keeps its index where it can: with index 5 active and 3 matches left,
    // index 2 becomes current. The check for 0 keeps count - 1 from wrapping around.
    if (count > 0)
      vt::reveal_match(term, *search_, std::min(previous, count - 1));
  });
}

void Terminal::scroll(int32_t lines, Context<Terminal>& cx) {
  with_term([&](vt::Term& term) { term.scroll_display(lines); });
  cx.notify();
}

void Terminal::start_selection(size_t row, size_t column, vt::Side side, vt::SelectionKind kind,
                               Context<Terminal>& cx) {
  with_term([&](vt::Term& term) { vt::start_selection(term, row, column, side, kind); });
  cx.notify();
}

void Terminal::update_selection(size_t row, size_t column, vt::Side side,
                                Context<Terminal>& cx) {
  with_term([&](vt::Term& term) { vt::update_selection(term, row, column, side); });
  cx.notify();
}

void Terminal::clear_selection(Context<Terminal>& cx) {
  if (with_term([](vt::Term& term) { return vt::clear_selection(term); }))
    cx.notify();
}

std::optional<std::string> Terminal::selection_text() const {
  return with_term([](const vt::Term& term) { return vt::selection_text(term); });
}

std::string Terminal::text() const {
  return with_term([](const vt::Term& term) { return vt::buffer_text(term); });
}

// Searches the whole buffer in one call. Dropping running_ and raising the id makes a
// find_in_steps() task still under way end with no count.
size_t Terminal::find(std::span<const std::string> terms, Context<Terminal>& cx) {
  running_.reset();
  ++search_id_;
  const size_t count =
      with_term([&](const vt::Term& term) { return vt::find(term, search_, terms); });
  cx.notify();
  return count;
}

// Clears the old matches at once, then searches in steps on the UI thread, giving way between
// them. The task yields the number of matches, 0 when the terms make no pattern, or nothing when a
// newer search or the end of the terminal cut it short.
uifw::Task<std::optional<size_t>> Terminal::find_in_steps(std::vector<std::string> terms,
                                                          Context<Terminal>& cx) {
  search_.reset();
  running_.reset();
  const uint64_t id = ++search_id_;
  if (auto regex = vt::search_pattern(terms))
    running_ = with_term([&](const vt::Term& term) { return vt::start_search(term, regex); });
  cx.notify();
  return cx.spawn([id](uifw::WeakEntity<Terminal> self,
                       uifw::AsyncApp acx) -> uifw::Async<std::optional<size_t>> {
    for (;;) {
      bool replaced = false;
      std::optional<size_t> count;
      const bool alive = self.update(acx, [&](Terminal& t, Context<Terminal>& tcx) {
        // The id is compared before the step, since running_ may by now belong to a newer search.
        if (!(replaced = t.search_id_ != id))
          count = t.search_step(tcx);
      });
      if (!alive || replaced)
        co_return std::nullopt;
      if (count)
        co_return count;
      // The rest in a later task, after what queued up meanwhile (frames, input).
      uifw::Timer pause = acx.foreground_executor().timer(uifw::Duration::zero());
      co_await pause;
    }
  });
}

// Does one step of the running search; no value means that lines remain and the caller must come
// back.
std::optional<size_t> Terminal::search_step(Context<Terminal>& cx) {
  if (!running_)
    return 0; // no terms
  // A child's output moves the lines at any moment: its terminal is searched whole at once.
  const size_t lines = display_only() ? kSearchStepLines : std::numeric_limits<size_t>::max();
  const bool done =
      with_term([&](const vt::Term& term) { return vt::search_some(term, *running_, lines); });
  if (!done)
    return std::nullopt;
  const size_t count = vt::install_search(std::move(*running_), search_);
  // Moving from the run leaves the optional engaged; without the reset, feed() and resize() would
  // take it for a search under way.
  running_.reset();
  cx.notify();
  return count;
}

void Terminal::select_match(long index, Context<Terminal>& cx) {
  // Repaints only when the call reports true.
  if (with_term([&](vt::Term& term) { return vt::select_match(term, search_, index); }))
    cx.notify();
}

std::optional<vt::Link> Terminal::link_at(size_t row, size_t column) {
  return with_term([&](const vt::Term& term) { return links_.link_at(term, row, column); });
}

} // namespace plume_term::terminal
