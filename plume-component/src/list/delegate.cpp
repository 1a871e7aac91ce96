/*
 * Supplies the list delegate's defaults: one section, a bare element for an empty list, no action
 * on confirm and a default task for a search.
 */
#include "plume_component/list/delegate.h"

#include "uifw/elements/div.h"

namespace plume_component::list::delegate {

size_t ListDelegate::sections_count(const uifw::App&) const {
  return 1;
}

uifw::AnyElement ListDelegate::render_empty(uifw::Window&, Cx&) {
  return uifw::div();
}

void ListDelegate::confirm(uifw::Window&, Cx&) {}

uifw::Task<void> ListDelegate::perform_search(std::string_view, uifw::Window&, Cx&) {
  return {};
}

} // namespace plume_component::list::delegate
