// Input as windows receive it: modifier keys, keystrokes and their text form ("cmd-shift-p"),
// mouse, wheel, key, file-drop and touch-gesture events, and the two phases every dispatch runs.
//
// Keystroke text is modifiers joined by "-" before the key: "cmd-shift-p", "secondary-enter",
// "alt-left", "escape", "pageup", "f5", "cmd--". On this platform "cmd" and "secondary" both
// mean the Ctrl key; "super" (or "win") is the platform key.
#pragma once

#include "uifw/geometry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace uifw {

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false; // the Super key
  bool function = false;

  bool operator==(const Modifiers&) const = default;
  bool any() const { return control || alt || shift || platform || function; }
  // The modifier that "cmd" and "secondary" name here.
  bool secondary() const { return control; }
};

struct Keystroke {
  Modifiers modifiers{};
  // The key's name: a single character ("a", "-", "/") or a named key ("enter", "escape",
  // "tab", "space", "backspace", "delete", "insert", "up", "down", "left", "right", "home",
  // "end", "pageup", "pagedown", "f1" .. "f24").
  std::string key;
  // The text the keystroke types, if any ("A" for shift-a); empty for named keys.
  std::string key_char;
  // Written with "cmd" or "secondary" rather than "ctrl" (only bindings care: the "cmd" form
  // wins over the same keystroke written with "ctrl" in one context).
  bool via_secondary = false;

  // Parses keystroke text; nullopt with `error` set when it is malformed.
  static std::optional<Keystroke> parse(std::string_view text, std::string* error = nullptr);
  // Whether a typed keystroke is the one this (bound) keystroke names: same key and modifiers.
  bool matches(const Keystroke& typed) const {
    return key == typed.key && modifiers == typed.modifiers;
  }
  // The text form, modifiers in the order ctrl, alt, shift, super, fn.
  std::string to_string() const;
  bool operator==(const Keystroke& o) const { return key == o.key && modifiers == o.modifiers; }
};

// ---- Dispatch

// Capture runs first, from the root (window listeners: in registration order) towards the
// target; bubble runs after, from the target outwards (window listeners: the later-painted
// element first).
enum class DispatchPhase : uint8_t { Capture, Bubble };

// ---- Mouse

enum class MouseButton : uint8_t { Left, Right, Middle, Back, Forward };

struct MouseDownEvent {
  MouseButton button = MouseButton::Left;
  Point<Pixels> position{};
  Modifiers modifiers{};
  // 1 for a single press, 2 for the second of a double click, and so on.
  uint32_t click_count = 1;
  // Made by the platform from a touch rather than a pointing device.
  bool from_touch = false;
};

struct MouseUpEvent {
  MouseButton button = MouseButton::Left;
  Point<Pixels> position{};
  Modifiers modifiers{};
  uint32_t click_count = 1;
  bool from_touch = false;
};

struct MouseMoveEvent {
  Point<Pixels> position{};
  // The button held down while moving, if any.
  std::optional<MouseButton> pressed_button{};
  Modifiers modifiers{};
  bool from_touch = false;

  bool dragging() const { return pressed_button == MouseButton::Left; }
};

// The pointer left the window (no button held; with one held the window keeps getting moves).
struct MouseExitEvent {
  Point<Pixels> position{};
  Modifiers modifiers{};
};

// The phase of a scroll gesture on a touchpad or a touch screen; None for a wheel step outside
// any gesture (a mouse wheel), which neither starts, continues nor ends one.
enum class TouchPhase : uint8_t { None, Started, Moved, Ended };

// Pixels for precise devices, lines for wheels with steps.
struct ScrollDelta {
  enum class Kind : uint8_t { Pixels, Lines };
  Kind kind = Kind::Pixels;
  Point<Pixels> pixels{};
  Point<float> lines{};

  static ScrollDelta of_pixels(Point<Pixels> d) { return {Kind::Pixels, d, {}}; }
  static ScrollDelta of_lines(Point<float> d) { return {Kind::Lines, {}, d}; }
  // The delta in pixels, lines counting `line_height` each.
  Point<Pixels> to_pixels(Pixels line_height) const {
    if (kind == Kind::Pixels)
      return pixels;
    return {line_height * lines.x, line_height * lines.y};
  }
};

// A wheel or touchpad scroll. A positive y delta moves the content down (towards its start).
struct ScrollWheelEvent {
  Point<Pixels> position{};
  ScrollDelta delta{};
  Modifiers modifiers{};
  TouchPhase touch_phase = TouchPhase::None;
};

// ---- Keys

struct KeyDownEvent {
  Keystroke keystroke{};
  // An auto-repeat of a key still held.
  bool is_held = false;
};

struct KeyUpEvent {
  Keystroke keystroke{};
};

struct ModifiersChangedEvent {
  Modifiers modifiers{};
};

// ---- Files dragged over the window from outside

struct FileDropEvent {
  enum class Kind : uint8_t { Entered, Pending, Submit, Exited };
  Kind kind = Kind::Entered;
  Point<Pixels> position{};
  std::vector<std::filesystem::path> paths{}; // on Entered
};

// What a drop target receives when files dragged in from outside are dropped on it.
struct ExternalPaths {
  std::vector<std::filesystem::path> paths;
};

// ---- Touch gestures

enum class GesturePhase : uint8_t { Began, Moved, Ended, Cancelled };

// A finger held still past the long-press delay: Began then, then Moved while the finger
// moves, then Ended on lift (or Cancelled).
struct LongPressEvent {
  Point<Pixels> press_position{};
  Point<Pixels> position{};
  GesturePhase phase = GesturePhase::Began;
};

// A finger on the screen: Began when it touches, Moved as it moves, Ended on lift (or
// Cancelled).
struct TouchDragEvent {
  Point<Pixels> press_position{};
  Point<Pixels> position{};
  GesturePhase phase = GesturePhase::Began;
};

// Two fingers spreading or closing on a touchpad: Began, then Moved with each step's change of
// scale (+0.25: a quarter larger than the step before), then Ended (or Cancelled). Delivered to
// the listeners in the capture and the bubble phase, like the wheel.
struct PinchEvent {
  Point<Pixels> position{};
  float delta = 0.0f;
  GesturePhase phase = GesturePhase::Moved;
  Modifiers modifiers{};
};

// ---- Clicks

enum class ClickKey : uint8_t { Enter, Space };

// A click: a press and a release of a mouse button on the same element, or Enter or Space
// released on a focused element (the keyboard click).
struct ClickEvent {
  struct Mouse {
    MouseDownEvent down;
    MouseUpEvent up;
  };
  struct Keyboard {
    ClickKey key;
    Bounds<Pixels> bounds; // the clicked element's
  };
  std::variant<Mouse, Keyboard> kind;

  bool is_keyboard() const { return std::holds_alternative<Keyboard>(kind); }
  // The release position of a mouse click, the element's centre for a keyboard click.
  Point<Pixels> position() const;
  uint32_t click_count() const;
  Modifiers modifiers() const;
};

// What the platform hands to a window.
using PlatformInput =
    std::variant<MouseDownEvent, MouseUpEvent, MouseMoveEvent, MouseExitEvent, ScrollWheelEvent,
                 KeyDownEvent, KeyUpEvent, ModifiersChangedEvent, FileDropEvent, LongPressEvent,
                 TouchDragEvent, PinchEvent>;

// A raw touch point as the platform reports it; the window turns these into long presses and
// touch drags.
struct TouchPoint {
  enum class State : uint8_t { Pressed, Moved, Released, Cancelled };
  State state = State::Pressed;
  Point<Pixels> position{};
};

// ---- Hitboxes

class Window;

enum class HitboxId : uint64_t {};

enum class HitboxBehavior : uint8_t {
  Normal,
  // Hitboxes inserted before this one (beneath it) are not hovered where it is.
  BlockMouse,
};

// An area of the frame that takes part in hit testing, inserted during prepaint; later
// hitboxes lie above earlier ones.
struct Hitbox {
  HitboxId id{};
  Bounds<Pixels> bounds{}; // clipped to the enclosing clip
  HitboxBehavior behavior = HitboxBehavior::Normal;

  // Under the pointer and not covered by a blocking hitbox above it. Valid during paint and
  // in event listeners.
  bool is_hovered(const Window& window) const;
  // The button held now was pressed on it: it keeps getting moves and the release wherever the
  // pointer goes. An element with an id keeps this across frames.
  bool is_pressed(const Window& window) const;
};

} // namespace uifw
