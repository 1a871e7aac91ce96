// What every view of the main window shares: icons by name, the agent-status icon and the
// merge-request badge, placeholder rows, the small drop-down and icon buttons, handing a path to
// the editor or the browser, and the display text of paths, counts, titles and addresses.
// The element builders make a fresh element per frame and keep no state of their own.
#pragma once

#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/elements/svg.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace uifw {
class App;
class Window;
struct ClickEvent;
} // namespace uifw

namespace kelmo_core::agent {
enum class AgentPhase : uint8_t;
}
namespace kelmo_core::mr {
struct MrInfo;
}

namespace kelmo::views::common {

// ---- Icons and badges

// The kit's icon showing the application's icon `name` ("lucide/<name>.svg"); the caller sizes
// and colours it. A name without an icon draws what the kit draws for a missing asset.
uifw::AnyElement licon(std::string_view name);
// The icon "lucide/<name>.svg", `size_rem` square, in the text colour of the box that paints it,
// so that a hover colour of the box reaches it (the kit's icon takes the colour around it when
// it is built).
uifw::Svg box_icon(std::string_view name, float size_rem);

// The state of an agent session as a 14 px icon with a tooltip: a bot when idle, a turning loader
// while working or running a tool, a pulsing bell while waiting, a red cross after an error; with
// no phase the terminal icon in `terminal_colour` when `show_terminal`, else nothing. `padded`
// widens the tooltip's hover area without moving anything.
std::optional<uifw::AnyElement>
agent_status_icon(uifw::ElementId id, std::optional<kelmo_core::agent::AgentPhase> phase,
                  bool show_terminal, uifw::Hsla terminal_colour, bool padded);

// A 16 px icon in `colour`; "loader-circle" turns and "bell-ring" pulses on the shared clock.
uifw::AnyElement animated_icon(uifw::ElementId id, std::string_view name, uifw::Hsla colour);

// The 12 px icon of an open or merged request with its hover card; a click opens the request
// in the browser and goes no further. Nothing for a closed request.
std::optional<uifw::AnyElement> mr_badge(uifw::ElementId id, const kelmo_core::mr::MrInfo& mr,
                                         uifw::App& cx);

// `rows` placeholder rows of `row_height` px while a list loads, in a repeating pattern of
// widths (and of tree indents when `indented`); `two_lines` adds a shorter second bar.
uifw::AnyElement skeleton_list(size_t rows, bool two_lines, bool indented, float row_height);

// A tooltip of one line of text, for the kit's managed tooltips.
std::function<uifw::AnyView(uifw::Window&, uifw::App&)> plain_tooltip(std::string text);

// ---- Small controls

using ClickHandler = std::function<void(const uifw::ClickEvent&, uifw::Window&, uifw::App&)>;

struct DropdownColours {
  uifw::Hsla text, chevron, border, background, hover_background;
};

// A filter's label with a chevron, pointing down while `open`; a click calls `on_click`.
uifw::AnyElement filter_dropdown(uifw::ElementId id, std::string label, bool open,
                                 const DropdownColours& colours, ClickHandler on_click);

// A 14 px icon button in `colour`, its background `hover_background` under the pointer.
uifw::AnyElement nav_btn(uifw::ElementId id, std::string_view icon, uifw::Hsla colour,
                         uifw::Hsla hover_background, ClickHandler on_click);

// A 16 px icon button in the theme's muted colour, brighter on a highlighted background under
// the pointer, with `tooltip` when given; the caller attaches the click.
uifw::Div panel_btn(uifw::ElementId id, std::string_view icon, std::optional<std::string> tooltip,
                    uifw::App& cx);
// `control` showing the plain tooltip `tooltip` while the pointer rests on it.
uifw::Div with_tooltip(uifw::Div control, std::string tooltip);

// ---- Handing a path to another program

// Starts argv[0] with the arguments (no shell), its standard streams and environment those of
// the application, and reaps it when it ends; false when it could not be started.
bool spawn_detached(const std::vector<std::string>& argv);

// Opens `path` in the code editor: `code` through the user's login shell (which brings the
// user's search path), else `code` itself.
void open_in_editor(const std::filesystem::path& path);

// Opens the file at `path` in the default web browser by its file URL, even when another
// program is registered for its kind of file; else hands the URL to the desktop.
void open_in_browser(const std::filesystem::path& path, uifw::App& cx);

// ---- Display text

// (folder, name) at the last "/"; a trailing "/" stays on the name ("docs/guide/" gives
// "docs" and "guide/").
std::pair<std::string, std::string> split_path(std::string_view path);

// 999, then "1k", "1.5k" up to "10k" with one decimal, then whole thousands ("15k").
std::string compact(uint32_t count);

// The text's words joined by one space: runs of Unicode white space collapse, ends trimmed.
std::string one_line(std::string_view text);

// "+12 −3" (a real minus sign); a zero count leaves its part out, both zero give "".
std::string line_delta(uint32_t added, uint32_t removed);

// Whether the extension after the last "." is html, htm or xhtml in any ASCII case.
bool is_web_page(std::string_view path);

// Whether the branch, or its "origin/" copy, is in the merged set; an empty name never is.
bool is_branch_merged(const std::unordered_set<std::string>& merged, std::string_view branch);

// A merge-request address without scheme and host, a "/-/" path shortened to the project's
// last part ("proj/-/merge_requests/7").
std::string short_mr_link(std::string_view url);

} // namespace kelmo::views::common
