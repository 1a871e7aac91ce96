/*
 * Turns a language name or short alias, in either letter case, into a lowercase language name
 * handed back as shared text, by one pass over a small fixed table.
 */
#include "plume_component/highlighter/language_name.h"

#include <string>

#include "keel/text.h"

namespace plume_component::highlighter::language_name {

namespace {

struct Mapping {
  std::string_view from;
  std::string_view to;
};

constexpr Mapping kMappings[] = {
    {"sh", "bash"},       {"cs", "csharp"},      {"ex", "elixir"},
    {"js", "javascript"}, {"kt", "kotlin"},      {"kts", "kotlin"},
    {"ktm", "kotlin"},    {"md", "markdown"},    {"mdx", "markdown"},
    {"py", "python"},     {"pyi", "python"},     {"rb", "ruby"},
    {"rs", "rust"},       {"ts", "typescript"},  {"c++", "cpp"},
    {"yml", "yaml"},      {"scss", "css"},       {"php3", "php"},
    {"php4", "php"},      {"php5", "php"},       {"phtml", "php"},
    {"plain", "text"},    {"plaintext", "text"}, {"jsonc", "json"},
    {"makefile", "make"}, {"protobuf", "proto"}, {"markdown-inline", "markdown_inline"},
};

} // namespace

plume_base::text::SharedString language_name(std::string_view name) {
  std::string lower = keel::text::to_lower(name);
  // The lowered name is what gets compared, so the from column has to be lowercase: "YML" becomes
  // "yml" and yields "yaml".
  for (const Mapping& m : kMappings)
    if (m.from == lower)
      return plume_base::text::share(std::string(m.to));
  // A name with no row comes back lowered, so "Go" gives "go".
  return plume_base::text::share(std::move(lower));
}

} // namespace plume_component::highlighter::language_name
