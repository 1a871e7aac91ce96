// Syntax colours for the code blocks of rich text views. A code-block highlighter runs the
// syntax highlighter of the block's language over its whole code (no time budget) and answers
// its style runs in one highlight theme's colours. Each thread keeps one syntax highlighter per
// language name, shared by every block of that language, and a cache of the last four
// highlighters handed out per theme, so that a view asking again for a theme's highlighter gets
// the same callback and its blocks' kept runs stay valid.
#pragma once

#include "plume_base/text/block.h"
#include "plume_component/highlighter/registry.h"

#include <cstdint>
#include <memory>

namespace plume_component::text {

using highlighter::registry::HighlightTheme;
using plume_base::text::block::CodeBlockHighlighter;

// The highlighter bound to `theme`: a block without a language gets no runs; one in a language
// the registry does not know the plain-text runs.
std::shared_ptr<const CodeBlockHighlighter>
component_code_block_highlighter(std::shared_ptr<const HighlightTheme> theme);

// The highlighter of `theme` handed out before on this thread (by the theme's identity), else a
// new one that pushes out the oldest of four. A different `generation` (the language registry's)
// empties the cache first.
std::shared_ptr<const CodeBlockHighlighter>
shared_code_block_highlighter_at(uint64_t generation,
                                 const std::shared_ptr<const HighlightTheme>& theme);

// Parses run by the code-block highlighters of this thread.
uint64_t code_block_parses();

} // namespace plume_component::text
