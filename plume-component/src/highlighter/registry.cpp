#include "plume_component/highlighter/registry.h"

#include <tree_sitter/api.h>

#include "plume_component/highlighter/language_name.h"
#include "plume_component/highlighter/languages.h"
#include "quoted.h"

namespace plume_component::highlighter::registry {

using keel::Error;

LanguageConfig::LanguageConfig(std::string_view name, const TSLanguage* grammar,
                               std::string_view highlights, std::string_view injections,
                               std::string_view locals)
    : name(plume_base::text::share(std::string(name))), grammar(grammar),
      highlights(plume_base::text::share(std::string(highlights))),
      injections(plume_base::text::share(std::string(injections))),
      locals(plume_base::text::share(std::string(locals))) {}

void ParserDeleter::operator()(TSParser* parser) const {
  ts_parser_delete(parser);
}

LanguageRegistry& LanguageRegistry::singleton() {
  static LanguageRegistry registry;
  return registry;
}

LanguageRegistry::LanguageRegistry() {
  for (const languages::Language language : languages::all())
    languages_.emplace(std::string(languages::name(language)), languages::config(language));
}

std::optional<LanguageConfig> LanguageRegistry::language(std::string_view name) const {
  std::lock_guard lock(mutex_);
  if (auto it = languages_.find(name); it != languages_.end())
    return it->second;
  if (const auto language = languages::from_name(name))
    if (auto it = languages_.find(languages::name(*language)); it != languages_.end())
      return it->second;
  return std::nullopt;
}

keel::Result<ParserAndGrammar> LanguageRegistry::parser(std::string_view name) const {
  const auto config = language(name);
  if (!config)
    return Error::format("language {} is not registered", quoted(name));
  if (!config->grammar)
    return Error::format("language {} has no grammar", quoted(name));
  return ParserAndGrammar{Parser(ts_parser_new()), config->grammar};
}

bool LanguageRegistry::has_parser(std::string_view name) const {
  const auto config = language(name);
  if (!config)
    return false;
  return config->grammar != nullptr || *config->name == languages::name(languages::Language::Diff);
}

SharedString LanguageRegistry::editing_language_name(std::string_view name) const {
  {
    std::lock_guard lock(mutex_);
    if (auto it = languages_.find(name); it != languages_.end())
      return it->second.name;
  }
  return language_name::language_name(name);
}

} // namespace plume_component::highlighter::registry
