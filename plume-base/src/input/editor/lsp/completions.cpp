// Completion in the code editor: after typed text the provider is asked whether it starts a
// completion; the word being completed and its query, the request for items and the menu state
// it fills; the debounced inline suggestion and accepting it; inserting a chosen item.
#include "plume_base/input/lsp/completions.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "plume_base/input/kind.h"
#include "plume_base/input/rope_ext.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::lsp::completions {

// The response is either a list object or a bare array; of the former, just the items are kept.
std::vector<protocol::CompletionItem> completion_items(protocol::CompletionResponse response) {
  if (auto* list = std::get_if<protocol::CompletionList>(&response))
    return std::move(list->items);
  return std::move(std::get<std::vector<protocol::CompletionItem>>(response));
}

// Takes the first suggestion from either response form, nullopt when there is none.
std::optional<protocol::InlineCompletionItem>
first_inline_completion(InlineCompletionResponse response) {
  std::vector<protocol::InlineCompletionItem>* items =
      std::get_if<std::vector<protocol::InlineCompletionItem>>(&response);
  if (!items)
    items = &std::get<protocol::InlineCompletionList>(response).items;
  if (items->empty())
    return std::nullopt;
  return std::move(items->front());
}

// Picks the edit by priority: the item's own text edit, then `insert_text`, then the label, which
// replaces start..end. With "pr" typed at 4..6 and nothing but the label "print", the edit puts
// "print" over 4..6.
CompletionEdit completion_edit(const protocol::CompletionItem& item, const rope::Rope& text,
                               size_t start, size_t end) {
  const size_t len = text.len();
  auto bytes = [&](const protocol::Range& r) {
    const size_t a = rope_ext::position_to_offset(text, r.start);
    const size_t b = rope_ext::position_to_offset(text, r.end);
    // Orders the ends, so a reversed range still covers the same bytes.
    return ByteRange{std::min(a, b), std::max(a, b)};
  };
  CompletionEdit out;
  if (item.text_edit) {
    if (const auto* edit = std::get_if<protocol::TextEdit>(&*item.text_edit))
      out = {bytes(edit->range), edit->new_text};
    else {
      // An insert-or-replace item is taken as a replace; its insert range is ignored.
      const auto& both = std::get<protocol::InsertReplaceEdit>(*item.text_edit);
      out = {bytes(both.replace), both.new_text};
    }
  } else if (item.insert_text) {
    out = {{end, end}, *item.insert_text};
  } else {
    out = {{start, end}, item.label};
  }
  // The end is clamped first and the start then to that end, so start <= end <= len holds: 12..15
  // in a text of 10 bytes becomes 10..10.
  out.range.end = std::min(out.range.end, len);
  out.range.start = std::min(out.range.start, out.range.end);
  return out;
}

// Decides whether newly typed text continues the word of the last trigger. With trigger (4, "pr")
// and a new character at 6, the text 4..6 is still "pr", so the word starts at 4; after a deletion
// back to 5, "p" is a prefix and it still does. If the text differs or `start` lies outside 4..6,
// a new word begins at `start`.
size_t completion_word_start(const rope::Rope& text,
                             const std::optional<std::pair<size_t, std::string>>& trigger,
                             size_t start) {
  if (!trigger)
    return start;
  const auto& [old_start, old_query] = *trigger;
  // Bounds and character boundaries are checked before the text is cut out below.
  if (start < old_start || start > old_start + old_query.size() || start > text.len() ||
      !text.is_char_boundary(old_start) || !text.is_char_boundary(start))
    return start;
  const std::string typed = text.text_in({old_start, start});
  return std::string_view(old_query).starts_with(typed) ? old_start : start;
}

} // namespace plume_base::input::lsp::completions

namespace plume_base::input::state {

using lsp::protocol::CompletionItem;

namespace {

// Returns a view into `s`, so the text behind the argument has to outlive the result.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const size_t a = s.find_first_not_of(kSpace);
  if (a == std::string_view::npos)
    return {};
  return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}

// Inline suggestions give way while either menu is open.
template <class S> bool menu_open(const S& s) {
  return s.mode_state.context_menu.completion_shown || s.mode_state.context_menu.code_action_shown;
}

} // namespace

// Expects `typed` to be in the text already, with the caret right behind it. A trigger ends in a
// request whose answer fills the menu.
template <class M>
void InputBaseState<M>::handle_completion_trigger(std::string_view typed, uifw::Window& window,
                                                  Cx& cx) {
  if constexpr (M::kCodeEditor) {
    const std::shared_ptr<lsp::completions::CompletionProvider> provider =
        mode_state.lsp.completion_provider;
    // `insert_completion` raises this flag around its own replacement, so accepting an item asks
    // for no new completions.
    if (mode_state.completion_inserting || !provider)
      return;
    // Comes before the trigger test, so text that triggers no menu still drops the old suggestion
    // and schedules a new one.
    kind::InputModeKind<M>::clear_inline_completion(*this, cx);
    schedule_inline_completion(window, cx);
    const size_t cursor = primary_caret();
    // Keeps the unsigned subtraction from wrapping.
    if (cursor < typed.size())
      return;
    const size_t start = cursor - typed.size();
    if (!provider->is_completion_trigger(start, typed, cx))
      return;
    auto& menu = mode_state.context_menu;
    const size_t word =
        lsp::completions::completion_word_start(text, menu.completion_trigger, start);
    if (cursor < word)
      return;
    const ByteRange snapped = range_from_utf16(range_to_utf16({word, cursor}));
    // The trimmed view is copied within the same statement, before the text it points into can go
    // away.
    std::string query(trimmed(text.text_in(snapped)));
    // Stored before the answer is known, so the next typed character can extend the same word.
    menu.completion_trigger = std::pair(word, query);
    const lsp::protocol::CompletionContext context{
        lsp::protocol::CompletionTriggerKind::TriggerCharacter, query};
    auto request = provider->completions(text, cursor, context, window, cx);
    mode_state.menu_task = cx.spawn_in(
        window,
        [request = std::move(request)](uifw::WeakEntity<InputBaseState> self,
                                       uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
          auto answer = co_await std::move(request);
          // Stays empty when the request fails, which closes the menu just like an answer without
          // items.
          std::vector<CompletionItem> items;
          if (answer)
            items = lsp::completions::completion_items(std::move(*answer));
          acx.update([&](uifw::Window& w, uifw::App& app) {
            self.update(app, [&](InputBaseState& s, Cx& scx) {
              auto& m = s.mode_state.context_menu;
              // Late items must not open a menu on a field that has lost focus; an empty answer
              // may still close one.
              if (!items.empty() && !s.focus_handle.is_focused(w))
                return;
              m.completion_shown = !items.empty();
              auto replaced = std::exchange(
                  m.completion_items,
                  std::make_shared<const std::vector<CompletionItem>>(std::move(items)));
              // Freeing thousands of items of the last answer took a third of the frame that
              // shows the next one: when no menu still holds them, they go off the UI thread.
              if (replaced.use_count() == 1)
                scx.background_executor()
                    .spawn([old = std::move(replaced)]() mutable { old.reset(); })
                    .detach();
              ++m.completion_revision;
              scx.notify();
            });
          });
        });
  } else {
    (void)typed, (void)window, (void)cx;
  }
}

// Waits for the provider's delay, asks for a suggestion and stores its text. The caret's position
// at scheduling time identifies the request: once it has moved, the suggestion belongs elsewhere
// and is dropped.
template <class M>
void InputBaseState<M>::schedule_inline_completion(uifw::Window& window, Cx& cx) {
  if constexpr (M::kCodeEditor) {
    const std::shared_ptr<lsp::completions::CompletionProvider> provider =
        mode_state.lsp.completion_provider;
    if (!provider)
      return;
    const size_t at = primary_caret();
    const uifw::Duration delay = provider->inline_completion_delay();
    mode_state.inline_completion.task = cx.spawn_in(
        window,
        [provider, at, delay](uifw::WeakEntity<InputBaseState> self,
                              uifw::AsyncWindowContext acx) -> uifw::Async<void> {
          co_await acx.background_executor().timer(delay);
          // Filled inside the update and awaited outside it. It stays empty, which ends the task,
          // if the field or window is gone, the caret moved or a menu opened during the delay.
          std::optional<uifw::Task<keel::Result<lsp::completions::InlineCompletionResponse>>>
              request;
          acx.update([&](uifw::Window& w, uifw::App& app) {
            self.update(app, [&](InputBaseState& s, Cx& scx) {
              if (s.primary_caret() != at || menu_open(s))
                return;
              request = provider->inline_completion(
                  s.text, at, {lsp::protocol::InlineCompletionTriggerKind::Automatic, std::nullopt},
                  w, scx);
            });
          });
          if (!request)
            co_return;
          auto answer = co_await std::move(*request);
          if (!answer)
            co_return;
          std::optional<lsp::protocol::InlineCompletionItem> first =
              lsp::completions::first_inline_completion(std::move(*answer));
          if (!first)
            co_return;
          self.update(acx, [&](InputBaseState& s, Cx& scx) {
            // Checked again, since the caret can move or a menu open while the provider works.
            if (s.primary_caret() != at || menu_open(s))
              return;
            s.mode_state.inline_completion.text = std::move(first->insert_text);
            scx.notify();
          });
        });
  } else {
    (void)window, (void)cx;
  }
}

template <class M>
void InputBaseState<M>::insert_completion(const CompletionItem& item, size_t start, size_t end,
                                          uifw::Window& window, Cx& cx) {
  if constexpr (M::kCodeEditor) {
    // Worked out before the replacement, as its offsets refer to the text as it stands now.
    const lsp::completions::CompletionEdit edit =
        lsp::completions::completion_edit(item, text, start, end);
    mode_state.completion_inserting = true;
    replace_text_in_range_silent(range_to_utf16(edit.range), edit.text, window, cx);
    mode_state.completion_inserting = false;
    focus(window, cx);
    blink_cursor.update(
        cx, [](blink_cursor::BlinkCursor& b, blink_cursor::BlinkCursor::Cx& bcx) { b.pause(bcx); });
  } else {
    (void)item, (void)start, (void)end, (void)window, (void)cx;
  }
}

// Hides the menu but leaves its items and the stored trigger, which `completion_word_start` may
// still extend later.
template <class M> void InputBaseState<M>::dismiss_completion_overlay(Cx& cx) {
  if constexpr (M::kCodeEditor) {
    if (mode_state.context_menu.completion_shown) {
      mode_state.context_menu.completion_shown = false;
      cx.notify();
    }
  } else {
    (void)cx;
  }
}

// Explicit instantiation of the members defined above; modes without `kCodeEditor` get bodies that
// do nothing.
#define PLUME_COMPLETIONS_INSTANTIATE(M)                                                           \
  template void InputBaseState<M>::handle_completion_trigger(std::string_view, uifw::Window&,      \
                                                             Cx&);                                 \
  template void InputBaseState<M>::schedule_inline_completion(uifw::Window&, Cx&);                 \
  template void InputBaseState<M>::insert_completion(const CompletionItem&, size_t, size_t,        \
                                                     uifw::Window&, Cx&);                          \
  template void InputBaseState<M>::dismiss_completion_overlay(Cx&);
PLUME_COMPLETIONS_INSTANTIATE(mode::InputMode)
PLUME_COMPLETIONS_INSTANTIATE(mode::TextareaMode)
PLUME_COMPLETIONS_INSTANTIATE(mode::EditorMode)
#undef PLUME_COMPLETIONS_INSTANTIATE

} // namespace plume_base::input::state
