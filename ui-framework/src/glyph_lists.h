// The glyph lists of the runs a scene drops, kept for the runs painted next: a frame paints
// thousands of runs of text, and allocating two lists for each and freeing them again at the next
// frame's start was a large part of what painting text cost.
#pragma once

#include "uifw/scene.h"

#include <cstddef>

namespace uifw::detail {

// Keeps the run's lists (emptied, their room kept) for later runs of this thread, within a budget.
void recycle_glyph_lists(GlyphRun& run);
// Gives `run` empty lists with room for `count` glyphs, kept ones when there are.
void take_glyph_lists(GlyphRun& run, std::size_t count);

} // namespace uifw::detail
