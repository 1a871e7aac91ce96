/*
 * Ties a text view to the selection shared across the window, and finds the word around an offset.
 * The adapter installs callbacks on its participant: selection events update a shared block
 * selection and the view's flags, and copying turns that selection into a block range that limits
 * the text taken from the view. The callbacks hold the view weakly and the block selection by
 * shared pointer, so they do not depend on the adapter's address. The word search sorts characters
 * into kinds and grows a range over neighbours of the same kind.
 */
#include "plume_base/text/selection_adapter.h"

#include "plume_base/text/state.h"
#include "plume_base/utf8.h"
#include "uifw/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace plume_base::text::selection_adapter {

namespace {

using text_selection::SelectionRole;

// local_key is filled only when `me` owns the endpoint, because a key from another participant
// does not index this view's blocks.
BlockEndpoint endpoint(std::optional<uint64_t> key, std::optional<uifw::EntityId> owner,
                       text_selection::PixelPoint point, uifw::EntityId me) {
  BlockEndpoint e;
  if (key)
    e.key = static_cast<size_t>(*key);
  e.owner = owner;
  e.point = point;
  if (owner == me)
    e.local_key = e.key;
  return e;
}

// local_key needs no comparison of its own, as it follows from key and owner for a given
// participant.
void replace_if_moved(std::optional<BlockEndpoint>& stored, BlockEndpoint fresh) {
  if (!stored || stored->key != fresh.key || stored->owner != fresh.owner ||
      !(stored->point == fresh.point))
    stored = std::move(fresh);
}

} // namespace

void VirtualBlockSelection::update(
    const std::optional<text_selection::WindowSelectionSnapshot>& snapshot, uifw::EntityId me) {
  // No snapshot means no selection, so both endpoints and the relation go back to their defaults.
  if (!snapshot) {
    *this = {};
    return;
  }
  relation = snapshot->role;
  replace_if_moved(start, endpoint(snapshot->anchor_key, snapshot->anchor_participant,
                                   snapshot->anchor_window, me));
  replace_if_moved(
      end, endpoint(snapshot->focus_key, snapshot->focus_participant, snapshot->focus_window, me));
}

// Both ends of the returned range are inclusive. With five blocks and a local key of 2, StartsHere
// gives 2..4 and EndsHere gives 0..2; other roles besides Within take 0..4.
std::optional<std::pair<size_t, size_t>> VirtualBlockSelection::block_range(size_t blocks) const {
  if (!start || !end)
    return std::nullopt;
  const size_t last = blocks == 0 ? 0 : blocks - 1;
  // Anchor and focus come in the order of the drag, so the endpoint inside this view may be either
  // of them.
  const auto either = start->local_key ? start->local_key : end->local_key;
  switch (relation) {
  case SelectionRole::Within:
    if (!start->local_key || !end->local_key)
      return std::nullopt;
    // A drag upwards puts the focus before the anchor: keys 5 and 2 still give 2..5.
    return std::pair{std::min(*start->local_key, *end->local_key),
                     std::max(*start->local_key, *end->local_key)};
  case SelectionRole::EndsHere:
    if (!either)
      return std::nullopt;
    return std::pair{size_t{0}, *either};
  case SelectionRole::StartsHere:
    if (!either)
      return std::nullopt;
    return std::pair{*either, last};
  default:
    return std::pair{size_t{0}, last};
  }
}

// A write callback must not start another write on the same selection; doing so ends the process
// instead of letting two writers overlap.
void SharedBlockSelection::begin_write() {
  if (writing_) {
    std::fprintf(stderr, "text view selection written while a write is under way\n");
    std::abort();
  }
  writing_ = true;
}

TextViewSelectionAdapter::TextViewSelectionAdapter(uifw::WeakEntity<state::TextViewState> view,
                                                   uifw::App& cx)
    : participant_(cx), shared_(std::make_shared<SharedBlockSelection>()) {
  using state::TextViewState;
  using uifw::Context;
  const uifw::EntityId me = participant_.state().entity_id();
  auto shared = shared_;
  subscription_ = participant_.subscribe(
      [view, shared, me](const text_selection::TextSelectionEvent& event, uifw::App& app) {
        view.update(app, [&](TextViewState& s, Context<TextViewState>& scx) {
          if (const auto* changed = std::get_if<text_selection::SelectionChanged>(&event)) {
            s.selection_stale = false;
            shared->write([&](VirtualBlockSelection& sel) { sel.update(changed->snapshot, me); });
            // Active lasts only while the snapshot says dragging. A missing snapshot also turns it
            // off.
            s.selection_active = changed->snapshot && changed->snapshot->dragging;
          } else if (const auto* scroll = std::get_if<text_selection::AutoScrollSpeed>(&event)) {
            s.auto_scroll(scroll->speed, scx);
          }
          scx.notify();
        });
      },
      cx);
  // The block selection and the view's own selection state are cleared together, so a later copy
  // finds neither.
  participant_.clear_with(
      [view, shared](uifw::App& app) {
        shared->write([](VirtualBlockSelection& sel) { sel = {}; });
        view.update(app, [](TextViewState& s, Context<TextViewState>& scx) {
          s.clear_selection(scx);
          scx.notify();
        });
      },
      cx);
  participant_.copy_with(
      [view, shared](uifw::App& app) {
        return view
            .read_with(app,
                       [&](const TextViewState& s) {
                         // The block count is read at copy time, so an open-ended range reaches
                         // the last block of the current document. If the view is gone, the copy
                         // yields an empty string.
                         const size_t blocks = s.parsed().document.blocks->size();
                         return s.selected_text_in(shared->read().block_range(blocks));
                       })
            .value_or(std::string());
      },
      cx);
  participant_.resolve_content_key_with(
      [view](text_selection::PixelPoint point,
             uifw::App& app) -> std::optional<text_selection::TextSelectionContentKey> {
        const auto ix =
            view.read_with(app, [&](const TextViewState& s) { return s.block_ix_at(point.y); });
        // The outer optional is empty when the view could not be read, the inner one when no block
        // lies at the point. The key handed back is the block index that endpoint later stores.
        if (!ix || !*ix)
          return std::nullopt;
        return static_cast<text_selection::TextSelectionContentKey>(**ix);
      },
      cx);
  participant_.focus_with(
      [view](uifw::Window& window, uifw::App& app) {
        view.update(app, [&](TextViewState& s, Context<TextViewState>&) {
          s.selection_active = true;
          s.focus_handle.focus(window);
        });
      },
      cx);
}

void TextViewSelectionAdapter::register_participant(uifw::Hitbox hitbox,
                                                    text_selection::PixelRect content,
                                                    uint64_t order, bool scrollable,
                                                    text_selection::PixelPoint scroll_offset,
                                                    uifw::Window& window, uifw::App& cx) const {
  // Whatever `runs` and `rects` hold at this moment is registered. TextViewState::prepaint_bounds
  // empties both, so the elements have to push theirs between that call and this one.
  participant_.set_hit_test_runs(runs, cx);
  text_selection::TextSelectionRegistration registration;
  registration.text_bounds = rects;
  registration.hitbox = std::move(hitbox);
  registration.bounds = content;
  registration.scroll_offset = scroll_offset;
  registration.order = order;
  registration.scrolls_itself = scrollable;
  participant_.register_participant(
      std::move(registration).with_rendered_element(participant_.state().entity_id(), window, cx),
      window, cx);
}

} // namespace plume_base::text::selection_adapter

namespace plume_base::text::selection {

namespace {
// Limits the characters taken on each side, not bytes. A click in the middle of a 300-letter word
// selects 257: the clicked letter and 128 either way.
constexpr size_t kMaxSide = 128;
}

// Characters outside the listed ranges, such as CJK ideographs, are Other, and word_range_at then
// selects just that one character.
CharType char_type(char32_t c) {
  if (c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
      (c >= 0xC0 && c <= 0xFF) || (c >= 0x100 && c <= 0x24F) || (c >= 0x300 && c <= 0x36F) ||
      (c >= 0x400 && c <= 0x4FF) || (c >= 0x1E00 && c <= 0x1EFF))
    return CharType::Word;
  if (c == '\n' || c == '\r')
    return CharType::Newline;
  if (c == '\t' || c == 0x0B || c == 0x0C || c == ' ' || c == 0x1680 || c == 0x3000 || c == 0x85 ||
      c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
      c == 0x205F)
    return CharType::Whitespace;
  return CharType::Other;
}

// Returns nothing for empty text. In "foo bar", offset 4 gives 4..7 and offset 3 gives the space,
// 3..4; offset 7 is past the end and falls back to the last letter, so it also gives 4..7.
std::optional<ByteRange> word_range_at(std::string_view text, size_t offset) {
  if (text.empty())
    return std::nullopt;
  size_t at = offset >= text.size() ? utf8::previous_start(text, text.size()) : offset;
  // An offset inside a multi-byte character is moved back to its first byte, since decoding has to
  // begin there.
  while (at > 0 && utf8::is_continuation(text[at]))
    --at;
  const CharType kind = char_type(utf8::decode(text, at));
  size_t start = at;
  size_t end = at + utf8::sequence_len(text[at]);
  if (kind == CharType::Word || kind == CharType::Whitespace) {
    for (size_t n = 0; n < kMaxSide && start > 0; ++n) {
      const size_t prev = utf8::previous_start(text, start);
      if (char_type(utf8::decode(text, prev)) != kind)
        break;
      start = prev;
    }
    for (size_t n = 0; n < kMaxSide && end < text.size(); ++n) {
      if (char_type(utf8::decode(text, end)) != kind)
        break;
      end += utf8::sequence_len(text[end]);
    }
  }
  return ByteRange{start, end};
}

} // namespace plume_base::text::selection
