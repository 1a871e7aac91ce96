/*
 * Turns parsed text blocks into elements. render_root walks the top-level blocks, either all at
 * once in a column or row by row from a list callback, and render_block picks the builder for each
 * kind; quotes and lists call render_block again for what they hold. A shared BlockFrame carries
 * the style, link handler, fades, highlights and reveal, while BlockRenderContext is copied and
 * changed on the way down to say where a block stands. Texts look up their effects in the frame by
 * source offset, and code blocks keep their highlight runs for later passes.
 */
#include "plume_base/text/block.h"

#include "plume_base/scrollable_mask.h"
#include "plume_base/scrollbar.h"
#include "plume_base/text/document.h"
#include "plume_base/text/inline.h"
#include "plume_base/text/table.h"
#include "plume_base/text/utils.h"
#include "plume_base/theme.h"
#include "uifw/check.h"
#include "uifw/elements/div.h"
#include "uifw/elements/list.h"
#include "uifw/elements/svg.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <algorithm>
#include <atomic>
#include <variant>

namespace plume_base::text::block {

namespace {

using uifw::AnyElement;
using uifw::div;
using uifw::px;
using uifw::rems;

// Process-wide totals that only grow, so work is measured as the difference between two readings.
std::atomic<uint64_t> g_code_highlights_built{0};
std::atomic<uint64_t> g_rows_built{0};

// 16 x 16, a stroke of 1.8 with round caps and joins; 191 bytes each.
constexpr std::string_view kCheckWhite =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none"><path d="m3.25 8.25 3 3 6.5-7" stroke="white" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
constexpr std::string_view kCheckBlack =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none"><path d="m3.25 8.25 3 3 6.5-7" stroke="black" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)";

// No span means no key, and BlockFrame::leaf then gives a frame without fades, backgrounds or
// reveal.
std::optional<size_t> start_of(const std::optional<node::Span>& span) {
  return span ? std::optional(span->start) : std::nullopt;
}

const style::TextViewStyle& style_of(const BlockFrame& frame) {
  return *paragraph::style_of(frame.context);
}

AnyElement empty_box() {
  return AnyElement(div());
}

// The code block's highlight runs: those kept for its highlighter, else made and kept.
node::CodeHighlightRuns code_runs(const node::CodeBlock& block, const BlockFrame& frame) {
  // Runs made earlier stay on the block, so they serve again if their highlighter comes back.
  if (!frame.code_block_highlighter)
    return {};
  const void* identity = frame.code_block_highlighter.get();
  // Kept runs are matched by the highlighter's address alone: another highlighter object, even one
  // with the same rules, makes them anew. The code is not compared, so the kept runs must belong
  // to this block's present code.
  if (const auto kept = block.highlights->get(); kept && kept->highlighter == identity)
    return kept->runs;
  const size_t len = block.code().size();
  node::CodeHighlightRuns runs = (*frame.code_block_highlighter)(block);
  // The ranges come from a supplied function, so reversed runs and runs past the end are dropped.
  // With 10 bytes of code, 4..10 stays, while 8..12 goes entirely and is not cut to 8..10.
  std::erase_if(runs, [&](const auto& run) {
    return run.first.start > run.first.end || run.first.end > len;
  });
  auto cached = std::make_shared<node::CachedCodeBlockHighlights>();
  cached->highlighter = identity;
  cached->runs = runs;
  // The block is const; what changes is the cell its highlights pointer leads to. The runs are
  // stored after filtering, so a later hit needs no second check.
  block.highlights->set(std::move(cached));
  ++g_code_highlights_built;
  return runs;
}

// Prepares the text with its highlights, fades and reveal, then puts it in one box or, when the
// style asks for vertical scrolling, in a scrolled box inside a fixed one. The gap below is left
// to render_block.
AnyElement code_block(const node::CodeBlock& block, const BlockRenderContext& ctx,
                      const BlockFrame& frame, uifw::Window& window, uifw::App& cx) {
  const style::TextViewStyle& style = style_of(frame);
  const auto& tokens = theme::Theme::global(cx).tokens;
  std::vector<inline_::HighlightRange> highlights;
  for (auto& [range, h] : code_runs(block, frame)) {
    inline_::InlineHighlight highlight;
    highlight.style = h;
    highlights.emplace_back(range, std::move(highlight));
  }
  const size_t len = block.code().size();
  const paragraph::LeafFrame leaf = frame.leaf(start_of(block.span));
  std::vector<inline_::FadeRange> fades;
  for (const auto& [range, amount] : leaf.fades)
    fades.emplace_back(range, amount);
  // Syntax colours and fades share one highlight list, so the fades must be merged in before
  // Inline takes the list by move.
  highlights = inline_::fade_highlights(std::move(highlights), fades);
  inline_::Inline code(block.state, {}, std::move(highlights), frame.link_handler);
  code.backgrounds = leaf.backgrounds;
  std::optional<range_highlight::RevealAt> reveal;
  if (leaf.reveal)
    reveal = leaf.reveal->at(leaf.key, 0, len);

  // The source offset is preferred because ctx.ix is not unique below the top level: list gives
  // each block of an item the item's index, so two code blocks in one item would share an id and a
  // scroll handle.
  const size_t n = block.span ? block.span->start : ctx.ix;
  const uifw::ElementId id("codeblock", n);
  std::optional<uifw::Div> actions;
  // Both the pointer and the function it holds may be empty. The actions are placed absolutely, so
  // they need the relative box they are later added to.
  if (frame.code_block_actions && *frame.code_block_actions) {
    const uifw::Pixels radius = px(tokens.radius_md);
    actions = div()
                  .id("actions")
                  .absolute()
                  .top(rems(0.5f))
                  .right(rems(0.5f))
                  .bg(style.muted_background)
                  .rounded(radius)
                  .child((*frame.code_block_actions)(block, window, cx));
  }
  uifw::Div container = div()
                            .w_full()
                            .min_w(px(0))
                            .p(rems(0.75f))
                            .bg(style.muted_background)
                            .font_family(tokens.typography.mono_font_family)
                            .text_size(px(tokens.typography.code.size))
                            .relative()
                            .refine_style(style.code_block);
  const bool scrolls = style.code_block.overflow.y == uifw::Overflow::Scroll;
  if (!scrolls) {
    container.child(AnyElement(std::move(code).reveal(std::move(reveal))));
    if (!actions)
      return AnyElement(std::move(container));
    return AnyElement(std::move(container).id(id).child(std::move(*actions)));
  }
  const uifw::ScrollHandle handle =
      kept_scroll_handle(uifw::ElementId("codeblock-scroll", n), window, cx);
  // Only the inner box scrolls. The mask, the scrollbar and the actions are its siblings, so they
  // stay in place while the code moves; the first two follow it through the shared handle.
  uifw::Div outer =
      div()
          .id(id)
          .w_full()
          .min_w(px(0))
          .relative()
          .child(std::move(container).id("scroll").track_scroll(handle).child(
              AnyElement(std::move(code).reveal(std::move(reveal)))))
          .child(scrollable_mask::ScrollableMask(handle, scrollable_mask::MaskAxis::Vertical))
          .child(div().absolute().inset_0().child(
              scrollbar::Scrollbar(scrollbar::scrollbar_handle(handle))));
  if (actions)
    outer.child(std::move(*actions));
  return AnyElement(std::move(outer));
}

// The level's default size and weight go on first and the style's refinement after them, so the
// refinement wins where both set a value. A heading has its own bottom padding and uses neither
// is_last nor the paragraph gap.
AnyElement heading(const node::Heading& h, const BlockFrame& frame, uifw::App& cx) {
  const auto [size, weight] = heading_look(h.level);
  uifw::Div box = div()
                      .pb(rems(0.3f))
                      .whitespace_normal()
                      .text_size(px(size))
                      .font_weight(uifw::FontWeight{weight});
  const style::TextViewStyle& style = style_of(frame);
  if (style.heading && *style.heading)
    box.refine_style((*style.heading)(h.level));
  return AnyElement(std::move(box).child(paragraph::render(
      h.paragraph, frame.context, frame.leaf(start_of(h.span)), frame.link_handler, cx)));
}

AnyElement blockquote(const node::Blockquote& quote, const BlockRenderContext& ctx,
                      const std::shared_ptr<const BlockFrame>& frame, uifw::Window& window,
                      uifw::App& cx) {
  const style::TextViewStyle& style = style_of(*frame);
  uifw::Div box = div()
                      .flex_col()
                      .w_full()
                      .text_color(style.muted_foreground)
                      .border_l(px(3))
                      .border_color(style.border)
                      .pl(rems(1.0f))
                      .pr(rems(1.0f));
  for (size_t i = 0; i < quote.blocks.size(); ++i) {
    BlockRenderContext child = ctx;
    // The last block drops its gap because render_block adds the quote's own gap outside the
    // border. Of three paragraphs, the first two keep theirs and the third adds none.
    child.is_last = i + 1 == quote.blocks.size();
    box.child(render_block(quote.blocks[i], child, frame, window, cx));
  }
  return AnyElement(std::move(box));
}

// A row of an item past its first: indented, clipped.
uifw::Div continuation(AnyElement element) {
  return div().w_full().min_w(px(0)).pl(rems(1.0f)).overflow_hidden().child(std::move(element));
}

// Each item becomes a column of rows: a marker row, then continuations and nested lists. The list
// pads itself by its gap, so render_block must not add it a second time.
AnyElement list(const node::List& list, const BlockRenderContext& ctx,
                const std::shared_ptr<const BlockFrame>& frame, uifw::Window& window,
                uifw::App& cx) {
  const style::TextViewStyle& style = style_of(*frame);
  // One line of text: the task box gets this height so that it centres on the item's first line,
  // not on the whole item.
  const uifw::Pixels line = window.text_style().line_height_in_pixels(window.rem_size());
  uifw::Div box = div().flex_col().w_full().min_w(px(0)).pb(rems(gap_of(ctx, frame->context)));
  size_t ordinal = 0;
  for (size_t i = 0; i < list.items.size(); ++i) {
    const auto* item = std::get_if<node::ListItem>(&list.items[i].value);
    if (!item) {
      // Such an entry takes a place but no number. If it stands between two items, the second has
      // i 2 but ordinal 1.
      box.child(empty_box());
      continue;
    }
    // Two contexts serve each item. This one is for the blocks inside it: a level deeper, and
    // marked last so that they add no paragraph gap. The next one is for the item's own marker and
    // keeps the depth and task state the list was given.
    BlockRenderContext content{list.start,   i,   ctx.depth + 1, item->checked.has_value(),
                               list.ordered, true};
    BlockRenderContext row{list.start, i, ctx.depth, ctx.in_task_item, list.ordered, ctx.is_last};
    std::vector<AnyElement> rows;
    bool after_list = false;
    for (size_t j = 0; j < item->blocks.size(); ++j) {
      const node::BlockNode& child = item->blocks[j];
      const auto& v = child.value;
      if (std::holds_alternative<node::List>(v)) {
        rows.emplace_back(
            div().ml(rems(1.0f)).child(render_block(child, content, frame, window, cx)));
        after_list = true;
        continue;
      }
      // These kinds are skipped here rather than drawn as render_block's empty box, so they add no
      // row and leave after_list as it was.
      if (std::holds_alternative<node::ListItem>(v) || std::holds_alternative<node::Break>(v) ||
          std::holds_alternative<node::Definition>(v) || std::holds_alternative<node::Unknown>(v))
        continue;
      AnyElement element = render_block(child, content, frame, window, cx);
      if (std::holds_alternative<node::Paragraph>(v)) {
        if (j == 0 || after_list || rows.empty()) {
          rows.push_back(
              render_list_item_row(std::move(element), ordinal, row, item->checked, style, line));
        } else {
          // The row is moved out before its slot is overwritten. For an item with paragraphs A and
          // B, A makes the marker row, then B turns it into a column of that row and an indented
          // B, so rows still holds one element.
          AnyElement last = std::move(rows.back());
          rows.back() = AnyElement(
              div().flex_col().child(std::move(last)).child(continuation(std::move(element))));
        }
      } else if (j == 0) {
        rows.push_back(
            render_list_item_row(std::move(element), ordinal, row, item->checked, style, line));
      } else {
        rows.emplace_back(continuation(std::move(element)));
      }
      after_list = false;
    }
    uifw::Div item_box = div().flex_col().w_full().min_w(px(0));
    for (AnyElement& r : rows)
      item_box.child(std::move(r));
    box.child(std::move(item_box));
    ++ordinal;
  }
  return AnyElement(std::move(box));
}

AnyElement custom(const node::Custom& c, const BlockRenderContext& ctx, const BlockFrame& frame,
                  uifw::Window& window, uifw::App& cx) {
  std::optional<AnyElement> element;
  // An extension can decline a node by returning nothing; the node's text is then shown plain, as
  // it is when there are no extensions.
  if (frame.context.extensions)
    element = frame.context.extensions->render_block(c.node, window, cx);
  if (!element)
    element = AnyElement(uifw::text(std::string(view(c.node.text))));
  return AnyElement(div().pb(rems(gap_of(ctx, frame.context))).child(std::move(*element)));
}

} // namespace

// For blocks that hold a single text, keyed by their source offset and 0. Table cells bring whole
// keys to leaf_of instead.
paragraph::LeafFrame BlockFrame::leaf(std::optional<size_t> source_start) const {
  if (!source_start)
    return {};
  return leaf_of(stream_fade::TextLeafKey{*source_start, 0});
}

paragraph::LeafFrame BlockFrame::leaf_of(std::optional<stream_fade::TextLeafKey> key) const {
  paragraph::LeafFrame out;
  if (!key)
    return out;
  out.key = key;
  // Both maps are optional, and so is an entry for this key. Whatever is missing leaves its part
  // of the frame empty without holding back the rest.
  if (fades)
    if (const auto* found = fades->find(*key))
      out.fades = *found;
  if (highlights)
    if (const auto* found = highlights->find(*key))
      for (const auto& h : *found)
        out.backgrounds.emplace_back(h.range, h.color);
  // Each keyed text gets the same reveal and asks it for its own part, as code_block does with
  // bytes 0 to len.
  out.reveal = reveal;
  return out;
}

uifw::ScrollHandle kept_scroll_handle(const uifw::ElementId& id, uifw::Window& window,
                                      uifw::App& cx) {
  // The state belongs to the window and is found by id, so a pass that uses the same id gets the
  // same handle. Ids must therefore differ between scrolled boxes.
  return window
      .use_keyed_state<uifw::ScrollHandle>(
          id, cx,
          [](uifw::Window&, uifw::Context<uifw::ScrollHandle>&) { return uifw::ScrollHandle(); })
      .read(cx);
}

float gap_of(const BlockRenderContext& ctx, const node::NodeContext& context) {
  return ctx.is_last ? 0.0f : paragraph::style_of(context)->paragraph_gap;
}

AnyElement gapped(AnyElement element, float gap) {
  // The exact comparison works because gap_of returns a literal 0.0f for a last block. The element
  // then goes back without an extra box around it.
  if (gap == 0.0f)
    return element;
  return AnyElement(div().pb(rems(gap)).child(std::move(element)));
}

// Gives the size in pixels and the font weight. Levels 5 and 6 share size 14 and differ only in
// weight, 600 against 500; a level outside 1 to 6 gets 14 at 400.
std::pair<float, float> heading_look(uint8_t level) {
  switch (level) {
  case 1:
    return {28.0f, 700.0f};
  case 2:
    return {21.0f, 600.0f};
  case 3:
    return {17.5f, 600.0f};
  case 4:
    return {15.75f, 600.0f};
  case 5:
    return {14.0f, 600.0f};
  case 6:
    return {14.0f, 500.0f};
  default:
    return {14.0f, 400.0f};
  }
}

std::string_view check_mark_svg(bool is_dark) {
  // The mark lies on a box filled with the foreground colour, so it takes the opposite shade:
  // black in a dark style, white in a light one.
  return is_dark ? kCheckBlack : kCheckWhite;
}

// Sets a marker beside the item's first block. A value in checked, even false, draws a task box in
// place of the prefix; with no value the prefix is drawn, except inside a task item, where the row
// has no marker.
AnyElement render_list_item_row(AnyElement first, size_t ordinal, const BlockRenderContext& row,
                                std::optional<bool> checked, const style::TextViewStyle& style,
                                uifw::Pixels line_height) {
  uifw::Div out =
      div().flex().flex_row().w_full().min_w(px(0)).relative().items_start().justify_start();
  if (checked) {
    uifw::Div box = div()
                        .flex()
                        .size(rems(0.875f))
                        .items_center()
                        .justify_center()
                        .border_1()
                        .border_color(style.foreground);
    if (*checked) {
      // Built once, on first use, and shared by later rows, so a long task list does not copy the
      // image text for each checked box.
      static const auto kWhite = std::make_shared<const std::string>(kCheckWhite);
      static const auto kBlack = std::make_shared<const std::string>(kCheckBlack);
      box.bg(style.foreground)
          .child(
              uifw::svg()
                  .path(style.is_dark ? "rich-text/check-black.svg" : "rich-text/check-white.svg")
                  .data(style.is_dark ? kBlack : kWhite)
                  .size(rems(0.625f))
                  .text_color(style.is_dark ? uifw::Hsla{0, 0, 0, 1} : uifw::Hsla{0, 0, 1, 1}));
    }
    out.child(div()
                  .id("task-box")
                  .flex()
                  .mr(rems(0.375f))
                  .h(line_height)
                  .flex_none()
                  .items_center()
                  .justify_center()
                  .child(std::move(box)));
  } else if (!row.in_task_item) {
    out.child(uifw::text(utils::list_item_prefix(ordinal, row.list_start, row.ordered, row.depth)));
  }
  // The zero basis with a grow of 1 hands the text the width the marker leaves: 280 of 300 pixels
  // beside a 20 pixel marker. The zero minimum lets long text shrink and wrap instead of widening
  // the row.
  return AnyElement(std::move(out).child(div()
                                             .flex_grow(1.0f)
                                             .flex_shrink(1.0f)
                                             .flex_basis(uifw::relative(0.0f))
                                             .min_w(px(0))
                                             .overflow_hidden()
                                             .child(std::move(first))));
}

// Paragraphs, quotes, code blocks and rules get their gap here. Lists and custom blocks add the
// same gap themselves, so wrapping them too would double it; headings and tables are returned as
// built.
AnyElement render_block(const node::BlockNode& block, const BlockRenderContext& ctx,
                        const std::shared_ptr<const BlockFrame>& frame, uifw::Window& window,
                        uifw::App& cx) {
  const float gap = gap_of(ctx, frame->context);
  return std::visit(
      [&](const auto& v) -> AnyElement {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, node::Root>) {
          uifw::Div box = div().flex_col();
          for (size_t i = 0; i < v.blocks.size(); ++i) {
            BlockRenderContext child = ctx;
            child.ix = i;
            box.child(render_block(v.blocks[i], child, frame, window, cx));
          }
          return AnyElement(std::move(box));
        } else if constexpr (std::is_same_v<T, node::Paragraph>) {
          return gapped(paragraph::render(v, frame->context, frame->leaf(start_of(v.span)),
                                          frame->link_handler, cx),
                        gap);
        } else if constexpr (std::is_same_v<T, node::Heading>) {
          return heading(v, *frame, cx);
        } else if constexpr (std::is_same_v<T, node::Blockquote>) {
          return gapped(blockquote(v, ctx, frame, window, cx), gap);
        } else if constexpr (std::is_same_v<T, node::List>) {
          return list(v, ctx, frame, window, cx);
        } else if constexpr (std::is_same_v<T, node::CodeBlock>) {
          return gapped(code_block(v, ctx, *frame, window, cx), gap);
        } else if constexpr (std::is_same_v<T, node::Custom>) {
          return custom(v, ctx, *frame, window, cx);
        } else if constexpr (std::is_same_v<T, node::Table>) {
          // The callback borrows the frame through a plain pointer and does not keep it alive, so
          // it must not be called once the frame is gone.
          const BlockFrame* f = frame.get();
          table::TableFrame cells{
              [f](std::optional<stream_fade::TextLeafKey> key) { return f->leaf_of(key); },
              frame->link_handler};
          return table::render(v, ctx.ix, frame->context, cells, window, cx);
        } else if constexpr (std::is_same_v<T, node::ThematicBreak>) {
          return gapped(AnyElement(div().w_full().h(px(2)).bg(style_of(*frame).border)), gap);
        } else {
          // A node kind added to the variant compiles without a branch of its own and draws
          // nothing until it gets one.
          return empty_box(); // an item outside a list, breaks, definitions, unknown kinds
        }
      },
      block.value);
}

// With a ListState, rows are built when the list asks for them; without one, every block is built
// at once. The frame's blocks must be set, since they are dereferenced straight away.
AnyElement render_root(const std::shared_ptr<const BlockFrame>& frame, uifw::ListState* list,
                       uifw::Window& window, uifw::App& cx) {
  const document::BlockList& blocks = *frame->blocks;
  const auto context_of = [&blocks](size_t ix) {
    BlockRenderContext ctx;
    ctx.ix = ix;
    ctx.is_last = ix + 1 == blocks.size();
    return ctx;
  };
  if (list) {
    // The list keeps its own count, which must match the blocks before it asks for rows. A change
    // that leaves the count the same does not reset it.
    if (list->item_count() != blocks.size())
      list->reset(blocks.size());
    // The callback can run after this function has returned, so it holds its own share of the
    // frame, which it reads the blocks through; the local reference would not keep them alive.
    return AnyElement(div().w_full().h_full().child(
        uifw::list(*list, [frame](size_t ix, uifw::Window& w, uifw::App& app) {
          const document::BlockList& all = *frame->blocks;
          // BlockList's operator[] does no range check, so a stale row index has to be stopped
          // here.
          uifw::check(ix < all.size(), "a text view row past its blocks");
          // Relaxed order is enough because no other data depends on this total. Blocks built in
          // the plain column below are not counted.
          g_rows_built.fetch_add(1, std::memory_order_relaxed);
          BlockRenderContext ctx;
          ctx.ix = ix;
          ctx.is_last = ix + 1 == all.size();
          // The list lays each row out on its own, given only the space: held in a column of
          // the list's width, as the unscrolled column holds its blocks, a paragraph wraps to
          // the view instead of taking the width of its unwrapped text.
          return AnyElement(
              div().flex_col().w_full().child(render_block(all[ix], ctx, frame, w, app)));
        }).size_full()));
  }
  uifw::Div column = div().flex_col().w_full();
  for (size_t i = 0; i < blocks.size(); ++i)
    column.child(render_block(blocks[i], context_of(i), frame, window, cx));
  return AnyElement(std::move(column));
}

// Counts actual highlighter calls; a block served from its kept runs adds nothing.
uint64_t code_highlights_built() {
  return g_code_highlights_built.load();
}

uint64_t rows_built() {
  return g_rows_built.load();
}

} // namespace plume_base::text::block
