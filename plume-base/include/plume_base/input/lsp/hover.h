// Hover information: the provider that describes the symbol at an offset.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "keel/result.h"
#include "plume_base/input/lsp/protocol.h"
#include "plume_base/rope.h"
#include "uifw/executor.h"

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::input::lsp::hover {

// How long the pointer rests before the first hover is asked for.
inline constexpr std::chrono::milliseconds kHoverDelay{150};

class HoverProvider {
public:
  virtual ~HoverProvider() = default;
  virtual uifw::Task<keel::Result<std::optional<protocol::Hover>>>
  hover(const rope::Rope& text, size_t offset, uifw::Window& window, uifw::App& cx) = 0;
};

} // namespace plume_base::input::lsp::hover
