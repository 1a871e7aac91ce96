// How far Claude Code and Codex are connected to kelmo, the operations that connect,
// disconnect and adjust them from the window, and the settings section that shows both.
//
// The two states are application globals, created with their defaults the first time anything
// asks for them and kept in memory only. They change only through the operations below: at most
// one Claude Code and one Codex operation run at a time (a request while one runs is dropped),
// the work runs on the background executor, and each operation ends with one notification in
// the active window and a fresh status read. Every change asks every window to draw again.
// Without HOME nothing is ever read and every operation does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kelmo/claude_integration.h"
#include "kelmo/codex_integration.h"
#include "plume_component/button/button.h"
#include "uifw/color.h"
#include "uifw/element.h"

namespace uifw {
class App;
}

namespace kelmo::views::claude_section {

// One kind of Claude Code integration operation; a hook switch carries the hook's key.
struct ClaudeOp {
  enum Kind : uint8_t { Connect, Disconnect, ChangeDir, ToggleHook };
  Kind kind = Connect;
  std::string hook{}; // ToggleHook: the key of the hook switched

  bool operator==(const ClaudeOp&) const = default;
};

struct ClaudeState {
  std::optional<ClaudeOp> busy{};                     // the operation that runs
  std::optional<claude_integration::Status> status{}; // the last status read; none at first
  bool details_open = false;                          // the section's "Advanced" is open
  bool confirm_uninstall = false;                     // the section asks before disconnecting
  bool hint_dismissed = false;                        // a connection hint was closed
  std::optional<claude_integration::McpStatus> mcp{}; // none while unknown or being checked
};

struct CodexState {
  std::optional<codex_integration::Status> status{}; // the last status read; none at first
  bool busy = false;                                 // a connect or disconnect runs
};

// The work of one Claude Code operation, run off the UI thread.
using Job = std::function<claude_integration::Report(const claude_integration::Env&)>;

// Reads the Claude Code status again (and the MCP registration after it when `with_mcp`), and
// the Codex status. The old status stays until the new one has arrived.
void refresh(bool with_mcp, uifw::App& cx);
// Reads the Codex status again.
void refresh_codex(uifw::App& cx);
// Connects Claude Code unless an operation of it runs, and Codex when its status is known,
// Codex is present and not connected.
void connect(uifw::App& cx);
// Runs `job` as the operation `op`, then shows its outcome (toast_for) and refreshes, with the
// MCP check unless it switched a hook.
void run(ClaudeOp op, Job job, uifw::App& cx);
// Connects Codex (with the MCP registration) when `install`, else disconnects it (removing it).
void run_codex(bool install, uifw::App& cx);
// Asks for a folder (the desktop's folder picker) and moves the hook scripts there.
void choose_location(uifw::App& cx);
// The outcome of a Claude Code operation as a notification in the active window (else the first
// one): failures and warnings stay until closed, a switched hook tells only of a failure.
void toast_for(ClaudeOp::Kind kind, const claude_integration::Report& report, uifw::App& cx);
// `path` with a leading home folder (HOME, when set and not empty) written as "~".
std::string tilde(std::string_view path);

// The settings panel's block of the two integrations, drawn from the states.
uifw::AnyElement render_section(uifw::App& cx);
// The section as drawn for these states (null: not created yet); the controls still act on the
// application's states.
uifw::AnyElement render_section_for(const ClaudeState* claude, const CodexState* codex,
                                    uifw::App& cx);
// The one button that connects Claude Code (and Codex beside it): "Repair" when the status is
// known, installed and has problems, else "Connect Claude Code"; a spinner while connecting.
plume_component::button::button::Button connect_button(std::string id, uifw::App& cx);

// ---- The connection hint: an invitation to connect Claude Code, or to repair its connection

struct Hint {
  std::string icon; // the icon's name
  uifw::Hsla tint;  // the icon's colour
  std::string message;
};

// The hint to show now: none before the first status read (or while ClaudeState does not exist:
// it is not created here) and once a hint was closed; not connected when the hooks are not
// installed; needs repair when they are and problems were found; else none.
std::optional<Hint> hint_kind(const uifw::App& cx);
// The hint as a full-width bar with a rule below it ("claude-hint").
std::optional<uifw::AnyElement> render_hint(uifw::App& cx);
// The hint as a bordered card, for the start page ("claude-hint").
std::optional<uifw::AnyElement> render_hint_card(uifw::App& cx);
// The close button of both forms ("claude-hint-close"): hides every hint of every window until
// the application quits.
uifw::AnyElement hint_close(uifw::App& cx);
// The button of both forms that opens the settings panel at the integrations
// ("claude-hint-open").
uifw::AnyElement hint_settings_btn();

} // namespace kelmo::views::claude_section
