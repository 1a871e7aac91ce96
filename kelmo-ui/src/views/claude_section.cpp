/*
 * Draws the settings section for the Claude Code and Codex connections and runs the operations
 * behind its buttons. Two globals, ClaudeState and CodexState, hold what was last read, for the
 * render functions to draw from. An operation marks its state busy, works on the background
 * executor, then clears the mark, redraws, notifies and reads the status again. The two states
 * have separate busy marks, so one operation of each can run at the same time. Without a Claude
 * Code status the section just says that it is checking.
 */
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/views/cards.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/common.h"
#include "plume_base/styled.h"
#include "plume_component/icon.h"
#include "plume_component/notification.h"
#include "plume_component/switch.h"
#include "plume_component/theme.h"
#include "plume_component/window_ext.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/platform.h"
#include "uifw/window.h"

namespace kelmo::views::claude_section {
namespace {
namespace fs = std::filesystem;
namespace ci = claude_integration;
namespace cdx = codex_integration;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::notification::Notification;
using plume_component::notification::NotificationType;
using uifw::AnyElement;
using uifw::Hsla;
using uifw::rems;
using Texts = i18n::claude::Claude;

// Every window draws again once the current update has ended: a control's handler runs inside
// its own window's update, which cannot be entered again.
void redraw_windows(uifw::App& cx) {
  cx.defer([](uifw::App& app) { cards::refresh_windows(app); });
}

// Shows `note` in the active window, else in the first one; dropped without a window.
void notify_active_window(Notification note, uifw::App& cx) {
  const std::vector<uifw::WindowHandle> windows = cx.windows();
  std::optional<uifw::WindowHandle> target;
  // The first window that reports itself active wins. An update that yields no value counts as not
  // active, so the search goes on with the next window.
  for (const uifw::WindowHandle window : windows)
    if (cx.update_window(window, [](uifw::Window& w, uifw::App&) {
            return w.is_window_active();
          }).value_or(false)) {
      target = window;
      break;
    }
  // No window is active, for example while the user works in another program; the first one then
  // takes the note, so the outcome still has a place to appear.
  if (!target && !windows.empty())
    target = windows.front();
  if (!target)
    return;
  (void)cx.update_window(*target, [&](uifw::Window& w, uifw::App& app) {
    plume_component::window_ext::WindowExt::push_notification(w, app, std::move(note));
  });
}

// The outcome of a Codex connect (`install`) or disconnect.
Notification codex_note(bool install, const cdx::Report& report) {
  const auto& t = i18n::messages().claude;
  // Tested first, so an error hides the rest of the report. Error and warning notes stay until
  // closed.
  if (report.error)
    return Notification()
        .message(t.codex_failed(*report.error))
        .notification_type(NotificationType::Error)
        .autohide(false);
  // A missing command matters when connecting; after a disconnect the same NotFound still ends in
  // the success note.
  if (install && report.mcp.kind == cdx::Mcp::NotFound)
    return Notification()
        .message(t.codex_not_found(report.mcp.command))
        .notification_type(NotificationType::Warning)
        .autohide(false);
  return Notification()
      .title(std::string(install ? t.codex_connected : t.codex_disconnected))
      .notification_type(NotificationType::Success);
}

// Serves connecting and repairing alike: a repair is the same install run again.
ci::Report connect_job(const ci::Env& env) {
  return ci::install(env, ci::InstallOpts::from_record(env, true));
}

// Marks `op` as running and drops the disconnect question; false when an operation runs already.
bool start(const ClaudeOp& op, uifw::App& cx) {
  // The test and the set happen in one update of the global, so of two quick clicks the second
  // finds busy taken and gets false. A refused start leaves the running operation's mark as it is.
  const bool started = cx.update_global<ClaudeState>([&](ClaudeState& s, uifw::App&) {
    if (s.busy)
      return false;
    s.busy = op;
    s.confirm_uninstall = false;
    return true;
  });
  // Draws the controls as disabled, and the running operation's button as loading, before the work
  // is done.
  if (started)
    redraw_windows(cx);
  return started;
}

} // namespace

// Shortens a path under the home folder for display. With HOME set to /home/u/, the path /home/u/x
// gives ~/x and /home/u itself gives ~. The result is text to show, not a path to open, since file
// system calls do not expand the ~.
std::string tilde(std::string_view path) {
  const char* set = std::getenv("HOME");
  std::string_view home = set ? set : "";
  // With the slash kept, the rest of /home/u/x would be x, which the folder test below refuses.
  // The size check keeps a HOME of / from becoming empty.
  while (home.size() > 1 && home.ends_with('/'))
    home.remove_suffix(1);
  // An unset or empty HOME has to stop here: every string starts with the empty one, so /etc would
  // turn into ~/etc.
  if (home.empty() || !path.starts_with(home))
    return std::string(path);
  // Only a whole folder name: HOME /home/u leaves /home/user2 as it is.
  const std::string_view rest = path.substr(home == "/" ? 0 : home.size());
  // For a HOME of / the rest is the whole path, so /opt passes and becomes ~/opt; cutting off one
  // character would leave opt, which fails this test.
  if (!rest.empty() && rest.front() != '/')
    return std::string(path);
  return "~" + std::string(rest);
}

// Reads the Codex status on the background executor and stores it when done. The old status stays
// on show meanwhile, and busy is not touched, so a refresh does not lock the button. Without an
// Env nothing changes.
void refresh_codex(uifw::App& cx) {
  std::optional<ci::Env> env = ci::Env::current();
  if (!env)
    return;
  (void)cx.global_mut<CodexState>();
  // The coroutine goes on after this function has returned, so it owns its env; the background
  // task gets a copy of its own.
  cx.spawn([env = std::move(*env)](uifw::AsyncApp acx) -> uifw::Async<void> {
      uifw::Task<cdx::Status> read =
          acx.background_executor().spawn([env] { return cdx::status(env); });
      cdx::Status status = co_await std::move(read);
      acx.update_global<CodexState>(
          [&](CodexState& s, uifw::App&) { s.status = std::move(status); });
      redraw_windows(acx);
    }).detach();
}

// Reads the Claude Code status and then, if with_mcp is set, checks the MCP registration as a
// second step. Each result is stored and drawn as soon as it is there, so the section can show the
// status while the check still runs. Codex is read in a task of its own; the two may finish in
// either order, as they write different globals.
void refresh(bool with_mcp, uifw::App& cx) {
  std::optional<ci::Env> env = ci::Env::current();
  if (!env)
    return;
  refresh_codex(cx);
  // Without with_mcp the earlier MCP result is kept, because this refresh will not bring a new
  // one.
  cx.update_global<ClaudeState>([&](ClaudeState& s, uifw::App&) {
    if (with_mcp)
      s.mcp.reset(); // the section shows the check as running
  });
  if (with_mcp)
    redraw_windows(cx);
  // Taken out before env is moved into the coroutine below; the MCP check needs this command and
  // nothing else from env.
  std::string launcher = env->launcher_cmd();
  cx.spawn([env = std::move(*env), launcher = std::move(launcher),
            with_mcp](uifw::AsyncApp acx) -> uifw::Async<void> {
      uifw::Task<ci::Status> read =
          acx.background_executor().spawn([env] { return ci::status(env); });
      ci::Status status = co_await std::move(read);
      acx.update_global<ClaudeState>(
          [&](ClaudeState& s, uifw::App&) { s.status = std::move(status); });
      redraw_windows(acx);
      if (!with_mcp)
        co_return;
      uifw::Task<ci::McpStatus> check =
          acx.background_executor().spawn([launcher] { return ci::mcp_status(launcher); });
      const ci::McpStatus mcp = co_await std::move(check);
      acx.update_global<ClaudeState>([&](ClaudeState& s, uifw::App&) { s.mcp = mcp; });
      redraw_windows(acx);
    }).detach();
}

// Connecting, disconnecting, moving the folder and toggling a hook all pass through here. The job
// runs on the background executor after the caller has returned, so it must own what it uses, as
// the lambdas in this file do by capturing copies, and must leave the app and its globals alone.
void run(ClaudeOp op, Job job, uifw::App& cx) {
  std::optional<ci::Env> env = ci::Env::current();
  // The order matters: start sets busy, so it is asked only once an Env is there. The other way
  // round, a missing Env would leave busy set with no job to clear it.
  if (!env || !start(op, cx))
    return;
  cx.spawn([env = std::move(*env), op = std::move(op),
            job = std::move(job)](uifw::AsyncApp acx) -> uifw::Async<void> {
      uifw::Task<ci::Report> work =
          acx.background_executor().spawn([env, job] { return job(env); });
      const ci::Report report = co_await std::move(work);
      // Cleared before the notification and the refresh, so the controls work again at once; they
      // show the old status until the new one has been read.
      acx.update_global<ClaudeState>([](ClaudeState& s, uifw::App&) { s.busy.reset(); });
      redraw_windows(acx);
      toast_for(op.kind, report, acx);
      // Done after a failure too, since a failed job may have finished part of its work. A hook
      // toggle keeps the MCP result, while the other kinds have it checked again.
      refresh(op.kind != ClaudeOp::ToggleHook, acx);
    }).detach();
}

// The action behind connect_button: one click connects Claude Code and, where it is present but
// not connected, Codex. The section's own buttons each deal with one of the two.
void connect(uifw::App& cx) {
  const ClaudeState* claude = cx.try_global<ClaudeState>();
  // A missing state counts as not busy. run would refuse a second operation by itself, so this
  // test just saves the attempt.
  if (!claude || !claude->busy)
    run(ClaudeOp{ClaudeOp::Connect}, connect_job, cx);
  // Codex too, also when Claude Code was busy, but only once its status has been read.
  const CodexState* codex = cx.try_global<CodexState>();
  // present is required, so the combined button adds nothing for a Codex that is not there, and a
  // connected one is not installed again.
  if (codex && codex->status && codex->status->present && !codex->status->connected)
    run_codex(true, cx);
}

// The Codex counterpart of run, with its own flag in CodexState: install true connects, false
// disconnects. A call while another one is running returns without doing anything and without a
// message.
void run_codex(bool install, uifw::App& cx) {
  std::optional<ci::Env> env = ci::Env::current();
  if (!env)
    return;
  // As in start, one update both tests and sets the flag, so two calls cannot both go on.
  const bool started = cx.update_global<CodexState>([](CodexState& s, uifw::App&) {
    if (s.busy)
      return false;
    s.busy = true;
    return true;
  });
  if (!started)
    return;
  redraw_windows(cx);
  cx.spawn([env = std::move(*env), install](uifw::AsyncApp acx) -> uifw::Async<void> {
      uifw::Task<cdx::Report> work = acx.background_executor().spawn([env, install] {
        return install ? cdx::install_with(env, true) : cdx::uninstall(env, true);
      });
      const cdx::Report report = co_await std::move(work);
      acx.update_global<CodexState>([](CodexState& s, uifw::App&) { s.busy = false; });
      redraw_windows(acx);
      notify_active_window(codex_note(install, report), acx);
      // The section draws from the stored status and not from the report, so without this read it
      // would go on showing the state from before.
      refresh_codex(acx);
    }).detach();
}

// Asks for a folder and hands it to run. busy is not set while the dialog is open, so the other
// controls stay usable; if an operation is running when the answer comes, run returns without
// moving anything.
void choose_location(uifw::App& cx) {
  const auto& t = i18n::messages().claude;
  uifw::Task<std::optional<std::vector<fs::path>>> picked =
      uifw::prompt_for_paths(cx, uifw::PathPromptOptions{
                                     .files = false,
                                     .directories = true,
                                     .multiple = false,
                                     .prompt = std::string(t.install_location),
                                     .confirm_label = std::string(t.choose_location),
                                 });
  cx.spawn([picked = std::move(picked)](uifw::AsyncApp acx) mutable -> uifw::Async<void> {
      std::optional<std::vector<fs::path>> answer = co_await std::move(picked);
      // No answer, or an empty one, means that no folder was picked, as after a cancel; nothing
      // has been marked or changed by then.
      if (!answer || answer->empty())
        co_return;
      // The service checks the folder (absolute, no characters a script cannot carry) and
      // reports a refusal, which the notification shows.
      fs::path dir = std::move(answer->front());
      run(
          ClaudeOp{ClaudeOp::ChangeDir},
          [dir = std::move(dir)](const ci::Env& env) { return ci::change_dir(env, dir); }, acx);
    }).detach();
}

// Turns a report into at most one notification. A failure is shown for each kind of operation; a
// success gets a title that fits the kind, and under it what is left for the user to do.
void toast_for(ClaudeOp::Kind kind, const ci::Report& report, uifw::App& cx) {
  const auto& t = i18n::messages().claude;
  if (report.failure) {
    notify_active_window(Notification()
                             .title(std::string(t.notice_failed))
                             .message(ci::describe_failure(*report.failure))
                             .notification_type(NotificationType::Error)
                             .autohide(false),
                         cx);
    return;
  }
  // A successful toggle needs no note, as the switch itself shows it. This has to come after the
  // failure test, or a failed toggle would pass in silence.
  if (kind == ClaudeOp::ToggleHook)
    return;
  std::vector<std::string> lines;
  // A disconnect gets no restart hint, so its message stays empty unless a step below adds a line,
  // and the title then stands alone.
  if (kind != ClaudeOp::Disconnect)
    lines.emplace_back(t.restart_sessions_hint);
  bool warned = false;
  // These two kinds of step leave something open although the operation did not fail, so either
  // one turns the success into a warning. Other steps are not mentioned.
  for (const ci::Step& step : report.steps)
    if (step.kind == ci::Step::ClaudeNotFound || step.kind == ci::Step::McpFailed) {
      lines.push_back(ci::describe_step(step));
      warned = true;
    }
  std::string message;
  for (const std::string& line : lines)
    message += (message.empty() ? "" : "\n") + line;
  // The last branch stands for ChangeDir, because ToggleHook has returned above. A new kind of
  // operation would get the location title too unless it is given a branch here.
  const std::string_view title = kind == ClaudeOp::Connect      ? t.notice_connected
                                 : kind == ClaudeOp::Disconnect ? t.notice_disconnected
                                                                : t.notice_location_changed;
  Notification note =
      Notification()
          .title(std::string(title))
          .notification_type(warned ? NotificationType::Warning : NotificationType::Success)
          .autohide(!warned); // a command left to run stays until closed
  if (!message.empty())
    note = Notification(std::move(note).message(std::move(message)));
  notify_active_window(std::move(note), cx);
}

namespace {

// ---- The section's look

// The ok and warning colours, the same in light and dark mode.
Hsla ok_colour() {
  return uifw::rgb(0x1a7f37);
}
Hsla warn_colour() {
  return uifw::rgb(0xd97706);
}

// The theme values that the blocks share, copied once per drawing so that the helpers need no App.
// Each drawing builds a new one, so a changed theme shows the next time the section is drawn.
struct Look {
  Hsla muted, title, border, muted_background;
  std::string mono;

  explicit Look(uifw::App& cx) {
    const auto& theme = plume_component::theme::Theme::global(cx);
    muted = theme.colors.muted_foreground;
    title = theme.colors.popover_foreground;
    border = theme.colors.border;
    muted_background = theme.colors.muted_background;
    mono = theme.mono_font_family;
  }
};

// name is an icon's file name without folder or ending: folder gives lucide/folder.svg. The size
// is in rem.
plume_component::icon::Icon icon(std::string_view name, float size_rem, Hsla colour) {
  return plume_component::icon::Icon()
      .path(fmt::format("lucide/{}.svg", name))
      .size(rems(size_rem))
      .text_color(colour);
}

// One line of small text, wrapping.
uifw::Div small(std::string text, Hsla colour) {
  return uifw::div().text_size(rems(0.75f)).text_color(colour).child(uifw::text(std::move(text)));
}

// A block's title in body text with its note in small text under it.
uifw::Div titled(std::string_view title, std::string_view note, const Look& look) {
  return v_flex()
      .gap(rems(0.25f))
      .child(uifw::div()
                 .text_size(rems(0.875f))
                 .text_color(look.title)
                 .child(uifw::text(std::string(title))))
      .child(small(std::string(note), look.muted));
}

// For changes to what is shown, such as opening the details or asking the disconnect question.
// Operations go through start instead, which also guards busy.
void redraw_after(uifw::App& cx, const std::function<void(ClaudeState&)>& change) {
  cx.update_global<ClaudeState>([&](ClaudeState& s, uifw::App&) { change(s); });
  redraw_windows(cx);
}

// ---- What the states say

enum class Connection : uint8_t { NotConnected, NeedsRepair, Connected };

// Problems count only for an existing install; without one the answer is NotConnected, whatever is
// listed. hint_kind and connect_button draw the same distinction on their own, so a change here
// has to be made there as well.
Connection connection_of(const ci::Status& status) {
  if (!status.installed)
    return Connection::NotConnected;
  return status.problems.empty() ? Connection::Connected : Connection::NeedsRepair;
}

// What a state looks like in its line. text is owned because some texts are put together while
// drawing; icon is a view, so it has to name something that outlives the drawing, as the string
// literals below do.
struct StateLook {
  std::string text;
  std::string_view icon;
  Hsla colour;
};

// The last case leaves the switch by break and gets its result below, so each path returns a
// value. Without a default branch, a compiler can warn when a new Connection value is not handled.
StateLook claude_look(Connection state, const Texts& t, const Look& look) {
  switch (state) {
  case Connection::NotConnected:
    return {std::string(t.not_connected), "circle-minus", look.muted};
  case Connection::NeedsRepair:
    return {std::string(t.needs_repair), "circle-alert", warn_colour()};
  case Connection::Connected:
    break;
  }
  return {std::string(t.connected), "circle-check", ok_colour()};
}

// The order decides which text wins: a read error, then connected, then no entries. What remains
// has entries without being connected, has_entries true and connected false, and asks for
// reconnecting.
StateLook codex_look(const cdx::Status& status, const Texts& t, const Look& look) {
  if (status.read_error)
    return {t.codex_unreadable(*status.read_error), "circle-alert", warn_colour()};
  if (status.connected)
    return {std::string(t.codex_state_connected), "circle-check", ok_colour()};
  if (!status.has_entries)
    return {std::string(t.codex_state_not_connected), "circle-minus", look.muted};
  return {std::string(t.codex_needs_reconnecting), "circle-alert", warn_colour()};
}

// An empty mcp means that there is no result yet, which differs from NotRegistered; refresh
// empties it when it starts a check.
StateLook mcp_look(const std::optional<ci::McpStatus>& mcp, const Texts& t, const Look& look) {
  if (!mcp)
    return {std::string(t.checking), "loader-circle", look.muted};
  switch (*mcp) {
  case ci::McpStatus::Registered:
    return {std::string(t.mcp_registered), "circle-check", ok_colour()};
  case ci::McpStatus::OtherCommand:
    return {std::string(t.mcp_other_kelmo), "circle-alert", warn_colour()};
  case ci::McpStatus::NotRegistered:
    return {std::string(t.mcp_not_registered), "circle-minus", look.muted};
  case ci::McpStatus::ClaudeNotFound:
    break;
  }
  return {std::string(t.claude_command_not_found), "circle-alert", warn_colour()};
}

// The problem's line; previous script folders are listed after their problem's text.
std::string problem_line(const ci::Problem& problem, const ci::Status& status) {
  std::string text = ci::describe_problem(problem);
  // With HOME set to /home/u, the folders /home/u/a and /opt/b add (~/a, /opt/b) to the text. An
  // empty list adds no brackets.
  if (problem.kind == ci::Problem::PreviousLocation && !status.prev_dirs.empty()) {
    std::string dirs;
    for (const fs::path& dir : status.prev_dirs)
      dirs += (dirs.empty() ? "" : ", ") + tilde(dir.string());
    text += fmt::format(" ({})", dirs);
  }
  return "· " + text;
}

// What a hook does and what turning it off costs, by its key.
struct HookTexts {
  // Has to equal a HookStatus key exactly. One event can have several hooks, which is why some
  // keys carry a suffix, such as Stop and Stop.guard.
  std::string_view key;
  // A pointer to a member and not the text itself: the table is fixed at compile time, while the
  // text comes from the Texts in use when the row is drawn.
  std::string_view Texts::*does;
  std::string_view Texts::*off;
};

// The size is written out, so a new hook needs the number raised with its line. One line too many
// does not compile; a number too high leaves an entry with an empty key and null member pointers.
constexpr std::array<HookTexts, 12> kHookTexts{{
    {"SessionStart", &Texts::hook_session_start, &Texts::off_session_start},
    {"SessionStart.context", &Texts::hook_session_context, &Texts::off_session_context},
    {"UserPromptSubmit", &Texts::hook_prompt, &Texts::off_prompt},
    {"PreToolUse", &Texts::hook_tool_use, &Texts::off_tool_use},
    {"PreToolUse.guard", &Texts::hook_edit_guard, &Texts::off_edit_guard},
    {"PreToolUse.message", &Texts::hook_read_message, &Texts::off_read_message},
    {"PostToolUse.guard", &Texts::hook_bash_guard, &Texts::off_bash_guard},
    {"UserPromptSubmit.guard", &Texts::hook_prompt_guard, &Texts::off_prompt_guard},
    {"Notification", &Texts::hook_permission, &Texts::off_permission},
    {"Stop", &Texts::hook_stop, &Texts::off_stop},
    {"Stop.guard", &Texts::hook_stop_guard, &Texts::off_stop_guard},
    {"SessionEnd", &Texts::hook_session_end, &Texts::off_session_end},
}};

// Gives null for a key that the table does not have; hook_row then draws the row without these
// texts. The pointer refers to the static table, so it stays valid after the call.
const HookTexts* hook_texts(std::string_view key) {
  for (const HookTexts& h : kHookTexts)
    if (h.key == key)
      return &h;
  return nullptr;
}

// ---- The blocks

// A connection's line: the state's icon, `text` taking the room left, and the buttons.
AnyElement state_line(const char* id, const StateLook& shown, std::string text, uifw::Div buttons,
                      const Look& look) {
  // id names the text and not the whole row. The text grows into the free width, which pushes the
  // buttons to the far end.
  return AnyElement(h_flex()
                        .gap(rems(0.75f))
                        .items_center()
                        .child(icon(shown.icon, 1.0f, shown.colour).flex_none())
                        .child(uifw::div()
                                   .id(id)
                                   .flex_1()
                                   .text_size(rems(0.875f))
                                   .font_weight(uifw::FontWeight::medium())
                                   .text_color(look.title)
                                   .child(uifw::text(std::move(text))))
                        .child(std::move(buttons)));
}

Button small_button(std::string id, std::string label, ButtonVariant::Kind kind) {
  return Button(uifw::ElementId(std::move(id)))
      .label(std::move(label))
      .variant(kind)
      .size(plume_component::sizing::Size::Small);
}

// Draws the Claude Code line with the buttons for its state or, while confirm_uninstall is set,
// with cancel and confirm in their place. Disconnecting thus takes two clicks, and the job starts
// with the second.
AnyElement status_row(const ClaudeState& state, Connection connection, const Texts& t,
                      const Look& look) {
  const StateLook shown = claude_look(connection, t, look);
  const bool busy = state.busy.has_value();
  // busy comes first because the kind can be read only when an operation is there. A running
  // operation disables both normal buttons, but just the one that belongs to it shows as loading.
  const auto running = [&](ClaudeOp::Kind kind) { return busy && state.busy->kind == kind; };
  // The builder calls on std::move(actions) add to actions itself, which is why it can be used
  // again after them. The blocks below are built in the same way.
  uifw::Div actions = h_flex().flex_none().gap(rems(0.5f));
  if (state.confirm_uninstall) {
    std::move(actions)
        .child(small_button("claude-uninstall-cancel", std::string(i18n::messages().common.cancel),
                            ButtonVariant::Kind::Ghost)
                   .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& cx) {
                     redraw_after(cx, [](ClaudeState& s) { s.confirm_uninstall = false; });
                   }))
        .child(small_button("claude-uninstall-ok", std::string(t.disconnect_confirm),
                            ButtonVariant::Kind::Danger)
                   .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& cx) {
                     // The question needs no closing here: start clears confirm_uninstall as it
                     // sets busy, and the next drawing shows the normal buttons again, with
                     // disconnect as loading.
                     run(
                         ClaudeOp{ClaudeOp::Disconnect},
                         [](const ci::Env& env) { return ci::uninstall(env, true); }, cx);
                   }));
  } else {
    // NeedsRepair meets this condition and the next one, so it gets two buttons, disconnect and
    // repair. The other two states get one each.
    if (connection != Connection::NotConnected)
      std::move(actions).child(
          small_button("claude-uninstall", std::string(t.disconnect), ButtonVariant::Kind::Ghost)
              .loading(running(ClaudeOp::Disconnect))
              .disabled(busy)
              .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& cx) {
                redraw_after(cx, [](ClaudeState& s) { s.confirm_uninstall = true; });
              }));
    if (connection != Connection::Connected)
      std::move(actions).child(
          small_button(
              "claude-install",
              std::string(connection == Connection::NeedsRepair ? t.repair : t.connect_claude_code),
              ButtonVariant::Kind::Primary)
              .loading(running(ClaudeOp::Connect))
              .disabled(busy)
              .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& cx) {
                // Connects Claude Code alone, unlike connect_button; Codex has a button of its own
                // in codex_block.
                run(ClaudeOp{ClaudeOp::Connect}, connect_job, cx);
              }));
  }
  return state_line("claude-state", shown, shown.text, std::move(actions), look);
}

AnyElement details_toggle(bool open, const Texts& t, const Look& look) {
  return AnyElement(h_flex()
                        .id("claude-details-toggle")
                        .gap(rems(0.25f))
                        .items_center()
                        .text_size(rems(0.75f))
                        .text_color(look.muted)
                        .hover([c = look.title](auto s) { return s.text_color(c); })
                        .cursor_pointer()
                        .child(common::box_icon(open ? "chevron-down" : "chevron-right", 0.875f))
                        .child(uifw::text(std::string(t.advanced)))
                        .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& cx) {
                          // Flips the value found at the time of the click, not the one that was
                          // drawn, so the handler has nothing to capture.
                          redraw_after(cx,
                                       [](ClaudeState& s) { s.details_open = !s.details_open; });
                        }));
}

// Tells the user what the integration writes and where. The paths are given in full and not
// shortened by tilde; the backup and snapshot lines appear only when the status reports them.
AnyElement details_list(const ci::Status& status, const Texts& t, const Look& look) {
  uifw::Div list = v_flex().id("claude-details").gap(rems(0.125f)).pl(rems(1.0f));
  // Appends to list, which it holds by reference, so the order of the calls is the order on
  // screen.
  const auto line = [&](std::string text) {
    std::move(list).child(small("· " + text, look.muted));
  };
  line(t.writes_scripts_into(status.dir.string()));
  line(t.adds_hook_entries_to(status.settings_path.string()));
  line(std::string(t.registers_mcp_server));
  line(t.scripts_call_kelmo(status.program));
  if (status.backup)
    line(t.last_backup(status.backup->string()));
  if (status.snapshot_block)
    line(std::string(t.old_snapshot_block_present));
  return AnyElement(std::move(list));
}

// busy disables the change button; moving says that the running operation is this very folder
// change and also shows the button as loading. Toggling a hook, for example, gives busy true and
// moving false.
AnyElement location_block(const ci::Status& status, bool busy, bool moving, const Texts& t,
                          const Look& look) {
  // A long path is cut short instead of widening the section. That needs the zero minimum width on
  // both the box and the text, while the icon and the default note keep their size.
  uifw::Div path_box = h_flex()
                           .id("claude-dir")
                           .flex_1()
                           .min_w(uifw::px(0.0f))
                           .gap(rems(0.25f))
                           .items_center()
                           .py(rems(0.25f))
                           .px(rems(0.5f))
                           .rounded(rems(0.375f))
                           .border_1()
                           .border_color(look.border)
                           .bg(look.muted_background)
                           .child(icon("folder", 0.875f, look.muted).flex_none())
                           .child(uifw::div()
                                      .id("claude-dir-path")
                                      .flex_1()
                                      .min_w(uifw::px(0.0f))
                                      .truncate()
                                      .text_size(rems(0.75f))
                                      .font_family(look.mono)
                                      .text_color(look.title)
                                      .child(uifw::text(tilde(status.dir.string()))));
  if (status.default_dir)
    std::move(path_box).child(small(std::string(t.default_location), look.muted).flex_none());
  std::error_code ec;
  // The error_code form does not throw: a folder that is missing or cannot be examined gives
  // false, which disables the reveal button. The disk is asked at each drawing, so the answer can
  // be newer than the stored status.
  const bool exists = fs::is_directory(status.dir, ec);
  // The reveal handler holds its own copy of dir, because a refresh may have replaced status by
  // the time of the click.
  return AnyElement(
      v_flex()
          .gap(rems(0.25f))
          .child(titled(t.install_location, t.install_location_help, look))
          .child(h_flex()
                     .gap(rems(0.5f))
                     .items_center()
                     .child(std::move(path_box))
                     .child(small_button("claude-change-dir", std::string(t.change_location),
                                         ButtonVariant::Kind::Default)
                                .loading(moving)
                                .disabled(busy)
                                .on_click([](const uifw::ClickEvent&, uifw::Window&,
                                             uifw::App& cx) { choose_location(cx); }))
                     .child(Button("claude-reveal-dir")
                                .icon(plume_component::icon::Icon().path("lucide/folder-open.svg"))
                                .variant(ButtonVariant::Kind::Ghost)
                                .size(plume_component::sizing::Size::Small)
                                .tooltip(std::string(t.show_in_finder))
                                .disabled(!exists)
                                .on_click([dir = status.dir](const uifw::ClickEvent&, uifw::Window&,
                                                             uifw::App& cx) {
                                  (void)uifw::reveal_path(cx, dir);
                                }))));
}

// Draws one hook with its event, matcher, notes and switch. index serves for the row's id and for
// the dividing line; the other ids are made from the hook's key, which therefore has to be unique
// in the list.
AnyElement hook_row(const ci::HookStatus& hook, size_t index, bool installed, bool busy,
                    const Texts& t, const Look& look) {
  const HookTexts* texts = hook_texts(hook.key);
  // The suffix keeps this row apart from another one for the same event: SessionStart becomes
  // SessionStart · context.
  const std::string label = hook.script == ci::Script::SessionContext
                                ? fmt::format("{} · context", hook.event)
                                : hook.event;
  const std::string tooltip = hook.script_program
                                  ? fmt::format("{}\n→ {}", hook.command, *hook.script_program)
                                  : hook.command;
  // The event name keeps its width, while the matcher beside it may be cut short. An empty matcher
  // is replaced by a text, so the box does not look blank.
  uifw::Div line =
      h_flex()
          .gap(rems(0.5f))
          .items_center()
          .child(common::with_tooltip(uifw::div()
                                          .id(uifw::ElementId("claude-hook-cmd-" + hook.key))
                                          .flex_none()
                                          .text_size(rems(0.75f))
                                          .font_family(look.mono)
                                          .font_weight(uifw::FontWeight::medium())
                                          .text_color(hook.enabled ? look.title : look.muted)
                                          .child(uifw::text(label)),
                                      tooltip))
          .child(uifw::div()
                     .min_w(uifw::px(0.0f))
                     .truncate()
                     .px(rems(0.25f))
                     .rounded(rems(0.25f))
                     .bg(look.muted_background)
                     .text_size(rems(0.75f))
                     .font_family(look.mono)
                     .text_color(look.muted)
                     .child(uifw::text(hook.matcher.empty() ? std::string(t.all_hooks)
                                                            : hook.matcher)));
  uifw::Div column =
      v_flex().flex_1().min_w(uifw::px(0.0f)).gap(rems(0.125f)).child(std::move(line));
  if (texts)
    std::move(column).child(small(std::string(t.*texts->does), look.muted));
  // An enabled hook gets this note as soon as one of the three flags is false, for example when it
  // is present and script_ok holds but script_current does not. Without an install the note is
  // left out, as it would otherwise stand on each enabled row.
  if (installed && hook.enabled && !(hook.present && hook.script_ok && hook.script_current))
    std::move(column).child(h_flex()
                                .id(uifw::ElementId("claude-hook-inactive-" + hook.key))
                                .gap(rems(0.25f))
                                .items_center()
                                .text_size(rems(0.75f))
                                .text_color(warn_colour())
                                .child(icon("circle-alert", 0.75f, warn_colour()).flex_none())
                                .child(uifw::text(std::string(t.not_active_click_update))));
  // This note needs a disabled hook and the one above an enabled hook, so a row shows at most one
  // of them. A key without an entry in the table gets no warning, as there is no text for it.
  if (!hook.enabled && texts)
    std::move(column).child(
        h_flex()
            .id(uifw::ElementId("claude-hook-off-" + hook.key))
            .gap(rems(0.25f))
            .items_start()
            .text_size(rems(0.75f))
            .text_color(warn_colour())
            .child(icon("triangle-alert", 0.75f, warn_colour()).flex_none())
            .child(uifw::div().flex_1().child(uifw::text(std::string(t.*texts->off)))));
  uifw::Div row =
      h_flex()
          .id(uifw::ElementId("claude-hook-row", index))
          .py(rems(0.5f))
          .px(rems(0.75f))
          .gap(rems(0.75f))
          .items_start()
          .child(std::move(column))
          .child(uifw::div()
                     .flex_none()
                     .pt(rems(0.125f))
                     .child(plume_component::switch_::Switch(
                                uifw::ElementId("claude-hook-" + hook.key))
                                .checked(hook.enabled)
                                .disabled(busy)
                                .on_change([key = hook.key](bool on, uifw::Window&, uifw::App& cx) {
                                  // The job takes copies of the key and the new position, since it
                                  // runs after the handler has returned. The switch is drawn from
                                  // hook.enabled, so its lasting position comes from the status
                                  // that run reads afterwards, also when the job has failed.
                                  run(
                                      ClaudeOp{ClaudeOp::ToggleHook, key},
                                      [key, on](const ci::Env& env) {
                                        return ci::set_hook_enabled(env, key, on);
                                      },
                                      cx);
                                })));
  // The first row needs no line above it, because the list's own border already runs there.
  if (index > 0)
    std::move(row).border_t_1().border_color(look.border);
  return AnyElement(std::move(row));
}

AnyElement hooks_block(const ci::Status& status, bool busy, const Texts& t, const Look& look) {
  uifw::Div list =
      v_flex().id("claude-hooks").rounded(rems(0.375f)).border_1().border_color(look.border);
  // The rows keep the order of status.hooks; an empty list leaves the title above an empty box.
  for (size_t i = 0; i < status.hooks.size(); ++i)
    std::move(list).child(hook_row(status.hooks[i], i, status.installed, busy, t, look));
  return AnyElement(
      v_flex().gap(rems(0.25f)).child(titled(t.hooks, t.hooks_help, look)).child(std::move(list)));
}

// Shows the last result and does not start a check; refresh does that. The state's text is cut
// short at 200 pixels, so a long one cannot squeeze the help text beside it.
AnyElement mcp_block(const std::optional<ci::McpStatus>& mcp, const Texts& t, const Look& look) {
  const StateLook shown = mcp_look(mcp, t, look);
  return AnyElement(
      h_flex()
          .gap(rems(1.0f))
          .items_start()
          .child(titled(t.mcp_server, t.mcp_server_help, look).flex_1())
          .child(
              h_flex()
                  .id("claude-mcp-state")
                  .flex_none()
                  .max_w(uifw::px(200.0f))
                  .gap(rems(0.25f))
                  .pt(rems(0.125f))
                  .items_center()
                  .text_size(rems(0.75f))
                  .text_color(shown.colour)
                  .child(icon(shown.icon, 0.875f, shown.colour).flex_none())
                  .child(
                      uifw::div().min_w(uifw::px(0.0f)).truncate().child(uifw::text(shown.text)))));
}

AnyElement codex_block(const CodexState& codex, const Texts& t, const Look& look) {
  // Needs a status that has been read; render_section_for tests for it before the call.
  const cdx::Status& status = *codex.status;
  const StateLook shown = codex_look(status, t, look);
  // connected decides between the two buttons, so just one is drawn. Entries without a connection
  // change the label to reconnect, but the click runs the same install. A read error keeps that
  // button disabled until a later read comes back without one.
  Button button =
      status.connected
          ? small_button("codex-uninstall", std::string(t.codex_disconnect),
                         ButtonVariant::Kind::Ghost)
                .loading(codex.busy)
                .disabled(codex.busy)
                .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& cx) {
                  run_codex(false, cx);
                })
          : small_button("codex-install",
                         std::string(status.has_entries ? t.codex_reconnect : t.connect_codex),
                         ButtonVariant::Kind::Primary)
                .icon(plume_component::icon::Icon().path("lucide/plug.svg"))
                .loading(codex.busy)
                .disabled(codex.busy || status.read_error.has_value())
                .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& cx) {
                  run_codex(true, cx);
                });
  uifw::Div block =
      v_flex()
          .id("codex-block")
          .gap(rems(0.25f))
          .pt(rems(0.5f))
          .child(state_line("codex-state", shown, fmt::format("{} · {}", t.codex, shown.text),
                            h_flex().flex_none().child(std::move(button)), look))
          .child(small(std::string(t.codex_intro), look.muted));
  // Tells what connecting would add, which is of no use once the connection is there.
  if (!status.connected)
    std::move(block).child(small(std::string(t.codex_adds_entries), look.muted));
  return AnyElement(std::move(block));
}

} // namespace

// Fetches the two globals, either of which may be missing, and leaves the drawing to
// render_section_for.
AnyElement render_section(uifw::App& cx) {
  return render_section_for(cx.try_global<ClaudeState>(), cx.try_global<CodexState>(), cx);
}

// Puts the section together from the states it is given, so it can also draw states that are not
// the app's globals; the buttons' handlers act on the globals all the same. Both pointers may be
// null, and neither is kept after the call.
AnyElement render_section_for(const ClaudeState* found, const CodexState* codex, uifw::App& cx) {
  const Texts& t = i18n::messages().claude;
  const Look look(cx);
  // A missing state and an unread status look the same to the user. Past this point both are
  // there, which the dereferences below rely on; Codex is not drawn either until then.
  if (!found || !found->status)
    return AnyElement(v_flex()
                          .id("claude-section")
                          .gap(rems(0.5f))
                          .child(small(std::string(t.claude_code_connection), look.muted))
                          .child(small(std::string(t.checking), look.muted).id("claude-checking")));
  const ClaudeState& state = *found;
  const ci::Status& status = *state.status;
  const Connection connection = connection_of(status);
  const bool busy = state.busy.has_value();

  uifw::Div block = v_flex().gap(rems(0.5f)).child(status_row(state, connection, t, look));
  // connection_of gives NeedsRepair only when there are problems, so this list has at least one
  // line.
  if (connection == Connection::NeedsRepair) {
    uifw::Div problems = v_flex().id("claude-problems").gap(rems(0.125f));
    for (const ci::Problem& problem : status.problems)
      std::move(problems).child(small(problem_line(problem, status), warn_colour()));
    std::move(block).child(std::move(problems));
  }
  // Depends on the same flag as the confirm buttons in status_row, so the question and its warning
  // come and go together.
  if (state.confirm_uninstall)
    std::move(block).child(
        small(std::string(t.disconnect_warning), warn_colour()).id("claude-uninstall-warning"));
  std::move(block).child(small(std::string(t.connect_intro), look.muted));
  // details_open may still be true after a disconnect. Joined with installed, it hides the details
  // while nothing is installed and shows them again after the next connect.
  const bool details = status.installed && state.details_open;
  if (status.installed)
    std::move(block).child(details_toggle(state.details_open, t, look));
  if (details)
    std::move(block).child(details_list(status, t, look));

  uifw::Div section = v_flex()
                          .id("claude-section")
                          .gap(rems(0.75f))
                          .child(small(std::string(t.claude_code_connection), look.muted))
                          .child(std::move(block));
  // The three blocks share the condition of the details list, so one toggle opens and closes them
  // all. busy is tested before the kind, which can be read only while an operation runs.
  if (details)
    std::move(section)
        .child(
            location_block(status, busy, busy && state.busy->kind == ClaudeOp::ChangeDir, t, look))
        .child(hooks_block(status, busy, t, look))
        .child(mcp_block(state.mcp, t, look));
  // Either flag is enough, so entries that are still there without Codex itself remain visible.
  // Without a status the block is left out, with no text about checking.
  if (codex && codex->status && (codex->status->present || codex->status->has_entries))
    std::move(section).child(codex_block(*codex, t, look));
  return AnyElement(std::move(section));
}

// The caller gives the id, and the label and look come from the state at drawing time. The click
// calls connect, which reads the states again, so a button drawn a while ago does not act on old
// values.
Button connect_button(std::string id, uifw::App& cx) {
  const auto& t = i18n::messages().claude;
  const ClaudeState* state = cx.try_global<ClaudeState>();
  // A missing state or an unread status falls back to the connect label.
  const bool repair =
      state && state->status && state->status->installed && !state->status->problems.empty();
  const bool busy = state && state->busy;
  // An operation of another kind, such as moving the folder, disables the button without showing
  // it as loading.
  return Button(uifw::ElementId(std::move(id)))
      .variant(ButtonVariant::Kind::Primary)
      .size(plume_component::sizing::Size::Small)
      .icon(plume_component::icon::Icon().path("lucide/plug.svg"))
      .label(std::string(repair ? t.repair : t.connect_claude_code))
      .loading(busy && state->busy->kind == ClaudeOp::Connect)
      .disabled(busy)
      .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) { connect(app); });
}

} // namespace kelmo::views::claude_section
