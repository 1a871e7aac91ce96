/*
 * Draws a terminal and turns window input into what the terminal understands. Render hands the
 * shared grid_ to the element and wires the event handlers, which map a pixel to a cell through
 * hit() and then call the Terminal. Keys, committed text, pastes and drops end up as input to the
 * terminal; mouse events become program reports, a selection, an opened link or scrolling,
 * depending on the terminal's mode bits and on Shift and Ctrl. The state that links one event to
 * the next is selecting_, scroll_remainder_, last_report_cell_ and hovered_link_. While grid_ is
 * empty, nothing that needs a cell has any effect.
 */
#include "plume_term/terminal_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>

#include "keel/text.h"
#include "plume_component/theme.h"
#include "plume_component/theme/mono_font.h"
#include "plume_component/when_still.h"
#include "plume_term/keys.h"
#include "plume_term/mouse.h"
#include "plume_term/terminal/text.h"
#include "uifw/elements/div.h"
#include "uifw/keymap.h"
#include "uifw/no_action.h"
#include "uifw/platform.h"
#include "uifw/window.h"

namespace plume_term::terminal_view {
namespace {

using uifw::Context;
using uifw::Pixels;
using uifw::px;

// Home and End on a replay: further than any history.
constexpr int32_t kWholeHistory = 1073741823;

// True when the program asked for mouse events in any of the three modes. Callers pair it with a
// check that Shift is up, so holding Shift gives the mouse back to the view.
bool mouse_mode(uint32_t mode) {
  return mode & (vt::mode::kMouseClick | vt::mode::kMouseDrag | vt::mode::kMouseMotion);
}

// Keys the program behind a terminal needs even where the application binds them, taken from
// those bindings while a terminal has the focus: in every terminal, replays too, Tab and
// Shift-Tab (completion, not a focus move), Ctrl+P and Ctrl+F; in a terminal with a program every
// Ctrl key that types a control character (Ctrl+C interrupts, Ctrl+W erases a word, Ctrl+[ is
// Escape). Ctrl with Shift, with Alt, with a digit or with other punctuation stays the
// application's.
void bind_program_keys(uifw::App& cx) {
  // A marker global: its presence means the keys are bound. Every create() calls this function, so
  // without it each new terminal would add the same bindings again.
  struct Bound {};
  if (cx.has_global<Bound>())
    return;
  cx.set_global(Bound{});
  std::vector<uifw::KeyBindingSpec> specs = {
      {"tab", uifw::NoAction{}, "Terminal"},
      {"shift-tab", uifw::NoAction{}, "Terminal"},
      {"ctrl-p", uifw::NoAction{}, "Terminal"},
      {"ctrl-f", uifw::NoAction{}, "Terminal"},
  };
  // Matches the "Terminal program" context that render() sets when the terminal is not
  // display-only; the plain "Terminal" specs above match replays too.
  const std::string program = "Terminal && program";
  // p and f are skipped because the wider "Terminal" specs above already cover them.
  for (char c = 'a'; c <= 'z'; ++c)
    if (c != 'p' && c != 'f')
      specs.push_back({std::string("ctrl-") + c, uifw::NoAction{}, program});
  for (const char* key : {"ctrl-[", "ctrl-\\", "ctrl-]", "ctrl-space"})
    specs.push_back({key, uifw::NoAction{}, program});
  uifw::bind_keys(cx, std::move(specs));
}

// Gives an empty string when there is no platform or nothing on the clipboard, which key_down
// takes as nothing to paste.
std::string clipboard_text(uifw::App& cx) {
  if (uifw::Platform* platform = uifw::try_platform(cx))
    if (auto item = platform->read_from_clipboard())
      return item->text;
  return {};
}

} // namespace

TerminalView::TerminalView(uifw::Entity<Terminal> terminal, uifw::FocusHandle focus)
    : terminal_(std::move(terminal)), focus_handle_(std::move(focus)) {}

namespace {

// The family terminal views draw in.
std::string grid_family(uifw::App& cx) {
  // The theme's font wins only if it is set and not empty; otherwise the installed default is
  // looked up. Preparation and drawing both ask here, so the faces laid out ahead belong to the
  // family that views created under the same theme use.
  if (const auto* theme = cx.try_global<plume_component::theme::Theme>();
      theme && !theme->mono_font_family.empty())
    return theme->mono_font_family;
  return plume_component::theme::mono_font::installed_default_mono_font_family(cx);
}

// How long the window must have drawn nothing before a face is laid out, and how often that is
// looked for before giving up.
constexpr int kStillMs = 200;
// At one look every 200 ms, 300 looks come to about 60 seconds.
constexpr int kStillPolls = 300;

} // namespace

// Lays out one sample per quiet moment instead of all at once, so the work is spread over several
// short steps. The callback counts through the samples itself and needs no view, only the window
// and the app.
void TerminalView::prepare_fonts_when_still(uifw::Window& window, uifw::App& cx) {
  // The cell of each face, then the characters programs draw in the first screens that code
  // fonts often lack: Braille dots (the pictures and spinners of Codex and many other programs)
  // and the spinner's star of Claude Code. Laying those out loads the faces that stand in for
  // them, which the frame that first showed one would otherwise load.
  struct Sample {
    uifw::FontWeight weight;
    const char* text;
  };
  // Static because the callback runs after this function has returned and still reads the array.
  static const Sample samples[] = {{uifw::FontWeight::normal(), "m"},
                                   {uifw::FontWeight::bold(), "m"},
                                   {uifw::FontWeight::normal(), "\u283f\u273b"}};
  plume_component::when_still::run(
      window, cx, {.every = std::chrono::milliseconds(kStillMs), .at_most = kStillPolls},
      [next = size_t{0}](uifw::Window& w, uifw::App& app) mutable {
        const Sample& sample = samples[next++];
        uifw::Font font;
        font.family = grid_family(app);
        font.ligatures = false;
        font.weight = sample.weight;
        uifw::WindowTextSystem& shaper = w.text_system();
        uifw::TextSystem& text = shaper.text_system();
        const Pixels size = px(kFontSize);
        // The cell width is the advance of 'm' in the sample's own face, also for the third
        // sample, whose text holds no 'm'.
        const Pixels cell = text.advance(text.font_id(font), size, U'm');
        uifw::TextRun run;
        // The run length is in bytes, not characters: the two symbols of the third sample take
        // three bytes each in UTF-8, so it is 6.
        run.len = std::strlen(sample.text);
        run.font = font;
        (void)shaper.shape_grid_line(sample.text, size, std::span(&run, 1), cell);
        // True asks for another call: with three samples the first two calls return true and the
        // third returns false.
        return next < std::size(samples);
      });
}

uifw::Entity<TerminalView> TerminalView::create(uifw::Entity<Terminal> terminal,
                                                uifw::Window& window, uifw::App& cx) {
  bind_program_keys(cx);
  return cx.new_entity<TerminalView>([&](Context<TerminalView>& vcx) {
    TerminalView view(terminal, uifw::FocusHandle());
    view.font_family_ = grid_family(vcx);
    view.observe_terminal_ =
        vcx.observe(terminal, [](TerminalView&, uifw::Entity<Terminal>,
                                 Context<TerminalView>& c) { c.notify(); });
    // The focus listeners hold a weak handle because the view itself keeps what on_focus and
    // on_blur return; a strong one would make a cycle. They can't capture the local view either,
    // as it is returned by value and its address doesn't last.
    auto weak = vcx.weak_entity();
    // Builds both listeners from one body: true for focus gained, false for focus lost. The
    // terminal is told first, then the view redraws, since render() passes the focus state to the
    // element.
    auto focus_changed = [weak](bool focused) {
      return [weak, focused](const uifw::FocusEvent&, uifw::Window&, uifw::App& app) {
        weak.update(app, [&](TerminalView& v, Context<TerminalView>& c) {
          v.terminal_.update(c, [&](Terminal& t, auto&) { t.set_focused(focused); });
          c.notify();
        });
      };
    };
    view.focus_in_ = window.on_focus(view.focus_handle_, focus_changed(true));
    view.focus_out_ = window.on_blur(view.focus_handle_, focus_changed(false));
    return view;
  });
}

uifw::AnyElement TerminalView::render(uifw::Window& window, Context<TerminalView>& cx) {
  auto weak = cx.weak_entity();
  // Adapts a member function to an event callback. It goes through the weak handle, so an event
  // arriving after the view is gone doesn't reach a dead object.
  auto on = [weak](auto method) {
    return [weak, method](const auto& event, uifw::Window& w, uifw::App& app) {
      weak.update(app, [&](TerminalView& v, Context<TerminalView>& c) { (v.*method)(event, w, c); });
    };
  };
  // The key context decides which of the bindings from bind_program_keys apply, and is worked out
  // anew on each render.
  return uifw::div()
      .id("plume-term")
      .key_context(terminal_.read(cx).display_only() ? "Terminal" : "Terminal program")
      .track_focus(focus_handle_)
      .size_full()
      .on_key_down(on(&TerminalView::key_down))
      .on_mouse_down(uifw::MouseButton::Left, on(&TerminalView::mouse_down))
      .on_mouse_move(on(&TerminalView::mouse_move))
      .on_mouse_up(uifw::MouseButton::Left, on(&TerminalView::mouse_up))
      .on_scroll_wheel(on(&TerminalView::scroll_wheel))
      .on_drop<uifw::ExternalPaths>(on(&TerminalView::drop_paths))
      .child(terminal_element::TerminalElement(
          terminal_, weak, focus_handle_, font_family_, font_size_, line_height_, grid_, lines_,
          marked_text_, focus_handle_.is_focused(window), hovered_link_));
}

// Ends a composition: the marked text is dropped whether or not anything was typed, so an empty
// commit only clears it and sends nothing to the terminal.
void TerminalView::commit_text(std::string_view text, Context<TerminalView>& cx) {
  marked_text_.reset();
  if (!text.empty())
    terminal_.update(cx, [&](Terminal& t, auto& tcx) { t.input(text, tcx); });
  cx.notify();
}

// Holds text still being composed; it is only drawn, and reaches the terminal through commit_text.
// Passing nullopt removes it.
void TerminalView::set_marked_text(std::optional<std::string> text, Context<TerminalView>& cx) {
  marked_text_ = std::move(text);
  cx.notify();
}

// Turns a window position into a line, a column and the half of the cell it falls in. Positions
// outside the grid are clamped to its edge cells, so a drag that leaves the grid still extends the
// selection. Empty only when there is no grid yet.
std::optional<TerminalView::Hit> TerminalView::hit(uifw::Point<Pixels> position) const {
  if (!*grid_)
    return std::nullopt;
  const Grid& g = **grid_;
  const float dx = std::max((position.x - g.origin.x).value, 0.0f);
  const float dy = std::max((position.y - g.origin.y).value, 0.0f);
  Hit h;
  // With an origin at x 10, cells 8 wide and 80 columns, x 31 gives dx 21 and column 2; x 900 is
  // held at column 79. The test for zero columns keeps the unsigned subtraction from wrapping.
  h.column = std::min<uint32_t>(uint32_t(dx / g.cell_width), g.cols ? g.cols - 1 : 0);
  h.line = std::min<uint32_t>(uint32_t(dy / g.line_height), g.lines ? g.lines - 1 : 0);
  // Measured from the left edge of the chosen cell: dx 21 in column 2 leaves 5 of 8, past the
  // middle, so Right. Anything beyond the last column also counts as Right.
  h.side = dx - g.cell_width * float(h.column) >= g.cell_width * 0.5f ? vt::Side::Right
                                                                       : vt::Side::Left;
  return h;
}

// Tries the copy and paste chords first, then scrolling keys for a display-only terminal, then
// encoding for the program. Propagation stops only where the key was used, so the rest stay
// available to the application.
void TerminalView::key_down(const uifw::KeyDownEvent& event, uifw::Window& window,
                            Context<TerminalView>& cx) {
  const uifw::Keystroke& k = event.keystroke;
  const uifw::Modifiers& m = k.modifiers;
  // Lowered for the comparisons here only; the encoder below gets the key as it came.
  const std::string key = keel::text::ascii_lower(k.key);
  const bool copy_paste_chord = m.control && m.shift && !m.alt;
  if (copy_paste_chord && key == "v") {
    const std::string text = clipboard_text(cx);
    if (!text.empty())
      terminal_.update(cx, [&](Terminal& t, auto& tcx) { t.paste(text, tcx); });
    window.stop_propagation();
    return;
  }
  // With nothing selected the chord is left to the application, and it returns either way so that
  // it is never encoded for the program.
  if (copy_paste_chord && key == "c") {
    if (auto text = terminal_.read(cx).selection_text()) {
      if (uifw::Platform* platform = uifw::try_platform(cx))
        platform->write_to_clipboard({std::move(*text), std::nullopt});
      window.stop_propagation();
    }
    return;
  }
  const Terminal& term = terminal_.read(cx);
  if (term.display_only()) {
    if (m.control)
      return;
    // A page is one line less than the screen, so a line of the old page stays in view: 24 lines
    // scroll by 23.
    const int32_t page = int32_t(term.size().screen_lines) - 1;
    // Positive counts go back into the history and negative ones toward the newest output, the
    // same sign scroll_wheel uses.
    std::optional<int32_t> lines;
    if (key == "up")
      lines = 1;
    else if (key == "down")
      lines = -1;
    else if (key == "pageup")
      lines = page;
    else if (key == "pagedown")
      lines = -page;
    else if (key == "home")
      lines = kWholeHistory;
    else if (key == "end")
      lines = -kWholeHistory;
    if (!lines)
      return;
    terminal_.update(cx, [&](Terminal& t, auto& tcx) { t.scroll(*lines, tcx); });
    window.stop_propagation();
    return;
  }
  // Arrow keys have two encodings, and the program picks one through this mode, so it is read anew
  // for each key.
  const bool app_cursor = term.mode() & vt::mode::kAppCursor;
  auto bytes = keys::encode(k.key, {.control = m.control, .alt = m.alt, .shift = m.shift},
                            app_cursor, false);
  if (!bytes)
    return;
  terminal_.update(cx, [&](Terminal& t, auto& tcx) { t.input(*bytes, tcx); });
  window.stop_propagation();
}

void TerminalView::mouse_down(const uifw::MouseDownEvent& event, uifw::Window& window,
                              Context<TerminalView>& cx) {
  focus_handle_.focus(window);
  if (event.modifiers.control) {
    // Looks the link up again at the click itself, since hovered_link_ may be from an earlier
    // position. If there is none, the click goes on as an ordinary one.
    update_hovered_link(event.position, true, cx);
    if (hovered_link_) {
      uifw::open_url(cx, hovered_link_->uri);
      window.stop_propagation();
      return;
    }
  }
  // The program gets the press and any selection is cleared; selecting_ stays unset, so the moves
  // and the release that follow can be reported too.
  if (mouse_mode(terminal_.read(cx).mode()) && !event.modifiers.shift) {
    terminal_.update(cx, [](Terminal& t, auto& tcx) { t.clear_selection(tcx); });
    report(mouse::MouseReportKind::Press, event.position, event.modifiers, cx);
    return;
  }
  const auto h = hit(event.position);
  if (!h)
    return;
  // Two clicks select by meaning and three by line; any other count, four included, starts a
  // simple selection.
  const vt::SelectionKind kind = event.click_count == 2   ? vt::SelectionKind::Semantic
                                 : event.click_count == 3 ? vt::SelectionKind::Lines
                                                          : vt::SelectionKind::Simple;
  selecting_ = true;
  terminal_.update(cx, [&](Terminal& t, auto& tcx) {
    t.start_selection(h->line, h->column, h->side, kind, tcx);
  });
}

void TerminalView::mouse_move(const uifw::MouseMoveEvent& event, uifw::Window&,
                              Context<TerminalView>& cx) {
  const bool left = event.pressed_button == uifw::MouseButton::Left;
  // Links light up only with Ctrl held and the left button up, so a drag removes the highlight.
  update_hovered_link(event.position, event.modifiers.control && !left, cx);
  // A selection in progress takes all moves, even if the program turns mouse reporting on
  // meanwhile.
  if (!selecting_) {
    const uint32_t mode = terminal_.read(cx).mode();
    if (mouse_mode(mode) && !event.modifiers.shift) {
      if (left && (mode & (vt::mode::kMouseDrag | vt::mode::kMouseMotion)))
        report(mouse::MouseReportKind::Drag, event.position, event.modifiers, cx);
      else if (!event.pressed_button && (mode & vt::mode::kMouseMotion))
        report(mouse::MouseReportKind::Motion, event.position, event.modifiers, cx);
    }
    return;
  }
  if (!left)
    return;
  if (const auto h = hit(event.position))
    terminal_.update(cx, [&](Terminal& t, auto& tcx) {
      t.update_selection(h->line, h->column, h->side, tcx);
    });
}

void TerminalView::mouse_up(const uifw::MouseUpEvent& event, uifw::Window&,
                            Context<TerminalView>& cx) {
  // The release that ends a selection is kept from the program, which was never sent the matching
  // press.
  if (std::exchange(selecting_, false))
    return;
  if (mouse_mode(terminal_.read(cx).mode()) && !event.modifiers.shift)
    report(mouse::MouseReportKind::Release, event.position, event.modifiers, cx);
}

void TerminalView::scroll_wheel(const uifw::ScrollWheelEvent& event, uifw::Window&,
                                Context<TerminalView>& cx) {
  if (!*grid_)
    return;
  const float line_height = (*grid_)->line_height;
  scroll_remainder_ += event.delta.to_pixels(px(line_height)).y.value;
  const int32_t n = int32_t(scroll_remainder_ / line_height);
  if (n == 0)
    return;
  scroll_remainder_ -= float(n) * line_height;
  const uint32_t mode = terminal_.read(cx).mode();
  if (mouse_mode(mode) && !event.modifiers.shift) {
    for (int32_t i = 0; i < std::abs(n); ++i) {
      last_report_cell_.reset();
      report(n > 0 ? mouse::MouseReportKind::WheelUp : mouse::MouseReportKind::WheelDown,
             event.position, event.modifiers, cx);
    }
  } else if ((mode & vt::mode::kAltScreen) && (mode & vt::mode::kAlternateScroll)) {
    const bool app_cursor = mode & vt::mode::kAppCursor;
    // On the alternate screen the wheel becomes arrow keys, one per line, in the form the cursor
    // mode calls for. They are joined and written at once: three lines up send three up arrows.
    const char* arrow = n > 0 ? (app_cursor ? "\x1bOA" : "\x1b[A") : (app_cursor ? "\x1bOB" : "\x1b[B");
    std::string bytes;
    for (int32_t i = 0; i < std::abs(n); ++i)
      bytes += arrow;
    terminal_.update(cx, [&](Terminal& t, auto&) { t.write(std::move(bytes)); });
  } else {
    terminal_.update(cx, [&](Terminal& t, auto& tcx) { t.scroll(n, tcx); });
  }
}

// Lets a link appear or vanish when Ctrl is pressed or released over it while the mouse stays
// still.
void TerminalView::modifiers_changed(const uifw::Modifiers& modifiers, uifw::Window& window,
                                     Context<TerminalView>& cx) {
  update_hovered_link(window.mouse_position(), modifiers.control, cx);
}

// Dropped files arrive as pasted text, and the view then takes the focus so that typing continues
// in this terminal.
void TerminalView::drop_paths(const uifw::ExternalPaths& paths, uifw::Window& window,
                              Context<TerminalView>& cx) {
  if (terminal_.read(cx).display_only() || paths.paths.empty())
    return;
  const std::string text = terminal::dropped_paths_text(paths.paths);
  terminal_.update(cx, [&](Terminal& t, auto& tcx) { t.paste(text, tcx); });
  focus_handle_.focus(window);
}

void TerminalView::report(mouse::MouseReportKind kind, uifw::Point<Pixels> position,
                          const uifw::Modifiers& modifiers, Context<TerminalView>& cx) {
  const auto h = hit(position);
  if (!h)
    return;
  const std::pair cell{h->line, h->column};
  const bool motion =
      kind == mouse::MouseReportKind::Drag || kind == mouse::MouseReportKind::Motion;
  // Moves within one cell are reported once. A press records its cell too, so a drag sends nothing
  // until it reaches another cell; presses, releases and wheel steps always go through.
  if (motion && last_report_cell_ == cell)
    return;
  last_report_cell_ = cell;
  const bool sgr = terminal_.read(cx).mode() & vt::mode::kSgrMouse;
  auto bytes = mouse::encode(kind, 0, h->line, h->column,
                             {modifiers.shift, modifiers.alt, modifiers.control}, sgr);
  if (bytes)
    terminal_.update(cx, [&](Terminal& t, auto&) { t.write(std::move(*bytes)); });
}

void TerminalView::update_hovered_link(uifw::Point<Pixels> position, bool active,
                                       Context<TerminalView>& cx) {
  // Inactive skips the lookup and, like a missing grid, clears the current link.
  const auto h = active ? hit(position) : std::nullopt;
  if (!h) {
    if (hovered_link_) {
      hovered_link_.reset();
      cx.notify();
    }
    return;
  }
  auto link =
      terminal_.update(cx, [&](Terminal& t, auto&) { return t.link_at(h->line, h->column); });
  // Moving along the same link changes nothing, so no redraw is asked for.
  if (link == hovered_link_)
    return;
  hovered_link_ = std::move(link);
  cx.notify();
}

} // namespace plume_term::terminal_view
