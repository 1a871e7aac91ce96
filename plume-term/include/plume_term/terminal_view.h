// The focusable view of one terminal: it draws the terminal element and turns keys, input-method
// text, the mouse, the wheel and dropped files into terminal input, clipboard copy and paste,
// selection, scrolling, mouse reports and opened links.
//
// On Linux Ctrl must reach the program (Ctrl+C interrupts, Ctrl+V inserts the next character
// literally), so copy is Ctrl+Shift+C (with a selection; without one the key goes on) and paste
// Ctrl+Shift+V; a link is underlined while Ctrl is held over it and opens on a Ctrl-click. The
// first view binds Tab, Shift-Tab and the Ctrl keys that type control characters to no action in
// its key context, so that the application's bindings of those keys leave them to the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plume_term/mouse.h"
#include "plume_term/terminal.h"
#include "plume_term/terminal_element.h"
#include "uifw/element.h"
#include "uifw/focus.h"
#include "uifw/input.h"

namespace plume_term::terminal_view {

using terminal::Terminal;
using terminal_element::Grid;

class TerminalView {
public:
  // The view of `terminal` in `window`: it repaints when the terminal does, and tells the
  // terminal when it gains or loses the focus.
  static uifw::Entity<TerminalView> create(uifw::Entity<Terminal> terminal, uifw::Window& window,
                                           uifw::App& cx);
  // Once `window` is still, lays out a character in each of the faces terminal views draw in
  // (their family and size, regular and bold, contextual forms off), then Braille dots and a
  // star that code fonts often lack, one a still turn: the first terminal's first frames would
  // otherwise make those fonts and the faces standing in for the missing characters, as no
  // other text uses them.
  static void prepare_fonts_when_still(uifw::Window& window, uifw::App& cx);

  const uifw::FocusHandle& focus_handle() const { return focus_handle_; }
  const uifw::Entity<Terminal>& terminal() const { return terminal_; }
  uifw::AnyElement render(uifw::Window& window, uifw::Context<TerminalView>& cx);

  // Typed or committed text for the program; ends any composition.
  void commit_text(std::string_view text, uifw::Context<TerminalView>& cx);
  // The text an input method is composing, shown over the cursor.
  const std::optional<std::string>& marked_text() const { return marked_text_; }
  void set_marked_text(std::optional<std::string> text, uifw::Context<TerminalView>& cx);
  // The link under the pointer while Ctrl is held.
  const std::optional<vt::Link>& hovered_link() const { return hovered_link_; }
  // The cell geometry of the last frame; none before the first.
  const std::optional<Grid>& grid() const { return *grid_; }
  // Holding Ctrl over a link underlines it; letting go removes the underline.
  void modifiers_changed(const uifw::Modifiers& modifiers, uifw::Window& window,
                         uifw::Context<TerminalView>& cx);

  TerminalView(uifw::Entity<Terminal> terminal, uifw::FocusHandle focus);

private:
  // A viewport cell under a window position, and whether the position is on its right half.
  struct Hit {
    uint32_t line = 0;
    uint32_t column = 0;
    vt::Side side = vt::Side::Left;
  };
  std::optional<Hit> hit(uifw::Point<uifw::Pixels> position) const;

  void key_down(const uifw::KeyDownEvent& event, uifw::Window& window,
                uifw::Context<TerminalView>& cx);
  void mouse_down(const uifw::MouseDownEvent& event, uifw::Window& window,
                  uifw::Context<TerminalView>& cx);
  void mouse_move(const uifw::MouseMoveEvent& event, uifw::Window& window,
                  uifw::Context<TerminalView>& cx);
  void mouse_up(const uifw::MouseUpEvent& event, uifw::Window& window,
                uifw::Context<TerminalView>& cx);
  void scroll_wheel(const uifw::ScrollWheelEvent& event, uifw::Window& window,
                    uifw::Context<TerminalView>& cx);
  void drop_paths(const uifw::ExternalPaths& paths, uifw::Window& window,
                  uifw::Context<TerminalView>& cx);
  void report(mouse::MouseReportKind kind, uifw::Point<uifw::Pixels> position,
              const uifw::Modifiers& modifiers, uifw::Context<TerminalView>& cx);
  void update_hovered_link(uifw::Point<uifw::Pixels> position, bool active,
                           uifw::Context<TerminalView>& cx);

  uifw::Entity<Terminal> terminal_;
  uifw::FocusHandle focus_handle_;
  std::string font_family_ = "JetBrains Mono";
  static constexpr float kFontSize = 13;
  float font_size_ = kFontSize;
  float line_height_ = 1.25f;
  terminal_element::GridCell grid_ = std::make_shared<std::optional<Grid>>();
  std::shared_ptr<terminal_element::LineCache> lines_ = terminal_element::make_line_cache();
  std::optional<std::string> marked_text_;
  std::optional<vt::Link> hovered_link_;
  std::optional<std::pair<uint32_t, uint32_t>> last_report_cell_;
  float scroll_remainder_ = 0;
  bool selecting_ = false;
  uifw::Subscription observe_terminal_;
  uifw::Subscription focus_in_;
  uifw::Subscription focus_out_;
};

} // namespace plume_term::terminal_view
