// Whether an offset of a code editor's text lies in code, a string or a comment, from a parse of
// the whole text with the language's grammar, kept until the text changes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "plume_base/input/highlighting.h"
#include "plume_component/highlighter/highlighter.h"
#include "plume_component/highlighter/registry.h"

namespace plume_component::input::syntax_context {

using plume_base::input::highlighting::SyntaxContext;
using plume_base::input::highlighting::SyntaxContextProvider;
using plume_base::rope::Rope;

// How long a parse of a longer text may take; past it every offset of that text is code.
constexpr std::chrono::microseconds kParseBudget{5000};
// Texts up to this length are parsed whole whatever the clock says: they parse in well under a
// millisecond, so running out there only means the thread was held up, and the contexts of a
// short text would then come and go with the machine's load.
constexpr size_t kAlwaysParsedBytes = 64 * 1024;

class TreeSitterSyntaxContext final : public SyntaxContextProvider {
public:
  // The parser must have its grammar set.
  explicit TreeSitterSyntaxContext(highlighter::registry::Parser parser);

  // Parses the text when it is not the one asked about last (an unchanged text costs no parse
  // and no scan of shared parts), then classifies the nodes around the offset: an offset past
  // the end counts as the end; the place before a string's opening quote is code, a line
  // comment's end is in the comment, an embedded expression of a string is code.
  SyntaxContext context_at(const Rope& text, size_t offset) const override;

  // The context a node kind stands for, lower-cased first: "template_substitution" and
  // "interpolation" are code; kinds containing "comment" are comments, then those containing
  // "string" strings; none for others.
  static std::optional<SyntaxContext> classify(std::string_view kind);

  // How many parses ran (each one of a changed text).
  size_t parses() const { return parses_; }

private:
  struct Parsed {
    Rope text;
    highlighter::highlighter::SyntaxTree tree; // none: that parse was given up
  };
  mutable plume_base::input::highlighting::BorrowCell<highlighter::registry::Parser> parser_;
  mutable plume_base::input::highlighting::BorrowCell<std::optional<Parsed>> cache_;
  mutable size_t parses_ = 0;
};

// The context provider of a canonical language name; none when the registry has no grammar for
// it (every offset is then code).
std::shared_ptr<const SyntaxContextProvider> syntax_context_provider(std::string_view language);

} // namespace plume_component::input::syntax_context
