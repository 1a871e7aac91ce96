// What the emulation core reports to its owner, and the listener it reports through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "plume_term/vt/color.h"

namespace plume_term::vt {

// The size of the terminal window as a text-area size reply and the pseudo-terminal see it.
struct WindowSize {
  uint16_t rows = 0;
  uint16_t columns = 0;
  uint16_t cell_width = 0;
  uint16_t cell_height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

enum class ClipboardKind : uint8_t { Clipboard, Selection };

namespace event {
// A mouse mode changed, so the pointer shape may have to change.
struct MouseCursorDirty {};
struct Title {
  std::string text;
};
struct ResetTitle {};
struct ClipboardStore {
  ClipboardKind kind = ClipboardKind::Clipboard;
  std::string text;
};
// The program asks for the clipboard; the formatter turns its text into the reply.
struct ClipboardLoad {
  ClipboardKind kind = ClipboardKind::Clipboard;
  std::function<std::string(const std::string&)> formatter;
};
// The program asks for colour `index` (0-255 palette, 256 foreground, 257 background, 258
// cursor); the formatter turns the colour into the reply.
struct ColorRequest {
  uint16_t index = 0;
  std::function<std::string(Rgb)> formatter;
};
// Bytes to write back to the program.
struct PtyWrite {
  std::string text;
};
// The program asks for the text area's size in pixels.
struct TextAreaSizeRequest {
  std::function<std::string(WindowSize)> formatter;
};
struct CursorBlinkingChange {};
// New content to show.
struct Wakeup {};
struct Bell {};
// The terminal has ended (its pseudo-terminal closed or it was shut down).
struct Exit {};
// The child process ended with this wait status.
struct ChildExit {
  int status = 0;
};
} // namespace event

using Event = std::variant<event::MouseCursorDirty, event::Title, event::ResetTitle,
                           event::ClipboardStore, event::ClipboardLoad, event::ColorRequest,
                           event::PtyWrite, event::TextAreaSizeRequest, event::CursorBlinkingChange,
                           event::Wakeup, event::Bell, event::Exit, event::ChildExit>;

class EventListener {
public:
  virtual ~EventListener() = default;
  // Takes the event without blocking; called with the terminal's lock held.
  virtual void send_event(Event event) = 0;
};

} // namespace plume_term::vt
