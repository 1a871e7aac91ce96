// The kit's shared selection vocabulary: every selectable widget (lists, menus, pickers, trees)
// answers these actions, each widget binding its own keys to them in its own key context.
// All are unit actions but `Confirm`, whose flag tells the secondary confirm key
// ("secondary-enter") from the plain one.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace plume_base::actions {

struct Cancel {
  static constexpr std::string_view kName = "ui::Cancel";
  bool operator==(const Cancel&) const = default;
};

struct Confirm {
  static constexpr std::string_view kName = "ui::Confirm";
  bool secondary = false;
  bool operator==(const Confirm&) const = default;
  // Never succeeds: a key map cannot name this action with a value; it is bound in code only.
  // The error is "ui::Confirm cannot be built from JSON".
  static std::optional<Confirm> from_json(const nlohmann::json& value, std::string& error);
};

#define PLUME_UNIT_ACTION(Type, name)                                                              \
  struct Type {                                                                                    \
    static constexpr std::string_view kName = name;                                                \
    bool operator==(const Type&) const = default;                                                  \
  };
PLUME_UNIT_ACTION(SelectUp, "ui::SelectUp")
PLUME_UNIT_ACTION(SelectDown, "ui::SelectDown")
PLUME_UNIT_ACTION(SelectLeft, "ui::SelectLeft")
PLUME_UNIT_ACTION(SelectRight, "ui::SelectRight")
PLUME_UNIT_ACTION(SelectFirst, "ui::SelectFirst")
PLUME_UNIT_ACTION(SelectLast, "ui::SelectLast")
PLUME_UNIT_ACTION(SelectPageUp, "ui::SelectPageUp")
PLUME_UNIT_ACTION(SelectPageDown, "ui::SelectPageDown")
PLUME_UNIT_ACTION(SelectPrevColumn, "ui::SelectPrevColumn")
PLUME_UNIT_ACTION(SelectNextColumn, "ui::SelectNextColumn")
#undef PLUME_UNIT_ACTION

// Registers the twelve actions above with the framework, so key maps may name them.
void register_actions();

} // namespace plume_base::actions
