// Agent tabs: the Claude Code command line, the terminal colours, the filled button, and the
// root view's opening of a terminal tab.
#include "kelmo/views/ai_terminal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "keel/json.h"
#include "keel/text.h"
#include "kelmo/alert.h"
#include "kelmo/i18n.h"
#include "kelmo/prefs.h"
#include "kelmo/views/root.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/paths.h"
#include "plume_component/theme.h"
#include "plume_term/terminal.h"
#include "uifw/elements/text.h"

namespace kelmo::views::ai_terminal {

namespace {

using plume_term::vt::Rgb;

// The colour's channels as bytes (truncated, at most 255); its alpha dropped.
Rgb bytes_of(uifw::Hsla colour) {
  const uifw::Rgba c = colour.to_rgba();
  const auto byte = [](float v) {
    return static_cast<uint8_t>(std::min(255.0f, std::floor(std::max(0.0f, v) * 255.0f)));
  };
  return Rgb{byte(c.r), byte(c.g), byte(c.b)};
}

constexpr Rgb rgb(uint32_t hex) {
  return Rgb{static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8),
             static_cast<uint8_t>(hex)};
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

} // namespace

std::string login_shell() {
  const char* shell = std::getenv("SHELL");
  return shell && *shell ? std::string(shell) : std::string("/bin/zsh");
}

ShellCommand shell_command(const std::optional<std::string>& resume,
                           const std::optional<std::string>& prompt) {
  std::string command = resume ? fmt::format("claude --resume {}", *resume) : "claude";
  if (prompt && !keel::text::trim(*prompt).empty())
    command += " " + single_quoted(*prompt);
  std::string shell = login_shell();
  return ShellCommand{shell, {"-lic", fmt::format("{}; exec {} -l", command, shell)}};
}

plume_term::theme::TerminalTheme terminal_theme(bool dark, uifw::Hsla background,
                                                uifw::Hsla foreground) {
  plume_term::theme::TerminalTheme t;
  if (dark) {
    t.selection = uifw::hsla(0.58f, 0.6f, 0.55f, 0.35f);
    t.search_match = uifw::hsla(0.14f, 0.9f, 0.5f, 0.3f);
    t.search_active = uifw::hsla(0.08f, 0.95f, 0.55f, 0.7f);
    t.ansi = {rgb(0x000000), rgb(0xCD3131), rgb(0x0DBC79), rgb(0xE5E510),
              rgb(0x2472C8), rgb(0xBC3FBC), rgb(0x11A8CD), rgb(0xE5E5E5),
              rgb(0x666666), rgb(0xF14C4C), rgb(0x23D18B), rgb(0xF5F543),
              rgb(0x3B8EEA), rgb(0xD670D6), rgb(0x29B8DB), rgb(0xE5E5E5)};
  } else {
    t.selection = uifw::hsla(0.58f, 0.7f, 0.6f, 0.3f);
    t.search_match = uifw::hsla(0.14f, 0.95f, 0.55f, 0.35f);
    t.search_active = uifw::hsla(0.08f, 0.95f, 0.55f, 0.6f);
    t.ansi = {rgb(0x000000), rgb(0xCD3131), rgb(0x00BC00), rgb(0x949800),
              rgb(0x0451A5), rgb(0xBC05BC), rgb(0x0598BC), rgb(0x555555),
              rgb(0x666666), rgb(0xCD3131), rgb(0x14CE14), rgb(0xB5BA00),
              rgb(0x0451A5), rgb(0xBC05BC), rgb(0x0598BC), rgb(0xA5A5A5)};
  }
  t.background = bytes_of(background);
  t.foreground = bytes_of(foreground);
  t.cursor = t.foreground;
  return t;
}

uifw::Div primary_btn(std::string id, std::string label) {
  return uifw::div()
      .id(std::move(id))
      .pt(uifw::px(4))
      .pb(uifw::px(4))
      .pl(uifw::px(12))
      .pr(uifw::px(12))
      .rounded(uifw::px(6))
      .bg(uifw::rgba(0x7C3AEDFF).to_hsla())
      .text_size(uifw::px(14))
      .text_color(uifw::rgba(0xFFFFFFFF).to_hsla())
      .cursor_pointer()
      .child(uifw::text(std::move(label)));
}

} // namespace kelmo::views::ai_terminal

namespace kelmo::views::root {

using Cx = uifw::Context<RootView>;

void RootView::push_terminal(const std::filesystem::path& worktree,
                             const std::filesystem::path& cwd, std::string program,
                             std::vector<std::string> args, bool new_tab, std::string label,
                             uifw::Window& window, Cx& cx) {
  using plume_term::terminal::Terminal;
  using plume_term::terminal_view::TerminalView;
  std::string tab_id = kelmo_core::agent::new_tab_id();
  plume_term::terminal::TerminalOptions options;
  options.program = std::move(program);
  options.args = std::move(args);
  options.working_directory = cwd;
  options.env["KELMO_TAB"] = tab_id;
  const plume_component::theme::Theme& theme = plume_component::theme::Theme::global(cx);
  keel::Result<uifw::Entity<Terminal>> spawned = Terminal::spawn(
      std::move(options),
      ai_terminal::terminal_theme(theme.mode == plume_component::theme::ThemeMode::Dark,
                                  theme.colors.background, theme.colors.foreground),
      cx);
  AiTerminal tab{.label = std::move(label)};
  if (spawned) {
    // Output, exit, scrolling and selection of the terminal draw the window again.
    tab.observation =
        cx.observe(*spawned, [](RootView&, uifw::Entity<Terminal>, Cx& c) { c.notify(); });
    tab.tab_id = std::move(tab_id);
    tab.view = TerminalView::create(*spawned, window, cx);
  } else {
    tab.failed = i18n::messages().ai.couldnt_start_terminal(spawned.error().message());
  }
  WtTerminals& wt = agents.terminals[worktree];
  if (!new_tab && !wt.tabs.empty()) {
    wt.tabs[std::min(wt.active, wt.tabs.size() - 1)] = std::move(tab);
  } else {
    wt.tabs.push_back(std::move(tab));
    wt.active = wt.tabs.size() - 1;
  }
  tabs.focus_terminal = true;
  cx.notify();
}

} // namespace kelmo::views::root

namespace kelmo::views::ai_terminal {

Phase claude_phase(std::string_view title) {
  // A status glyph, then a space.
  const size_t space = title.find(' ');
  if (space == std::string_view::npos || space == 0)
    return Phase::Unknown;
  const std::string_view glyph = title.substr(0, space);
  if (glyph == "\u2733")
    return Phase::Idle;
  const bool ascii = std::all_of(glyph.begin(), glyph.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? Phase::Unknown : Phase::Working;
}

} // namespace kelmo::views::ai_terminal

namespace kelmo::views::root {

void RootView::remove_ai_tab(const std::filesystem::path& worktree, size_t index, Cx& cx) {
  const auto found = agents.terminals.find(worktree);
  if (found == agents.terminals.end())
    return;
  WtTerminals& wt = found->second;
  if (index < wt.tabs.size()) {
    if (!wt.tabs[index].tab_id.empty())
      kelmo_core::agent::forget_tab(worktree, wt.tabs[index].tab_id);
    wt.tabs.erase(wt.tabs.begin() + static_cast<ptrdiff_t>(index));
  }
  if ((index < wt.active || wt.active >= wt.tabs.size()) && wt.active > 0)
    --wt.active;
  tabs.focus_terminal = true;
  cx.notify();
}

bool RootView::close_current_ai_tab(uifw::Window&, Cx& cx) {
  const state::workspace::WorktreeInfo* current = projects.ws->read(cx).current_worktree();
  if (!current)
    return false;
  const std::filesystem::path dir = current->path;
  const auto found = agents.terminals.find(dir);
  if (found == agents.terminals.end() || found->second.active >= found->second.tabs.size())
    return false;
  const size_t index = found->second.active;
  const AiTerminal& tab = found->second.tabs[index];
  bool agent_runs = false;
  if (tab.view) {
    const plume_term::terminal::Terminal& term = tab.view->read(cx).terminal().read(cx);
    agent_runs = !term.exit_status() &&
                 ai_terminal::claude_phase(term.title()) != ai_terminal::Phase::Unknown;
  }
  if (!agent_runs || prefs::get_i64("confirm_close_claude") == std::optional<int64_t>(0)) {
    remove_ai_tab(dir, index, cx);
    return true;
  }
  const auto& t = i18n::messages();
  std::optional<uifw::Channel<alert::Answer>> answer = alert::confirm_suppressible(
      cx, std::string(t.ai.close_this_claude_session),
      std::string(t.ai.session_will_end_transcript_is), std::string(t.ai.close),
      std::string(t.common.cancel), std::string(t.ai.dont_ask_again));
  if (!answer)
    return true;
  cx.spawn([answer = std::move(*answer), dir, index](uifw::WeakEntity<RootView> self,
                                                     uifw::AsyncApp acx) -> uifw::Async<void> {
      std::optional<alert::Answer> got = co_await answer.recv();
      if (!got || !got->confirmed)
        co_return;
      if (got->suppress)
        (void)prefs::set("confirm_close_claude", keel::json::Json(0));
      self.update(acx, [&](RootView& v, Cx& c) { v.remove_ai_tab(dir, index, c); });
    }).detach();
  return true;
}

} // namespace kelmo::views::root
