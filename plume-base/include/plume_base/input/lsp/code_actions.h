// Code actions: the providers that offer fixes and refactorings for a range and apply them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "keel/result.h"
#include "plume_base/byte_range.h"
#include "plume_base/input/lsp/protocol.h"
#include "uifw/executor.h"

namespace uifw {
class App;
class Window;
template <class T> class Entity;
} // namespace uifw

namespace plume_base::input::mode {
struct EditorMode;
}
namespace plume_base::input::state {
template <class M> class InputBaseState;
}

namespace plume_base::input::lsp::code_actions {

using EditorEntity = uifw::Entity<state::InputBaseState<mode::EditorMode>>;

// An offered action and the id of the provider that offered it.
struct CodeActionItem {
  protocol::CodeAction action;
  std::shared_ptr<const std::string> provider_id;
  bool operator==(const CodeActionItem&) const = default;
};

class CodeActionProvider {
public:
  virtual ~CodeActionProvider() = default;
  // Names the provider among the editor's providers.
  virtual std::shared_ptr<const std::string> id() const = 0;
  virtual uifw::Task<keel::Result<std::vector<protocol::CodeAction>>>
  code_actions(const EditorEntity& editor, ByteRange range, uifw::Window& window,
               uifw::App& cx) = 0;
  // `push_to_history` is always true; its meaning is the provider's.
  virtual uifw::Task<keel::Result<void>> apply_code_action(const EditorEntity& editor,
                                                           protocol::CodeAction action,
                                                           bool push_to_history,
                                                           uifw::Window& window, uifw::App& cx) = 0;
};

} // namespace plume_base::input::lsp::code_actions
