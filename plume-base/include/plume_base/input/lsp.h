// A code editor's language-server side: the providers its owner installs, the results they
// answered (document colours, semantic tokens) and the requests in flight. The editor speaks no
// wire protocol: providers are objects of this process that answer protocol values through
// tasks. Nothing is installed by default, so a field without providers asks nothing and updating
// and resetting it change nothing.
//
// After every change of the text the colour and token requests are started again; each waits
// 100 ms first and replaces (so cancels) the request before it, so a burst of typing reaches the
// providers once. An answer that fails, or arrives for a text that has since changed, is
// dropped; an answer equal to what is shown changes nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/input/highlighting.h"
#include "plume_base/input/lsp/code_actions.h"
#include "plume_base/input/lsp/completions.h"
#include "plume_base/input/lsp/definitions.h"
#include "plume_base/input/lsp/document_colors.h"
#include "plume_base/input/lsp/hover.h"
#include "plume_base/input/lsp/protocol.h"
#include "plume_base/input/lsp/semantic_tokens.h"
#include "plume_base/rope.h"
#include "uifw/executor.h"

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::input::lsp {

// Asked to show a definition's document; true when it took the request.
using ShowDocumentHandler =
    std::function<bool(const protocol::ShowDocumentParams&, uifw::Window&, uifw::App&)>;

// How long the colour and token requests wait after a change.
inline constexpr std::chrono::milliseconds kRequestDebounce{100};

class Lsp {
public:
  // ---- Installed by the editor's owner; none by default.
  std::vector<std::shared_ptr<code_actions::CodeActionProvider>> code_action_providers;
  std::shared_ptr<completions::CompletionProvider> completion_provider;
  std::shared_ptr<hover::HoverProvider> hover_provider;
  std::shared_ptr<definitions::DefinitionProvider> definition_provider;
  std::shared_ptr<document_colors::DocumentColorProvider> document_color_provider;
  std::shared_ptr<semantic_tokens::DocumentRangeSemanticTokensProvider> semantic_token_provider;
  std::shared_ptr<const ShowDocumentHandler> show_document_handler;

  // ---- Requests in flight; storing a new one cancels the one before.
  uifw::Task<void> hover_task;      // a hover or definition-hover request
  uifw::Task<void> definition_task; // a go-to-definition request

  // Starts the colour and token requests for the text, with the providers installed.
  void update(const rope::Rope& text, uifw::Window& window, highlighting::EditorContext& cx);
  // Forgets the answers and cancels every pending request; providers stay installed.
  void reset();

  // The token runs that overlap the byte range, styled by the resolver (whole tokens, not cut
  // to the range).
  std::vector<std::pair<ByteRange, uifw::HighlightStyle>>
  semantic_tokens_for_range(const rope::Rope& text, ByteRange range,
                            const highlighting::HighlightStyleResolver& resolver) const;
  // The colours on the lines first_line..last_line (inclusive), as byte ranges.
  std::vector<std::pair<ByteRange, uifw::Hsla>>
  document_colors_for_range(const rope::Rope& text, uint32_t first_line, uint32_t last_line) const;

  // The apply steps of the two requests: true when what is shown changed. More than
  // document_colors::kMaxDocumentColors colours keep the previous ones.
  bool apply_document_colors(const std::vector<protocol::ColorInformation>& colors);
  bool apply_semantic_tokens(std::vector<semantic_tokens::SemanticToken> tokens);

  const std::vector<document_colors::DocumentColor>& document_colors() const { return colors_; }
  const std::vector<semantic_tokens::SemanticToken>& semantic_tokens() const { return tokens_; }

private:
  std::vector<document_colors::DocumentColor> colors_;
  std::vector<semantic_tokens::SemanticToken> tokens_;
  uifw::Task<void> color_task_;
  uifw::Task<void> token_task_;
};

namespace overlay {
// The completion and code-action menus' contents and whether each is shown.
struct ContextMenuContent {
  // Where the word being completed starts and what was typed of it, at the last request.
  std::optional<std::pair<size_t, std::string>> completion_trigger;
  // Shared with the menu that shows them, which would otherwise copy every item each time it
  // opens; never null.
  std::shared_ptr<const std::vector<protocol::CompletionItem>> completion_items =
      std::make_shared<const std::vector<protocol::CompletionItem>>();
  uint64_t completion_revision = 0; // bumped whenever the items are replaced or emptied
  bool completion_shown = false;
  std::vector<code_actions::CodeActionItem> code_action_items;
  uint64_t code_action_revision = 0; // bumped whenever a request stores its answer
  bool code_action_shown = false;
};
// The hover answer shown over a symbol's byte range.
struct HoverPopoverState {
  protocol::Hover hover;
  ByteRange range;
};
} // namespace overlay

} // namespace plume_base::input::lsp
