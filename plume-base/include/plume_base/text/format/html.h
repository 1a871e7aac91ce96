// The HTML reader: an HTML text as a rich-text document. It keeps headings, paragraphs with
// bold, italic, strikethrough, underline, code, highlight and links, images with their size,
// lists, quotes, tables and line breaks; script and style are dropped, and the text of every
// other element is kept as plain text.
#pragma once

#include "keel/result.h"
#include "plume_base/text/document.h"
#include "plume_base/text/format/html_tree.h"
#include "uifw/color.h"
#include "uifw/geometry.h"

#include <optional>
#include <string_view>

namespace plume_base::text::format::html {

// The document of `source`: one block (a root of the blocks, compacted), no spans, the source
// kept as given. The text is normalised by the minifier and parsed again before conversion.
// The only error is "HTML nested too deeply".
keel::Result<document::ParsedDocument> parse(std::string_view source);

// The document of a tree as it was parsed, without the minifier's normalisation; `source` is
// kept as the document's source.
document::ParsedDocument to_document(const html_tree::Tree& tree, std::string_view source);

// The colour of a highlight: "#" and hexadecimal digits, or "yellow", "black", "white" or
// "blue" in any case; none for anything else.
std::optional<uifw::Hsla> parse_mark_color(std::string_view value);

// A width or height: "50%" is the fraction 0.5, "120px" and "120" are 120 logical pixels.
// None when the number is missing, not finite, negative or too large.
std::optional<uifw::DefiniteLength> parse_length(std::string_view value);

} // namespace plume_base::text::format::html
