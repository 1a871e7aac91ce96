/*
 * Builds the small elements that the views share, such as status icons, badges with hover cards,
 * buttons and loading placeholders, and holds helpers for text, paths and starting an editor or
 * browser. An agent's phase goes through status_look to an icon, a colour and a motion; moving
 * icons take their step from one shared clock and keep no state of their own. Hover cards pass
 * through the window's tooltip overlay, which both the anchor and the card ask to show or hide.
 * The browser lookup runs in the background and comes back to the UI thread only for its fallback.
 */
#include "kelmo/views/common.h"

#include "status_look.h"

#include <fmt/format.h>

#include "keel/process.h"
#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/ai_terminal.h"
#include "kelmo/views/slide.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_core/git_ops/remote.h"
#include "kelmo_core/mr.h"
#include "plume_base/tooltip.h"
#include "plume_component/icon.h"
#include "plume_component/root.h"
#include "plume_component/skeleton.h"
#include "plume_component/theme.h"
#include "plume_component/tooltip.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/svg.h"
#include "uifw/elements/text.h"
#include "uifw/platform.h"
#include "uifw/window.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace kelmo::views::common {

namespace {

using kelmo_core::agent::AgentPhase;
using plume_component::icon::Icon;
using plume_component::theme::Theme;
using plume_component::tooltip::Tooltip;
using uifw::px;
using uifw::rems;

// An icon that moves on the shared clock: read while the element renders, with a tick beside it
// that brings the next step's frame.
struct Moving {
  Icon icon;
  Motion motion;

  uifw::AnyElement render(uifw::Window&, uifw::App& cx) && {
    // The step comes from the shared clock and not from the moment the icon appeared, so icons
    // with the same motion stay in phase and rebuilding an element does not restart it.
    const uint64_t k = slide::elapsed_ms(cx) / slide::kTickMs;
    uifw::Div box = uifw::div().relative().flex_none();
    // Turning rotates the icon itself, while pulsing fades the box around it. with_motion keeps
    // Still out of here, so the other branch serves Pulsing.
    if (motion == Motion::Turning)
      box.child(std::move(icon).transform({.rotation = turn_at(k)}));
    else
      box.opacity(pulse_at(k)).child(std::move(icon));
    return std::move(box).child(slide::tick());
  }
};

// A still icon is returned bare, without the tick that would keep asking for new frames.
uifw::AnyElement with_motion(Icon icon, Motion motion) {
  if (motion == Motion::Still)
    return uifw::AnyElement(std::move(icon));
  return uifw::AnyElement(Moving{std::move(icon), motion});
}

Icon sized_icon(std::string_view name, float size_rem, uifw::Hsla colour) {
  return Icon().path(fmt::format("lucide/{}.svg", name)).size(rems(size_rem)).text_color(colour);
}

// A card that stays open while the pointer is on it: the anchor's hover shows it, and so does
// the card's own, so the pointer can move onto it and click inside.
using CardContent = std::function<uifw::AnyElement(uifw::Window&, uifw::App&)>;

// Declared ahead because the hover handler inside card_builder calls it.
void show_card(bool hovered, plume_base::tooltip::TooltipRequest request, uifw::Window& window,
               uifw::App& cx);

// The card's own hover handler makes a new builder from the same content and anchor, so entering
// the card asks for the same card at the same place. The recursion is lazy: each builder is made
// only when a hover event arrives. Content and anchor are captured by value because these closures
// run long after this call has returned.
plume_base::tooltip::TooltipBuilder card_builder(CardContent content,
                                                 uifw::Bounds<uifw::Pixels> anchor) {
  return [content, anchor](uifw::Window& window, uifw::App& cx) {
    return Tooltip::build(
        Tooltip::element([content, anchor](uifw::Window& w, uifw::App& c) -> uifw::AnyElement {
          return uifw::div()
              .id("hover-card")
              .on_hover([content, anchor](bool hovered, uifw::Window& hw, uifw::App& hc) {
                show_card(hovered, {card_builder(content, anchor), anchor, std::nullopt}, hw, hc);
              })
              .child(content(w, c));
        }),
        window, cx);
  };
}

void show_card(bool hovered, plume_base::tooltip::TooltipRequest request, uifw::Window& window,
               uifw::App& cx) {
  // A window without a tooltip overlay shows no card, and the hover is ignored.
  auto overlay = plume_component::root::WindowState::tooltip_overlay(window, cx);
  if (!overlay)
    return;
  overlay->update(cx, [&](plume_base::tooltip::TooltipOverlay& o, auto& ocx) {
    if (hovered)
      o.request_show(std::move(request), window, ocx);
    else
      o.request_hide(window, ocx);
  });
}

// Gives the anchor a card that opens on hover. The card needs the anchor's place on screen, which
// is known only after layout, so an invisible canvas measures it and the hover handler reads the
// latest value.
uifw::Div with_hover_card(uifw::Div anchor, CardContent content) {
  // Shared by the measuring and the hover closure, both of which outlive this call.
  auto bounds = std::make_shared<uifw::Bounds<uifw::Pixels>>();
  return std::move(anchor)
      .on_hover([bounds, content](bool hovered, uifw::Window& window, uifw::App& cx) {
        show_card(hovered, {card_builder(content, *bounds), *bounds, std::nullopt}, window, cx);
      })
      .child(uifw::canvas(
                 [bounds](uifw::Bounds<uifw::Pixels> measured, uifw::Window&, uifw::App&) {
                   *bounds = measured;
                   // Only the state handed on to the paint callback, which draws nothing. The
                   // canvas is absolute and full size, so it takes the anchor's bounds without
                   // moving its other children.
                   return true;
                 },
                 [](uifw::Bounds<uifw::Pixels>, bool&, uifw::Window&, uifw::App&) {})
                 .absolute()
                 .top(px(0))
                 .left(px(0))
                 .size_full());
}

} // namespace

// The builder copies the text on each call instead of moving it out, so the same tooltip can be
// built again and again.
plume_base::tooltip::TooltipBuilder plain_tooltip(std::string text) {
  return [text = std::move(text)](uifw::Window& window, uifw::App& cx) {
    return Tooltip::build(Tooltip(text), window, cx);
  };
}

// Sets no colour of its own; nav_btn and panel_btn put the text colour on the element around it.
uifw::Svg box_icon(std::string_view name, float size_rem) {
  return uifw::svg().path(fmt::format("lucide/{}.svg", name)).size(rems(size_rem)).flex_none();
}

uifw::AnyElement licon(std::string_view name) {
  return uifw::AnyElement(Icon().path(fmt::format("lucide/{}.svg", name)));
}

// Gives nothing when status_look has nothing to show, so the caller can leave the place out
// altogether.
std::optional<uifw::AnyElement> agent_status_icon(uifw::ElementId id,
                                                  std::optional<AgentPhase> phase,
                                                  bool show_terminal, uifw::Hsla terminal_colour,
                                                  bool padded) {
  const std::optional<StatusLook> look = status_look(phase, show_terminal, terminal_colour);
  if (!look)
    return std::nullopt;
  Icon icon = sized_icon(look->icon, 0.875f, look->colour);
  uifw::Div box = uifw::div().id(std::move(id)).flex_none();
  // With a rem of 16 pixels the padding is 4 pixels and the negative margin takes the same 4 back:
  // the hover area grows while the icon keeps its place in the row.
  if (padded)
    box.p(rems(0.25f)).m(px(-4));
  return plume_component::tooltip::managed_tooltip(
      std::move(box).child(with_motion(std::move(icon), look->motion)),
      plain_tooltip(std::string(look->tooltip)));
}

// A known phase decides alone; show_terminal and terminal_colour count only when there is no
// phase. With neither a phase nor a terminal the result is empty.
std::optional<StatusLook> status_look(std::optional<AgentPhase> phase, bool show_terminal,
                                      uifw::Hsla terminal_colour) {
  const kelmo::i18n::common::Common& texts = kelmo::i18n::messages().common;
  if (!phase) {
    if (!show_terminal)
      return std::nullopt;
    return StatusLook{"square-terminal", terminal_colour, Motion::Still,
                      texts.terminal_open_claude_not_running};
  }
  switch (*phase) {
  case AgentPhase::Idle:
    return StatusLook{"bot", tokens::ai().opacity(0.6f), Motion::Still, texts.ai_open_idle};
  case AgentPhase::Working:
    return StatusLook{"loader-circle", tokens::ai(), Motion::Turning, texts.ai_thinking};
  case AgentPhase::Tool:
    return StatusLook{"loader-circle", tokens::ai(), Motion::Turning, texts.ai_running_tool};
  case AgentPhase::Waiting:
    return StatusLook{"bell-ring", tokens::danger(), Motion::Pulsing, texts.ai_waiting_for_you};
  // Leaves the switch for the return below it, which also gives the function a result for a value
  // that matches no case.
  case AgentPhase::Error:
    break;
  }
  return StatusLook{"circle-x", tokens::danger(), Motion::Still, texts.ai_last_turn_failed};
}

// One turn takes 12 steps, in radians: step 3 gives a quarter turn, and step 12 is back at 0. The
// remainder is taken on the integer, before the conversion to float, so the angle stays exact
// however long the clock has run.
float turn_at(uint64_t step) {
  return 2.0f * std::numbers::pi_v<float> * static_cast<float>(step % 12) / 12.0f;
}

// Opacity along a cosine with a period of 18 steps: step 0 gives 0.3, step 9 gives 1.0, and step
// 18 is at 0.3 again. The lower bound of 0.3 keeps the icon visible at its faintest.
float pulse_at(uint64_t step) {
  const float wave = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> *
                                            static_cast<float>(step % 18) / 18.0f);
  return 0.3f + 0.7f * wave;
}

// Picks the motion from the icon's name, with the same pairs as status_look: the loader turns and
// the bell pulses. Any other name stands still, so an icon added with a motion there needs its
// pair here too.
uifw::AnyElement animated_icon(uifw::ElementId id, std::string_view name, uifw::Hsla colour) {
  const Motion motion = name == "loader-circle" ? Motion::Turning
                        : name == "bell-ring"   ? Motion::Pulsing
                                                : Motion::Still;
  return uifw::div()
      .id(std::move(id))
      .flex_none()
      .child(with_motion(sized_icon(name, 1.0f, colour), motion));
}

// A closed request gets no badge. Apart from that only merged is told apart, and every other state
// is shown as not merged.
std::optional<uifw::AnyElement> mr_badge(uifw::ElementId id, const kelmo_core::mr::MrInfo& mr,
                                         uifw::App& cx) {
  using kelmo_core::mr::MrState;
  if (mr.state == MrState::Closed)
    return std::nullopt;
  const Theme& theme = Theme::global(cx);
  const kelmo::i18n::common::Common& texts = kelmo::i18n::messages().common;
  const bool merged = mr.state == MrState::Merged;
  const std::string_view icon = merged ? "git-merge" : "git-pull-request";
  const uifw::Hsla colour =
      merged ? theme.colors.muted_foreground.opacity(0.7f) : theme.colors.foreground.opacity(0.75f);
  const std::string header = fmt::format("{} {} · {}", mr.github ? "PR" : "MR", mr.label(),
                                         merged ? texts.merged : texts.not_merged);
  // A title may hold line breaks or runs of spaces, and the card has one truncated line for it. If
  // nothing is left, the card omits that line.
  const std::string title = one_line(mr.title);
  const std::string url = mr.url;

  // The handlers run after mr may be gone, so the card captures finished strings and not the
  // request itself. The theme is looked up anew each time the card is built, so a card opened
  // after a theme change has the current colours.
  CardContent card = [header, title, url](uifw::Window&, uifw::App& ccx) -> uifw::AnyElement {
    const Theme& t = Theme::global(ccx);
    uifw::Div stack = uifw::div()
                          .flex()
                          .flex_col()
                          .max_w(px(360))
                          .py(rems(0.25f))
                          .gap(rems(0.125f))
                          .child(uifw::div()
                                     .text_size(rems(0.875f))
                                     .font_weight(uifw::FontWeight::semibold())
                                     .child(uifw::text(header)));
    if (!title.empty())
      stack.child(uifw::div().text_size(rems(0.875f)).truncate().child(uifw::text(title)));
    // The link always has its bottom border, transparent until the pointer is on it. Hovering then
    // changes only a colour, and the text does not shift.
    return std::move(stack)
        .child(uifw::div()
                   .id("mr-link")
                   .text_size(rems(0.75f))
                   .text_color(t.colors.link)
                   .truncate()
                   .border_b_1()
                   .border_color(t.colors.link.alpha(0.0f))
                   .hover([&t](auto s) { return s.border_color(t.colors.link); })
                   .cursor_pointer()
                   // On the press: the card is built anew as the pointer comes and goes, so a
                   // press and its release may not meet the same element.
                   .on_mouse_down(
                       uifw::MouseButton::Left,
                       [url](const uifw::MouseDownEvent&, uifw::Window& window, uifw::App& app) {
                         // Keeps the press from also reaching elements beneath the card.
                         window.stop_propagation();
                         uifw::open_url(app, url);
                       })
                   .child(uifw::text(short_mr_link(url))))
        .child(uifw::div()
                   .text_size(rems(0.75f))
                   .text_color(t.colors.muted_foreground)
                   .child(uifw::text(
                       std::string(kelmo::i18n::messages().common.click_to_open_in_browser))));
  };
  uifw::Div badge =
      uifw::div()
          .id(std::move(id))
          .p(rems(0.25f))
          .m(px(-4))
          .flex_none()
          .cursor_pointer()
          .on_click([url](const uifw::ClickEvent&, uifw::Window& window, uifw::App& app) {
            // The badge sits in clickable rows: the click is the badge's alone.
            window.stop_propagation();
            uifw::open_url(app, url);
          })
          .child(sized_icon(icon, 0.75f, colour));
  // The badge needs only its own click here; the hover handler and the measuring canvas are added
  // by with_hover_card.
  return with_hover_card(std::move(badge), std::move(card));
}

// Draws placeholder rows while a list loads. Indent and width depend only on the row number, so
// every redraw gives the same picture: row 9 takes entry 1, which is 14 pixels of indent and a
// width of 0.45.
uifw::AnyElement skeleton_list(size_t rows, bool two_lines, bool indented, float row_height) {
  // A tree-like pattern that repeats every eight rows.
  static constexpr std::array<float, 8> kIndents = {0, 14, 14, 28, 28, 14, 0, 14};
  static constexpr std::array<float, 8> kWidths = {0.62f, 0.45f, 0.78f, 0.54f,
                                                   0.70f, 0.38f, 0.66f, 0.50f};
  uifw::Div list = uifw::div().flex().flex_col().w_full();
  for (size_t i = 0; i < rows; ++i) {
    const float width = kWidths[i % 8];
    uifw::Div row = uifw::div()
                        .flex()
                        .flex_col()
                        .justify_center()
                        .gap(rems(0.375f))
                        .h(px(row_height))
                        .flex_none();
    if (indented)
      row.pl(px(kIndents[i % 8]));
    row.child(plume_component::skeleton::Skeleton()
                  .h(px(10))
                  .rounded(rems(0.25f))
                  .w(uifw::relative(width)));
    // The second bar is 0.6 times as wide as the first: under a bar of 0.70 it gets 0.42.
    if (two_lines)
      row.child(plume_component::skeleton::Skeleton()
                    .h(px(8))
                    .rounded(rems(0.25f))
                    .w(uifw::relative(0.6f * width)));
    list.child(std::move(row));
  }
  return list;
}

// Draws only the control that opens the list. Whether it is open is kept by the caller, and here
// it does no more than choose the chevron.
uifw::AnyElement filter_dropdown(uifw::ElementId id, std::string label, bool open,
                                 const DropdownColours& colours, ClickHandler on_click) {
  return uifw::div()
      .id(std::move(id))
      .flex()
      .flex_row()
      .items_center()
      .py(rems(0.25f))
      .px(rems(0.625f))
      .gap(rems(0.5f))
      .border_1()
      .border_color(colours.border)
      .rounded(rems(0.375f))
      .bg(colours.background)
      .text_size(rems(0.875f))
      .text_color(colours.text)
      .cursor_pointer()
      .hover([hover = colours.hover_background](auto s) { return s.bg(hover); })
      .on_click(std::move(on_click))
      .child(uifw::text(std::move(label)))
      .child(
          sized_icon(open ? "chevron-down" : "chevron-right", 0.75f, colours.chevron).flex_none());
}

uifw::AnyElement nav_btn(uifw::ElementId id, std::string_view icon, uifw::Hsla colour,
                         uifw::Hsla hover_background, ClickHandler on_click) {
  return uifw::div()
      .id(std::move(id))
      .py(rems(0.25f))
      .px(rems(0.5f))
      .rounded(rems(0.375f))
      .text_size(rems(0.875f))
      .text_color(colour)
      .cursor_pointer()
      .hover([hover_background](auto s) { return s.bg(hover_background); })
      .on_click(std::move(on_click))
      .child(box_icon(icon, 0.875f));
}

// Takes its colours from the theme at the time of the call, copying them into the hover closure.
// The tooltip is optional, and without one the plain button is returned.
uifw::Div panel_btn(uifw::ElementId id, std::string_view icon, std::optional<std::string> tooltip,
                    uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  uifw::Div button = uifw::div()
                         .id(std::move(id))
                         .p(rems(0.25f))
                         .rounded(rems(0.375f))
                         .flex_none()
                         .cursor_pointer()
                         .text_color(theme.colors.muted_foreground)
                         .hover([bg = theme.colors.accent_background, fg = theme.colors.foreground](
                                    auto s) { return s.bg(bg).text_color(fg); })
                         .child(box_icon(icon, 1.0f));
  if (!tooltip)
    return button;
  return with_tooltip(std::move(button), std::move(*tooltip));
}

uifw::Div with_tooltip(uifw::Div control, std::string tooltip) {
  return plume_component::tooltip::managed_tooltip(std::move(control),
                                                   plain_tooltip(std::move(tooltip)));
}

bool spawn_detached(const std::vector<std::string>& argv) {
  return uifw::spawn_detached(argv);
}

namespace {

// The path as one single-quoted word of a shell command line.
std::string quoted(const std::filesystem::path& path) {
  // The command line is text for a shell, so the path has to be valid UTF-8 and quoted as one
  // word; otherwise a space or a quote in a name would split it.
  return kelmo_core::mr::sh_quote(keel::text::utf8_lossy(path.native()));
}

// "file://" and the absolute path with every byte but the unreserved ones and "/" percent-encoded,
// so that a space, "#", "?" or "%" in a name reaches the browser as part of the path.
std::string file_url(const std::filesystem::path& path) {
  // The "." and ".." parts are resolved by text alone, so symbolic links are not followed and the
  // file need not exist.
  const std::string absolute = std::filesystem::absolute(path).lexically_normal().native();
  std::string url = "file://";
  size_t start = 0;
  while (true) {
    const size_t slash = absolute.find('/', start);
    url += kelmo_core::git_ops::url_encode(std::string_view(absolute).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos)
      break;
    url += '/';
    start = slash + 1;
  }
  return url;
}

// The desktop entry of the default web browser, found where the desktop keeps them; none when
// the desktop names none or the entry is not there.
std::optional<std::string> browser_entry() {
  // May block for up to five seconds, so it must not be called on the UI thread.
  keel::Result<keel::process::Output> asked =
      keel::process::run({.program = "xdg-settings",
                          .args = {"get", "default-web-browser"},
                          .timeout = std::chrono::milliseconds(5000)});
  if (!asked || !asked->success())
    return std::nullopt;
  // The program ends its answer with a line break, which one_line removes before the name is
  // checked.
  const std::string name = one_line(asked->out);
  // The name is joined to folder paths below, so it has to be a bare file name; with a slash in it
  // the search could leave the applications folders.
  if (name.empty() || name.find('/') != std::string::npos || !name.ends_with(".desktop"))
    return std::nullopt;
  // The folders are searched in this order, the user's own first, so an entry there wins over a
  // system-wide one of the same name.
  std::vector<std::string> dirs;
  // A variable that is set but empty counts as not set, here and for the system folders.
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home)
    dirs.emplace_back(data_home);
  else if (const char* home = std::getenv("HOME"); home && *home)
    dirs.push_back(std::string(home) + "/.local/share");
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view rest = data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share";
  // Splits the list at its colons and skips empty parts. "/a::/b" gives "/a", then leaves ":/b",
  // whose empty first part is passed over, and then gives "/b".
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    if (colon != 0)
      dirs.emplace_back(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  for (const std::string& dir : dirs) {
    const std::string entry = dir + "/applications/" + name;
    std::error_code ec;
    // The form with an error code does not throw; a folder that cannot be read counts as one
    // without the entry, and the search goes on.
    if (std::filesystem::is_regular_file(entry, ec))
      return entry;
  }
  return std::nullopt;
}

} // namespace

// Goes through the user's shell as a login and interactive one, so that the startup files can put
// the editor's command on the PATH, which the environment of a desktop program may lack.
void open_in_editor(const std::filesystem::path& path) {
  // Only a failure to start counts: once the shell runs, what happens inside it is its own.
  if (spawn_detached({ai_terminal::login_shell(), "-lic", "code " + quoted(path)}))
    return;
  // Without a shell in between the path is an argument of its own and must not be quoted.
  spawn_detached({"code", path.native()});
}

// Returns at once and reports no result to the caller. The browser's desktop entry is tried first;
// if it is not found or the launcher does not start, the URL goes to the platform's own opener.
void open_in_browser(const std::filesystem::path& path, uifw::App& cx) {
  std::string url = file_url(path);
  // Asking the desktop runs programs: off the UI thread.
  cx.spawn([url](uifw::AsyncApp acx) -> uifw::Async<void> {
      uifw::Task<bool> launch = acx.background_executor().spawn([url] {
        std::optional<std::string> entry = browser_entry();
        return entry && spawn_detached({"gio", "launch", *entry, url});
      });
      // The wait suspends only this coroutine, and the UI thread keeps running. What follows is
      // back on the foreground side, where the app may be used.
      const bool launched = co_await std::move(launch);
      if (!launched)
        acx.update([&](uifw::App& app) { uifw::open_url(app, url); });
    }).detach();
}

// Splits at the last slash and keeps a trailing one with the name, so folders remain recognisable:
// "src/ui/" gives "src" and "ui/", "src/a.cpp" gives "src" and "a.cpp". Without a slash inside,
// the folder is empty.
std::pair<std::string, std::string> split_path(std::string_view path) {
  const bool trailing = !path.empty() && path.back() == '/';
  const std::string_view rest = trailing ? path.substr(0, path.size() - 1) : path;
  const size_t slash = rest.rfind('/');
  std::string folder, name;
  if (slash == std::string_view::npos) {
    name = rest;
  } else {
    folder = rest.substr(0, slash);
    name = rest.substr(slash + 1);
  }
  if (trailing)
    name += '/';
  return {folder, name};
}

// Below 1000 the number is exact, below 10000 it has one rounded decimal, and above that whole
// thousands are cut off, not rounded: 1500 gives "1.5k" and 12999 gives "12k".
std::string compact(uint32_t count) {
  if (count < 1000)
    return std::to_string(count);
  if (count < 10000) {
    std::string text = fmt::format("{:.1f}k", float(count) / 1000.0f);
    // Drops a decimal of zero: 2000 gives "2.0k" and then "2k". 9999 rounds up to "10.0k" and so
    // becomes "10k".
    for (size_t at; (at = text.find(".0k")) != std::string::npos;)
      text.replace(at, 3, "k");
    return text;
  }
  return fmt::format("{}k", count / 1000);
}

namespace {

// Printable ASCII with single spaces between its words: already its own one line (most names,
// prompts and questions, which views put on one line by the hundred in a frame).
bool plain_line(std::string_view text) {
  // one_line trims both ends, so text with a space there is not yet in its final form. Empty text
  // passes.
  if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
    return false;
  char before = 0;
  for (const char c : text) {
    // Bytes of multi-byte characters fail here whether char is signed or not: they are either
    // negative, and so below 0x20, or above 0x7e. Tabs and line breaks fail as well.
    if (c < 0x20 || c > 0x7e || (c == ' ' && before == ' '))
      return false;
    before = c;
  }
  return true;
}

} // namespace

// Turns every run of Unicode white space into a single space and trims both ends, so "\n a \t b "
// gives "a b". Plain text takes the short way and is only copied.
std::string one_line(std::string_view text) {
  if (plain_line(text))
    return std::string(text);
  // Invalid bytes are replaced first, so that the loop below can step over whole characters.
  const std::string valid = keel::text::utf8_lossy(text);
  std::string out;
  // Remembers white space without writing it. The space is written only before the next visible
  // character and only if something precedes it, so neither end gets one.
  bool gap = false;
  for (size_t i = 0, len = 0; i < valid.size(); i += len) {
    const char32_t c = keel::text::decode_at(valid, i, &len);
    if (keel::text::is_unicode_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty())
      out += ' ';
    gap = false;
    out.append(valid, i, len);
  }
  return out;
}

// A side that is zero is left out, and two zeros give an empty string: 1500 added and 3 removed
// show as "+1.5k", a space and then 3 with a true minus sign, while 12 and 0 show as "+12".
std::string line_delta(uint32_t added, uint32_t removed) {
  std::string out;
  if (added != 0)
    out = "+" + compact(added);
  if (removed != 0) {
    if (!out.empty())
      out += ' ';
    out += "\u2212" + compact(removed);
  }
  return out;
}

// Goes by the extension alone, in any letter case, and does not look at the file. A dot in a
// folder name does no harm: for "a.html/b" the text after the last dot is "html/b", which matches
// nothing.
bool is_web_page(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == path.size())
    return false;
  const std::string ext = keel::text::ascii_lower(path.substr(dot + 1));
  return ext == "html" || ext == "htm" || ext == "xhtml";
}

// The set may hold a branch under its local name or under the one at origin, and either counts. An
// empty name is never merged; without the check it would be looked up as "origin/".
bool is_branch_merged(const std::unordered_set<std::string>& merged, std::string_view branch) {
  if (branch.empty() || merged.empty())
    return false;
  return merged.count(std::string(branch)) > 0 || merged.count("origin/" + std::string(branch)) > 0;
}

// Shortens a link for display only; the click still opens the full URL. Once the scheme and host
// are gone, "group/sub/app/-/merge_requests/5" becomes "app/-/merge_requests/5". A path without
// "/-/", such as "owner/app/pull/7", is kept whole.
std::string short_mr_link(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  while (url.substr(0, kScheme.size()) == kScheme)
    url.remove_prefix(kScheme.size());
  // Drops the host up to the first slash; text without a slash has no path to show and stays as it
  // is.
  if (const size_t slash = url.find('/'); slash != std::string_view::npos)
    url.remove_prefix(slash + 1);
  const size_t dash = url.find("/-/");
  if (dash == std::string_view::npos)
    return std::string(url);
  const std::string_view project = url.substr(0, dash);
  const size_t last = project.rfind('/');
  const std::string_view short_name =
      last == std::string_view::npos ? project : project.substr(last + 1);
  // The 3 skips the "/-/" that was found, since the format writes it again.
  return fmt::format("{}/-/{}", short_name, url.substr(dash + 3));
}

} // namespace kelmo::views::common
