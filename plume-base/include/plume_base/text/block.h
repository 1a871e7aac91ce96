// The blocks of a rich-text document drawn as a text view shows them: paragraphs and headings as
// styled text, block quotes with their rule, lists with their markers or task boxes, code blocks
// with their highlight runs kept in the block, thematic breaks, tables and custom blocks of the
// markdown extensions, a gap below every block but the last of its sequence. The root is a
// virtual list with one row per top-level block, or a plain column of them.
#pragma once

#include "plume_base/byte_range.h"
#include "plume_base/text/node.h"
#include "plume_base/text/paragraph.h"
#include "plume_base/text/range_highlight.h"
#include "plume_base/text/stream_fade.h"
#include "plume_base/text/text_view_hooks.h"
#include "uifw/element.h"
#include "uifw/scroll_handle.h"
#include "uifw/text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uifw {
class App;
class ListState;
class Window;
} // namespace uifw

namespace plume_base::text::node {

using CodeHighlightRuns = std::vector<std::pair<ByteRange, uifw::HighlightStyle>>;

// A code block's highlight runs and the highlighter that made them (its callback's address).
struct CachedCodeBlockHighlights {
  const void* highlighter = nullptr;
  CodeHighlightRuns runs;
};

} // namespace plume_base::text::node

namespace plume_base::text::block {

// The highlight runs of a code block's code (byte ranges of it).
using CodeBlockHighlighter = std::function<node::CodeHighlightRuns(const node::CodeBlock&)>;
// The element shown over a code block's top right corner (copy, run).
using CodeBlockActions =
    std::function<uifw::AnyElement(const node::CodeBlock&, uifw::Window&, uifw::App&)>;

// Where a block sits: the list around it, its index in its sequence, the list depth, whether it
// is the content of a task item or the last of its sequence (no gap below).
struct BlockRenderContext {
  std::optional<uint32_t> list_start;
  size_t ix = 0;
  size_t depth = 0;
  bool in_task_item = false;
  bool ordered = false;
  bool is_last = false;
};

// What one frame draws the blocks with: the document's blocks and context, this frame's fades
// and range highlights, the reveal asked for, and the view's link handler, code highlighter and
// code block actions.
struct BlockFrame {
  std::shared_ptr<const document::BlockList> blocks;
  node::NodeContext context;
  std::shared_ptr<const stream_fade::StreamFadeFrame> fades;
  std::shared_ptr<const range_highlight::RangeHighlightFrame> highlights;
  std::optional<range_highlight::RevealRequest> reveal;
  text_view::SharedLinkHandler link_handler;
  std::shared_ptr<const CodeBlockHighlighter> code_block_highlighter;
  std::shared_ptr<const CodeBlockActions> code_block_actions;

  // The frame's work for the leaf that starts at `source_start` (none without a span).
  paragraph::LeafFrame leaf(std::optional<size_t> source_start) const;
  paragraph::LeafFrame leaf_of(std::optional<stream_fade::TextLeafKey> key) const;
};

// The gap below a block: none for the last of its sequence, else the style's paragraph gap.
float gap_of(const BlockRenderContext& ctx, const node::NodeContext& context);
// The element with `rems` of space below it (unchanged for 0).
uifw::AnyElement gapped(uifw::AnyElement element, float rems);

// The scroll handle kept under `id` in the window's keyed state, made empty on first use.
uifw::ScrollHandle kept_scroll_handle(const uifw::ElementId& id, uifw::Window& window,
                                      uifw::App& cx);

// The heading text size (px) and weight of a level; levels past 6 as plain text.
std::pair<float, float> heading_look(uint8_t level);

// The check mark of a checked task box: white on a light style's filled box, black on a dark's.
std::string_view check_mark_svg(bool is_dark);

// One block and, for containers, its children.
uifw::AnyElement render_block(const node::BlockNode& block, const BlockRenderContext& ctx,
                              const std::shared_ptr<const BlockFrame>& frame, uifw::Window& window,
                              uifw::App& cx);

// One row of a list item: its marker, task box or nothing, then `first`.
uifw::AnyElement render_list_item_row(uifw::AnyElement first, size_t ordinal,
                                      const BlockRenderContext& row, std::optional<bool> checked,
                                      const style::TextViewStyle& style, uifw::Pixels line_height);

// The document's root: a virtual list of its top-level blocks over `list` when given (reset to
// the block count when it differs), else a column of them.
uifw::AnyElement render_root(const std::shared_ptr<const BlockFrame>& frame, uifw::ListState* list,
                             uifw::Window& window, uifw::App& cx);

// Code blocks highlighted because no runs of their highlighter were kept, on any thread.
uint64_t code_highlights_built();
// Rows of a root's virtual list built (one top-level block each), on any thread.
uint64_t rows_built();

} // namespace plume_base::text::block
