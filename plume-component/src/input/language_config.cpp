/*
 * Supplies the editing rules for each language: brackets, auto-closing pairs, indentation patterns
 * and syntax context. The configurations for text, json and python are built once, when the
 * provider is constructed, and lookups hand out shared pointers to them or to one plain default.
 * The init function installs the provider in the app, where the input code can ask it by language
 * name.
 */
#include "plume_component/input/language_config.h"

#include <re2/re2.h>

#include "keel/text.h"
#include "plume_component/highlighter/registry.h"
#include "plume_component/input/syntax_context.h"
#include "uifw/check.h"

namespace plume_component::input::language_config {

using plume_base::input::highlighting::SyntaxContext;
using plume_base::input::language_config::AutoClosingPair;

namespace {

// `\s` as Unicode white space: the C0 controls tab to carriage return, next line and every
// space separator. RE2's `$` matches only at the very end of the text.
constexpr const char* kIncrease = R"([\{\(\[:][\t-\r\x{85}\p{Z}]*$)";
// Matches a line whose first character after white space is a closing bracket: "  ) + 1" matches,
// "a)" does not.
constexpr const char* kDecrease = R"(^[\t-\r\x{85}\p{Z}]*[\}\)\]])";

std::shared_ptr<const re2::RE2> compile(const char* pattern) {
  auto re = std::make_shared<const re2::RE2>(pattern);
  // The patterns are constants, so a failure here is a programming error and shows up at the first
  // use.
  uifw::check(re->ok(), "python indentation pattern does not compile");
  return re;
}

} // namespace

// Compiled on the first call and shared from then on.
const IndentationRules& python_indent() {
  static const IndentationRules rules{compile(kIncrease), compile(kDecrease)};
  return rules;
}

LanguageConfig default_language_config(std::string_view name) {
  // Lowercased so that "JSON" and "json" get the same rules.
  const std::string lower = keel::text::to_lower(name);
  LanguageConfig config;
  if (lower == "text") {
    config.brackets.clear();
    // Stores a list that is present but empty, so plain text closes nothing. Python leaves the
    // list unset, which is a different value.
    config.auto_closing_pairs.emplace();
  } else if (lower == "json") {
    config.brackets = {{"{", "}"}, {"[", "]"}};
    const std::vector<SyntaxContext> outside = {SyntaxContext::String, SyntaxContext::Comment};
    config.auto_closing_pairs = std::vector<AutoClosingPair>{
        {"{", "}", outside}, {"[", "]", outside}, {"\"", "\"", outside}};
  } else if (lower == "python") {
    config.indentation_rules = python_indent();
  }
  return config;
}

// ---- The kit's provider

ComponentLanguages::ComponentLanguages() : default_(std::make_shared<const LanguageConfig>()) {
  for (const char* name : {"text", "json", "python"})
    configs_.emplace(name, std::make_shared<const LanguageConfig>(default_language_config(name)));
}

std::shared_ptr<const std::string> ComponentLanguages::language_name(std::string_view name) const {
  return highlighter::registry::LanguageRegistry::singleton().editing_language_name(name);
}

std::shared_ptr<const LanguageConfig> ComponentLanguages::config(std::string_view canonical) const {
  const auto found = configs_.find(canonical);
  // The lookup does not change case, so callers must pass the canonical name. Any name without a
  // configuration gets the shared default, never null.
  return found != configs_.end() ? found->second : default_;
}

std::shared_ptr<const plume_base::input::highlighting::SyntaxContextProvider>
ComponentLanguages::syntax_context_provider(std::string_view canonical) const {
  return syntax_context::syntax_context_provider(canonical);
}

void init(uifw::App& cx) {
  plume_base::input::language::set_language_provider(std::make_shared<const ComponentLanguages>(),
                                                     cx);
}

} // namespace plume_component::input::language_config
