// Semantic tokens: the highlight names a language server gives to ranges of the text, decoded
// from the protocol's relative encoding and looked up by byte range for painting.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keel/result.h"
#include "plume_base/byte_range.h"
#include "plume_base/input/lsp/protocol.h"
#include "plume_base/rope.h"
#include "uifw/executor.h"
#include "uifw/text.h"

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::input::highlighting {
class HighlightStyleResolver;
}

namespace plume_base::input::lsp::semantic_tokens {

// Answers semantic tokens for a byte range of the text.
class DocumentRangeSemanticTokensProvider {
public:
  virtual ~DocumentRangeSemanticTokensProvider() = default;
  // The names the answers' token type indices refer to.
  virtual protocol::SemanticTokensLegend legend() = 0;
  virtual uifw::Task<keel::Result<protocol::SemanticTokens>>
  semantic_tokens(const rope::Rope& text, ByteRange range, uifw::Window& window, uifw::App& cx) = 0;
};

// One decoded token: its range and the legend's name of its type, which is the highlight name.
struct SemanticToken {
  protocol::Range range;
  std::shared_ptr<const std::string> name;
  bool operator==(const SemanticToken& o) const {
    return range == o.range && (name == o.name || (name && o.name && *name == *o.name));
  }
};

// The tokens of `tokens.data`, sorted by start (line, then character). A type index outside the
// legend drops that token but its deltas still move the position; numbers after the last whole
// group of five are ignored; modifiers and the result id are not used.
std::vector<SemanticToken> decode_semantic_tokens(const protocol::SemanticTokens& tokens,
                                                  const protocol::SemanticTokensLegend& legend);

// The runs of the tokens that overlap `range` (touching it is not enough), each over the whole
// token and styled by the resolver; tokens the resolver has no style for, and empty ones, are
// left out. `tokens` is sorted by start; `text` is the text their positions refer to.
std::vector<std::pair<ByteRange, uifw::HighlightStyle>>
tokens_for_range(const std::vector<SemanticToken>& tokens, const rope::Rope& text, ByteRange range,
                 const highlighting::HighlightStyleResolver& resolver);

} // namespace plume_base::input::lsp::semantic_tokens
