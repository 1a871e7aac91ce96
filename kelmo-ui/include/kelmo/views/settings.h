// The settings panel: a modal card over the main window with the language, notifications,
// updates, the tour, the close confirmation, usage statistics, the team plan, the coding-agent
// integrations and the removal of kelmo.
//
// Its state is one application global, `SettingsPanel`, made anew by every `open_at` and never
// removed: closing only marks it closed. The panel reads everything else (language,
// preferences, update status, permission, integrations) from its owners on every drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo/i18n.h"
#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/focus.h"
#include "uifw/scroll_handle.h"

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace kelmo::views::settings {

// The panel body's blocks, top to bottom; a section number is an index into them.
enum Section : size_t { kGeneral = 0, kIntegrations = 1, kTeamPlan = 2, kPrivacy = 3, kRemove = 4 };

struct SettingsPanel {
  std::optional<std::string> uninstall_error{}; // the last failed removal's message
  bool confirming = false;                      // the removal confirmation is open
  bool keep_records = false;                    // the confirmation's keep-records switch
  bool removing = false;                        // a removal runs
  bool cleaned_up = false; // the failure came after the integrations and records had gone
  uifw::FocusHandle focus{};                    // Escape is handled where this is tracked
  uifw::ScrollHandle scroll{};                  // the body's scroll position
  bool open = false;
  bool telemetry_on = false; // the usage-statistics switch, so that it reacts at once
  bool confirm_close = true; // the close-confirmation switch, read when the panel opens
};

// The section KELMO_OPEN_SETTINGS names: "claude" 1, "team" 2, "uninstall" 4, anything else 0
// (the top). The comparison is exact.
size_t section_of(std::string_view name);

// How long after opening at a section the body is brought to that section again (its first
// layout may not have had its final height).
inline constexpr uint32_t kScrollRetryMs = 300;

// Opens the panel afresh at `section` (a number past the last counts as 0): a new state, the
// integration status read again with the MCP check, the notification permission read again and
// watched, the body brought to the section (and again after kScrollRetryMs), and the keyboard
// focus moved to the panel in the active window (else the first) once the current update ends.
void open_at(size_t section, uifw::App& cx);
// Closes the panel when it is open; a removal that runs goes on.
void close(uifw::App& cx);
// Whether the panel is open.
bool is_open(const uifw::App& cx);

// The panel while it is open, for the root view's topmost child. Reads state only.
std::optional<uifw::AnyElement> render(uifw::App& cx);

// Part `index` of the panel (its header, each section of the body, its footer, top to bottom)
// laid out in `window` as the panel would show it now in `lang`, and dropped: the window's text
// system keeps the lines it shaped, so a frame that shows the panel in `lang` finds them shaped.
// In another language than the window's, the last part is the window's whole view without the
// panel, which a switch to `lang` redraws behind it; its views change no state while laid out ahead
// (i18n::ScopedLanguage::in_force). Returns whether a part follows.
bool lay_out_ahead(size_t index, Lang lang, uifw::Window& window, uifw::App& cx);
// Lays the panel's parts out ahead in `window`, in each of `langs` in turn, between its frames:
// every kAheadStillMs, when it has drawn no frame since the last look and wants none, one part
// a turn while that holds. Stops once `wanted` no longer holds, and gives up after kAheadPolls
// looks. The main window does it in the current language while the panel is closed, for the
// frame that opens it; each opening in the other languages its switch offers, while that
// opening lasts, for the first frame after a switch.
void lay_out_ahead_when_still(std::vector<Lang> langs, std::function<bool(uifw::App&)> wanted,
                              uifw::Window& window, uifw::App& cx);
// Short enough to fall between the frames of an animation at 12 frames a second.
inline constexpr uint32_t kAheadStillMs = 30;
inline constexpr uint32_t kAheadPolls = 2000;

// One setting row: the title over the description on the left (taking the width, allowed to
// shrink), the control on the right.
uifw::AnyElement row(std::string title, std::string description, uifw::AnyElement control,
                     uifw::Hsla title_colour, uifw::Hsla description_colour);

// The notification permission reduced to one number for watching it: 0 without a notification
// server, else 1 not known yet, 2 not asked, 3 allowed, 4 refused.
uint8_t permission_snapshot();
// Polls the permission every 500 ms, at most 120 times (asking the desktop again every fourth
// poll), and redraws every window once the snapshot differs from the one taken at the start.
void watch_permission(uifw::App& cx);
inline constexpr uint32_t kPermissionPollMs = 500;
inline constexpr uint32_t kPermissionPolls = 120;

// The blocks and rows the panel is made of, built from the application's state.
std::optional<uifw::AnyElement> update_row(uifw::App& cx); // none without an update status
uifw::AnyElement notify_row(uifw::App& cx);
uifw::AnyElement language_switcher(uifw::App& cx);
uifw::AnyElement team_section(uifw::App& cx);
uifw::AnyElement uninstall_section(uifw::App& cx);

// The team plan's page on the product's site in `lang`.
std::string team_plan_address(Lang lang);

// Starts the removal (`uninstall::run` in the background); on success the files kelmo still
// uses are left to the shell that finishes after it exits, and the application quits; a
// failure is written into the panel's state.
void start_uninstall(bool keep_records, uifw::App& cx);

} // namespace kelmo::views::settings
