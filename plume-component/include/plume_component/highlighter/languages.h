// The closed set of languages the highlighter knows: each one's registry name, the names that
// select it, its tree-sitter grammar and its highlights, injections and locals query texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plume_component/highlighter/registry.h"

namespace plume_component::highlighter::languages {

// In the order the registry is filled.
enum class Language : uint8_t {
  Json,
  Text,
  Bash,
  C,
  Cpp,
  Css,
  Diff,
  Go,
  Html,
  Java,
  JavaScript,
  Kotlin,
  Lua,
  Make,
  Markdown,
  MarkdownInline,
  Php,
  Python,
  Ruby,
  Rust,
  Sql,
  Swift,
  Toml,
  Tsx,
  TypeScript,
  Yaml,
  Zig,
};

inline constexpr size_t kLanguageCount = 27;

// Every language, in registry order.
const std::array<Language, kLanguageCount>& all();

// The registry name: "json", "markdown_inline", ...
std::string_view name(Language language);

// The language whose registry name or alias ("js", "yml", "c++", "markdown-inline", ...) is
// exactly `name`, byte for byte: "JS" and "pyi" select nothing.
std::optional<Language> from_name(std::string_view name);

// The tree-sitter grammar; none for "text", which is plain, and for "diff", whose lines are
// classified without a parse (diff_lines).
const TSLanguage* grammar(Language language);

// The configuration the registry holds for the language: its name, grammar and query texts
// (an absent query is the empty text).
registry::LanguageConfig config(Language language);

} // namespace plume_component::highlighter::languages
