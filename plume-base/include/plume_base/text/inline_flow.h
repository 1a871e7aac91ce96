// A paragraph that mixes text with inline code, images and inline objects, laid out in lines as
// a word processor would. Positions count the bytes of each text item and one unit per image or
// object ("flow offsets"); a line breaks at the last word boundary that fits the wrap width, or
// before the unit that does not fit when no boundary does. Inline code is kept together where
// it fits and drawn on a chip; each line is as tall as its tallest content and never lower than
// the text style's line height.
//
// `InlineFlow` is the element: a measured leaf whose layouts (at most three wrap widths) are kept
// between frames while its items and typography are unchanged. It draws its text fragments
// itself (shaped once per layout, with their selection, links and hit testing in the flow's own
// hitbox); objects and images become `InlineObject`s and image elements at prepaint.
#pragma once

#include "plume_base/byte_range.h"
#include "plume_base/text/inline.h"
#include "plume_base/text/inline_element.h"
#include "plume_base/text/inline_object.h"
#include "plume_base/text/node.h"
#include "plume_base/text/range_highlight.h"
#include "plume_base/text/text_view_hooks.h"
#include "uifw/elements/div.h"
#include "uifw/elements/img.h"
#include "uifw/geometry.h"
#include "uifw/text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace plume_base::text::inline_flow {

using inline_::HighlightRange;
using inline_::LinkRanges;
using inline_object::MeasuredInlineObject;
using uifw::Bounds;
using uifw::Pixels;
using uifw::Point;
using uifw::Size;
using Backgrounds = std::vector<std::pair<ByteRange, uifw::Hsla>>;

// Renders an object for the text around it; null when it has nothing to draw.
using ObjectRenderer = std::function<std::unique_ptr<inline_element::InlineElement>(
    const inline_element::InlineRenderContext&, uifw::Window&, uifw::App&)>;

struct TextItem {
  LinkRanges links;
  std::vector<HighlightRange> highlights; // sorted, disjoint, fades applied
  Backgrounds backgrounds;
  SharedString text = empty_shared();
  node::SharedInlineState state; // collects the item's selection
  std::optional<range_highlight::RevealAt> reveal;
};
struct ObjectItem {
  uifw::HighlightStyle style;
  SharedString text = empty_shared(); // measured and shown without a rendered element
  SharedString alternate_text = empty_shared();
  std::optional<node::LinkMark> link;
  std::shared_ptr<const ObjectRenderer> renderer;
  node::SharedFlag selected;
  uint64_t id = 0;
};
struct ImageItem {
  uifw::ImageSource source;
  std::string label; // neither measured nor drawn
  std::optional<uifw::DefiniteLength> width;
  std::optional<uifw::DefiniteLength> height;
  std::optional<node::LinkMark> link;
};
using InlineFlowItem = std::variant<TextItem, ObjectItem, ImageItem>;
// A flow's items, shared rather than copied: a paragraph hands the flow the very list it keeps
// while a frame changes none of its items.
using SharedFlowItems = std::shared_ptr<const std::vector<InlineFlowItem>>;

// What the layout of an item depends on.
struct MeasureItem {
  struct Text {
    LinkRanges links;
    std::vector<HighlightRange> highlights;
    SharedString text;
  };
  struct Object {
    uifw::HighlightStyle style;
    SharedString text;
    std::shared_ptr<const ObjectRenderer> renderer;
    uint64_t id = 0;
  };
  struct Image {
    uifw::ImageSource source;
    std::optional<uifw::DefiniteLength> width;
    std::optional<uifw::DefiniteLength> height;
  };
  std::variant<Text, Object, Image> value;

  static MeasureItem from(const InlineFlowItem& item);
  // Texts by text, links and highlights; images by their size specifications (their measured
  // sizes are compared beside); an object never equals anything: it is measured every frame.
  bool operator==(const MeasureItem& other) const;
};

// The text in force at the flow: the window's text style, rem size and line height.
struct InlineFlowTypography {
  uifw::TextStyle text_style;
  Pixels rem_size{};
  Pixels line_height{};
  bool operator==(const InlineFlowTypography&) const = default;
};

using ImageSizes = std::vector<std::optional<Size<Pixels>>>;
using MeasuredObjects = std::vector<std::optional<MeasuredInlineObject>>;

struct FlowLayoutKey {
  InlineFlowTypography typography;
  std::vector<MeasureItem> items;
  ImageSizes image_sizes;
  bool operator==(const FlowLayoutKey&) const = default;
};

struct Chip {
  Bounds<Pixels> bounds; // in flow coordinates
  uifw::Hsla color;
};

// Fragments placed in flow coordinates (origin at the flow's top left).
struct PositionedText {
  LinkRanges links;
  std::vector<HighlightRange> highlights;
  std::string text;
  size_t item = 0;
  Bounds<Pixels> bounds;
  ByteRange range;            // within the item's text
  Bounds<Pixels> line_bounds; // the fragment's x and width, the line's top and height
  std::optional<Chip> chip;
  Pixels font_size{};
};
struct PositionedObject {
  std::shared_ptr<MeasuredInlineObject> object;
  size_t item = 0;
  Point<Pixels> corner;
  Bounds<Pixels> slot; // its x and width, the line's top and height
};
struct PositionedImage {
  size_t item = 0;
  Bounds<Pixels> bounds;
};
using PositionedFragment = std::variant<PositionedText, PositionedObject, PositionedImage>;

struct InlineFlowLayout {
  std::vector<PositionedFragment> fragments; // line by line, left to right
  std::optional<Pixels> wrap_width;
  Size<Pixels> size; // the widest line, the sum of the line heights
};

// The advance width of one character in the flow's base font.
using CharAdvance = std::function<Pixels(char32_t)>;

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
                 size_t start, size_t end, Pixels wrap_width);

// The entries of `ranges` meeting `range`, clipped to it and shifted so that it starts at 0.
template <class T>
std::vector<std::pair<ByteRange, T>> slice_ranges(std::span<const std::pair<ByteRange, T>> ranges,
                                                  ByteRange range) {
  std::vector<std::pair<ByteRange, T>> out;
  for (const auto& [r, value] : ranges) {
    const size_t s = std::max(r.start, range.start);
    const size_t e = std::min(r.end, range.end);
    if (s < e)
      out.emplace_back(ByteRange{s - range.start, e - range.start}, value);
  }
  return out;
}

// An image's size: both specifications resolved when both are given (a fraction of `base`, the
// line height); otherwise from the image's natural size once it has loaded, 0.75 of `base`
// high (and square, or one `base` high for a given width) until then.
Size<Pixels> measure_image_size(const uifw::ImageSource& source,
                                std::optional<uifw::DefiniteLength> width,
                                std::optional<uifw::DefiniteLength> height, Pixels base,
                                Pixels rem_size, uifw::Window& window, uifw::App& cx);

// The objects of the items (none for the others), rendered in the flow's style with the marks
// of each and measured.
MeasuredObjects prepare_objects(std::span<const MeasureItem> items, const uifw::TextStyle& style,
                                uifw::Window& window, uifw::App& cx);

// The shaped text of a flow's hard lines, which every wrap width of the same items, sizes,
// objects and style shares; filled by the first layout that is given it.
struct FlowShapes;
std::shared_ptr<FlowShapes> make_flow_shapes();

// The items laid out in lines no wider than `wrap_width` (none: one line per hard line).
InlineFlowLayout layout_measured_flow(std::span<const MeasureItem> items,
                                      std::span<const std::optional<Size<Pixels>>> image_sizes,
                                      std::span<const std::optional<MeasuredInlineObject>> objects,
                                      const uifw::TextStyle& style,
                                      std::optional<Pixels> wrap_width, uifw::Window& window,
                                      uifw::App& cx, FlowShapes* shapes = nullptr);

// The width of the items laid out without a wrap width, in the window's text style.
Pixels intrinsic_width(std::span<const InlineFlowItem> items, uifw::Window& window, uifw::App& cx);

// ---- Flows drawn inside an element
// The flow element draws one flow; a table draws the flows of all its cells inside its own
// element the same way, with one hitbox and one set of listeners for all of them.

// What a flow keeps between frames: its layouts (at most three wrap widths) for the items and
// typography they were made with, and the text fragments of the layout last drawn.
struct FlowFrame;
// The frame state of a flow, kept with the node its first text item collects its selection in
// while that node lives (a new one for a flow without text).
std::shared_ptr<FlowFrame> kept_flow_frame(std::span<const InlineFlowItem> items);

// A flow made ready for this frame in the window's text style: its images and objects measured
// and its frame state's layouts dropped when the items, their sizes or the typography changed.
// The list the frame state was last prepared with, given again without objects, keeps its
// layouts without being compared item by item.
struct PreparedFlow {
  InlineFlowTypography typography;
  std::shared_ptr<FlowFrame> frame;
  std::shared_ptr<const MeasuredObjects> objects;
};
PreparedFlow prepare_flow(const SharedFlowItems& items, std::shared_ptr<FlowFrame> frame,
                          uifw::Window& window, uifw::App& cx);
// The flow's layout for `wrap`: a kept one made for it, else a new one, kept in place of the
// oldest beyond three.
std::shared_ptr<const InlineFlowLayout> flow_layout(const PreparedFlow& flow,
                                                    std::optional<Pixels> wrap,
                                                    uifw::Window& window, uifw::App& cx);

// The text fragments of one frame's flows, each where it is drawn, with what the pointer does
// over them.
struct DrawnFlows;
std::shared_ptr<DrawnFlows> make_drawn_flows();

// Where a flow is drawn: the top left of its layout, the width of its box (a triple click takes
// a line of that width) and how its lines align in it; the hitbox `hit` takes the pointer, and
// `clip`, when given, is what may be seen of it.
struct FlowPlace {
  Point<Pixels> origin;
  Pixels width{};
  uifw::TextAlign align = uifw::TextAlign::Left;
  Bounds<Pixels> hit;
  std::optional<Bounds<Pixels>> clip;
};
// Places the flow's text fragments (shaped once per layout) into `drawn` and prepaints its
// objects and images as elements there, under the current element id.
void place_flow(std::span<const InlineFlowItem> items, const PreparedFlow& flow,
                const std::shared_ptr<const InlineFlowLayout>& layout, const FlowPlace& place,
                DrawnFlows& drawn, const text_view::SharedLinkHandler& link_handler,
                uifw::Window& window, uifw::App& cx);
// Clears the selection the items collected in the last frame, unless `view` (the text view
// drawing them, null outside one) keeps it.
void reset_flow_selection(std::span<const InlineFlowItem> items, const state::TextViewState* view);
// Paints the placed fragments (chips, range backgrounds, glyphs, the selection), then the
// objects and images, and takes the pointer over `hitbox`: the hand over links, the I-beam in a
// selectable view, multi-clicks and link clicks.
void paint_flows(const std::shared_ptr<DrawnFlows>& drawn,
                 const std::optional<uifw::Hitbox>& hitbox,
                 const text_view::SharedLinkHandler& link_handler, uifw::Window& window,
                 uifw::App& cx);

// The element of one flow.
class InlineFlow {
public:
  InlineFlow(uifw::ElementId id, SharedFlowItems items,
             text_view::SharedLinkHandler link_handler);

  using LayoutSlot = std::shared_ptr<std::shared_ptr<const InlineFlowLayout>>;
  struct RequestLayoutState {
    PreparedFlow flow;
    LayoutSlot slot;
  };
  struct PrepaintState {
    std::shared_ptr<DrawnFlows> drawn;
    std::optional<uifw::Hitbox> hitbox;
  };

  std::optional<uifw::ElementId> id() const { return id_; }
  std::pair<uifw::LayoutId, RequestLayoutState> request_layout(const uifw::GlobalElementId* id,
                                                               uifw::Window& window, uifw::App& cx);
  PrepaintState prepaint(const uifw::GlobalElementId* id, Bounds<Pixels> bounds,
                         RequestLayoutState& state, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& state,
             PrepaintState& prepainted, uifw::Window& window, uifw::App& cx);

private:
  uifw::ElementId id_;
  SharedFlowItems items_;
  text_view::SharedLinkHandler link_handler_;
};

// The box with the pointing hand over it, opening `url` on a primary or middle click (ending any
// selection drag first; the click goes no further).
uifw::Div follow_link_on_click(uifw::Div box, SharedString url,
                               text_view::SharedLinkHandler handler);

// Flow layouts computed because none was kept for the wrap width and inputs, on this thread.
uint64_t flow_layouts_built();
// Times the layout engine asked a flow for its size, on this thread: not for a flow whose
// results, and those of the boxes around it, the engine kept from an earlier frame.
uint64_t flows_measured();

} // namespace plume_base::text::inline_flow
