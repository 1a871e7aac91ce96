// What assistive technology is told about an element. Elements record it in the frame; the
// window keeps the last frame's records (tests read them there).
#pragma once

#include "uifw/element.h"
#include "uifw/geometry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace uifw {

enum class Role : uint8_t { Button, Link, Switch, Dialog, Tooltip, ProgressIndicator, ListItem };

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

struct AccessibilityInfo {
  RoleOverride role{};
  std::optional<std::string> label{};
  std::optional<bool> toggled{};
  // 0 to 100; absent when indeterminate.
  std::optional<float> value{};
  std::optional<uint32_t> position_in_set{};
  std::optional<uint32_t> size_of_set{};
  std::optional<bool> selected{};

  bool operator==(const AccessibilityInfo&) const = default;
  bool empty() const { return *this == AccessibilityInfo{}; }
};

// One element's record in a frame.
struct AccessibilityNode {
  std::optional<GlobalElementId> id{};
  Bounds<Pixels> bounds{};
  std::optional<Role> role{};
  std::optional<std::string> label{};
  std::optional<bool> toggled{};
  std::optional<float> value{}; // clamped to 0 .. 100
  std::optional<uint32_t> position_in_set{};
  std::optional<uint32_t> size_of_set{};
  std::optional<bool> selected{};
};

} // namespace uifw
