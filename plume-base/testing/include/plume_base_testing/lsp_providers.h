// Language-server providers of this process that answer what a test or a gallery page scripts:
// a fixed answer (or error) after an optional delay of the framework's clock, recording every
// request they get.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keel/result.h"
#include "plume_base/input/lsp.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/executor.h"

namespace plume_base_testing {

namespace lsp_testing {
// A task of the app's foreground executor that yields `answer` after `delay`.
template <class T>
uifw::Task<keel::Result<T>> answer_after(uifw::App& cx, uifw::Duration delay,
                                         keel::Result<T> answer) {
  // The task's closure holds copies of the executor and delay and owns the answer, so it uses
  // neither `cx` nor this call's parameters once the function has returned.
  auto ex = cx.foreground_executor();
  return ex.spawn(
      [ex, delay, answer = std::move(answer)]() mutable -> uifw::Async<keel::Result<T>> {
        // A zero delay skips the timer, so such an answer does not depend on the clock being moved
        // on.
        if (delay > uifw::Duration::zero())
          co_await ex.timer(delay);
        // The answer is moved out of the closure, which is why the lambda is mutable and yields
        // its answer a single time.
        co_return std::move(answer);
      });
}
} // namespace lsp_testing

// What a scripted provider answers and what it was asked.
template <class T> struct Script {
  // Value-initialised, so a provider nobody scripted succeeds with an empty or default answer
  // instead of failing.
  T answer{};
  std::optional<std::string> error; // answered instead of `answer` when set
  uifw::Duration delay{};
  // `respond` appends to this list and to `texts` together, so entry i of both belongs to the same
  // request.
  std::vector<uifw::Instant> asked_at;
  std::vector<plume_base::rope::Rope> texts;

  // Logs the request before it builds the task, so a request counts as asked even while its answer
  // is still waiting out the delay.
  uifw::Task<keel::Result<T>> respond(const plume_base::rope::Rope& text, uifw::App& cx) {
    asked_at.push_back(cx.foreground_executor().now());
    texts.push_back(text);
    // `answer` and `error` are copied at the time of the request. The same script can therefore
    // answer many requests, and changing it later does not alter an answer already on its way.
    keel::Result<T> result = error ? keel::Result<T>(keel::Error(*error)) : keel::Result<T>(answer);
    return lsp_testing::answer_after(cx, delay, std::move(result));
  }
};

class ScriptedColors final
    : public plume_base::input::lsp::document_colors::DocumentColorProvider,
      public Script<std::vector<plume_base::input::lsp::protocol::ColorInformation>> {
public:
  uifw::Task<keel::Result<std::vector<plume_base::input::lsp::protocol::ColorInformation>>>
  document_colors(const plume_base::rope::Rope& text, uifw::Window&, uifw::App& cx) override {
    return respond(text, cx);
  }
};

class ScriptedTokens final
    : public plume_base::input::lsp::semantic_tokens::DocumentRangeSemanticTokensProvider,
      public Script<plume_base::input::lsp::protocol::SemanticTokens> {
public:
  plume_base::input::lsp::protocol::SemanticTokensLegend token_legend;
  // One entry per token request, in step with `texts` of the script.
  std::vector<plume_base::ByteRange> ranges;

  // Handed out as it stands at each call. Tokens name their types by index into this legend, so it
  // has to be scripted to match `answer`.
  plume_base::input::lsp::protocol::SemanticTokensLegend legend() override { return token_legend; }
  uifw::Task<keel::Result<plume_base::input::lsp::protocol::SemanticTokens>>
  semantic_tokens(const plume_base::rope::Rope& text, plume_base::ByteRange range, uifw::Window&,
                  uifw::App& cx) override {
    ranges.push_back(range);
    return respond(text, cx);
  }
};

class ScriptedDefinitions final
    : public plume_base::input::lsp::definitions::DefinitionProvider,
      public Script<std::vector<plume_base::input::lsp::protocol::LocationLink>> {
public:
  // The offset of each request, in step with `texts`.
  std::vector<size_t> offsets;

  uifw::Task<keel::Result<std::vector<plume_base::input::lsp::protocol::LocationLink>>>
  definitions(const plume_base::rope::Rope& text, size_t offset, uifw::Window&,
              uifw::App& cx) override {
    offsets.push_back(offset);
    return respond(text, cx);
  }
};

class ScriptedHover final : public plume_base::input::lsp::hover::HoverProvider,
                            public Script<std::optional<plume_base::input::lsp::protocol::Hover>> {
public:
  std::vector<size_t> offsets;

  uifw::Task<keel::Result<std::optional<plume_base::input::lsp::protocol::Hover>>>
  hover(const plume_base::rope::Rope& text, size_t offset, uifw::Window&, uifw::App& cx) override {
    offsets.push_back(offset);
    return respond(text, cx);
  }
};

// Completions: items for every trigger the test allows (all by default), and one inline
// suggestion after `inline_delay`.
class ScriptedCompletions final
    : public plume_base::input::lsp::completions::CompletionProvider,
      public Script<plume_base::input::lsp::protocol::CompletionResponse> {
public:
  // Contexts of the completion requests only, in step with this object's own `texts`. Inline
  // requests are logged in `suggestion`.
  std::vector<plume_base::input::lsp::protocol::CompletionContext> contexts;
  // Called without a check for emptiness, so a replacement must hold a function: calling an empty
  // std::function throws.
  std::function<bool(size_t, std::string_view)> triggers = [](size_t, std::string_view) {
    return true;
  };
  // A member and not a second base, so its answer, error, delay and log stay apart from those of
  // the completion list.
  Script<plume_base::input::lsp::completions::InlineCompletionResponse> suggestion;
  // This is the wait reported to the caller through `inline_completion_delay`. `suggestion.delay`
  // is a different wait, which holds back the answer after the request has come in.
  uifw::Duration inline_delay = std::chrono::milliseconds(50);

  uifw::Task<keel::Result<plume_base::input::lsp::protocol::CompletionResponse>>
  completions(const plume_base::rope::Rope& text, size_t,
              plume_base::input::lsp::protocol::CompletionContext context, uifw::Window&,
              uifw::App& cx) override {
    contexts.push_back(std::move(context));
    return respond(text, cx);
  }
  uifw::Task<keel::Result<plume_base::input::lsp::completions::InlineCompletionResponse>>
  inline_completion(const plume_base::rope::Rope& text, size_t,
                    plume_base::input::lsp::protocol::InlineCompletionContext, uifw::Window&,
                    uifw::App& cx) override {
    return suggestion.respond(text, cx);
  }
  uifw::Duration inline_completion_delay() override { return inline_delay; }
  bool is_completion_trigger(size_t offset, std::string_view typed, uifw::App&) override {
    return triggers(offset, typed);
  }
};

// Code actions under an id; every action applied is recorded.
class ScriptedCodeActions final
    : public plume_base::input::lsp::code_actions::CodeActionProvider,
      public Script<std::vector<plume_base::input::lsp::protocol::CodeAction>> {
public:
  // The name is put in shared storage once, so every call of `id` returns the same string object.
  explicit ScriptedCodeActions(std::string name)
      : name_(std::make_shared<const std::string>(std::move(name))) {}
  std::vector<plume_base::ByteRange> ranges;
  std::vector<plume_base::input::lsp::protocol::CodeAction> applied;

  std::shared_ptr<const std::string> id() const override { return name_; }
  uifw::Task<keel::Result<std::vector<plume_base::input::lsp::protocol::CodeAction>>>
  code_actions(const plume_base::input::lsp::code_actions::EditorEntity& editor,
               plume_base::ByteRange range, uifw::Window&, uifw::App& cx) override {
    ranges.push_back(range);
    // This request brings the editor and not a text, so the text logged is the one the editor
    // holds at this moment.
    return respond(editor.read(cx).text, cx);
  }
  uifw::Task<keel::Result<void>>
  apply_code_action(const plume_base::input::lsp::code_actions::EditorEntity&,
                    plume_base::input::lsp::protocol::CodeAction action, bool, uifw::Window&,
                    uifw::App& cx) override {
    // Recorded in the call itself, before the returned task has run. The editor is left as it is.
    applied.push_back(std::move(action));
    // Applying succeeds whatever the script says: `error` and `delay` act on `code_actions` alone.
    return cx.foreground_executor().spawn(
        []() -> uifw::Async<keel::Result<void>> { co_return keel::Result<void>(); });
  }

private:
  std::shared_ptr<const std::string> name_;
};

} // namespace plume_base_testing
