/*
 * Ties each Language value to its name, tree-sitter grammar and query texts, and builds the
 * registry configuration from them. A constant table indexed by the numeric value of Language sits
 * behind the lookups, and a compile-time check keeps its order in step with the enum. A second
 * table adds alternative spellings. A caller can go from text to Language with from_name and on to
 * config, which calls the grammar function and fetches the embedded texts; TypeScript alone has
 * its highlights joined from two of them.
 */
#include "plume_component/highlighter/languages.h"

#include <string>

#include "query_data.h"

extern "C" {
// C linkage keeps these names unmangled, so that they bind to the C parsers at link time.
const TSLanguage* tree_sitter_bash();
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_cpp();
const TSLanguage* tree_sitter_css();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_html();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_json();
const TSLanguage* tree_sitter_kotlin();
const TSLanguage* tree_sitter_lua();
const TSLanguage* tree_sitter_make();
const TSLanguage* tree_sitter_markdown();
const TSLanguage* tree_sitter_markdown_inline();
const TSLanguage* tree_sitter_php();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_ruby();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_sql();
const TSLanguage* tree_sitter_swift();
const TSLanguage* tree_sitter_toml();
const TSLanguage* tree_sitter_tsx();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_yaml();
const TSLanguage* tree_sitter_zig();
}

namespace plume_component::highlighter::languages {

namespace {

using GrammarFn = const TSLanguage* (*)();

// Query texts are embedded files named "<folder>/<kind>.scm"; an empty folder means no text.
struct Entry {
  // Must equal the entry's index in kEntries, because entry() uses the value as an index.
  Language language;
  std::string_view name;
  // Null for a language without a grammar, such as Text or Diff; grammar() then returns null
  // instead of calling it.
  GrammarFn grammar;
  std::string_view highlights;
  // The folder may belong to another language: TypeScript names "javascript" here and so reads
  // "javascript/injections.scm".
  std::string_view injections;
  std::string_view locals;
};

constexpr std::array<Entry, kLanguageCount> kEntries = {{
    {Language::Json, "json", tree_sitter_json, "json", "", ""},
    {Language::Text, "text", nullptr, "", "", ""},
    {Language::Bash, "bash", tree_sitter_bash, "bash", "", ""},
    {Language::C, "c", tree_sitter_c, "c", "", ""},
    {Language::Cpp, "cpp", tree_sitter_cpp, "cpp", "", ""},
    {Language::Css, "css", tree_sitter_css, "css", "", ""},
    {Language::Diff, "diff", nullptr, "", "", ""},
    {Language::Go, "go", tree_sitter_go, "go", "", ""},
    {Language::Html, "html", tree_sitter_html, "html", "html", ""},
    {Language::Java, "java", tree_sitter_java, "java", "", ""},
    {Language::JavaScript, "javascript", tree_sitter_javascript, "javascript", "javascript",
     "javascript"},
    {Language::Kotlin, "kotlin", tree_sitter_kotlin, "kotlin", "", ""},
    {Language::Lua, "lua", tree_sitter_lua, "lua", "lua", "lua"},
    {Language::Make, "make", tree_sitter_make, "make", "", ""},
    {Language::Markdown, "markdown", tree_sitter_markdown, "markdown", "markdown", ""},
    {Language::MarkdownInline, "markdown_inline", tree_sitter_markdown_inline, "markdown_inline",
     "", ""},
    {Language::Php, "php", tree_sitter_php, "php", "php", ""},
    {Language::Python, "python", tree_sitter_python, "python", "", ""},
    {Language::Ruby, "ruby", tree_sitter_ruby, "ruby", "", "ruby"},
    {Language::Rust, "rust", tree_sitter_rust, "rust", "rust", ""},
    {Language::Sql, "sql", tree_sitter_sql, "sql", "", ""},
    // Parsed (and folded) without highlight captures.
    {Language::Swift, "swift", tree_sitter_swift, "", "", ""},
    {Language::Toml, "toml", tree_sitter_toml, "toml", "", ""},
    // Its own small query (the typescript-only patterns); shares the typescript locals.
    {Language::Tsx, "tsx", tree_sitter_tsx, "typescript", "", "typescript"},
    // The typescript-only patterns before the javascript ones (see typescript_highlights), the
    // javascript injections as they stand.
    {Language::TypeScript, "typescript", tree_sitter_typescript, "typescript", "javascript",
     "typescript"},
    {Language::Yaml, "yaml", tree_sitter_yaml, "yaml", "", ""},
    {Language::Zig, "zig", tree_sitter_zig, "zig", "zig", ""},
}};

// With two rows swapped, entry() would hand out the wrong grammar and queries. A missing row is
// caught as well: the end of the array is then zero-filled, and language value 0 differs from the
// index there.
static_assert(
    [] {
      for (size_t i = 0; i < kLanguageCount; ++i)
        if (static_cast<size_t>(kEntries[i].language) != i)
          return false;
      return true;
    }(),
    "kEntries follows the order of Language");

struct Alias {
  std::string_view name;
  Language language;
};

// from_name searches kEntries first, so a row here that repeats an entry name would have no
// effect.
constexpr Alias kAliases[] = {
    {"jsonc", Language::Json},     {"plain", Language::Text},
    {"plaintext", Language::Text}, {"sh", Language::Bash},
    {"c++", Language::Cpp},        {"scss", Language::Css},
    {"js", Language::JavaScript},  {"kt", Language::Kotlin},
    {"kts", Language::Kotlin},     {"ktm", Language::Kotlin},
    {"makefile", Language::Make},  {"md", Language::Markdown},
    {"mdx", Language::Markdown},   {"markdown-inline", Language::MarkdownInline},
    {"php3", Language::Php},       {"php4", Language::Php},
    {"php5", Language::Php},       {"phtml", Language::Php},
    {"py", Language::Python},      {"rb", Language::Ruby},
    {"rs", Language::Rust},        {"ts", Language::TypeScript},
    {"yml", Language::Yaml},
};

// There is no range check, so the value must be a real enumerator below kLanguageCount.
const Entry& entry(Language language) {
  return kEntries[static_cast<size_t>(language)];
}

// Folder "html" and kind "injections" give "html/injections.scm". A path that find does not know
// gives an empty text, just as an empty folder does. The path string dies on return, so the view
// has to refer to the embedded data and not to it.
std::string_view query_text(std::string_view folder, std::string_view kind) {
  if (folder.empty())
    return {};
  std::string path(folder);
  path += '/';
  path += kind;
  path += ".scm";
  return query_data::find(path).value_or(std::string_view());
}

// A node captured by several patterns keeps the first pattern's name, so the typescript-only
// patterns (parameters, type names, the "<" and ">" of type arguments) come before the
// javascript ones that would otherwise name those nodes first.
std::string typescript_highlights() {
  // Nothing is inserted between the two texts, so the first has to end where a new pattern can
  // start: a final comment line without a newline would swallow the first javascript line.
  std::string text(query_text("typescript", "highlights"));
  text += query_text("javascript", "highlights");
  return text;
}

} // namespace

const std::array<Language, kLanguageCount>& all() {
  // Built at compile time from kEntries, so it cannot drift from the table; static storage keeps
  // the returned reference valid after the call.
  static constexpr std::array<Language, kLanguageCount> kAll = [] {
    std::array<Language, kLanguageCount> out{};
    for (size_t i = 0; i < kLanguageCount; ++i)
      out[i] = kEntries[i].language;
    return out;
  }();
  return kAll;
}

std::string_view name(Language language) {
  return entry(language).name;
}

// Letter case counts: "yml" is no entry name but matches an alias and gives Yaml, while "YML"
// gives nullopt.
std::optional<Language> from_name(std::string_view name) {
  for (const Entry& e : kEntries)
    if (e.name == name)
      return e.language;
  for (const Alias& a : kAliases)
    if (a.name == name)
      return a.language;
  return std::nullopt;
}

const TSLanguage* grammar(Language language) {
  const GrammarFn fn = entry(language).grammar;
  return fn ? fn() : nullptr;
}

registry::LanguageConfig config(Language language) {
  const Entry& e = entry(language);
  // The highlights field of the TypeScript entry is not read on this path, since
  // typescript_highlights names both folders itself. Changing that field in kEntries would not
  // change the result.
  if (language == Language::TypeScript)
    return registry::LanguageConfig(e.name, grammar(language), typescript_highlights(),
                                    query_text(e.injections, "injections"),
                                    query_text(e.locals, "locals"));
  // Text and Diff arrive here with a null grammar and three empty texts, Swift with a grammar and
  // three empty texts.
  return registry::LanguageConfig(e.name, grammar(language), query_text(e.highlights, "highlights"),
                                  query_text(e.injections, "injections"),
                                  query_text(e.locals, "locals"));
}

} // namespace plume_component::highlighter::languages
