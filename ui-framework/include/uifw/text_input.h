// Text input from the keyboard and from input methods. The element that edits text registers an
// `InputHandler` each frame for its focus handle (Window::handle_input); while that handle is
// focused, typed text and input-method compositions go to it. Positions at this interface are
// UTF-16 code units over the handler's whole text, as input methods count them; the handler
// converts them to its own offsets with the helpers below.
#pragma once

#include "uifw/geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace uifw {

class App;
class Window;

// Half-open; start may exceed end (a range given backwards), and nothing here reorders it.
struct Utf16Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Utf16Range&) const = default;
};

struct Utf16Selection {
  Utf16Range range;
  bool reversed = false; // the caret is at range.start
  bool operator==(const Utf16Selection&) const = default;
};

// What kind of text a field takes; input methods adapt to it (no prediction in a password).
enum class InputContentType : uint8_t {
  Text,
  MultilineText,
  Url,
  Email,
  Number,
  Password,
  Phone,  // a telephone number: digits and dialling characters
  Digits, // digits only, such as a one-time code
};

class InputHandler {
public:
  virtual ~InputHandler() = default;

  // The text of `range` (clamped to the text); `adjusted` gets the range actually read.
  virtual std::optional<std::string> text_for_range(Utf16Range range, Utf16Range* adjusted,
                                                    Window& window, App& cx) = 0;
  virtual std::optional<Utf16Selection> selected_text_range(Window& window, App& cx) = 0;
  // The text being composed, if a composition is in progress.
  virtual std::optional<Utf16Range> marked_text_range(Window& window, App& cx) = 0;
  // Ends the composition, keeping its text.
  virtual void unmark_text(Window& window, App& cx) = 0;
  // Commits `text` over `range`; no range: over the marked text, else the selection.
  virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                     Window& window, App& cx) = 0;
  // One composition step: `text` replaces `range` (as above) and becomes the marked text;
  // `selected` is the selection inside `text`. Empty text cancels the composition.
  virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range,
                                              std::string_view text,
                                              std::optional<Utf16Range> selected, Window& window,
                                              App& cx) = 0;
  // Where `range` is drawn (window coordinates), to place the candidate window.
  virtual std::optional<Bounds<Pixels>> bounds_for_range(Utf16Range range, Window& window,
                                                         App& cx) = 0;
  virtual std::optional<std::size_t> character_index_for_point(Point<Pixels> point, Window& window,
                                                               App& cx) = 0;
  virtual InputContentType content_type(Window&, App&) { return InputContentType::Text; }
};

// What an input method sends: text to commit, and the composition that follows it (empty when
// the composition ends). The replacement, counted from the caret (or the composition's start),
// is replaced by the commit text; input methods use it to correct text before the caret.
struct InputMethodEvent {
  std::u16string commit;
  std::u16string preedit;
  std::optional<Utf16Range> preedit_selection; // inside `preedit`
  int64_t replacement_start = 0;
  std::size_t replacement_length = 0;
};

// The answers to an input method's questions about the focused field. The surrounding text is
// a window of the text around the selection; positions are relative to it.
struct InputMethodState {
  Bounds<Pixels> cursor_rectangle{};
  std::u16string surrounding_text;
  std::size_t cursor_position = 0;
  std::size_t anchor_position = 0;
  std::u16string current_selection;
  InputContentType content_type = InputContentType::Text;
};

// ---- UTF-8 <-> UTF-16, lossless for valid text; bad sequences become U+FFFD.
std::u16string to_utf16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);
// Code units `utf8` takes in UTF-16.
std::size_t utf16_len(std::string_view utf8);
// The UTF-16 offset of byte `offset`; past the end gives the UTF-16 length, inside a character
// its start.
std::size_t utf16_offset(std::string_view utf8, std::size_t offset);
// The byte offset of UTF-16 offset `offset`; past the end gives the byte length, between the two
// halves of a surrogate pair the character's start.
std::size_t utf8_offset(std::string_view utf8, std::size_t offset);

} // namespace uifw
