/*
 * Defines one ActionRegistration object, private to this file, per type that KELMO_VIEW_ACTIONS
 * lists.
 */
#include "kelmo/views/chrome.h"

namespace kelmo::views::chrome {
namespace {

#define KELMO_REGISTER_VIEW_ACTION(Type) const ActionRegistration<Type> registered_##Type;
KELMO_VIEW_ACTIONS(KELMO_REGISTER_VIEW_ACTION)
#undef KELMO_REGISTER_VIEW_ACTION

} // namespace
} // namespace kelmo::views::chrome
