/*
 * Remembers a content type string for each window that was given one, in a global of the app, and
 * translates such strings into the platform's input kinds.
 */
#include "plume_base/input/content_type.h"

#include <map>

#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::content_type {

namespace {
// The content type of each window that was given one.
struct ContentTypes {
  std::map<uifw::WindowId, std::string> by_window;
};
} // namespace

// Passing no value removes the window's entry, which then reads like one that was not set.
void set_text_content_type(uifw::Window& window, uifw::App& cx, std::optional<std::string> value) {
  cx.update_global<ContentTypes>([&](ContentTypes& types, uifw::App&) {
    if (value)
      types.by_window[window.window_id()] = std::move(*value);
    else
      types.by_window.erase(window.window_id());
  });
}

std::optional<std::string> text_content_type(const uifw::Window& window, const uifw::App& cx) {
  // The global may not exist before a first set, and this const lookup does not create it.
  const ContentTypes* types = cx.try_global<ContentTypes>();
  if (!types)
    return std::nullopt;
  auto it = types->by_window.find(window.window_id());
  return it == types->by_window.end() ? std::nullopt : std::optional(it->second);
}

// Matches are exact and case-sensitive; a missing value equals none of the literals. multi_line
// counts only in the fallback, so "email" gives Email even in a multi-line field.
uifw::InputContentType input_content_type(std::optional<std::string_view> value, bool multi_line) {
  using uifw::InputContentType;
  if (value == "password" || value == "new-password")
    return InputContentType::Password;
  if (value == "email")
    return InputContentType::Email;
  if (value == "url")
    return InputContentType::Url;
  if (value == "tel")
    return InputContentType::Phone;
  if (value == "one-time-code")
    return InputContentType::Digits;
  return multi_line ? InputContentType::MultilineText : InputContentType::Text;
}

} // namespace plume_base::input::content_type
