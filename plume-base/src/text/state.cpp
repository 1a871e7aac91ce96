#include "plume_base/text/state.h"

#include "plume_base/input/state.h"
#include "plume_base/text/format/html.h"
#include "plume_base/text/format/markdown_parse.h"
#include "uifw/app.h"
#include "uifw/elements/animation.h"
#include "uifw/keymap.h"

#include <chrono>
#include <coroutine>

namespace plume_base::text::state {

namespace {

using uifw::Context;

constexpr auto kFadeTick = std::chrono::milliseconds(33);
constexpr float kOverdraw = 1000.0f;

// Lets the other work queued on the executor run before the task goes on.
struct YieldNow {
  bool await_ready() const noexcept { return false; }
  template <class P> void await_suspend(std::coroutine_handle<P> h) {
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
  ParsedContent content;
  while (auto first = co_await updates.recv()) {
    UpdateOptions batch = std::move(*first);
    size_t taken = 1;
    for (; taken < kParseBatch; ++taken) {
      auto next = updates.try_recv();
      if (!next)
        break;
      fold_update(batch, std::move(*next));
    }
    auto outcome = parse_content(is_html, content, batch);
    if (const auto* parsed = std::get_if<ParsedContent>(&outcome))
      content = *parsed;
    results.send(ParsedUpdate{batch.seq, std::move(outcome), !batch.append,
                              batch.kind == UpdateKind::Append, batch.kind == UpdateKind::Replace});
    // A full batch may have left more queued: give the executor's other work a turn first.
    if (taken == kParseBatch)
      co_await YieldNow{};
  }
  results.close();
}

uifw::Async<void> result_loop(uifw::Channel<ParsedUpdate> results,
                              uifw::WeakEntity<TextViewState> self, uifw::AsyncApp cx) {
  while (auto update = co_await results.recv())
    self.update(cx, [&](TextViewState& state, Context<TextViewState>& scx) {
      state.apply_result(std::move(*update), scx);
    });
}

bool same_block_span(const node::BlockNode& a, const node::BlockNode& b) {
  const auto sa = a.span();
  const auto sb = b.span();
  return sa && sb && *sa == *sb;
}

} // namespace

void fold_update(UpdateOptions& into, UpdateOptions next) {
  if (!next.append) {
    into = std::move(next);
    return;
  }
  into.text += next.text;
  into.seq = next.seq;
  into.extensions = std::move(next.extensions);
  if (into.kind != UpdateKind::LargeReplace)
    into.kind = UpdateKind::Append;
}

ParseOutcome parse_content(bool is_html, ParsedContent base, const UpdateOptions& options) {
  NodeContext reader;
  reader.extensions = options.extensions ? options.extensions : base.context.extensions;

  std::string piece;
  const std::string* text = &options.text;
  std::vector<node::BlockNode> kept;
  bool incremental = options.append;
  if (incremental) {
    const auto& blocks = *base.document.blocks;
    const std::string_view source = view(base.document.source);
    // Where the last block starts, past the source when it has no range.
    size_t from = source.size() + 1;
    if (!blocks.empty())
      if (const auto span = blocks.back().span())
        from = span->start;
    if (from <= source.size()) {
      kept.assign(blocks.begin(), blocks.end() - 1);
      piece.assign(source.substr(from));
      piece += options.text;
      text = &piece;
      reader.offset = from;
    } else {
      kept = blocks;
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
    if (!result.document)
      return result.error ? result.error : share("");
    parsed = std::move(*result.document);
  }

  add_links(base.context, reader);
  if (!incremental)
    return ParsedContent{std::move(parsed), std::move(base.context)};

  ParsedContent out{{}, std::move(base.context)};
  out.document.source = share(std::string(view(base.document.source)) + options.text);
  for (const auto& b : *parsed.blocks)
    kept.push_back(b);
  out.document.blocks = std::make_shared<const std::vector<node::BlockNode>>(std::move(kept));
  return out;
}

TextViewState::TextViewState(bool is_html, std::string text, Context<TextViewState>& cx)
    : is_html_(is_html), extensions_(std::make_shared<MarkdownExtensions>()),
      style_(std::make_shared<const style::TextViewStyle>(style::TextViewStyle::defaults())),
      list_(0, uifw::ListAlignment::Top, uifw::Pixels{kOverdraw}, uifw::ListSizing::MeasureAll) {
  uifw::Channel<ParsedUpdate> results;
  apply_task_ = cx.spawn([results](uifw::WeakEntity<TextViewState> self, uifw::AsyncApp acx) {
    return result_loop(results, std::move(self), std::move(acx));
  });
  parse_task_ = cx.background_executor().spawn(parse_loop(updates_, results, is_html_));
  text_ = text;
  increment_update(text_, false, cx);
}

TextViewState::~TextViewState() {
  updates_.close();
}

void TextViewState::set_element_text(SharedString text, Context<TextViewState>& cx) {
  if (text && element_text_ == text && text_.size() == text->size())
    return;
  element_text_ = text;
  set_text(std::string(view(text)), cx);
}

void TextViewState::set_text(std::string text, Context<TextViewState>& cx) {
  if (text == text_)
    return;
  const bool append = !is_html_ && !parse_error_ && !text_.empty() && text.size() > text_.size() &&
                      text.starts_with(text_);
  if (append) {
    if (stream_fade_.fading())
      stream_fade_.change.append_from(text_.size());
    const std::string tail = text.substr(text_.size());
    text_ = std::move(text);
    increment_update(tail, true, cx);
    return;
  }
  if (stream_fade_.fading())
    stream_fade_.change = {stream_fade::FadeChange::Kind::Replaced, 0};
  text_ = std::move(text);
  parse_error_.reset();
  increment_update(text_, false, cx);
}

void TextViewState::increment_update(const std::string& text, bool append,
                                     Context<TextViewState>& cx) {
  const uint64_t seq = ++update_seq_;
  UpdateKind kind = UpdateKind::Append;
  if (!append) {
    replace_seq_ = seq;
    ++generation_;
    kind = text.size() <= kSyncParseLimit ? UpdateKind::Replace : UpdateKind::LargeReplace;
  }
  UpdateOptions options{text, extensions_, seq, append, kind};

  if (kind == UpdateKind::Replace) {
    auto outcome = parse_content(is_html_, ParsedContent{}, options);
    if (auto* error = std::get_if<SharedString>(&outcome)) {
      stream_fade_.change = {};
      parse_error_ = *error;
    } else {
      reconcile_range_highlights(std::get<ParsedContent>(outcome), update_seq_, false);
      install(std::move(std::get<ParsedContent>(outcome)), cx.now());
      parse_error_.reset();
      remeasure_all();
      if (!selection_active)
        reset_selection(cx);
    }
  }
  updates_.send(std::move(options));
  if (kind == UpdateKind::Replace)
    cx.notify();
}

void TextViewState::reconcile_range_highlights(const ParsedContent&, uint64_t seq, bool) {
  applied_seq_ = seq;
}

void TextViewState::install(ParsedContent content, uifw::Instant now) {
  stream_fade_.record(parsed_.document, content.document, now);
  parsed_ = std::move(content);
}

void TextViewState::remeasure_all() {
  const size_t blocks = parsed_.document.blocks->size();
  if (list_.item_count() != blocks)
    list_.splice({0, list_.item_count()}, blocks);
  else
    list_.remeasure_items({0, blocks});
}

void TextViewState::apply_result(ParsedUpdate update, Context<TextViewState>& cx) {
  ++background_results_;
  if (update.seq < replace_seq_ || update.seq <= applied_seq_ || update.parsed_on_ui)
    return;
  if (auto* error = std::get_if<SharedString>(&update.result)) {
    stream_fade_.change = {};
    parse_error_ = *error;
  } else {
    auto& content = std::get<ParsedContent>(update.result);
    const bool pure_append = !update.replace && update.appended;
    const auto& old_blocks = *parsed_.document.blocks;
    const auto& new_blocks = *content.document.blocks;
    const size_t old_count = old_blocks.size();
    const bool incremental = pure_append && applied_seq_ >= replace_seq_ && old_count > 0 &&
                             new_blocks.size() > old_count && list_.item_count() == old_count;
    if (incremental) {
      size_t first = 0;
      while (first < old_count - 1 && same_block_span(old_blocks[first], new_blocks[first]))
        ++first;
      list_.remeasure_items({first, old_count});
      list_.splice({old_count, old_count}, new_blocks.size() - old_count);
    }
    reconcile_range_highlights(content, update.seq, pure_append);
    const size_t new_len = view(content.document.source).size();
    install(std::move(content), cx.now());
    if (update.seq < update_seq_ && stream_fade_.fading())
      stream_fade_.change.append_from(new_len);
    parse_error_.reset();
    resize_expected_ = update.appended;
    if (update.replace)
      remeasure_all();
    else if (!incremental && list_.item_count() != parsed_.document.blocks->size())
      remeasure_all();
  }
  if (!update.appended && !selection_active)
    reset_selection(cx);
  cx.notify();
}

void TextViewState::set_markdown_extensions(std::shared_ptr<const MarkdownExtensions> extensions,
                                            Context<TextViewState>& cx) {
  if (!extensions || extensions->id == extensions_->id)
    return;
  const bool reparse =
      !is_html_ && !MarkdownExtensions::has_same_parser_configuration(*extensions_, *extensions);
  extensions_ = std::move(extensions);
  if (reparse)
    increment_update(text_, false, cx);
}

void TextViewState::set_style(std::shared_ptr<const style::TextViewStyle> style) {
  if (!style || style == style_ || *style == *style_)
    return;
  style_ = std::move(style);
  ++generation_;
}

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
  multi_click_text.reset();
  all_selected_ = true;
  selection_active = false;
  cx.notify();
}

void TextViewState::reset_selection(Context<TextViewState>&) {
  all_selected_ = false;
  selection_active = false;
  multi_click_text.reset();
  for (const auto& block : *parsed_.document.blocks)
    block.clear_selection();
}

std::string TextViewState::selected_text_in(std::optional<std::pair<size_t, size_t>> blocks) const {
  const auto& doc = parsed_.document;
  if (all_selected_)
    return copy_as_markdown && !is_html_ ? std::string(view(doc.source)) : doc.text();
  if (copy_as_markdown && !is_html_)
    return doc.selected_text(true, blocks);
  if (multi_click_text)
    return *multi_click_text;
  return doc.selected_text(false, blocks);
}

bool TextViewState::on_action_select_all(Context<TextViewState>& cx) {
  if (!selectable)
    return false;
  select_all(cx);
  return true;
}

void init(uifw::App& cx) {
  uifw::bind_keys(cx, {
                          {"cmd-c", input::state::Copy{}, "TextView"},
                          {"cmd-a", input::state::SelectAll{}, "TextView"},
                      });
}

} // namespace plume_base::text::state
