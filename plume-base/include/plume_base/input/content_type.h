// The kind of text the focused field of a window takes, as the owner names it ("email", "tel",
// "one-time-code", ...), for the input method to adapt to. Kept per window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "uifw/text_input.h"

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::input::content_type {

// Names (or clears) the window's text content type.
void set_text_content_type(uifw::Window& window, uifw::App& cx, std::optional<std::string> value);
// The value set for the window, if any.
std::optional<std::string> text_content_type(const uifw::Window& window, const uifw::App& cx);
// What the input method is told for a value: passwords hidden, "email", "url", "tel" and
// "one-time-code" their kind, anything else plain text (on several lines in a multi-line field).
uifw::InputContentType input_content_type(std::optional<std::string_view> value, bool multi_line);

} // namespace plume_base::input::content_type
