// Text that a control takes from its caller and draws in the inherited text style: a switch's
// label, a tooltip's words. Copies share the string.
#pragma once

#include "uifw/element.h"

#include <memory>
#include <string>
#include <string_view>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_component::text {

class Text {
public:
  Text(std::string_view text) : plain_(std::make_shared<const std::string>(text)) {}
  Text(std::string text) : plain_(std::make_shared<const std::string>(std::move(text))) {}
  Text(const char* text) : Text(std::string_view(text)) {}
  static Text from(std::string_view text) { return Text(text); }

  // The words shown.
  std::string get_text(const uifw::App& cx) const;

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  std::shared_ptr<const std::string> plain_;
};

} // namespace plume_component::text
