// Completions: the provider that offers completion items for the word being typed and a single
// inline suggestion at the caret, and what the editor keeps of that suggestion.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

namespace plume_base::input::lsp::completions {

// A bare array of suggestions or a list of them.
using InlineCompletionResponse =
    std::variant<std::vector<protocol::InlineCompletionItem>, protocol::InlineCompletionList>;

class CompletionProvider {
public:
  virtual ~CompletionProvider() = default;
  // The items for the caret at `offset`; the editor shows them in the order given.
  virtual uifw::Task<keel::Result<protocol::CompletionResponse>>
  completions(const rope::Rope& text, size_t offset, protocol::CompletionContext context,
              uifw::Window& window, uifw::App& cx) = 0;
  // The suggestions for the caret at `offset`; the editor shows the first.
  virtual uifw::Task<keel::Result<InlineCompletionResponse>>
  inline_completion(const rope::Rope& text, size_t offset,
                    protocol::InlineCompletionContext context, uifw::Window& window,
                    uifw::App& cx) = 0;
  // How long after typing the inline suggestion is asked for.
  virtual uifw::Duration inline_completion_delay() = 0;
  // Whether `typed`, which begins at byte `offset`, should ask for completions.
  virtual bool is_completion_trigger(size_t offset, std::string_view typed, uifw::App& cx) = 0;
};

// The suggestion shown as ghost text at the caret (its insert text) and the request for the
// next one; dropping the request cancels it.
struct InlineCompletion {
  std::optional<std::string> text;
  uifw::Task<void> task;
};

// The items of an answer, whichever form it took (a list's `isIncomplete` is not used).
std::vector<protocol::CompletionItem> completion_items(protocol::CompletionResponse response);
// The first suggestion of an answer, if any.
std::optional<protocol::InlineCompletionItem>
first_inline_completion(InlineCompletionResponse response);

// What choosing an item inserts and where: its text edit (the replace range of an
// insert-or-replace edit), else its insert text at `end` (the typed prefix stays), else its
// label over start..end. Ranges are clamped to the text.
struct CompletionEdit {
  ByteRange range;
  std::string text;
  bool operator==(const CompletionEdit&) const = default;
};
CompletionEdit completion_edit(const protocol::CompletionItem& item, const rope::Rope& text,
                               size_t start, size_t end);

// The start of the word being completed after `typed` was typed at `start`: the stored
// trigger's start when typing continues its word (the start lies within the old query, both on
// character boundaries, and the old query begins with the text between them), else `start`.
size_t completion_word_start(const rope::Rope& text,
                             const std::optional<std::pair<size_t, std::string>>& trigger,
                             size_t start);

} // namespace plume_base::input::lsp::completions
