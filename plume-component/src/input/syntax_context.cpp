/*
 * Tells whether a place in a text lies in code, in a string or in a comment, using a Tree-sitter
 * parse. context_at keeps the last text with its tree, so repeated questions about the same text
 * parse it once. It walks from the smallest node at the offset up to the root, and the first named
 * node that classify recognises decides. If none does, a second look finds a line comment ending
 * exactly at the offset. Without a usable tree the answer is Code.
 */
#include "plume_component/input/syntax_context.h"

#include <array>

#include "highlighter/text_input.h"
#include "keel/text.h"

namespace plume_component::input::syntax_context {

using highlighter::highlighter::SyntaxTree;

namespace {

// Kinds whose first byte is the opening quote: the place before it lies outside the string.
constexpr std::array<std::string_view, 5> kOpenedAtStart = {
    "string", "string_start", "string_literal", "template_string", "raw_string_literal"};

bool is_line_break(char c) {
  return c == '\n' || c == '\r';
}

} // namespace

TreeSitterSyntaxContext::TreeSitterSyntaxContext(highlighter::registry::Parser parser)
    : parser_(std::move(parser)) {}

// Sorts a node kind by its name, ignoring ASCII case; no value means the walk goes on to the
// parent. Substitutions must give Code explicitly: for `x` in `${x}` the walk meets
// template_substitution and stops, where it would otherwise climb to the surrounding
// template_string and answer String.
std::optional<SyntaxContext> TreeSitterSyntaxContext::classify(std::string_view kind) {
  const std::string lower = keel::text::ascii_lower(kind);
  if (lower == "template_substitution" || lower == "interpolation")
    return SyntaxContext::Code;
  if (lower.find("comment") != std::string::npos)
    return SyntaxContext::Comment;
  if (lower.find("string") != std::string::npos)
    return SyntaxContext::String;
  return std::nullopt;
}

SyntaxContext TreeSitterSyntaxContext::context_at(const Rope& text, size_t offset) const {
  return cache_.borrow_mut([&](std::optional<Parsed>& cache) {
    // An entry without a tree also counts as cached, so a text that ran out of its budget is not
    // parsed again until it changes.
    if (!cache || !(cache->text == text)) {
      // Parsed afresh: every change of the text is parsed whole, a longer one within the budget. A
      // parse past it reads the rest as the end of the text (see text_input.h); its tree is
      // dropped.
      SyntaxTree tree = parser_.borrow_mut([&](highlighter::registry::Parser& parser) {
        using highlighter::text_input::RopeInput;
        std::optional<RopeInput::Clock::time_point> deadline;
        // Short texts get no deadline, so the time budget cannot cost them their tree.
        if (text.len() > kAlwaysParsedBytes)
          deadline = RopeInput::Clock::now() + kParseBudget;
        RopeInput input(text, deadline);
        SyntaxTree parsed(ts_parser_parse(parser.get(), nullptr, input.input()));
        if (input.ran_out() || !parsed) {
          // A Tree-sitter parser that stopped early may resume the old parse on its next call; the
          // reset makes it start afresh.
          ts_parser_reset(parser.get());
          return SyntaxTree();
        }
        return parsed;
      });
      ++parses_;
      cache = Parsed{text, std::move(tree)};
    }
    if (!cache->tree)
      return SyntaxContext::Code;

    // An offset past the end is treated as the end of the text.
    const size_t o = std::min(offset, text.len());
    const uint32_t at = static_cast<uint32_t>(o);
    const TSNode root = cache->tree.root();
    TSNode node = ts_node_descendant_for_byte_range(root, at, at);
    // The lookup may find no node at the offset, so the byte before it is tried, provided there is
    // one.
    if (ts_node_is_null(node) && o > 0)
      node = ts_node_descendant_for_byte_range(root, at - 1, at - 1);
    for (; !ts_node_is_null(node); node = ts_node_parent(node)) {
      // The type of an anonymous node is its literal text, so a keyword spelled `string` would be
      // taken for a string literal.
      if (!ts_node_is_named(node))
        continue;
      const std::string_view kind = ts_node_type(node);
      const std::optional<SyntaxContext> c = classify(kind);
      if (!c)
        continue;
      if (*c != SyntaxContext::String)
        return *c;
      // Only the first byte of a string node is in doubt. In `x = "a"` the quote is byte 4: offset
      // 4 lies before it and gives Code, offset 5 gives String. Kinds not listed in
      // kOpenedAtStart, such as one for the content after the quote, count as String from their
      // first byte.
      if (o != ts_node_start_byte(node))
        return SyntaxContext::String;
      const std::string lower = keel::text::ascii_lower(kind);
      for (std::string_view opened : kOpenedAtStart)
        if (lower == opened)
          return SyntaxContext::Code;
      return SyntaxContext::String;
    }
    if (o == 0)
      return SyntaxContext::Code;
    // Right after a line comment's last character, before the line break, is still in it.
    const std::string before = text.text_in({o - 1, o});
    // After a line break a line comment is over, even where a grammar counts the break as part of
    // it.
    if (!before.empty() && is_line_break(before.back()))
      return SyntaxContext::Code;
    for (node = ts_node_descendant_for_byte_range(root, at - 1, at); !ts_node_is_null(node);
         node = ts_node_parent(node)) {
      // Only nodes that end exactly at the offset matter here; those that reach beyond it were
      // covered by the first walk.
      if (ts_node_end_byte(node) != at)
        continue;
      const std::string_view kind = ts_node_type(node);
      if (classify(kind) != SyntaxContext::Comment)
        continue;
      if (kind == "line_comment")
        return SyntaxContext::Comment;
      if (kind == "comment") {
        const size_t start = ts_node_start_byte(node);
        const std::string head = text.text_in({start, std::min<size_t>(start + 2, o)});
        if (head.starts_with("//") || head.starts_with("#"))
          return SyntaxContext::Comment;
      }
    }
    return SyntaxContext::Code;
  });
}

// Returns null when the registry has no parser for the language or Tree-sitter rejects the
// grammar, so callers must check the result.
std::shared_ptr<const SyntaxContextProvider> syntax_context_provider(std::string_view language) {
  auto got = highlighter::registry::LanguageRegistry::singleton().parser(language);
  if (!got || !ts_parser_set_language(got->parser.get(), got->grammar))
    return nullptr;
  return std::make_shared<const TreeSitterSyntaxContext>(std::move(got->parser));
}

} // namespace plume_component::input::syntax_context
