// A language's editing rules: its bracket pairs, the pairs typing closes by itself and where it
// must not, the characters a pair may be closed before, and when a new line is indented. One
// immutable value shared by every editor of the language.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plume_base/input/highlighting.h"

namespace re2 {
class RE2;
}

namespace plume_base::input::language_config {

using highlighting::SyntaxContext;

struct BracketPair {
  std::string open;
  std::string close;
};

// A pair typing closes by itself, except in the listed syntax contexts.
struct AutoClosingPair {
  std::string open;
  std::string close;
  std::vector<SyntaxContext> not_in;
};

struct IndentationRules {
  std::shared_ptr<const re2::RE2> increase_indent_pattern;
  std::shared_ptr<const re2::RE2> decrease_indent_pattern;
};

// One pair as the typing rules try it.
struct ClosingPair {
  std::string_view open;
  std::string_view close;
  const std::vector<SyntaxContext>* not_in; // empty for a bracket pair
  bool excludes(SyntaxContext context) const;
};

struct LanguageConfig {
  // The rules of a language nobody configured: three bracket pairs, closed by typing outside
  // strings and comments together with the two quotes.
  LanguageConfig();

  std::vector<BracketPair> brackets;
  // None: the bracket pairs are closed; present and empty: nothing is.
  std::optional<std::vector<AutoClosingPair>> auto_closing_pairs;
  std::string autoclose_before;
  std::optional<IndentationRules> indentation_rules;

  // The pairs typing closes, in the order they are tried; pairs with an empty half are left out.
  std::vector<ClosingPair> closing_pairs() const;
  // Whether a new line after `before` (the line's text up to the caret, trailing white space
  // removed) is indented one level deeper: by the increase pattern when the rules have one,
  // else when it ends with an opening bracket.
  bool opens_indent(std::string_view before) const;
  // Whether a new line starting with `after` (the line's text from the caret) is outdented one
  // level; only the rules' decrease pattern says so.
  bool closes_indent(std::string_view after) const;
  // Whether a character right after the caret keeps a typed opener from being closed: anything
  // but white space and the autoclose-before characters.
  bool blocks_auto_close(char32_t next) const;

  // The default rules, built once.
  static std::shared_ptr<const LanguageConfig> shared_default();
};

} // namespace plume_base::input::language_config
