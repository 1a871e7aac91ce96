// The line breaking of a paragraph that mixes text with inline code, images and inline objects:
// positions count the bytes of text and one unit per image or object ("flow offsets"), and a
// line breaks at the last word boundary that fits the wrap width, or before the unit that does
// not fit when no boundary does.
#pragma once

#include "uifw/geometry.h"
#include "uifw/text.h"

#include <cstddef>
#include <functional>
#include <span>

namespace plume_base::text::inline_flow {

// The advance width of one character in the flow's base font.
using CharAdvance = std::function<uifw::Pixels(char32_t)>;

// Whether `c` belongs to a word that a line never breaks before: ASCII letters and digits, the
// ASCII marks that cling to words (! " # $ % ' ) , - . : ; = @ ] ^ _ } ~), no-break spaces,
// Latin, combining marks, Cyrillic, Bengali and a few quotation marks and ellipses.
bool is_word_char(char32_t c);

// Where the line that starts at flow offset `start` breaks: units are the characters of the
// text fragments (line feeds skipped) and the elements, laid end to end from `start`; the
// first unit that takes the width past `wrap_width` ends the line, at the last boundary before
// it when the rest then fits, else right before it. Every line takes at least one unit. The
// result is at most `end`.
size_t next_wrap(const CharAdvance& advance, std::span<const uifw::LineFragment> fragments,
                 size_t start, size_t end, uifw::Pixels wrap_width);

} // namespace plume_base::text::inline_flow
