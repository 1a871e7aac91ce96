// Language-server providers of this process that answer what a test or a gallery page scripts:
// a fixed answer (or error) after an optional delay of the framework's clock, recording every
// request they get.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keel/result.h"
#include "plume_base/input/lsp.h"
#include "uifw/app.h"
#include "uifw/executor.h"

namespace plume_base_testing {

namespace lsp_testing {
// A task of the app's foreground executor that yields `answer` after `delay`.
template <class T>
uifw::Task<keel::Result<T>> answer_after(uifw::App& cx, uifw::Duration delay,
                                         keel::Result<T> answer) {
  auto ex = cx.foreground_executor();
  return ex.spawn(
      [ex, delay, answer = std::move(answer)]() mutable -> uifw::Async<keel::Result<T>> {
        if (delay > uifw::Duration::zero())
          co_await ex.timer(delay);
        co_return std::move(answer);
      });
}
} // namespace lsp_testing

// What a scripted provider answers and what it was asked.
template <class T> struct Script {
  T answer{};
  std::optional<std::string> error; // answered instead of `answer` when set
  uifw::Duration delay{};
  std::vector<uifw::Instant> asked_at;
  std::vector<plume_base::rope::Rope> texts;

  uifw::Task<keel::Result<T>> respond(const plume_base::rope::Rope& text, uifw::App& cx) {
    asked_at.push_back(cx.foreground_executor().now());
    texts.push_back(text);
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
  std::vector<plume_base::ByteRange> ranges;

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
  std::vector<size_t> offsets;

  uifw::Task<keel::Result<std::vector<plume_base::input::lsp::protocol::LocationLink>>>
  definitions(const plume_base::rope::Rope& text, size_t offset, uifw::Window&,
              uifw::App& cx) override {
    offsets.push_back(offset);
    return respond(text, cx);
  }
};

} // namespace plume_base_testing
