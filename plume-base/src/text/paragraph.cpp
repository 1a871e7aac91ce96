#include "plume_base/text/paragraph.h"

#include "plume_base/theme.h"

#include <atomic>

namespace plume_base::text::paragraph {

namespace {

using inline_::HighlightRange;
using inline_::InlineHighlight;

std::atomic<uint64_t> g_renders_built{0};

// The entries of `ranges` overlapping `limit`, clipped to it (offsets unchanged).
template <class T>
std::vector<std::pair<ByteRange, T>> clip_to(const std::vector<std::pair<ByteRange, T>>& ranges,
                                             ByteRange limit) {
  std::vector<std::pair<ByteRange, T>> out;
  for (const auto& [range, value] : ranges) {
    const size_t s = std::max(range.start, limit.start);
    const size_t e = std::min(range.end, limit.end);
    if (s < e)
      out.emplace_back(ByteRange{s, e}, value);
  }
  return out;
}

std::shared_ptr<const node::ParagraphRender>
build_render(const node::Paragraph& paragraph, const style::TextViewStyle& style,
             const std::shared_ptr<const style::TextViewStyle>& shared, std::string code_font) {
  auto render = std::make_shared<node::ParagraphRender>();
  std::string text;
  for (const auto& n : paragraph.inline_nodes) {
    const size_t base = text.size();
    text += view(n.text);
    std::vector<HighlightRange> own;
    for (const auto& [range, mark] : n.marks) {
      InlineHighlight h = mark_highlight(mark, style, code_font);
      const ByteRange at{range.start + base, range.end + base};
      if (mark.link) {
        render->links.emplace_back(at, *mark.link);
        h.style.color = style.link;
        h.style.underline = uifw::UnderlineStyle{uifw::px(1.0f), std::nullopt, false};
      }
      own.emplace_back(at, std::move(h));
    }
    if (!own.empty())
      render->highlights = inline_::combine_highlights(render->highlights, own);
  }
  render->text = share(std::move(text));
  render->code_font = std::move(code_font);
  render->style = shared;
  ++g_renders_built;
  return render;
}

} // namespace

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
    if (!code.background_color)
      code.background_color = style.muted_background;
    h.style.highlight(code);
    h.text_scale = 0.875f;
    h.font_family = share(std::string(monospace_family));
  }
  if (mark.highlight)
    h.style.background_color = *mark.highlight;
  return h;
}

std::optional<inline_::Inline> render_text(const node::Paragraph& paragraph,
                                           const node::NodeContext& context, const LeafFrame& leaf,
                                           text_view::SharedLinkHandler link_handler,
                                           const uifw::App& cx) {
  static const auto kDefaultStyle =
      std::make_shared<const style::TextViewStyle>(style::TextViewStyle::defaults());
  const auto& shared = context.style ? context.style : kDefaultStyle;
  std::string code_font = theme::Theme::global(cx).tokens.typography.mono_font_family;

  auto render = paragraph.render_cache.get();
  if (!render || render->code_font != code_font ||
      (render->style != shared && !(render->style && *render->style == *shared))) {
    render = build_render(paragraph, *shared, shared, std::move(code_font));
    paragraph.render_cache.set(render);
  }
  const size_t len = view(render->text).size();
  if (len == 0)
    return std::nullopt;

  inline_::LinkRanges links = render->links;
  if (!context.links.empty())
    for (auto& [range, link] : links)
      if (link.reference)
        if (const auto it = context.links.find(std::string(view(*link.reference)));
            it != context.links.end())
          link = it->second;

  const ByteRange whole{0, len};
  auto highlights = inline_::fade_highlights(render->highlights, clip_to(leaf.fades, whole));
  std::optional<range_highlight::RevealAt> reveal;
  if (leaf.reveal)
    reveal = leaf.reveal->at(leaf.key, 0, len);

  paragraph.state->with([&](node::InlineState& s) { s.set_text(render->text); });
  inline_::Inline element(paragraph.state, std::move(links), std::move(highlights),
                          std::move(link_handler));
  element.backgrounds = clip_to(leaf.backgrounds, whole);
  return std::move(element).reveal(std::move(reveal));
}

uint64_t renders_built() {
  return g_renders_built.load();
}

} // namespace plume_base::text::paragraph
