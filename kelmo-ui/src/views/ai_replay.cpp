// The display-only terminal that replays an opened conversation on the agent tab, and stepping
// through its search matches.
//
// A long conversation renders to tens of megabytes of terminal text, most of which would scroll
// out of the terminal's history as it is fed: the text is made on the background executor a
// part at a time from the end back, until the parts made fill the history and the screen alone,
// and only those are fed to the terminal, in slices, one UI-thread task each, so no frame waits
// for the whole log.
#include "kelmo/views/root.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kelmo/i18n/translate.h"
#include "kelmo/views/common.h"
#include "kelmo_core/transcript.h"
#include "plume_term/terminal.h"

namespace kelmo::views::root {

namespace {

using plume_term::terminal::Terminal;
using plume_term::terminal::TermSize;
using plume_term::terminal_view::TerminalView;
using Cx = uifw::Context<RootView>;
using Entries = std::shared_ptr<const std::vector<kelmo_core::transcript::ChatEntry>>;

constexpr size_t kReplayScrollback = 100000;
// The most bytes one UI-thread task feeds the terminal.
constexpr size_t kReplaySlice = 256 * 1024;
// Entries made into text by one background task.
constexpr size_t kReplayPart = 512;

// The conversation as terminal text, the tools' details in the current language (the core
// stores them in Chinese; shell commands stay as they were typed).
std::string replay_text(std::span<const kelmo_core::transcript::ChatEntry> entries) {
  return kelmo_core::transcript::to_ansi(entries, [](std::string_view detail) {
    return detail.starts_with("$ ") ? std::string(detail) : i18n::agent_detail(detail);
  });
}

// The text of a part of the conversation, and for each of its lines (ended by a line feed) the
// printable ASCII characters on it, each of which takes a cell of its own; none when the text
// holds something else that moves the cursor back or takes the characters after it.
struct ReplayPart {
  std::string text;
  std::optional<std::vector<uint32_t>> line_cells;
};

// The cells of `text`'s lines as far as they are sure: `to_ansi` writes only its styles' CSI
// sequences, tabs, carriage returns before line feeds and characters. Other characters take one
// cell or more, or none (combining marks); a tab only moves on.
std::optional<std::vector<uint32_t>> line_cells(std::string_view text) {
  std::vector<uint32_t> out;
  uint32_t cells = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      ++cells;
      ++i;
    } else if (b >= 0x80 || b == '\t') {
      ++i;
    } else if (b == '\n') {
      out.push_back(cells);
      cells = 0;
      ++i;
    } else if (b == '\r' && i + 1 < n && text[i + 1] == '\n') {
      ++i;
    } else if (b == 0x1B && i + 1 < n && text[i + 1] == '[') {
      // Parameters up to the final byte.
      for (i += 2; i < n && !(text[i] >= 0x40 && text[i] <= 0x7E); ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20)
          return std::nullopt;
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

ReplayPart replay_part(const Entries& entries, size_t from, size_t to) {
  std::string text = replay_text(std::span(*entries).subspan(from, to - from));
  std::optional<std::vector<uint32_t>> cells = line_cells(text);
  return {std::move(text), std::move(cells)};
}

// The fewest rows the parts' text takes in a terminal `columns` wide: each line at least one,
// more when its characters fill more (autowrap).
size_t least_rows(const std::vector<ReplayPart>& parts, uint32_t columns) {
  size_t rows = 0;
  for (const ReplayPart& part : parts)
    if (part.line_cells)
      for (const uint32_t cells : *part.line_cells)
        rows += std::max<size_t>(1, (cells + columns - 1) / columns);
  return rows;
}

// The words of the find text, split at (Unicode) white space.
std::vector<std::string> find_words(std::string_view text) {
  std::vector<std::string> words;
  const std::string line = common::one_line(text);
  for (size_t at = 0; at < line.size();) {
    const size_t end = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

} // namespace

void RootView::ensure_replay_term(uifw::Window& window, Cx& cx) {
  const std::optional<state::history::Transcript>& open =
      projects.history->read(cx).open_transcript;
  if (!open || open->loading || open->message || open->entries->empty())
    return;
  if (agents.replay_view && agents.replay_session == open->summary.session_id) {
    const uifw::Entity<Terminal> term = agents.replay_view->read(cx).terminal();
    term.update(cx, [&](Terminal& t, uifw::Context<Terminal>& tc) {
      t.set_theme(ai_terminal_theme(cx), tc);
    });
    return;
  }
  uifw::Entity<Terminal> term = Terminal::display(ai_terminal_theme(cx), kReplayScrollback, cx);
  uifw::Entity<TerminalView> view = TerminalView::create(term, window, cx);
  agents.replay_session = open->summary.session_id;
  agents.replay_view = view;
  agents.replay_filling = true;
  agents.replay_observation =
      cx.observe(term, [](RootView&, uifw::Entity<Terminal>, Cx& c) { c.notify(); });

  cx.spawn([entries = open->entries, words = find_words(open->find_text),
            view](uifw::WeakEntity<RootView> self, uifw::AsyncApp acx) -> uifw::Async<void> {
      // Each step checks that the replay is still this one: another selection drops it.
      const auto current = [&](RootView& v) { return v.agents.replay_view == view; };
      // Parts from the end back, until they alone take more rows than the history and the
      // screen hold at the terminal's width: the text before them would only pass through the
      // terminal and scroll out of its history, leaving the same lines. Every entry's text ends
      // at the first column with the styles reset, as a new terminal starts.
      std::vector<ReplayPart> parts; // the last part first
      for (size_t start = entries->size(); start > 0;) {
        const size_t from = start - std::min(kReplayPart, start);
        // A named task: g++ 12 destroys a temporary of the awaited expression twice.
        uifw::Task<ReplayPart> made = acx.background_executor().spawn(
            [entries, from, start] { return replay_part(entries, from, start); });
        parts.push_back(co_await std::move(made));
        start = from;
        std::optional<TermSize> size;
        self.update(acx, [&](RootView& v, Cx& c) {
          if (current(v))
            size = view.read(c).terminal().read(c).size();
        });
        if (!size)
          co_return;
        if (least_rows(parts, std::max<uint32_t>(size->columns, 1)) >=
            kReplayScrollback + size->screen_lines)
          break;
      }
      for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        const std::string text = std::move(part->text);
        for (size_t at = 0; at < text.size(); at += kReplaySlice) {
          const std::string_view slice = std::string_view(text).substr(at, kReplaySlice);
          bool still = false;
          self.update(acx, [&](RootView& v, Cx& c) {
            if (!(still = current(v)))
              return;
            view.read(c).terminal().update(
                c, [&](Terminal& t, uifw::Context<Terminal>& tc) { t.feed(slice, tc); });
          });
          if (!still)
            co_return;
          uifw::Timer pause = acx.foreground_executor().timer(uifw::Duration::zero());
          co_await pause;
        }
      }
      // The find words over the whole history, a part per task: a long replay's search would
      // hold up the frames for tens of milliseconds in one go.
      uifw::Task<std::optional<size_t>> search;
      bool still = false;
      self.update(acx, [&](RootView& v, Cx& c) {
        if ((still = current(v)) && !words.empty())
          search = view.read(c).terminal().update(
              c, [&](Terminal& t, uifw::Context<Terminal>& tc) { return t.find_in_steps(words, tc); });
      });
      if (!still)
        co_return;
      std::optional<size_t> found;
      if (!words.empty())
        found = co_await std::move(search);
      self.update(acx, [&](RootView& v, Cx& c) {
        if (!current(v))
          return;
        if (found.value_or(0) > 0)
          view.read(c).terminal().update(
              c, [&](Terminal& t, uifw::Context<Terminal>& tc) { t.select_match(0, tc); });
        v.agents.replay_filling = false;
        c.notify();
      });
    }).detach();
}

void RootView::drop_replay() {
  agents.replay_session.reset();
  agents.replay_view.reset();
  agents.replay_observation = {};
  agents.replay_filling = false;
}

void RootView::replay_step(int step, Cx& cx) {
  if (!agents.replay_view)
    return;
  agents.replay_view->read(cx).terminal().update(cx, [&](Terminal& t, uifw::Context<Terminal>& tc) {
    if (t.match_count() == 0)
      return;
    const long from = static_cast<long>(t.active_match().value_or(0));
    t.select_match(from + step, tc);
  });
}

} // namespace kelmo::views::root
