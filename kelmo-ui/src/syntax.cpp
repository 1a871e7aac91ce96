/*
 * Names the language of a file from its path alone, without opening it. Two whole file names are
 * tried first, then the text after the last dot is looked up in a table.
 */
#include "kelmo/syntax.h"

#include <array>
#include <utility>

namespace kelmo::syntax {

namespace {

// The size must equal the number of rows: spare places would hold empty pairs, and a name ending
// in a dot would match them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kByExtension{{
    {"rs", "rust"},         {"go", "go"},           {"js", "javascript"},
    {"mjs", "javascript"},  {"cjs", "javascript"},  {"jsx", "javascript"},
    {"ts", "typescript"},   {"mts", "typescript"},  {"cts", "typescript"},
    {"tsx", "tsx"},         {"md", "markdown"},     {"mdx", "markdown"},
    {"markdown", "markdown"}, {"py", "python"},     {"sh", "bash"},
    {"zsh", "bash"},        {"bash", "bash"},       {"kt", "kotlin"},
    {"kts", "kotlin"},      {"c", "c"},             {"h", "c"},
    {"cc", "cpp"},          {"cpp", "cpp"},         {"hpp", "cpp"},
    {"rb", "ruby"},         {"htm", "html"},        {"html", "html"},
    {"css", "css"},         {"scss", "css"},        {"yml", "yaml"},
    {"yaml", "yaml"},       {"json", "json"},       {"jsonc", "json"},
    {"toml", "toml"},       {"java", "java"},       {"swift", "swift"},
    {"sql", "sql"},         {"lua", "lua"},         {"php", "php"},
    {"zig", "zig"},
}};

} // namespace

// The result points at string literals, so it outlives `path`. Matching is case-sensitive.
std::optional<std::string_view> language_of(std::string_view path) {
  // Cutting the folders off first keeps their dots out: "v1.2/notes" has no extension.
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "Makefile")
    return "make";
  if (name == "Dockerfile")
    return "dockerfile";
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return std::nullopt;
  // A leading dot counts too, so ".zsh" gives "bash".
  const std::string_view extension = name.substr(dot + 1);
  for (const auto& [known, language] : kByExtension)
    if (known == extension)
      return language;
  return std::nullopt;
}

} // namespace kelmo::syntax
