// What assistive technology is told about an element, and what it may ask the element to do.
// Elements record it in the frame; the window keeps the last frame's records. No bridge to the
// platform's assistive technology exists yet: the records are data that tests read, and a
// window tells its elements whether an assistive client is listening (off until one is).
#pragma once

#include "uifw/element.h"
#include "uifw/geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace uifw {

enum class Role : uint8_t {
  Button,
  Link,
  Switch,
  Dialog,
  Tooltip,
  ProgressIndicator,
  ListItem,
  // Text fields, by the kind of text they take.
  TextInput,
  MultilineTextInput,
  PhoneNumberInput,
  EmailInput,
  UrlInput,
  PasswordInput,
  DateTimeInput,
  DateInput,
};

// An element's role choice: unset (the element's default role applies), none (no role at
// all), or an explicit role.
struct RoleOverride {
  enum class Kind : uint8_t { Unset, None, Explicit };
  Kind kind = Kind::Unset;
  Role role = Role::Button; // meaningful when explicit

  static RoleOverride unset() { return {}; }
  static RoleOverride none() { return {Kind::None, Role::Button}; }
  static RoleOverride of(Role r) { return {Kind::Explicit, r}; }
  // An absent role means none, a role means explicit.
  static RoleOverride from(std::optional<Role> r) { return r ? of(*r) : none(); }
  std::optional<Role> resolve(std::optional<Role> default_role) const;
  bool operator==(const RoleOverride&) const = default;
};

class Window;
class App;

// What assistive technology may ask an element to do. An absent action is not offered.
struct AccessibilityActions {
  std::function<void(Window&, App&)> focus;
  std::function<void(Window&, App&)> click;
  // Replaces the element's text value with the given text.
  std::function<void(const std::string&, Window&, App&)> set_value;

  bool empty() const { return !focus && !click && !set_value; }
};

enum class AccessibilityAction : uint8_t { Focus, Click, SetValue };

struct AccessibilityInfo {
  RoleOverride role{};
  std::optional<std::string> identifier{}; // the author's name for the element
  std::optional<std::string> label{};
  std::optional<bool> toggled{};
  // 0 to 100; absent when indeterminate.
  std::optional<float> value{};
  // A text element's text; absent where it must not be told (a password).
  std::optional<std::string> text_value{};
  std::optional<std::string> placeholder{};
  std::optional<uint32_t> position_in_set{};
  std::optional<uint32_t> size_of_set{};
  std::optional<bool> selected{};
  AccessibilityActions actions{};

  bool empty() const;
};

// One element's record in a frame.
struct AccessibilityNode {
  std::optional<GlobalElementId> id{};
  Bounds<Pixels> bounds{};
  std::optional<Role> role{};
  std::optional<std::string> identifier{};
  std::optional<std::string> label{};
  std::optional<bool> toggled{};
  std::optional<float> value{}; // clamped to 0 .. 100
  std::optional<std::string> text_value{};
  std::optional<std::string> placeholder{};
  std::optional<uint32_t> position_in_set{};
  std::optional<uint32_t> size_of_set{};
  std::optional<bool> selected{};
  AccessibilityActions actions{};
};

} // namespace uifw
