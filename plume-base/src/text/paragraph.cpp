/*
 * Turns a paragraph into a user interface element, keeping the costly part between frames.
 * render_of returns the render cached on the paragraph, or builds one with text, links and
 * highlights, plus flow items where needed. That render holds links as written and no per-frame
 * effects; render_text and flow_items_of resolve references and apply fades, backgrounds and the
 * reveal on copies. They also set the text of the selection states, which the selection code in
 * node.cpp measures against. The form of the paragraph decides between one text element, an inline
 * flow and a row of images.
 */
#include "plume_base/text/paragraph.h"

#include "plume_base/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/img.h"

#include <atomic>

namespace plume_base::text::paragraph {

namespace {

using inline_::HighlightRange;
using inline_::InlineHighlight;

// Counts renders built, not renders reused, so a rise between two frames shows that a cache entry
// was missing or stale. Atomic, so it can be read from another thread.
std::atomic<uint64_t> g_renders_built{0};

// The entries of `ranges` overlapping `limit`, clipped to it (offsets unchanged).
template <class T>
std::vector<std::pair<ByteRange, T>> clip_to(const std::vector<std::pair<ByteRange, T>>& ranges,
                                             ByteRange limit) {
  std::vector<std::pair<ByteRange, T>> out;
  for (const auto& [range, value] : ranges) {
    const size_t s = std::max(range.start, limit.start);
    const size_t e = std::min(range.end, limit.end);
    // Ranges that merely touch the limit or lie outside it are dropped. With a limit of 0..5, the
    // range 3..9 becomes 3..5 and 5..8 disappears.
    if (s < e)
      out.emplace_back(ByteRange{s, e}, value);
  }
  return out;
}

// The theme's monospace family, read where the theme keeps it: a copy of the whole theme cost
// more than the rest of finding a kept render, which every paragraph and table cell does each
// frame.
const std::string& monospace_family(const uifw::App& cx) {
  // The reference points into the global theme, so it must not be kept past a theme change.
  // build_render takes the name by value for that reason.
  if (const theme::Theme* theme = cx.try_global<theme::Theme>())
    return theme->tokens.typography.mono_font_family;
  static const std::string kDefault = theme::Theme{}.tokens.typography.mono_font_family;
  return kDefault;
}

// The definition of a link written by reference, else the link as written.
const node::LinkMark& resolved(const node::LinkMark& link, const node::NodeContext& context) {
  // Returns a reference to the map entry or to the argument itself, so do not pass a temporary.
  // flow_items_of compares addresses to learn whether a definition was found.
  if (link.reference && !context.links.empty())
    if (const auto it = context.links.find(std::string(view(*link.reference)));
        it != context.links.end())
      return it->second;
  return link;
}

// Marks shown as links: the link colour and a plain underline in the text's colour.
void show_as_link(uifw::HighlightStyle& h, const style::TextViewStyle& style) {
  h.color = style.link;
  h.underline = uifw::UnderlineStyle{uifw::px(1.0f), std::nullopt, false};
}

// A picture that ImageNode::source has already decoded is handed on directly; otherwise the
// element gets the URL as a string.
uifw::ImageSource image_source(const node::ImageNode& image) {
  const node::ImageSource source = image.source();
  if (const auto* decoded = std::get_if<std::shared_ptr<const uifw::RenderImage>>(&source))
    return uifw::ImageSource::decoded(*decoded);
  return uifw::ImageSource::url(std::string(view(std::get<SharedString>(source))));
}

// The flow items of the paragraph, links as written, with the offset where each starts.
void build_flow_items(const node::Paragraph& paragraph, const node::NodeContext& context,
                      const style::TextViewStyle& style, const std::string& code_font,
                      node::ParagraphRender& out) {
  struct Run {
    std::string text;
    inline_::LinkRanges links;
    std::vector<HighlightRange> highlights;
  } run;
  size_t run_start = 0; // paragraph offset of the run

  // Emits the pending run as a text item collecting its selection in `state`.
  const auto emit = [&](const node::SharedInlineState& state) {
    // Moves the run into an item and records its start before run_start moves on. flow_starts gets
    // one entry for each flow item, in the same order, and flow_items_of depends on that pairing.
    inline_flow::TextItem item;
    item.highlights = std::move(run.highlights);
    item.links = std::move(run.links);
    item.text = share(std::move(run.text));
    item.state = state;
    out.flow_starts.push_back(run_start);
    run_start += view(item.text).size();
    out.flow_items.emplace_back(std::move(item));
    // The moved-from fields have no dependable content, so the run is replaced before more text is
    // added.
    run = Run{};
  };

  for (const auto& n : paragraph.inline_nodes) {
    if (n.custom) {
      // Text before a custom node collects its selection in that node's state.
      // Paragraph::selected_source reads the states by the same rule, so the two must change
      // together.
      if (!run.text.empty())
        emit(n.state);
      inline_flow::ObjectItem object;
      // The ranges are ignored: the object is one unit, so its marks are laid over one another in
      // list order.
      for (const auto& [range, mark] : n.marks) {
        uifw::HighlightStyle h = mark_highlight(mark, style, code_font).style;
        if (mark.link) {
          object.link = *mark.link;
          show_as_link(h, style);
        }
        object.style.highlight(h);
      }
      const node::MarkdownNode& custom = *n.custom;
      object.text = custom.text;
      object.alternate_text = custom.text; // the model keeps no alternate text of its own
      // The renderer may run after this function has returned, so it captures its own copies of
      // the node and of the extensions pointer instead of references.
      object.renderer = std::make_shared<const inline_flow::ObjectRenderer>(
          [node = custom, extensions = context.extensions](
              const inline_element::InlineRenderContext& ctx, uifw::Window& window,
              uifw::App& app) { return extensions->render_inline(node, ctx, window, app); });
      object.selected = n.selected;
      // Read before the item is added, so the id equals the item's index in the list.
      object.id = out.flow_items.size();
      out.flow_starts.push_back(run_start);
      out.flow_items.emplace_back(std::move(object));
      run_start += view(custom.text).size();
      continue;
    }
    // Mark ranges count from the start of their node and are shifted to the run. If the run
    // already holds "ab", a mark 0..3 of the next node becomes 2..5.
    const size_t base = run.text.size();
    run.text += view(n.text);
    if (!n.image) {
      std::vector<HighlightRange> own;
      for (const auto& [range, mark] : n.marks) {
        InlineHighlight h = mark_highlight(mark, style, code_font);
        const ByteRange at{range.start + base, range.end + base};
        if (mark.link) {
          run.links.emplace_back(at, *mark.link);
          show_as_link(h.style, style);
        }
        own.emplace_back(at, std::move(h));
      }
      if (!own.empty())
        run.highlights = inline_::combine_highlights(run.highlights, own);
      continue;
    }
    // The run before an image collects its selection in the image node's state. An image right
    // after another item has no run to emit.
    if (!run.text.empty())
      emit(n.state);
    const node::ImageNode& image = *n.image;
    inline_flow::ImageItem item;
    item.source = image_source(image);
    item.width = image.width;
    item.height = image.height;
    // The title is preferred as label, with the alternate text as fallback.
    if (image.title)
      item.label = view(*image.title);
    else if (image.alt)
      item.label = view(*image.alt);
    item.link = image.link;
    out.flow_starts.push_back(run_start);
    out.flow_items.emplace_back(std::move(item));
  }
  // The last run has no ending node, so its selection goes to the paragraph's own state.
  if (!run.text.empty())
    emit(paragraph.state);
  // Kept so that render_of can tell when the object renderers were made with different extensions.
  out.extensions = context.extensions.get();
}

std::shared_ptr<const node::ParagraphRender>
build_render(const node::Paragraph& paragraph, const node::NodeContext& context,
             const std::shared_ptr<const style::TextViewStyle>& shared, std::string code_font,
             bool flow) {
  const style::TextViewStyle& style = *shared;
  auto render = std::make_shared<node::ParagraphRender>();
  std::string text;
  for (const auto& n : paragraph.inline_nodes) {
    // Length of the text so far, added to the node's mark ranges to make them paragraph offsets.
    const size_t base = text.size();
    text += view(n.text);
    std::vector<HighlightRange> own;
    for (const auto& [range, mark] : n.marks) {
      InlineHighlight h = mark_highlight(mark, style, code_font);
      const ByteRange at{range.start + base, range.end + base};
      if (mark.link) {
        render->links.emplace_back(at, *mark.link);
        show_as_link(h.style, style);
      }
      own.emplace_back(at, std::move(h));
    }
    if (!own.empty())
      render->highlights = inline_::combine_highlights(render->highlights, own);
  }
  render->text = share(std::move(text));
  // Flow items are built when the caller asks for them or the form needs them, which spares plain
  // text paragraphs the second pass.
  if (flow || form_of(paragraph) == Form::Flow) {
    build_flow_items(paragraph, context, style, code_font, *render);
    render->has_flow_items = true;
  }
  // Moved last, because the font name is still read by the highlights and flow items above.
  render->code_font = std::move(code_font);
  render->style = shared;
  ++g_renders_built;
  return render;
}

} // namespace

// A paragraph with a key gets an id made of its ordinal and source start, so neighbours stay
// distinct. Without a key the id is the fixed "p".
uifw::ElementId element_id_of(const std::optional<stream_fade::TextLeafKey>& key) {
  if (!key)
    return uifw::ElementId("p");
  return uifw::ElementId("p:" + std::to_string(key->ordinal), key->source_start);
}

// Returns the cached render while it still fits, else builds and stores a new one. The cache does
// not check the link definitions, which is why links are kept as written and resolved by the
// callers.
std::shared_ptr<const node::ParagraphRender> render_of(const node::Paragraph& paragraph,
                                                      const node::NodeContext& context,
                                                      const uifw::App& cx, bool flow) {
  const auto& shared = style_of(context);
  const std::string& code_font = monospace_family(cx);
  auto render = paragraph.render_cache.get();
  // Styles are compared by pointer first, and by value only when the pointers differ, so an equal
  // style in a new object keeps the render. Extensions matter only when flow items exist, and a
  // render made without flow items is rebuilt once they are asked for.
  if (!render || render->code_font != code_font ||
      (render->style != shared && !(render->style && *render->style == *shared)) ||
      (!render->flow_items.empty() && render->extensions != context.extensions.get()) ||
      (flow && !render->has_flow_items)) {
    render = build_render(paragraph, context, shared, code_font, flow);
    paragraph.render_cache.set(render);
  }
  return render;
}

// Contexts without a style share one default object, so the pointer comparison in render_of
// succeeds for them. The reference may point into the context and is valid no longer than that.
const std::shared_ptr<const style::TextViewStyle>& style_of(const node::NodeContext& context) {
  static const auto kDefaultStyle =
      std::make_shared<const style::TextViewStyle>(style::TextViewStyle::defaults());
  return context.style ? context.style : kDefaultStyle;
}

// Translates the attributes of one mark into a style. Callers lay the link colour and underline
// over the result afterwards, so on a link those replace the text colour and underline set here.
inline_::InlineHighlight mark_highlight(const node::TextMark& mark,
                                        const style::TextViewStyle& style,
                                        std::string_view monospace_family) {
  InlineHighlight h;
  if (mark.bold)
    h.style.font_weight = uifw::FontWeight::bold();
  if (mark.italic)
    h.style.font_style = uifw::FontStyle::Italic;
  if (mark.strikethrough)
    h.style.strikethrough = uifw::StrikethroughStyle{uifw::px(1.0f), std::nullopt};
  if (mark.underline)
    h.style.underline = uifw::UnderlineStyle{uifw::px(1.0f), std::nullopt, false};
  if (mark.code) {
    uifw::HighlightStyle code = style.inline_code;
    // An inline code style without a background of its own falls back to the muted one.
    if (!code.background_color)
      code.background_color = style.muted_background;
    h.style.highlight(code);
    h.text_scale = 0.875f;
    h.font_family = share(std::string(monospace_family));
  }
  // Comes after the code style so that the highlight's background replaces the code background. A
  // highlight with alpha 1 and lightness 0.5 takes the dark text, as both limits are inclusive.
  if (mark.highlight) {
    h.style.background_color = *mark.highlight;
    // The theme's text colour need not read on the highlight (light text on a yellow mark in
    // the dark theme): a mostly opaque highlight takes dark text when light, light when dark.
    if (mark.highlight->a >= 0.5f)
      h.style.color = mark.highlight->l >= 0.5f ? uifw::Hsla{0.0f, 0.0f, 0.09f, 1.0f}
                                                : uifw::Hsla{0.0f, 0.0f, 0.97f, 1.0f};
  }
  return h;
}

std::optional<inline_::Inline> render_text(const node::Paragraph& paragraph,
                                           const node::NodeContext& context, const LeafFrame& leaf,
                                           text_view::SharedLinkHandler link_handler,
                                           const uifw::App& cx) {
  const auto render = render_of(paragraph, context, cx);
  const size_t len = view(render->text).size();
  // No text means no element; render then puts an empty div in its place.
  if (len == 0)
    return std::nullopt;

  // A copy, because the cached render is const and serves later frames, when a reference may have
  // another definition.
  inline_::LinkRanges links = render->links;
  for (auto& [range, link] : links)
    link = resolved(link, context);

  const ByteRange whole{0, len};
  // The leaf's ranges count from the start of the paragraph and may go past its text, so they are
  // clipped to it first.
  auto highlights = inline_::fade_highlights(render->highlights, clip_to(leaf.fades, whole));
  std::optional<range_highlight::RevealAt> reveal;
  if (leaf.reveal)
    reveal = leaf.reveal->at(leaf.key, 0, len);

  // The state must hold the rendered text, since selected_slice clamps to it and emit_run uses its
  // length to tell whether a selection reaches the end.
  paragraph.state->with([&](node::InlineState& s) { s.set_text(render->text); });
  inline_::Inline element(paragraph.state, std::move(links), std::move(highlights),
                          std::move(link_handler));
  element.backgrounds = clip_to(leaf.backgrounds, whole);
  return std::move(element).reveal(std::move(reveal));
}

// A custom node or a code mark decides for Flow at once. Otherwise images with text give Flow,
// images alone give Images, and the rest, an empty paragraph included, gives Text.
Form form_of(const node::Paragraph& paragraph) {
  bool image = false, text = false;
  for (const auto& n : paragraph.inline_nodes) {
    if (n.custom)
      return Form::Flow;
    image = image || n.image;
    text = text || !view(n.text).empty();
    for (const auto& [range, mark] : n.marks)
      if (mark.code)
        return Form::Flow;
  }
  if (image)
    return text ? Form::Flow : Form::Images;
  return Form::Text;
}

// Asks for flow items explicitly, so it also works for paragraphs whose form is Text or Images.
inline_flow::SharedFlowItems inline_flow_items(const node::Paragraph& paragraph,
                                               const node::NodeContext& context,
                                               const LeafFrame& leaf, const uifw::App& cx) {
  return flow_items_of(render_of(paragraph, context, cx, true), context, leaf);
}

// Gives the kept items unchanged when possible and otherwise a copy with this frame's effects and
// resolved links.
inline_flow::SharedFlowItems flow_items_of(const std::shared_ptr<const node::ParagraphRender>& render,
                                           const node::NodeContext& context,
                                           const LeafFrame& leaf) {
  const std::vector<inline_flow::InlineFlowItem>& kept = render->flow_items;
  const bool framed = !leaf.fades.empty() || !leaf.backgrounds.empty() || leaf.reveal;
  bool changed = framed;
  // A different address means that the lookup found a definition in the context.
  const auto resolves = [&](const node::LinkMark& link) {
    return &resolved(link, context) != &link;
  };
  // The loop has to visit the whole list even once changed is true, because it also sets the text
  // of the selection states. Only the link lookups are skipped by then.
  for (const auto& item : kept) {
    if (const auto* text = std::get_if<inline_flow::TextItem>(&item)) {
      // Each run collects its selection in the state of the node that ends it.
      text->state->with([&](node::InlineState& s) { s.set_text(text->text); });
      for (const auto& [range, link] : text->links)
        changed = changed || resolves(link);
    } else if (const auto* object = std::get_if<inline_flow::ObjectItem>(&item)) {
      changed = changed || (object->link && resolves(*object->link));
    } else {
      const auto& image = std::get<inline_flow::ImageItem>(item);
      changed = changed || (image.link && resolves(*image.link));
    }
  }
  // The pointer returned below shares ownership with the render, so the list stays alive even if
  // the paragraph's cache is replaced meanwhile.
  if (!changed)
    // The kept list itself: the flow then finds the very list it was last prepared with.
    return inline_flow::SharedFlowItems(render, &kept);

  auto items = std::make_shared<std::vector<inline_flow::InlineFlowItem>>(kept);
  for (size_t i = 0; i < items->size(); ++i) {
    if (auto* item = std::get_if<inline_flow::TextItem>(&(*items)[i])) {
      for (auto& [range, link] : item->links)
        link = resolved(link, context);
      // Without effects the copy was made just for the links, which are done at this point.
      if (!framed)
        continue;
      // The item's range in paragraph offsets, used to cut the leaf's effects down to offsets
      // within the item.
      const ByteRange at{render->flow_starts[i], render->flow_starts[i] + view(item->text).size()};
      std::vector<inline_::FadeRange> fades;
      for (const auto& [range, amount] : inline_flow::slice_ranges<float>(leaf.fades, at))
        fades.emplace_back(range, amount);
      item->highlights = inline_::fade_highlights(std::move(item->highlights), fades);
      item->backgrounds = inline_flow::slice_ranges<uifw::Hsla>(leaf.backgrounds, at);
      // The end is exclusive, so an offset on the border between two text items goes to the later
      // one. For an item covering 4..7, a reveal at 6 becomes 2 within the item.
      if (leaf.reveal && leaf.key && leaf.reveal->key == *leaf.key &&
          leaf.reveal->offset >= at.start && leaf.reveal->offset < at.end)
        item->reveal = range_highlight::RevealAt{leaf.reveal->slot, leaf.reveal->offset - at.start};
    } else if (auto* object = std::get_if<inline_flow::ObjectItem>(&(*items)[i])) {
      if (object->link)
        object->link = resolved(*object->link, context);
    } else {
      auto& image = std::get<inline_flow::ImageItem>((*items)[i]);
      if (image.link)
        image.link = resolved(*image.link, context);
    }
  }
  return items;
}

// Picks the element by form. Text and Flow return from inside the switch, so the code after it
// builds the row of images.
uifw::AnyElement render(const node::Paragraph& paragraph, const node::NodeContext& context,
                        const LeafFrame& leaf, text_view::SharedLinkHandler link_handler,
                        const uifw::App& cx) {
  switch (form_of(paragraph)) {
  case Form::Text:
    if (auto run = render_text(paragraph, context, leaf, std::move(link_handler), cx))
      return uifw::AnyElement(std::move(*run));
    return uifw::AnyElement(uifw::div());
  case Form::Flow:
    return uifw::AnyElement(inline_flow::InlineFlow(element_id_of(leaf.key),
                                                    inline_flow_items(paragraph, context, leaf, cx),
                                                    std::move(link_handler)));
  case Form::Images:
    break;
  }
  uifw::Div row = uifw::div().id(element_id_of(leaf.key));
  for (size_t i = 0; i < paragraph.inline_nodes.size(); ++i) {
    const auto& n = paragraph.inline_nodes[i];
    // A paragraph of the Images form can still contain empty text nodes, which take no place in
    // the row.
    if (!n.image)
      continue;
    uifw::Img image = uifw::img(image_source(*n.image)).max_w(uifw::relative(1.0f));
    if (n.image->width)
      image.w(uifw::Length(*n.image->width));
    // The node's index serves as id, which keeps the boxes distinct within their row.
    uifw::Div box =
        uifw::div().id(uifw::ElementId(i)).max_w(uifw::relative(1.0f)).child(std::move(image));
    // The link is resolved at this point, so a reference leads to its current definition. The
    // handler is not moved, since later images in the row need it too.
    if (n.image->link)
      box = inline_flow::follow_link_on_click(std::move(box), resolved(*n.image->link, context).url,
                                              link_handler);
    row.child(std::move(box));
  }
  return uifw::AnyElement(std::move(row));
}

uint64_t renders_built() {
  return g_renders_built.load();
}

} // namespace plume_base::text::paragraph
