// Go to definition: the provider that finds where a symbol is defined, and the link the editor
// shows over a symbol while the platform modifier is held.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "keel/result.h"
#include "plume_base/byte_range.h"
#include "plume_base/input/lsp/protocol.h"
#include "plume_base/rope.h"
#include "uifw/executor.h"

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::input::lsp::definitions {

// Answers the definitions of the symbol at a byte offset.
class DefinitionProvider {
public:
  virtual ~DefinitionProvider() = default;
  virtual uifw::Task<keel::Result<std::vector<protocol::LocationLink>>>
  definitions(const rope::Rope& text, size_t offset, uifw::Window& window, uifw::App& cx) = 0;
};

// The symbol shown as a link and where it leads; empty (0..0, no locations) when none is.
struct HoverDefinition {
  std::shared_ptr<const std::vector<protocol::LocationLink>> locations =
      std::make_shared<const std::vector<protocol::LocationLink>>();
  ByteRange range{0, 0};

  void clear() {
    locations = std::make_shared<const std::vector<protocol::LocationLink>>();
    range = {0, 0};
  }
  void update(size_t start, size_t end, std::vector<protocol::LocationLink> links) {
    clear();
    range = {start, end};
    locations = std::make_shared<const std::vector<protocol::LocationLink>>(std::move(links));
  }
  bool is_empty() const { return locations->empty(); }
  // start <= offset < end.
  bool contains(size_t offset) const { return range.start <= offset && offset < range.end; }
};

// Web addresses open in the browser: the scheme is exactly "http" or "https".
bool is_web_address(const protocol::Uri& uri);

} // namespace plume_base::input::lsp::definitions
