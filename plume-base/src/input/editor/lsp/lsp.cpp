/*
 * Keeps an editor's document colours and semantic tokens in step with its text. Lsp::update starts
 * a delayed request for each provider that is set; debounced_request passes a still-current answer
 * to the matching apply method, which stores it and reports whether anything changed. The two
 * range methods read those stored results and ask no provider. The hover and definition tasks also
 * live in Lsp, but InputBaseState fills them.
 */
#include "plume_base/input/lsp.h"

#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::lsp {

namespace {

using EditorState = state::InputBaseState<mode::EditorMode>;

// Waits out the debounce, asks through `ask(window, app)` and hands a successful answer for the
// unchanged text to `apply(lsp, answer)`, re-rendering when that changed something.
template <class Ask, class Apply>
uifw::Task<void> debounced_request(const rope::Rope& text, uifw::Window& window,
                                   highlighting::EditorContext& cx, Ask ask, Apply apply) {
  // The text is captured by value, so the task keeps the version it was started for, both to send
  // and to compare.
  return cx.spawn_in(window,
                     [text, ask = std::move(ask), apply = std::move(apply)](
                         uifw::WeakEntity<EditorState> self,
                         uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
                       co_await acx.foreground_executor().timer(kRequestDebounce);
                       // `ask` runs after the wait, so a task replaced during the debounce has not
                       // yet troubled the provider.
                       auto request = acx.update(
                           [&](uifw::Window& w, uifw::App& app) { return ask(text, w, app); });
                       if (!request)
                         co_return;
                       auto answer = co_await std::move(*request);
                       if (!answer)
                         co_return;
                       self.update(acx, [&](EditorState& s, uifw::Context<EditorState>& scx) {
                         // The text is compared first; an answer for older text is neither applied
                         // nor followed by a re-render.
                         if (s.text == text && apply(s.mode_state.lsp, std::move(*answer)))
                           scx.notify();
                       });
                     });
}

} // namespace

// Meant to be called with the new text after a change. Assigning a task replaces the earlier one
// of its kind, so a burst of edits comes down to a request for the last text. Results already
// stored stay until a new answer replaces them.
void Lsp::update(const rope::Rope& text, uifw::Window& window, highlighting::EditorContext& cx) {
  if (document_color_provider)
    color_task_ = debounced_request(
        text, window, cx,
        [provider = document_color_provider](const rope::Rope& t, uifw::Window& w, uifw::App& app) {
          return provider->document_colors(t, w, app);
        },
        [](Lsp& lsp, std::vector<protocol::ColorInformation> colors) {
          return lsp.apply_document_colors(colors);
        });
  if (semantic_token_provider) {
    // The legend is read along with the request and travels with it, because the token numbers in
    // the answer mean nothing without it.
    protocol::SemanticTokensLegend legend = semantic_token_provider->legend();
    token_task_ = debounced_request(
        text, window, cx,
        [provider = semantic_token_provider](const rope::Rope& t, uifw::Window& w, uifw::App& app) {
          // The request covers the whole document, so tokens_ can serve whatever range is asked
          // for later.
          return provider->semantic_tokens(t, ByteRange{0, t.len()}, w, app);
        },
        [legend = std::move(legend)](Lsp& lsp, protocol::SemanticTokens tokens) {
          return lsp.apply_semantic_tokens(semantic_tokens::decode_semantic_tokens(tokens, legend));
        });
  }
}

// Drops results and pending requests together, so that no late answer refills the lists just
// emptied. The providers stay set.
void Lsp::reset() {
  colors_.clear();
  tokens_.clear();
  hover_task = {};
  definition_task = {};
  color_task_ = {};
  token_task_ = {};
}

std::vector<std::pair<ByteRange, uifw::HighlightStyle>>
Lsp::semantic_tokens_for_range(const rope::Rope& text, ByteRange range,
                               const highlighting::HighlightStyleResolver& resolver) const {
  return semantic_tokens::tokens_for_range(tokens_, text, range, resolver);
}

std::vector<std::pair<ByteRange, uifw::Hsla>>
Lsp::document_colors_for_range(const rope::Rope& text, uint32_t first_line,
                               uint32_t last_line) const {
  return document_colors::colors_for_lines(colors_, text, first_line, last_line);
}

bool Lsp::apply_document_colors(const std::vector<protocol::ColorInformation>& colors) {
  auto decoded = document_colors::document_colors_from_response(colors);
  // Both a refused list and an unchanged one return false, which leaves colors_ as it was and
  // saves a re-render.
  if (!decoded || *decoded == colors_)
    return false;
  colors_ = std::move(*decoded);
  return true;
}

bool Lsp::apply_semantic_tokens(std::vector<semantic_tokens::SemanticToken> tokens) {
  // Equal tokens are reported as no change, so debounced_request does not notify.
  if (tokens == tokens_)
    return false;
  tokens_ = std::move(tokens);
  return true;
}

} // namespace plume_base::input::lsp
