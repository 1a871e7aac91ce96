// The emulation state of one terminal: primary and alternate screens, cursor, modes, tab
// stops, charsets and the colours the program set, with the operations the escape-sequence
// processor applies to it. Every access goes through the terminal's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "plume_term/vt/event.h"
#include "plume_term/vt/grid.h"

namespace plume_term::vt {

struct Config {
  // Lines of history kept above the primary screen.
  size_t scrollback = 10000;
  // Whether a program may read the clipboard (OSC 52 with "?"). Off: any output shown in the
  // terminal, a file or a remote host, could otherwise read what the user copied.
  bool allow_clipboard_load = false;
};

struct Dimensions {
  uint16_t columns = 80;
  uint16_t screen_lines = 24;
};

// Bits of Term::mode().
namespace mode {
inline constexpr uint32_t kAppCursor = 1u << 1;        // DECCKM
inline constexpr uint32_t kMouseClick = 1u << 3;       // 1000
inline constexpr uint32_t kBracketedPaste = 1u << 4;   // 2004
inline constexpr uint32_t kSgrMouse = 1u << 5;         // 1006
inline constexpr uint32_t kMouseMotion = 1u << 6;      // 1003
inline constexpr uint32_t kFocusReporting = 1u << 11;  // 1004
inline constexpr uint32_t kAltScreen = 1u << 12;       // 47, 1047, 1049
inline constexpr uint32_t kMouseDrag = 1u << 13;       // 1002
inline constexpr uint32_t kAlternateScroll = 1u << 15; // 1007
} // namespace mode

enum class CursorShape : uint8_t { Block, Underline, Beam, HollowBlock, Hidden };
enum class Charset : uint8_t { Ascii, DecSpecialGraphics };
enum class LineErase : uint8_t { Right, Left, All };
enum class DisplayErase : uint8_t { Below, Above, All, History };

struct RenderableCursor {
  Point point;
  CursorShape shape = CursorShape::Block; // Hidden while the program hides it
  bool wide = false;                      // on a double-width character
};

// What a frame shows, valid while the lock is held: the viewport's rows and the cursor.
struct RenderableContent {
  const Grid* grid = nullptr;
  size_t display_offset = 0;
  RenderableCursor cursor;
  uint32_t mode = 0;

  // Row `visible_line` of the viewport (0 is its top).
  const Row& row(size_t visible_line) const {
    return grid->row(int32_t(visible_line) - int32_t(display_offset));
  }
};

class Term {
public:
  Term(Config config, Dimensions size, std::unique_ptr<EventListener> listener);

  // ---- State read by the terminal, its element and its view ----

  const Config& config() const { return config_; }
  uint16_t columns() const { return active_->columns(); }
  uint16_t screen_lines() const { return active_->screen_lines(); }
  // The grid of the active screen.
  const Grid& grid() const { return *active_; }
  Grid& grid() { return *active_; }
  // The primary screen's grid, which holds the history.
  const Grid& primary_grid() const { return primary_; }
  bool alt_screen_active() const { return alt_active_; }
  uint32_t mode() const;
  Point cursor() const { return cursor_.point; }
  // The cursor stands past the last column; the next character wraps first.
  bool cursor_pending_wrap() const { return cursor_.pending_wrap; }
  // The program's cursor shape (Hidden when it hid the cursor).
  CursorShape cursor_shape() const;
  bool cursor_blinking() const { return cursor_blinking_; }
  const ColorOverrides& colors() const { return colors_; }
  ColorOverrides& colors() { return colors_; }
  bool focused() const { return focused_; }
  void set_focused(bool focused) { focused_ = focused; }
  RenderableContent renderable_content() const;
  // Moves the viewport by `delta` lines (positive: into the history), clamped.
  void scroll_display(long delta) { active_->scroll_display(delta); }
  void scroll_to_bottom() { active_->set_display_offset(0); }
  // Resizes both screens; the primary one rewraps its soft-wrapped lines.
  void resize(Dimensions size);
  void send_event(Event event);
  // Bytes the screens own on the heap.
  size_t heap_bytes() const { return primary_.heap_bytes() + alt_.heap_bytes(); }

  // ---- Operations the escape-sequence processor applies ----

  void print_ascii(std::string_view text);
  void print(char32_t c);
  void print(std::u32string_view text);
  void backspace();
  void tab(uint16_t count);
  void back_tab(uint16_t count);
  void linefeed();
  void carriage_return();
  void next_line();
  void reverse_index();
  void bell();
  void designate_charset(int slot, Charset charset);
  void invoke_charset(int slot);

  void move_up(uint16_t count);
  void move_down(uint16_t count);
  void move_forward(uint16_t count);
  void move_backward(uint16_t count);
  // Moves to a 0-based position, relative to the scroll region in origin mode.
  void goto_pos(int line, int column);
  void goto_line(int line);
  void goto_column(int column);

  void insert_blank(uint16_t count);
  void delete_chars(uint16_t count);
  void erase_chars(uint16_t count);
  void insert_lines(uint16_t count);
  void delete_lines(uint16_t count);
  void scroll_up(uint16_t count);
  void scroll_down(uint16_t count);
  void erase_line(LineErase how);
  void erase_display(DisplayErase how);
  // Prints the last printed character `count` more times.
  void repeat(uint16_t count);

  void set_tab_stop();
  void clear_tab_stop(bool all);
  void save_cursor();
  void restore_cursor();
  // 0-based inclusive rows; an invalid region is ignored.
  void set_scroll_region(int top, int bottom);

  // DEC private modes; false when the mode is not one the terminal keeps.
  bool set_private_mode(uint16_t number, bool on);
  // DECRQM answer for a private mode: 1 set, 2 reset, 0 not recognised.
  int private_mode_state(uint16_t number) const;
  void set_insert_mode(bool on) { insert_ = on; }
  bool insert_mode() const { return insert_; }
  // DECSCUSR.
  void set_cursor_style(CursorShape shape, bool blinking);

  // The attributes and colours new characters get.
  Cell& pen() { return cursor_.pen; }
  // 1-based row and column of the cursor as a position report gives them.
  Point cursor_report() const;

  void reset();      // RIS
  void soft_reset(); // DECSTR

private:
  struct CursorState {
    Point point;
    Cell pen;
    bool pending_wrap = false;
    std::array<Charset, 2> charsets{Charset::Ascii, Charset::Ascii};
    uint8_t active_charset = 0;
    bool origin = false;
  };

  Row& cursor_row() { return active_->row(cursor_.point.line); }
  Cell erased() const;
  void wrap();
  // Writes a character of width 1 or 2 where the cursor has room for it, and moves on.
  void put(char32_t c, size_t width);
  void attach_combining(char32_t c);
  // A wide character losing one of its halves when [begin, end) is written disappears whole.
  void clear_wide_edges(Row& row, size_t begin, size_t end) {
    const auto cells = row.cells();
    if ((begin < cells.size() && cells[begin].wide_spacer()) ||
        (end < cells.size() && cells[end].wide_spacer()))
      clear_split_wide(row, begin, end);
  }
  void clear_split_wide(Row& row, size_t begin, size_t end);
  void erase_cells(Row& row, size_t begin, size_t end);
  void scroll_region_up(size_t count, bool to_history);
  void enter_alt_screen(bool save_cursor, bool clear);
  void leave_alt_screen(bool restore_cursor, bool clear);
  void set_mouse_mode(uint32_t bit, bool on);
  void reset_tabs(size_t from);
  void set_blinking(bool blinking);

  Config config_;
  std::unique_ptr<EventListener> listener_;
  Grid primary_;
  Grid alt_;
  Grid* active_;
  bool alt_active_ = false;
  CursorState cursor_;
  std::array<CursorState, 2> saved_{}; // primary, alternate
  uint16_t scroll_top_ = 0;
  uint16_t scroll_bottom_;
  std::vector<bool> tabs_;
  uint32_t mode_bits_ = mode::kAlternateScroll;
  bool autowrap_ = true;
  bool insert_ = false;
  bool cursor_visible_ = true;
  bool cursor_blinking_ = false;
  CursorShape cursor_style_ = CursorShape::Block;
  bool focused_ = false;
  char32_t last_char_ = 0;
  ColorOverrides colors_;
};

} // namespace plume_term::vt
