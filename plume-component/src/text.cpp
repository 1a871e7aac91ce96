#include "plume_component/text.h"

#include "uifw/elements/text.h"

namespace plume_component::text {

std::string Text::get_text(const uifw::App&) const {
  return *plain_;
}

uifw::AnyElement Text::render(uifw::Window&, uifw::App&) && {
  return uifw::text(*plain_);
}

} // namespace plume_component::text
