// The component layer's editing rules of languages and the language provider that hands them,
// with its syntax contexts, to every code editor.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "plume_base/input/language.h"
#include "plume_base/input/language_config.h"

namespace uifw {
class App;
}

namespace plume_component::input::language_config {

using plume_base::input::language_config::IndentationRules;
using plume_base::input::language_config::LanguageConfig;

// The rules of a language name, lower-cased first: "text" closes, skips over and indents
// nothing; "json" pairs braces, brackets and double quotes; "python" indents after a line that
// ends with an opening bracket or a colon and outdents before a closing bracket; every other
// name gets the default rules.
LanguageConfig default_language_config(std::string_view name);

// Python's indentation rules, compiled once and shared by every python configuration.
const IndentationRules& python_indent();

// The provider installed by the kit: the canonical name from the highlighter registry, the
// rules of "text", "json" and "python" (looked up exactly) or the default ones, and a syntax
// context from the language's grammar.
class ComponentLanguages final : public plume_base::input::language::LanguageProvider {
public:
  ComponentLanguages();
  std::shared_ptr<const std::string> language_name(std::string_view name) const override;
  std::shared_ptr<const LanguageConfig> config(std::string_view canonical) const override;
  std::shared_ptr<const plume_base::input::highlighting::SyntaxContextProvider>
  syntax_context_provider(std::string_view canonical) const override;

private:
  std::map<std::string, std::shared_ptr<const LanguageConfig>, std::less<>> configs_;
  std::shared_ptr<const LanguageConfig> default_;
};

// Installs ComponentLanguages for the application; the kit's start-up calls it.
void init(uifw::App& cx);

} // namespace plume_component::input::language_config
