/*
 * Turns a code block into highlight runs by keeping one syntax highlighter per language name on
 * each thread and giving it the block's code as an edit of the code it held before. Callers get a
 * closure bound to a theme, either a new one or one from a small cache that is emptied when the
 * generation number changes. Highlighters, cache and parse count are all thread-local, so no
 * locking is needed and no thread reuses another's parse.
 */
#include "plume_component/highlighter/code_block.h"

#include "plume_base/rope.h"
#include "plume_component/highlighter/highlighter.h"

#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

namespace plume_component::text {

namespace {

using highlighter::highlighter::SyntaxHighlighter;
using plume_base::rope::Rope;
using plume_base::text::node::CodeBlock;
using plume_base::text::node::CodeHighlightRuns;

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One highlighter per language name on this thread, never removed.
std::unordered_map<std::string, SyntaxHighlighter, StringHash, std::equal_to<>>& store() {
  thread_local std::unordered_map<std::string, SyntaxHighlighter, StringHash, std::equal_to<>> s;
  return s;
}

thread_local uint64_t parses = 0;

TSPoint end_point(const Rope& text) {
  const auto p = text.offset_to_point(text.len());
  return TSPoint{static_cast<uint32_t>(p.row), static_cast<uint32_t>(p.column)};
}

// The highlighter holds only the last code seen in its language: asking for the same block again
// just restyles it, while two blocks of one language taken in turn are parsed each time.
CodeHighlightRuns highlight(const CodeBlock& block, const HighlightTheme& theme) {
  const auto lang = block.lang();
  if (!lang)
    return {};
  const std::string& name = *lang;
  auto& highlighters = store();
  auto it = highlighters.find(name);
  if (it == highlighters.end())
    it = highlighters.emplace(std::string(name), SyntaxHighlighter::make(name)).first;
  // A highlighter that fell back to plain text is built again while the registry knows the
  // language.
  if (const auto config = highlighter::registry::LanguageRegistry::singleton().language(name);
      config &&
      plume_base::text::view(config->name) != plume_base::text::view(it->second.language()))
    it->second = SyntaxHighlighter::make(name);
  SyntaxHighlighter& h = it->second;

  const std::string code = block.code();
  const Rope& old = h.text();
  // Comparing lengths first avoids building the old text as a string when the sizes already
  // differ.
  if (old.len() != code.size() || old.to_string() != code) {
    Rope text(code);
    // One edit replaces everything: going from 10 bytes to 25 gives start 0, old end 10 and new
    // end 25.
    const TSInputEdit edit{0,
                           static_cast<uint32_t>(old.len()),
                           static_cast<uint32_t>(code.size()),
                           TSPoint{0, 0},
                           end_point(old),
                           end_point(text)};
    // Without a budget no deadline cuts the parse short, so the styles below belong to the new
    // text.
    h.update_edits(std::span(&edit, 1), text, std::nullopt);
    ++parses;
  }
  CodeHighlightRuns runs;
  for (auto& [range, style] : h.styles({0, code.size()}, theme))
    runs.emplace_back(plume_base::ByteRange{range.start, range.end}, std::move(style));
  return runs;
}

struct SharedHighlighters {
  uint64_t generation = 0;
  std::deque<std::pair<std::shared_ptr<const HighlightTheme>,
                       std::shared_ptr<const CodeBlockHighlighter>>>
      entries; // oldest first
};

} // namespace

std::shared_ptr<const CodeBlockHighlighter>
component_code_block_highlighter(std::shared_ptr<const HighlightTheme> theme) {
  // The closure shares ownership of the theme, and a null theme yields no runs.
  return std::make_shared<const CodeBlockHighlighter>(
      [theme = std::move(theme)](const CodeBlock& block) {
        return theme ? highlight(block, *theme) : CodeHighlightRuns{};
      });
}

std::shared_ptr<const CodeBlockHighlighter>
shared_code_block_highlighter_at(uint64_t generation,
                                 const std::shared_ptr<const HighlightTheme>& theme) {
  thread_local SharedHighlighters shared;
  if (generation != shared.generation) {
    shared.generation = generation;
    shared.entries.clear();
  }
  // Themes match by pointer, so an equal theme at another address gets its own entry.
  for (const auto& [t, h] : shared.entries)
    if (t == theme)
      return h;
  auto h = component_code_block_highlighter(theme);
  // A fifth theme pushes out the first one added, however recently that was used, since a hit does
  // not reorder the entries.
  if (shared.entries.size() >= 4)
    shared.entries.pop_front();
  shared.entries.emplace_back(theme, h);
  return h;
}

uint64_t code_block_parses() {
  return parses;
}

} // namespace plume_component::text
