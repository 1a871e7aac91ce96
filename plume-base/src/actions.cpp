/*
 * Registers the kit's selection, confirm and cancel action types with the framework, and defines
 * what happens when a Confirm is requested from JSON.
 */
#include "plume_base/actions.h"

#include "uifw/action.h"

namespace plume_base::actions {

// The JSON argument is ignored: each call fills error and returns nullopt, so no Confirm comes out
// of this path.
std::optional<Confirm> Confirm::from_json(const nlohmann::json&, std::string& error) {
  error = "ui::Confirm cannot be built from JSON";
  return std::nullopt;
}

void register_actions() {
  uifw::register_action<Cancel>();
  uifw::register_action<Confirm>();
  uifw::register_action<SelectUp>();
  uifw::register_action<SelectDown>();
  uifw::register_action<SelectLeft>();
  uifw::register_action<SelectRight>();
  uifw::register_action<SelectFirst>();
  uifw::register_action<SelectLast>();
  uifw::register_action<SelectPageUp>();
  uifw::register_action<SelectPageDown>();
  uifw::register_action<SelectPrevColumn>();
  uifw::register_action<SelectNextColumn>();
}

} // namespace plume_base::actions
