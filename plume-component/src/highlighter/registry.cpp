/*
 * Keeps the known languages in a map behind a mutex and answers questions about them by name. A
 * lookup tries the name as a key, then as another name for a built-in language, and hands back a
 * copy, so parser() and has_parser() go on without the lock. The last part stands apart: it finds
 * the theme style for a dotted syntax name by binary search in a sorted key table.
 */
#include "plume_component/highlighter/registry.h"

#include <algorithm>
#include <array>
#include <utility>

#include <tree_sitter/api.h>

#include "plume_component/highlighter/language_name.h"
#include "plume_component/highlighter/languages.h"
#include "quoted.h"

namespace plume_component::highlighter::registry {

using keel::Error;

// The texts are copied into shared strings, so the views need not outlive the call; the grammar is
// kept as a bare pointer.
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

// An exact key wins over the name from_name() maps to. The config is returned by value, since a
// reference into the map would be read after the lock is released.
std::optional<LanguageConfig> LanguageRegistry::language(std::string_view name) const {
  std::lock_guard lock(mutex_);
  if (auto it = languages_.find(name); it != languages_.end())
    return it->second;
  if (const auto language = languages::from_name(name))
    if (auto it = languages_.find(languages::name(*language)); it != languages_.end())
      return it->second;
  return std::nullopt;
}

// No language is set on the parser here: the grammar travels beside it.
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
  // Diff counts even with a null grammar, for which parser() gives an error.
  return config->grammar != nullptr || *config->name == languages::name(languages::Language::Diff);
}

// The inner scope drops the lock before the fallback, which needs nothing from the map.
SharedString LanguageRegistry::editing_language_name(std::string_view name) const {
  {
    std::lock_guard lock(mutex_);
    if (auto it = languages_.find(name); it != languages_.end())
      return it->second.name;
  }
  return language_name::language_name(name);
}

namespace {

using SyntaxField = std::optional<ThemeStyle> SyntaxColors::*;

// The syntax keys with their fields, in byte order (the order of the key list).
constexpr std::array<std::pair<std::string_view, SyntaxField>, 41> kSyntaxFields = {{
#define PLUME_ROW(field, key) {key, &SyntaxColors::field},
    PLUME_HIGHLIGHT_SYNTAX_KEYS(PLUME_ROW)
#undef PLUME_ROW
}};
// entry() searches by bisection, so a key out of byte order stops the build here instead of being
// missed at run time.
static_assert(std::is_sorted(kSyntaxFields.begin(), kSyntaxFields.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

// Null means an unknown key; a known key may still point to an empty optional, so callers test
// both.
const std::optional<ThemeStyle>* entry(const SyntaxColors& colors, std::string_view key) {
  const auto it =
      std::lower_bound(kSyntaxFields.begin(), kSyntaxFields.end(), key,
                       [](const auto& row, std::string_view k) { return row.first < k; });
  if (it == kSyntaxFields.end() || it->first != key)
    return nullptr;
  return &(colors.*(it->second));
}

uifw::HighlightStyle convert(const ThemeStyle& s) {
  uifw::HighlightStyle out;
  out.color = s.color;
  if (s.font_weight)
    out.font_weight = uifw::FontWeight{static_cast<float>(*s.font_weight)};
  if (s.font_style)
    out.font_style =
        *s.font_style == FontStyle::Italic ? uifw::FontStyle::Italic : uifw::FontStyle::Normal;
  return out;
}

} // namespace

std::optional<uifw::HighlightStyle> SyntaxColors::style(std::string_view name) const {
  if (name.empty())
    return std::nullopt;
  if (const auto* own = entry(*this, name); own && *own)
    return convert(**own);
  // Only the part before the first dot is tried next: "a.b.c" falls back to "a", never to "a.b".
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0)
    return std::nullopt;
  if (const auto* parent = entry(*this, name.substr(0, dot)); parent && *parent)
    return convert(**parent);
  return std::nullopt;
}

} // namespace plume_component::highlighter::registry
