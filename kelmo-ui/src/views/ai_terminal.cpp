// Agent tabs without the root view: the command lines, the terminal colours, the filled
// button, the readings of an agent's terminal and the tab model's pieces.
#include "kelmo/views/ai_terminal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/claude_section.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/mr.h"
#include "plume_base/unicode.h"
#include "plume_term/pty.h"
#include "plume_term/terminal.h"
#include "uifw/elements/text.h"

namespace kelmo::views::ai_terminal {

namespace {

using plume_term::vt::Rgb;

// A dropped tab's agent may still write a state file while it ends; it is forgotten again then.
constexpr auto kForgetAgain = std::chrono::seconds(3);

// The colour's channels as bytes (truncated, at most 255); its alpha dropped.
Rgb bytes_of(uifw::Hsla colour) {
  // Clamping comes before the cast, since casting a float outside the byte's range is undefined. A
  // channel of 0.5 becomes 127.5 and is floored to 127; a negative one becomes 0.
  const uifw::Rgba c = colour.to_rgba();
  const auto byte = [](float v) {
    return static_cast<uint8_t>(std::min(255.0f, std::floor(std::max(0.0f, v) * 255.0f)));
  };
  return Rgb{byte(c.r), byte(c.g), byte(c.b)};
}

// Takes 0xRRGGBB; each cast keeps the low eight bits, so 0xCD3131 gives CD, 31 and 31.
constexpr Rgb rgb(uint32_t hex) {
  return Rgb{static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8),
             static_cast<uint8_t>(hex)};
}

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// The prompt glyph of the agent's input line, U+276F.
constexpr std::string_view kPromptGlyph = "\u276F";

// The parameters are taken by value so that the coroutine owns them while the timer runs; the
// guard that started it may be gone by then.
uifw::Async<void> forget_later(uifw::BackgroundExecutor executor, std::filesystem::path workdir,
                               std::string tab_id) {
  co_await executor.timer(kForgetAgain);
  kelmo_core::agent::forget_tab(workdir, tab_id);
}

} // namespace

// ---- Command lines

std::string login_shell() {
  return plume_term::pty::default_shell();
}

// The command ends in an exec of a fresh login shell, so the tab stays usable once the agent
// quits. The `;` makes that happen after a failure too. The command is inserted as it is, so
// callers must quote their arguments first.
ShellCommand in_login_shell(const std::string& command) {
  std::string shell = login_shell();
  std::string line = fmt::format("{}; exec {} -l", command, kelmo_core::mr::sh_quote(shell));
  return ShellCommand{std::move(shell), {"-lic", std::move(line)}};
}

ShellCommand shell_command(const std::optional<std::string>& resume,
                           const std::optional<std::string>& prompt) {
  std::string command = "claude";
  if (resume)
    command += " --resume " + kelmo_core::mr::sh_quote(*resume);
  // Trimming only decides whether there is a prompt at all: one of nothing but blanks is left out,
  // any other is passed with its own whitespace intact.
  if (prompt && !keel::text::trim(keel::text::utf8_lossy(*prompt)).empty())
    command += " " + kelmo_core::mr::sh_quote(*prompt);
  return in_login_shell(command);
}

ShellCommand codex_command(const std::optional<std::string>& program,
                           const std::optional<std::string>& resume) {
  // A given program is quoted because its path may hold spaces; without one, the shell looks up
  // the bare name.
  std::string command =
      program ? kelmo_core::mr::sh_quote(keel::text::utf8_lossy(*program)) : std::string("codex");
  if (resume)
    command += " resume " + kelmo_core::mr::sh_quote(*resume);
  return in_login_shell(command);
}

// ---- Colours and the button

plume_term::theme::TerminalTheme terminal_theme(bool dark, uifw::Hsla background,
                                                uifw::Hsla foreground) {
  plume_term::theme::TerminalTheme t;
  if (dark) {
    t.selection = uifw::hsla(0.58f, 0.6f, 0.55f, 0.35f);
    t.search_match = uifw::hsla(0.14f, 0.9f, 0.5f, 0.3f);
    t.search_active = uifw::hsla(0.08f, 0.95f, 0.55f, 0.7f);
    // The order is fixed by the terminal's colour numbers: black, red, green, yellow, blue,
    // magenta, cyan and white, then the bright eight in the same order.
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
  // The theme's colours have no alpha here, so a translucent background is painted from its plain
  // channels. The cursor copies the foreground and must be set after it.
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

// ---- Reading an agent's terminal

std::optional<AgentPhase> claude_phase(std::string_view title) {
  // An agent's title is one symbol, a space and then text. "✳ Fix login" reads as Idle because ✳
  // is U+2733; another symbol in its place reads as Working. Invalid UTF-8 is turned away before
  // any decoding.
  if (!keel::text::is_valid_utf8(title))
    return std::nullopt;
  // Every tab's title is read several times a frame: only the first two characters are kept.
  char32_t glyph = 0, second = 0;
  size_t count = 0;
  // The walk goes on past the second character because a control character anywhere rejects the
  // title. `i` counts bytes and `count` counts characters.
  for (size_t i = 0; i < title.size(); ++count) {
    size_t len = 0;
    const char32_t c = keel::text::decode_at(title, i, &len);
    if (is_control(c))
      return std::nullopt;
    if (count == 0)
      glyph = c;
    else if (count == 1)
      second = c;
    i += len;
  }
  if (count < 2 || second != U' ')
    return std::nullopt;
  // This keeps ordinary titles out: "~ src" starts with an ASCII sign and "é x" with a letter, so
  // neither has a phase.
  if (glyph < 0x80 || plume_base::unicode::is_alphabetic(glyph) ||
      plume_base::unicode::is_numeric(glyph))
    return std::nullopt;
  return glyph == 0x2733 ? AgentPhase::Idle : AgentPhase::Working;
}

namespace {

// The topic of a title that has a phase glyph.
std::string topic_after_glyph(std::string_view title) {
  // Call this only for a title that claude_phase accepted: that check proves a one-byte space
  // follows the glyph. For "✳ Fix" the glyph takes 3 bytes, so the topic starts at byte 4.
  size_t glyph = 0;
  (void)keel::text::decode_at(title, 0, &glyph);
  const std::string_view rest = title.substr(glyph + 1);
  // The agent's bare name says nothing about the work, so it counts as no topic and tab_title
  // falls back to a numbered name.
  return rest == "Claude Code" ? std::string() : std::string(rest);
}

} // namespace

std::string title_topic(std::string_view title) {
  return claude_phase(title) ? topic_after_glyph(title) : std::string();
}

bool input_box_empty(std::string_view screen) {
  const std::string text = keel::text::utf8_lossy(screen);
  // The lines are views into `text`, which must live until the search ends.
  const std::vector<std::string_view> lines = keel::text::lines(text);
  // The blank rows under the last output are no lines of it: a tall screen of a fresh session
  // has its prompt near the top.
  size_t end = lines.size();
  while (end > 0 && keel::text::trim(lines[end - 1]).empty())
    --end;
  // Only the last 40 lines are searched: with 100 lines left, those from 60 to 99.
  const size_t first = end > 40 ? end - 40 : 0;
  // The test runs before the decrement, so the loop starts at the last line, includes `first`, and
  // does nothing for an empty screen.
  for (size_t i = end; i-- > first;) {
    const std::string_view line = keel::text::trim_start(lines[i]);
    // The lowest prompt decides, so earlier prompts still visible further up are not consulted.
    // Any text after the glyph, even a hint drawn by the agent, makes the box count as filled.
    if (line.size() >= 3 && line.starts_with(kPromptGlyph))
      return keel::text::trim(line.substr(kPromptGlyph.size())).empty();
  }
  // With no prompt in view the box is not known to be empty, so the answer is no.
  return false;
}

std::string tab_title(size_t index, const TabStatus& status, std::string_view topic,
                      std::string_view label) {
  // The first name that applies wins: the topic, then the numbered agent, then the plain terminal
  // name. Indices start at 0 and shown numbers at 1.
  if (!topic.empty())
    return std::string(topic);
  if (status.phase)
    return fmt::format("claude {}", index + 1);
  // Codex is told by the tab's label, not its title, so the running check is what drops the name
  // once the process has ended.
  if (label == "codex" && status.running)
    return fmt::format("codex {}", index + 1);
  return std::string(i18n::messages().ai.terminal);
}

int phase_rank(std::optional<AgentPhase> phase) {
  if (!phase)
    return 0;
  // Tool ranks with Working, and Error with Waiting, so a comparison of ranks can't tell those
  // pairs apart.
  switch (*phase) {
  case AgentPhase::Idle:
    return 1;
  case AgentPhase::Working:
  case AgentPhase::Tool:
    return 2;
  case AgentPhase::Waiting:
  case AgentPhase::Error:
    return 3;
  }
  return 0;
}

bool codex_available(const uifw::App& cx) {
  // A missing global and a missing status both count as not available.
  const claude_section::CodexState* codex = cx.try_global<claude_section::CodexState>();
  return codex && codex->status && codex->status->present;
}

// ---- The tab model

TabGuard::TabGuard(std::string tab_id, std::filesystem::path workdir,
                   std::optional<uifw::BackgroundExecutor> later)
    : tab_id_(std::move(tab_id)), workdir_(std::move(workdir)), later_(std::move(later)) {}

// An empty id marks a guard that owns no tab. A plain move would leave the string's content
// unspecified, and the old guard's destructor could then forget a tab that now belongs to the new
// one.
TabGuard::TabGuard(TabGuard&& other) noexcept
    : tab_id_(std::exchange(other.tab_id_, std::string())), workdir_(std::move(other.workdir_)),
      later_(std::exchange(other.later_, std::nullopt)) {}

TabGuard& TabGuard::operator=(TabGuard&& other) noexcept {
  // Without this test, assigning a guard to itself would forget its own tab.
  if (this != &other) {
    // The tab held so far is released first, while its id, directory and executor are still in
    // place.
    forget();
    tab_id_ = std::exchange(other.tab_id_, std::string());
    workdir_ = std::move(other.workdir_);
    later_ = std::exchange(other.later_, std::nullopt);
  }
  return *this;
}

TabGuard::~TabGuard() {
  forget();
}

void TabGuard::forget() {
  if (tab_id_.empty())
    return;
  // The state is dropped at once, and a second time after the delay if there is an executor. The
  // task is detached because nothing here remains to hold it.
  kelmo_core::agent::forget_tab(workdir_, tab_id_);
  if (later_)
    later_->spawn(forget_later(*later_, workdir_, tab_id_)).detach();
  // Clearing the id makes a further call, such as the one from the destructor, do nothing.
  tab_id_.clear();
}

TabStatus AiTerminal::status(const uifw::App& cx) const {
  if (!view)
    return {};
  const plume_term::terminal::Terminal& term = view->read(cx).terminal().read(cx);
  // The title set before the exit may still be there and would otherwise be read as the phase of a
  // live agent.
  if (term.exit_status())
    return {};
  return TabStatus{claude_phase(term.title()), true};
}

std::string AiTerminal::topic(const uifw::App& cx) const {
  // Unlike status(), this doesn't look at the exit, so a finished tab keeps its topic.
  if (!view)
    return std::string();
  return title_topic(view->read(cx).terminal().read(cx).title());
}

std::string AiTerminal::title(size_t index, const uifw::App& cx) const {
  if (!view)
    return tab_title(index, {}, {}, label);
  // The title is read once for the phase and the topic.
  const plume_term::terminal::Terminal& term = view->read(cx).terminal().read(cx);
  const std::string& shown = term.title();
  const std::optional<AgentPhase> phase = claude_phase(shown);
  // The exit blanks the status but not the topic: a finished "✳ Fix login" is still called "Fix
  // login", while a finished tab without a topic gets the plain terminal name.
  const TabStatus status = term.exit_status() ? TabStatus{} : TabStatus{phase, true};
  return tab_title(index, status, phase ? topic_after_glyph(shown) : std::string(), label);
}

size_t active_after_move(size_t active, size_t from, size_t to) {
  // `to` is the moved tab's final index. With tab 2 active, moving 4 to 1 pushes it to 3, and
  // moving 0 to 3 pulls it back to 1; a move that doesn't cross it changes nothing.
  if (from == active)
    return to;
  if (from > active && to <= active)
    return active + 1;
  if (from < active && to >= active)
    return active - 1;
  return active;
}

size_t active_after_remove(size_t active, size_t index, size_t count) {
  // A tab removed before the active one shifts it left. If the active tab itself goes, its index
  // stays and so picks the next tab, unless it is now past the end: active 2 with count 2 gives 1.
  // At 0 nothing is subtracted, as the unsigned index would wrap.
  if ((index < active || active >= count) && active > 0)
    return active - 1;
  return active;
}

} // namespace kelmo::views::ai_terminal
