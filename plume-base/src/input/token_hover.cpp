// Which inline token chip the pointer is on and which one was activated, reported to the owner
// so that every enter gets exactly one leave.
#include <algorithm>

#include "plume_base/input/state.h"

namespace plume_base::input::state {

using inline_tokens::InlineToken;
using inline_tokens::InlineTokenSpan;
using token_presentation::HoverSnapshot;
using token_presentation::InlineTokenHoverEvent;
using token_presentation::TokenHoverCall;

namespace {

// Matches only a span that begins exactly at `start`; an offset inside a chip finds nothing.
template <class S> const InlineTokenSpan* span_at(const S& s, size_t start) {
  if (!s.inline_tokens)
    return nullptr;
  for (const InlineTokenSpan& span : s.inline_tokens->spans())
    if (span.range.start == start)
      return &span;
  return nullptr;
}

// Pairs the owner's handler with the event instead of running it. The event is built from the
// snapshot, not from the live spans, so a leave can still describe a chip whose token is gone from
// the text.
std::optional<TokenHoverCall> report(const token_presentation::InlineTokenPresentation& p,
                                     const HoverSnapshot& h, bool entered) {
  if (!p.on_hover)
    return std::nullopt;
  return TokenHoverCall{p.on_hover,
                        InlineTokenHoverEvent{h.token, h.range, h.bounds, h.utf16_range, entered}};
}

} // namespace

template <class M> bool InputBaseState<M>::tokens_interactive() const {
  return !disabled && !masked && !token_presentation.plain_text && mask_pattern.is_none() &&
         inline_tokens && !inline_tokens->spans().empty();
}

template <class M>
token_presentation::InlineTokenContext
InputBaseState<M>::token_context(const InlineTokenSpan& span, uifw::Pixels line_height,
                                 uifw::Pixels max_width) const {
  const ByteRange sel = selections.active().range;
  // Half-open ranges overlap when each starts before the other ends. For a chip at 3..8, a
  // selection 8..10 fails on 8 < 8, while a bare caret at 5 passes both tests and counts as
  // selecting it.
  bool selected = sel.start < span.range.end && span.range.start < sel.end;
  return {span.token, span.range, selected, disabled, readonly, line_height, max_width};
}

// An enter stores a snapshot and a leave consumes one, which keeps the two paired. `token`, when
// given, must match as well as `start`, so an event for a token since replaced at the same offset
// is turned away.
template <class M>
std::optional<TokenHoverCall>
InputBaseState<M>::token_hover(size_t start, uifw::Bounds<uifw::Pixels> bounds, bool entered,
                               const std::optional<InlineToken>& token) {
  const auto& p = token_presentation;
  if (!p.on_hover)
    return std::nullopt;
  auto matches = [&](const HoverSnapshot& h) {
    return h.range.start == start && (!token || h.token == *token);
  };
  // Leaves come before the interactivity test, so a chip entered earlier still gets its leave
  // after the field was disabled or masked.
  if (!entered) {
    if (hovered_token && matches(*hovered_token)) {
      HoverSnapshot h = std::move(*hovered_token);
      hovered_token.reset();
      return report(p, h, false);
    }
    // A later enter may already have displaced this chip; its snapshot then waits in
    // pending_leaves.
    auto it = std::find_if(pending_leaves.begin(), pending_leaves.end(), matches);
    if (it == pending_leaves.end())
      return std::nullopt;
    HoverSnapshot h = std::move(*it);
    pending_leaves.erase(it);
    return report(p, h, false);
  }
  if (!tokens_interactive())
    return std::nullopt;
  const InlineTokenSpan* span = span_at(*this, start);
  if (!span || (token && span->token != *token))
    return std::nullopt;
  if (hovered_token && hovered_token->token == span->token && hovered_token->range == span->range)
    return std::nullopt;
  // The enter of a new chip can arrive before the leave of the old one. Only one call can be
  // returned, so the old snapshot is queued and its leave goes out later, through the branch above
  // or reconcile_token_hover.
  if (hovered_token)
    pending_leaves.push_back(std::move(*hovered_token));
  hovered_token = HoverSnapshot{span->token, span->range, bounds, range_to_utf16(span->range)};
  return report(p, *hovered_token, true);
}

template <class M>
std::optional<token_presentation::TokenClickCall>
InputBaseState<M>::token_activation(size_t start, uifw::Bounds<uifw::Pixels> bounds,
                                    std::optional<uifw::ClickEvent> click) {
  if (!tokens_interactive())
    return std::nullopt;
  const InlineTokenSpan* span = span_at(*this, start);
  if (!span || !token_presentation.on_click)
    return std::nullopt;
  return token_presentation::TokenClickCall{
      token_presentation.on_click,
      token_presentation::InlineTokenClickEvent{span->token, span->range, bounds, click}};
}

// Finds leaves that are due because a chip went away, without a pointer event. One call reports at
// most one leave, and queued ones go before the current chip.
template <class M> std::optional<TokenHoverCall> InputBaseState<M>::reconcile_token_hover() {
  const auto& p = token_presentation;
  const bool live = tokens_interactive() && p.on_hover;
  // A chip still counts while it is shown and its token still stands where it stood.
  auto still_there = [&](const HoverSnapshot& h) {
    const InlineTokenSpan* span = span_at(*this, h.range.start);
    return live && chip_bounds.contains(h.range.start) && span && span->range == h.range &&
           span->token == h.token;
  };
  if (!pending_leaves.empty()) {
    // While hovering is live, queued chips still in place are skipped and wait for their own leave
    // event. Otherwise none can be in place, so the oldest entry is taken.
    auto it = live && !chip_bounds.empty()
                  ? std::find_if_not(pending_leaves.begin(), pending_leaves.end(), still_there)
                  : pending_leaves.begin();
    if (it != pending_leaves.end()) {
      HoverSnapshot h = std::move(*it);
      pending_leaves.erase(it);
      return report(p, h, false);
    }
  }
  if (!hovered_token || still_there(*hovered_token))
    return std::nullopt;
  HoverSnapshot h = std::move(*hovered_token);
  hovered_token.reset();
  return report(p, h, false);
}

// The member templates are defined in a source file, so a method added here needs a line in this
// list, or its callers elsewhere fail to link.
#define PLUME_TOKEN_HOVER_INSTANTIATE(M)                                                           \
  template bool InputBaseState<M>::tokens_interactive() const;                                     \
  template token_presentation::InlineTokenContext InputBaseState<M>::token_context(                \
      const InlineTokenSpan&, uifw::Pixels, uifw::Pixels) const;                                   \
  template std::optional<TokenHoverCall> InputBaseState<M>::token_hover(                           \
      size_t, uifw::Bounds<uifw::Pixels>, bool, const std::optional<InlineToken>&);                \
  template std::optional<token_presentation::TokenClickCall> InputBaseState<M>::token_activation(  \
      size_t, uifw::Bounds<uifw::Pixels>, std::optional<uifw::ClickEvent>);                        \
  template std::optional<TokenHoverCall> InputBaseState<M>::reconcile_token_hover();
PLUME_TOKEN_HOVER_INSTANTIATE(mode::InputMode)
PLUME_TOKEN_HOVER_INSTANTIATE(mode::TextareaMode)
PLUME_TOKEN_HOVER_INSTANTIATE(mode::EditorMode)
#undef PLUME_TOKEN_HOVER_INSTANTIATE

} // namespace plume_base::input::state
