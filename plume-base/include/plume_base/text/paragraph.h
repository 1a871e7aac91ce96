// Paragraphs and headings drawn as one run of styled text: the highlight of each text mark, the
// text, highlights and links built once per look and kept in the paragraph between frames,
// reference links resolved, and this frame's fades, range highlights and reveal target applied.
#pragma once

#include "plume_base/text/inline.h"
#include "plume_base/text/inline_flow.h"
#include "plume_base/text/node.h"
#include "plume_base/text/range_highlight.h"
#include "plume_base/text/stream_fade.h"
#include "plume_base/text/style.h"
#include "plume_base/text/text_view_hooks.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plume_base::text::node {

// What a paragraph drawn as one run of text keeps between frames: valid for one look (the
// style and the code font); emptied whenever the paragraph's nodes change.
struct ParagraphRender {
  std::vector<inline_::HighlightRange> highlights;
  inline_::LinkRanges links; // as written: references are resolved at each render
  std::string code_font;
  SharedString text;
  std::shared_ptr<const style::TextViewStyle> style;
  // A paragraph drawn as a flow: its items before this frame's fades, range highlights and
  // reveal, links as written; the paragraph offset where each item starts; the extensions its
  // objects are drawn with.
  std::vector<inline_flow::InlineFlowItem> flow_items;
  std::vector<size_t> flow_starts;
  const void* extensions = nullptr;
  // Set when the flow items were built, which a paragraph drawn in another form needs only
  // inside a table, where every cell is drawn as a flow.
  bool has_flow_items = false;
};

} // namespace plume_base::text::node

namespace plume_base::text::paragraph {

// The context's style, the defaults without one.
const std::shared_ptr<const style::TextViewStyle>& style_of(const node::NodeContext& context);

// The highlight of one text mark: bold, italic, strikethrough and underline; code in the
// style's inline-code look, the monospace family and seven eighths of the size; a mark's
// highlight colour as the background.
inline_::InlineHighlight mark_highlight(const node::TextMark& mark,
                                        const style::TextViewStyle& style,
                                        std::string_view monospace_family);

// What this frame asks of one leaf: the fades of a streamed append, range highlights (offsets in
// the leaf's text) and a reveal request.
struct LeafFrame {
  std::optional<stream_fade::TextLeafKey> key;
  std::vector<inline_::FadeRange> fades;
  std::vector<std::pair<ByteRange, uifw::Hsla>> backgrounds;
  std::optional<range_highlight::RevealRequest> reveal;
};

// The paragraph as one run of text, in the context's style (the defaults without one); none
// when its text is empty. Links written by reference resolve through the context's definitions;
// the paragraph's state takes the text before the element is built.
std::optional<inline_::Inline> render_text(const node::Paragraph& paragraph,
                                           const node::NodeContext& context, const LeafFrame& leaf,
                                           text_view::SharedLinkHandler link_handler,
                                           const uifw::App& cx);

// How a paragraph is drawn: one run of text; a flow of text, inline code, images and objects;
// or a row of images when it holds images and no text.
enum class Form : uint8_t { Text, Flow, Images };
Form form_of(const node::Paragraph& paragraph);

// The items of the paragraph drawn as a flow: the text runs between images and custom nodes
// (each run collecting its selection in the state of the node that ends it, the last in the
// paragraph's), the images and the objects, with this frame's fades, range highlights and
// reveal target moved onto the runs they fall in.
inline_flow::SharedFlowItems inline_flow_items(const node::Paragraph& paragraph,
                                               const node::NodeContext& context,
                                               const LeafFrame& leaf, const uifw::App& cx);

// The id of the element of the leaf with `key`: its ordinal in the block and the block's start.
uifw::ElementId element_id_of(const std::optional<stream_fade::TextLeafKey>& key);

// The paragraph's render for the context's look, kept in the paragraph: made anew when none was
// kept for the look, or, when `flow` asks for its flow items, the kept one has none.
std::shared_ptr<const node::ParagraphRender> render_of(const node::Paragraph& paragraph,
                                                      const node::NodeContext& context,
                                                      const uifw::App& cx, bool flow = false);

// The items of `render` (made with its flow items) drawn with this frame's leaf, as
// `inline_flow_items` gives them: the render's own list when the leaf has no fades, range
// highlights or reveal and no link written by reference resolves, else a copy changed so.
inline_flow::SharedFlowItems flow_items_of(const std::shared_ptr<const node::ParagraphRender>& render,
                                           const node::NodeContext& context,
                                           const LeafFrame& leaf);

// The paragraph's element in the form it takes; an empty container for a paragraph without
// text or images.
uifw::AnyElement render(const node::Paragraph& paragraph, const node::NodeContext& context,
                        const LeafFrame& leaf, text_view::SharedLinkHandler link_handler,
                        const uifw::App& cx);

// Paragraph renders built because none was kept for the look, on any thread.
uint64_t renders_built();

} // namespace plume_base::text::paragraph
