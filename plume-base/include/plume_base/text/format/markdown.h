// The markdown reader's mapping from shown text back to the source: which source bytes each
// piece of a text run or of a code text came from.
#pragma once

#include "plume_base/text/node.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace plume_base::text::format::markdown {

using node::SourceSegment;
using node::SourceSegments;
using node::Span;

// The segments of a text run showing `shown`, whose node covers `span` of the document; `text`
// is the parsed piece, which starts at document offset `base`. `text_node` is set for plain
// text nodes, whose first character may follow a backslash the reader split off. Empty when
// the span is missing, runs backwards, lies outside `text` or inside a character.
SourceSegments source_segments(std::string_view text, std::string_view shown,
                               std::optional<Span> span, size_t base, bool text_node);

// The segments of a code text (a code block's, a code span's, an expression's), fences left
// out of the source.
SourceSegments code_source_segments(std::string_view text, std::string_view code,
                                    std::optional<Span> span, size_t base);

// Maps each character of `shown` to the bytes of `source` it came from; `start` is the
// document offset of the source's first byte. `references` decodes character references,
// `escapes` backslash escapes. Characters not found get no segment.
SourceSegments aligned_source_segments(std::string_view source, std::string_view shown,
                                       size_t start, bool references, bool escapes);

} // namespace plume_base::text::format::markdown
