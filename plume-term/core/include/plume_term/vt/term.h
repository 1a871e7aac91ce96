// The emulation state of one terminal: primary and alternate screens, cursor, modes, tab
// stops, charsets and the colours the program set, with the operations the escape-sequence
// processor applies to it. Every access goes through the terminal's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plume_term/vt/event.h"
#include "plume_term/vt/grid.h"
#include "plume_term/vt/selection.h"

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

// A hyperlink a program attached to the characters it printed (OSC 8).
struct Hyperlink {
  std::string id{}; // the program's id, or one of our own when it gave none
  std::string uri{};
  bool given_id = false;
};
// Longer URIs and ids leave the cells without a link: they are program output, and a click
// hands the URI to the operating system.
inline constexpr size_t kMaxHyperlinkUri = 8 * 1024;
inline constexpr size_t kMaxHyperlinkId = 256;
// Live entries of the hyperlink table at most (Cell::hyperlink is 16 bits, 0 meaning none);
// once full, links print without one until cells stop referring to older entries.
inline constexpr size_t kMaxHyperlinks = 65535;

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

  // ---- Hyperlinks and the selection ----

  // The link a cell refers to (Cell::hyperlink); null for 0 or a released entry.
  const Hyperlink* hyperlink(uint16_t index) const;
  // Whether two cells' link indices name one link: the same entry, or equal ids given by the
  // program with equal URIs.
  bool same_hyperlink(uint16_t a, uint16_t b) const;
  // Live entries of the hyperlink table.
  size_t hyperlink_count() const { return links_.size() - 1 - free_links_.size(); }

  // The selection of the active screen. Output that scrolls its rows into the history moves
  // it along; it goes when its rows leave the history or are erased, on a resize and on a
  // switch of screens.
  const std::optional<Selection>& selection() const { return selection_; }
  void set_selection(std::optional<Selection> selection) { selection_ = std::move(selection); }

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

  // OSC 8: the characters printed from now on carry the link of `uri` with the "key=value"
  // pairs of `params` (separated by ':'; "id" is the one read); an empty URI ends the link.
  void set_hyperlink(std::string_view params, std::string_view uri);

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
  // A new entry of the hyperlink table; 0 when the table is full even after releasing the
  // entries no cell refers to.
  uint16_t add_hyperlink(Hyperlink link);
  void release_unused_hyperlinks();
  // Drops the selection when it touches screen rows first..last (inclusive).
  void drop_selection_on(int32_t first, int32_t last);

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
  std::vector<Hyperlink> links_{1}; // entry 0 stands for "no link"
  std::vector<uint16_t> free_links_;
  std::unordered_map<std::string, uint16_t> given_links_; // id "\0" uri -> entry
  uint64_t next_link_id_ = 0;
  std::optional<Selection> selection_;
};

} // namespace plume_term::vt
