// A code editor's language-server side: the providers it asks and the results it keeps. A field
// without providers asks nothing, so updating and resetting it change nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plume_base/byte_range.h"
#include "plume_base/rope.h"

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::input::lsp {

class Lsp {
public:
  // Forgets the fetched results and cancels the pending requests.
  void reset() {}
  // Re-requests the results for the text from the installed providers.
  void update(std::shared_ptr<const rope::Rope>, uifw::Window&, uifw::App&) {}
};

namespace completions {
// The suggestion shown inline at the caret.
struct InlineCompletion {
  std::optional<std::string> text;
};
} // namespace completions

namespace overlay {
// The completion and code-action menus' contents; which of them is shown.
struct ContextMenuContent {
  bool completion_shown = false;
  bool code_action_shown = false;
};
// The hover information shown over a symbol's byte range.
struct HoverPopoverState {
  ByteRange range;
};
} // namespace overlay

} // namespace plume_base::input::lsp
