/*
 * Holds the text of a view, gets it parsed and keeps list heights, highlights, fades and selection
 * in step with the result. Text changes become numbered updates: a short replacement is parsed at
 * once, while appends and long replacements go through a channel to a background loop whose
 * results come back to apply_result. The sequence numbers decide which results are still wanted.
 * Installing content has a fixed order: highlights are remapped and the fade is recorded against
 * the old document before the new one takes its place. Rendering gathers this state into a frame
 * and checks afterwards whether the selection still holds.
 */
#include "plume_base/text/state.h"

#include "plume_base/input/state.h"
#include "plume_base/text/block.h"
#include "plume_base/text/format/html.h"
#include "plume_base/text/format/markdown_parse.h"
#include "plume_base/text_selection.h"
#include "uifw/app.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/keymap.h"

#include <algorithm>
#include <chrono>
#include <coroutine>

namespace plume_base::text::state {

namespace {

using uifw::Context;

// Delay between repaints while a fade runs, about thirty a second.
constexpr auto kFadeTick = std::chrono::milliseconds(33);
constexpr float kOverdraw = 1000.0f;
constexpr const char* kParseFailed = "Failed to parse content";

// Lets the other work queued on the executor run before the task goes on.
struct YieldNow {
  bool await_ready() const noexcept { return false; }
  template <class P> void await_suspend(std::coroutine_handle<P> h) {
    // The handle has to be stored before the wake, so that the wake finds a suspended task to
    // resume.
    h.promise().core->suspend_at(h);
    h.promise().core->wake();
  }
  void await_resume() const noexcept {}
};

void add_links(NodeContext& into, const NodeContext& from) {
  for (const auto& [label, link] : from.links)
    into.add_ref(share(label), link);
}

// The background parse loop: batches of queued updates, each parsed against the last good
// content, results sent back in order.
uifw::Async<void> parse_loop(uifw::Channel<UpdateOptions> updates,
                             uifw::Channel<ParsedUpdate> results, bool is_html) {
  // A failed parse leaves this untouched, so it holds the last result that succeeded.
  ParsedContent content;
  while (auto first = co_await updates.recv()) {
    UpdateOptions batch = std::move(*first);
    size_t taken = 1;
    // try_recv does not wait, so a batch takes only what is queued already. Many small appends
    // thereby cost one parse.
    for (; taken < kParseBatch; ++taken) {
      auto next = updates.try_recv();
      if (!next)
        break;
      fold_update(batch, std::move(*next));
    }
    // Content already parsed on the calling side is adopted without parsing again, which gives
    // later appends the right base to grow from.
    auto outcome = batch.parsed ? ParseOutcome(std::move(*batch.parsed))
                                : parse_content(is_html, content, batch);
    if (const auto* parsed = std::get_if<ParsedContent>(&outcome))
      content = *parsed;
    // The flags come from the folded batch. A short replacement followed by an append counts as
    // both replaced and appended, and no longer as parsed on the UI side, so apply_result does not
    // skip it.
    results.send(ParsedUpdate{batch.seq, std::move(outcome), !batch.append,
                              batch.kind == UpdateKind::Append, batch.kind == UpdateKind::Replace});
    // A full batch may have left more queued: give the executor's other work a turn first.
    if (taken == kParseBatch)
      co_await YieldNow{};
  }
  // Closing the results lets result_loop finish too.
  results.close();
}

uifw::Async<void> result_loop(uifw::Channel<ParsedUpdate> results,
                              uifw::WeakEntity<TextViewState> self, uifw::AsyncApp cx) {
  while (auto update = co_await results.recv())
    self.update(cx, [&](TextViewState& state, Context<TextViewState>& scx) {
      state.apply_result(std::move(*update), scx);
    });
}

// Blocks without a span never count as the same, so they are measured again.
bool same_block_span(const node::BlockNode& a, const node::BlockNode& b) {
  const auto sa = a.span();
  const auto sb = b.span();
  return sa && sb && *sa == *sb;
}

} // namespace

// A replacement discards whatever was folded before it. An append extends the text but leaves
// into.append alone: replacing with "abc" and appending "d" is still one full parse of "abcd".
void fold_update(UpdateOptions& into, UpdateOptions next) {
  if (!next.append) {
    into = std::move(next);
    return;
  }
  into.text += next.text;
  into.whole = std::move(next.whole);
  into.parsed.reset(); // the text grew past what was parsed
  into.seq = next.seq;
  into.extensions = std::move(next.extensions);
  // A large replacement keeps its kind, so its result is not reported as appended.
  if (into.kind != UpdateKind::LargeReplace)
    into.kind = UpdateKind::Append;
}

// Parses either the whole text or, for an append, only from the last block of `base` onwards, then
// joins the kept blocks with the new ones. A parse failure is returned as a message instead of
// content.
ParseOutcome parse_content(bool is_html, ParsedContent base, const UpdateOptions& options) {
  NodeContext reader;
  reader.extensions = options.extensions ? options.extensions : base.context.extensions;

  std::string piece;
  const std::string* text = &options.text;
  size_t kept = 0; // leading blocks of `base` the result keeps
  bool incremental = options.append;
  if (incremental) {
    const auto& blocks = *base.document.blocks;
    const std::string_view source = view(base.document.source);
    // Where the last block starts, past the source when it has no range.
    size_t from = source.size() + 1;
    if (!blocks.empty())
      if (const auto span = blocks.back().span())
        from = span->start;
    // New text may continue the last block, so that block is read again. If a source of 20 bytes
    // has its last block at 12, the piece is bytes 12 to 20 plus the new text, read with offset
    // 12.
    if (from <= source.size()) {
      kept = blocks.size() - 1;
      piece.assign(source.substr(from));
      piece += options.text;
      text = &piece;
      reader.offset = from;
    } else {
      // With no known start for the last block, the existing blocks are kept and the new text is
      // parsed on its own.
      kept = blocks.size();
      reader.offset = source.size();
    }
  }

  ParsedDocument parsed;
  if (is_html) {
    auto doc = format::html::parse(*text);
    if (!doc)
      return share(doc.error().message());
    parsed = std::move(*doc);
  } else {
    auto result = format::markdown::parse(*text, reader);
    // An empty message stands in for a missing one, so the caller still sees a failure.
    if (!result.document)
      return result.error ? result.error : share("");
    parsed = std::move(*result.document);
  }

  // Links found now join the earlier ones, because the kept blocks are not read again.
  add_links(base.context, reader);
  // The content is drawn with the renderers of the extensions it was read with.
  base.context.extensions = reader.extensions;
  if (!incremental)
    return ParsedContent{std::move(parsed), std::move(base.context)};

  ParsedContent out{{}, std::move(base.context)};
  const size_t grown = view(base.document.source).size() + options.text.size();
  // If the full text sent along has the expected length, it is shared instead of building a second
  // copy.
  if (options.whole && options.whole->size() == grown) {
    out.document.source = options.whole;
  } else {
    std::string source;
    source.reserve(grown);
    source.append(view(base.document.source)).append(options.text);
    out.document.source = share(std::move(source));
  }
  // The new list takes the first `kept` blocks from the old one; the block that was read again is
  // replaced by its new version.
  out.document.blocks = std::make_shared<const document::BlockList>(document::BlockList::grown(
      *base.document.blocks, kept,
      document::BlockList::Blocks(parsed.blocks->begin(), parsed.blocks->end())));
  return out;
}

TextViewState::TextViewState(bool is_html, std::string text, Context<TextViewState>& cx)
    : is_html_(is_html), extensions_(std::make_shared<MarkdownExtensions>()),
      style_(std::make_shared<const style::TextViewStyle>(style::TextViewStyle::defaults())),
      list_(0, uifw::ListAlignment::Top, uifw::Pixels{kOverdraw}, uifw::ListSizing::MeasureAll) {
  // The adapter has to exist before the first update, since a short text is installed at once and
  // that resets the selection through it.
  adapter_.emplace(cx.weak_entity(), cx);
  uifw::Channel<ParsedUpdate> results;
  apply_task_ = cx.spawn([results](uifw::WeakEntity<TextViewState> self, uifw::AsyncApp acx) {
    return result_loop(results, std::move(self), std::move(acx));
  });
  parse_task_ = cx.background_executor().spawn(parse_loop(updates_, results, is_html_));
  // Has to be set before the update, which passes text_ along as the whole text.
  text_ = share(std::move(text));
  increment_update(*text_, false, cx);
}

TextViewState::~TextViewState() {
  // Closing the queue ends parse_loop once it has drained, and that in turn closes the results.
  updates_.close();
}

void TextViewState::set_element_text(SharedString text, Context<TextViewState>& cx) {
  // The size check catches text of another length that set_text put in place since the element
  // last gave its own.
  if (text && element_text_ == text && text_->size() == text->size())
    return;
  element_text_ = text;
  set_shared_text(text ? std::move(text) : share(std::string()), cx);
}

void TextViewState::set_text(std::string text, Context<TextViewState>& cx) {
  set_shared_text(share(std::move(text)), cx);
}

void TextViewState::set_shared_text(SharedString text, Context<TextViewState>& cx) {
  const std::string& old = *text_;
  if (*text == old)
    return;
  // Only Markdown that grew at its end can be appended. After a failed parse, or from an empty
  // text, everything is parsed again.
  const bool append = !is_html_ && !parse_error_ && !old.empty() && text->size() > old.size() &&
                      text->starts_with(old);
  if (append) {
    if (stream_fade_.fading())
      stream_fade_.change.append_from(old.size());
    // `old` refers to the string behind text_, so the tail is cut out before text_ is reassigned.
    // From "Hello" to "Hello wor" the tail is " wor".
    const std::string tail = text->substr(old.size());
    text_ = std::move(text);
    increment_update(tail, true, cx);
    return;
  }
  if (stream_fade_.fading())
    stream_fade_.change = {stream_fade::FadeChange::Kind::Replaced, 0};
  text_ = std::move(text);
  parse_error_.reset();
  increment_update(*text_, false, cx);
}

// Numbers the update, parses a short replacement right here, and queues the update for the
// background loop in either case.
void TextViewState::increment_update(const std::string& text, bool append,
                                     Context<TextViewState>& cx) {
  const uint64_t seq = ++update_seq_;
  UpdateKind kind = UpdateKind::Append;
  if (!append) {
    // From here on, results with a lower number belong to text that is gone, and apply_result
    // drops them.
    replace_seq_ = seq;
    ++generation_;
    kind = text.size() <= kSyncParseLimit ? UpdateKind::Replace : UpdateKind::LargeReplace;
  }
  UpdateOptions options{text, extensions_, seq, append, kind};
  options.whole = text_;

  if (kind == UpdateKind::Replace) {
    auto outcome = parse_content(is_html_, ParsedContent{}, options);
    if (auto* error = std::get_if<SharedString>(&outcome)) {
      // The content shown before stays installed; only the error and the fade change are set.
      stream_fade_.change = {};
      parse_error_ = *error;
    } else {
      // Has to come before install, as it compares parsed_ with the new content.
      reconcile_range_highlights(std::get<ParsedContent>(outcome), update_seq_, false);
      // The queued update gets its own copy, because install moves the original away.
      options.parsed = std::get<ParsedContent>(outcome);
      install(std::move(std::get<ParsedContent>(outcome)), cx.now());
      parse_error_.reset();
      // Reads the block count from parsed_, so it has to follow install.
      remeasure_all();
      if (!selection_active)
        reset_selection_and_adapter(cx);
    }
  }
  // Sent even when the content is parsed already, since the background loop needs it as the base
  // for later appends.
  updates_.send(std::move(options));
  if (kind == UpdateKind::Replace)
    cx.notify();
}

void TextViewState::reconcile_range_highlights(const ParsedContent& content, uint64_t seq,
                                               bool append) {
  const uint64_t old_applied = applied_seq_;
  // Recorded even when there is nothing to remap, because apply_result judges later results by it.
  applied_seq_ = seq;
  if (!range_highlights_ && !pending_reveal_)
    return;
  // Only a content that already follows the newest replacement can be grown from.
  const range_highlight::LeafRemap remap(parsed_.document, content.document,
                                         append && old_applied >= replace_seq_);
  if (range_highlights_)
    range_highlights_ = range_highlights_->remap(remap);
  // If the target's leaf is gone, the reveal is simply dropped.
  if (pending_reveal_) {
    auto moved = std::move(*pending_reveal_).remap(remap);
    pending_reveal_.reset();
    if (moved)
      pending_reveal_.emplace(std::move(*moved));
  }
}

void TextViewState::set_range_highlights(
    std::shared_ptr<const range_highlight::RangeHighlightFrame> frame, Context<TextViewState>& cx) {
  range_highlights_ = std::move(frame);
  cx.notify();
}

// A newer target takes the place of a pending one and starts with a new request time.
void TextViewState::reveal(range_highlight::RevealTarget target, Context<TextViewState>& cx) {
  pending_reveal_.reset();
  pending_reveal_.emplace(std::move(target), cx.now());
  cx.notify();
}

void TextViewState::install(ParsedContent content, uifw::Instant now) {
  // The fade compares the old document with the new one, so it has to be recorded before parsed_
  // is overwritten.
  stream_fade_.record(parsed_.document, content.document, now);
  parsed_ = std::move(content);
}

void TextViewState::remeasure_all() {
  const size_t blocks = parsed_.document.blocks->size();
  // A splice into an empty list would keep the position past the items it inserts.
  if (list_.item_count() == 0)
    list_.reset(blocks);
  else if (list_.item_count() != blocks)
    list_.splice({0, list_.item_count()}, blocks);
  else
    list_.remeasure_items({0, blocks});
}

void TextViewState::apply_result(ParsedUpdate update, Context<TextViewState>& cx) {
  ++background_results_;
  // Dropped are results from before the newest replacement, ones no newer than what is shown, and
  // ones installed already by increment_update. With replace_seq_ at 5, a late result numbered 4
  // stops here.
  if (update.seq < replace_seq_ || update.seq <= applied_seq_ || update.parsed_on_ui)
    return;
  if (auto* error = std::get_if<SharedString>(&update.result)) {
    stream_fade_.change = {};
    parse_error_ = *error;
  } else {
    auto& content = std::get<ParsedContent>(update.result);
    // A batch that began with a replacement can also carry appended text, and must not be treated
    // as plain growth.
    const bool pure_append = !update.replace && update.appended;
    const auto& old_blocks = *parsed_.document.blocks;
    const auto& new_blocks = *content.document.blocks;
    const size_t old_count = old_blocks.size();
    // List items can be extended in place only if the shown content follows the newest replacement
    // and the list still matches the old block count.
    const bool incremental = pure_append && applied_seq_ >= replace_seq_ && old_count > 0 &&
                             new_blocks.size() > old_count && list_.item_count() == old_count;
    if (incremental) {
      // The blocks both documents share are unchanged: only the rest is compared.
      size_t first =
          std::min(document::BlockList::shared_prefix(old_blocks, new_blocks), old_count - 1);
      // The last old block is never skipped, since appended text may have changed it even where
      // its start did not move.
      while (first < old_count - 1 && same_block_span(old_blocks[first], new_blocks[first]))
        ++first;
      // With 5 old and 7 new blocks and `first` at 4, item 4 is measured again and two items are
      // inserted at 5.
      list_.remeasure_items({first, old_count});
      list_.splice({old_count, old_count}, new_blocks.size() - old_count);
    }
    reconcile_range_highlights(content, update.seq, pure_append);
    // The length is taken now because install moves the content away.
    const size_t new_len = view(content.document.source).size();
    install(std::move(content), cx.now());
    // Later text is still on its way, so the next fade is set to begin where this source ends.
    if (update.seq < update_seq_ && stream_fade_.fading())
      stream_fade_.change.append_from(new_len);
    parse_error_.reset();
    // Tells prepaint_bounds that a new size comes from growth and is no reason to clear the
    // selection.
    resize_expected_ = update.appended;
    if (update.replace)
      remeasure_all();
    else if (!incremental && list_.item_count() != parsed_.document.blocks->size())
      remeasure_all();
  }
  // Content without appended text drops the selection, unless one is being made right now.
  if (!update.appended && !selection_active)
    reset_selection_and_adapter(cx);
  cx.notify();
}

void TextViewState::set_markdown_extensions(std::shared_ptr<const MarkdownExtensions> extensions,
                                            Context<TextViewState>& cx) {
  if (!extensions || extensions->id == extensions_->id)
    return;
  // Only Markdown with a different parser configuration needs a new parse, and it is handled as a
  // replacement.
  const bool reparse =
      !is_html_ && !MarkdownExtensions::has_same_parser_configuration(*extensions_, *extensions);
  extensions_ = std::move(extensions);
  if (reparse)
    increment_update(*text_, false, cx);
}

void TextViewState::set_style(std::shared_ptr<const style::TextViewStyle> style) {
  // The pointer test comes before the comparison by value. An equal style leaves generation_
  // alone, so the selection is not dropped for nothing.
  if (!style || style == style_ || *style == *style_)
    return;
  style_ = std::move(style);
  ++generation_;
}

// Starts a timer only when none is running, so repeated renders share one tick; the repaint it
// causes asks for the next one while a fade remains.
std::shared_ptr<const stream_fade::StreamFadeFrame>
TextViewState::fade_frame(Context<TextViewState>& cx) {
  auto frame = stream_fade_.frame(cx.now(), uifw::reduce_motion(cx));
  if (frame && !fade_tick_) {
    fade_tick_ =
        cx.spawn([](uifw::WeakEntity<TextViewState> self, uifw::AsyncApp acx) -> uifw::Async<void> {
          co_await acx.background_executor().timer(kFadeTick);
          self.update(acx, [](TextViewState& state, Context<TextViewState>& scx) {
            // The handle is this very task: let it go without cancelling the running frame.
            if (state.fade_tick_)
              state.fade_tick_->detach();
            state.fade_tick_.reset();
            scx.notify();
          });
        });
  }
  return frame;
}

void TextViewState::select_all(Context<TextViewState>& cx) {
  multi_click.reset();
  multi_click_text.reset();
  all_selected_ = true;
  // Selecting everything is not a drag, so prepaint_bounds may still clear it when the content
  // changes.
  selection_active = false;
  auto_scroll_.stop();
  adapter_->participant().set_local_selection(true, cx);
  cx.notify();
}

// Clears the view's side only; reset_selection_and_adapter tells the participant as well.
void TextViewState::clear_selection(Context<TextViewState>&) {
  selection_stale = false;
  all_selected_ = false;
  selection_active = false;
  multi_click.reset();
  multi_click_text.reset();
  auto_scroll_.stop();
  for (const auto& block : *parsed_.document.blocks)
    block.clear_selection();
}

void TextViewState::reset_selection_and_adapter(Context<TextViewState>& cx) {
  clear_selection(cx);
  adapter_->participant().set_local_selection(false, cx);
}

// Turns a window point into one that stays put while the list scrolls. With the view at y 100 and
// a scroll offset of -40, a window y of 150 becomes 90.
uifw::Point<uifw::Pixels> TextViewState::to_content(uifw::Point<uifw::Pixels> point) const {
  if (bounds_)
    point = point - bounds_->origin;
  if (scrollable)
    point = point - list_.scroll_px_offset_for_scrollbar();
  return point;
}

void TextViewState::set_multi_click_selection(unsigned granularity, std::optional<std::string> text,
                                              uifw::Point<uifw::Pixels> point, uifw::App& cx) {
  selection_stale = false;
  multi_click = MultiClick{to_content(point), granularity, std::nullopt};
  multi_click_text = std::move(text);
  all_selected_ = false;
  selection_active = false;
  auto_scroll_.stop();
  adapter_->participant().set_local_selection(true, cx);
}

// The shared call sets multi_click and an empty text. The text is dropped again so that
// selected_text_in reads the blocks instead, and the line is stored in content coordinates.
void TextViewState::set_multi_click_line(uifw::Bounds<uifw::Pixels> line, uifw::App& cx) {
  set_multi_click_selection(2, std::string(), line.center(), cx);
  multi_click_text.reset();
  multi_click->line = uifw::Bounds<uifw::Pixels>{to_content(line.origin), line.size};
}

std::optional<size_t> TextViewState::block_ix_at(uifw::Pixels y) const {
  if (!scrollable || !bounds_ || list_.item_count() == 0)
    return std::nullopt;
  // An item's bottom is reduced by the view's top and the scroll offset, so `y` counts from the
  // start of the content. With top 100 and offset -40, a bottom of 150 compares as 90.
  const float top = bounds_->top().value + list_.scroll_px_offset_for_scrollbar().y.value;
  const size_t count = list_.item_count();
  // The search begins at the first visible item, so a point above it resolves to that item, and a
  // point below the last item resolves to the last.
  for (size_t i = list_.visible_range().start; i < count; ++i) {
    const auto item = list_.bounds_for_item(i);
    if (!item)
      return std::nullopt;
    if (item->bottom().value - top > y.value)
      return i;
  }
  return count - 1;
}

void TextViewState::auto_scroll(std::optional<float> speed, Context<TextViewState>& cx) {
  // A view that does not scroll ignores a speed but still honours a stop.
  if (!scrollable) {
    if (!speed)
      auto_scroll_.stop();
    return;
  }
  auto_scroll_.set(speed, cx, [](TextViewState& s, float delta, Context<TextViewState>& scx) {
    s.list_.scroll_by(uifw::px(delta));
    scx.notify();
    return true;
  });
}

// Returns the block to scroll to, if any, and fills `request` for a leaf target. A leaf reveal
// stays pending and comes through here again on the next render, until it is given up or dropped.
std::optional<size_t>
TextViewState::take_reveal(std::optional<range_highlight::RevealRequest>& request,
                           Context<TextViewState>& cx) {
  if (!pending_reveal_)
    return std::nullopt;
  if (line_clamp || pending_reveal_->given_up(cx.now())) {
    pending_reveal_.reset();
    return std::nullopt;
  }
  const size_t blocks = parsed_.document.blocks->size();
  std::optional<size_t> block;
  bool laid_out = false;
  if (const auto* ix = std::get_if<size_t>(&pending_reveal_->target())) {
    if (*ix < blocks && scrollable)
      block = *ix;
  } else {
    const auto& leaf = std::get<range_highlight::LeafTarget>(pending_reveal_->target());
    const auto& list = *parsed_.document.blocks;
    // The last block starting at or before the leaf contains it. With blocks at 0, 40 and 90, a
    // leaf at 55 is in block 1.
    for (size_t i = blocks; i-- > 0;)
      if (const auto span = list[i].span(); span && span->start <= leaf.key.source_start) {
        block = i;
        break;
      }
    // Has to be read before request(), which empties the slot.
    laid_out = pending_reveal_->was_laid_out();
  }
  std::optional<size_t> scroll_to;
  if (block && scrollable && !laid_out) {
    const auto item = list_.bounds_for_item(*block);
    const auto viewport = list_.viewport_bounds();
    // A block without bounds, or one that only touches the viewport's edge, counts as out of view.
    // Once the leaf has reported itself, scrolling by block is no longer needed.
    if (!item || item->bottom() <= viewport.top() || item->top() >= viewport.bottom())
      scroll_to = block;
  }
  request = pending_reveal_->request();
  if (!request)
    pending_reveal_.reset(); // a block is revealed once
  return scroll_to;
}

uifw::AnyElement TextViewState::render(uifw::Window& window, Context<TextViewState>& cx) {
  const std::pair<uifw::TextStyle, uifw::Pixels> current{window.text_style(), window.rem_size()};
  // New text metrics make the measured heights wrong. The change of size that follows is marked as
  // expected, so it does not clear the selection.
  if (text_style_ && *text_style_ != current) {
    selection_stale = true;
    resize_expected_ = true;
    remeasure_all();
  }
  text_style_ = current;

  auto frame = std::make_shared<block::BlockFrame>();
  frame->fades = fade_frame(cx);
  frame->highlights = range_highlights_;
  const auto scroll_to = take_reveal(frame->reveal, cx);
  // A leaf target is examined again next frame, once an element has reported it.
  if (frame->reveal)
    window.request_animation_frame();
  frame->blocks = parsed_.document.blocks;
  frame->context = parsed_.context;
  // The view's own style is used only if the parsed context brings none.
  if (!frame->context.style)
    frame->context.style = style_;
  frame->link_handler = link_handler;
  frame->code_block_highlighter = code_block_highlighter;
  frame->code_block_actions = code_block_actions;
  if (table_actions)
    frame->context.table_actions = table_actions;

  uifw::Div root = uifw::div().relative().w_full();
  if (!line_clamp)
    root.h_full();
  else
    root.flex_none(); // its own height, however much of it the clamped view shows
  if (parse_error_) {
    root.flex_col()
        .child(uifw::text(kParseFailed))
        .child(uifw::text(std::string(view(*parse_error_))));
  } else {
    root.child(block::render_root(frame, scrollable ? &list_ : nullptr, window, cx));
  }
  const uifw::WeakEntity<TextViewState> self = cx.weak_entity();
  // The canvas fills the root without taking part in its layout, so its bounds are the view's. The
  // selection is cleared only after the update on the view has returned.
  root.child(uifw::canvas(
                 [self](uifw::Bounds<uifw::Pixels> bounds, uifw::Window& w, uifw::App& app) {
                   const auto clear =
                       self.update(app, [&](TextViewState& s, Context<TextViewState>&) {
                         return s.prepaint_bounds(bounds, app);
                       });
                   if (clear && *clear)
                     plume_base::text_selection::TextSelection::clear(w, app);
                   return 0;
                 },
                 [](uifw::Bounds<uifw::Pixels>, int&, uifw::Window&, uifw::App&) {})
                 .absolute()
                 .inset_0()
                 .size_full());
  if (scroll_to)
    list_.scroll_to_item(*scroll_to, uifw::ScrollStrategy::Nearest);
  return uifw::AnyElement(std::move(root));
}

// Stores the new bounds, empties the text collected for the last frame and returns whether the
// selection has to be cleared.
bool TextViewState::prepaint_bounds(uifw::Bounds<uifw::Pixels> bounds, uifw::App& cx) {
  const bool same_size = bounds_ && bounds_->size == bounds.size;
  const uifw::EntityId me = adapter_->participant().state().entity_id();
  const auto& published = adapter_->participant().state().read(cx).published;
  const bool endpoint_here =
      published && (published->anchor_participant == me || published->focus_participant == me);
  const bool has_selection = published.has_value();
  const bool active = selection_active;
  // Read before the reset below, so an expected resize excuses this one pass only.
  const bool resize = resize_expected_;

  bounds_ = bounds;
  resize_expected_ = false;
  // The elements painting this frame push their text anew.
  adapter_->rects.clear();
  adapter_->runs.clear();
  bool generation_changed = false;
  auto& seen = adapter_->seen_generation;
  if (!seen || *seen == generation_)
    seen = generation_;
  else if (!selection_active) {
    seen = generation_;
    generation_changed = true;
  }
  if (active)
    return false;
  // Clears in two cases: an unexpected change of size while an endpoint lies in this view, or
  // replaced content or style while a selection is published.
  return (!same_size && endpoint_here && !resize) || (has_selection && generation_changed);
}

std::string TextViewState::selected_text_in(std::optional<std::pair<size_t, size_t>> blocks) const {
  const auto& doc = parsed_.document;
  // Select all wins over the block range. Markdown copying comes next and passes over
  // multi_click_text, which serves plain copies only.
  if (all_selected_)
    return copy_as_markdown && !is_html_ ? std::string(view(doc.source)) : doc.text();
  if (copy_as_markdown && !is_html_)
    return doc.selected_text(true, blocks);
  if (multi_click_text)
    return *multi_click_text;
  return doc.selected_text(false, blocks);
}

bool TextViewState::on_action_select_all(Context<TextViewState>& cx) {
  // False reports that nothing was selected.
  if (!selectable)
    return false;
  select_all(cx);
  return true;
}

void init(uifw::App& cx) {
  // Both shortcuts are bound to the TextView key context, not to the whole application.
  uifw::bind_keys(cx, {
                          {"cmd-c", input::state::Copy{}, "TextView"},
                          {"cmd-a", input::state::SelectAll{}, "TextView"},
                      });
}

} // namespace plume_base::text::state
