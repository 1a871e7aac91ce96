// The display-only terminal that replays an opened conversation on the agent tab, and stepping
// through its search matches.
//
// A long conversation renders to tens of megabytes of terminal text: the text is made on the
// background executor a part at a time, each part while the one before is fed to the terminal
// in slices, one UI-thread task each, so no frame waits for the whole log.
#include "kelmo/views/root.h"

#include <algorithm>
#include <memory>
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

// The text of the part of `entries` from `from`, and where the next part starts.
struct ReplayPart {
  std::string text;
  size_t next = 0;
};
ReplayPart replay_part(const Entries& entries, size_t from) {
  const size_t count = std::min(kReplayPart, entries->size() - from);
  return {replay_text(std::span(*entries).subspan(from, count)), from + count};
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
      const auto make = [&](size_t from) {
        return acx.background_executor().spawn(
            [entries, from] { return replay_part(entries, from); });
      };
      // Each slice checks that the replay is still this one: another selection drops it.
      const auto current = [&](RootView& v) { return v.agents.replay_view == view; };
      uifw::Task<ReplayPart> next = make(0);
      for (;;) {
        // A named task: g++ 12 destroys a temporary of the awaited expression twice.
        const ReplayPart part = co_await std::move(next);
        const bool more = part.next < entries->size();
        if (more)
          next = make(part.next);
        for (size_t at = 0; at < part.text.size(); at += kReplaySlice) {
          const std::string_view slice = std::string_view(part.text).substr(at, kReplaySlice);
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
        if (!more)
          break;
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
