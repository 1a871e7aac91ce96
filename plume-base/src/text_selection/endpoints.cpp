// Turning window points into endpoints: the participant hit test, word and line selection at a
// click, and the range of a run between two points.
#include "text_selection/state_internal.h"

#include "plume_base/global_state.h"
#include "plume_base/text_boundary.h"
#include "plume_base/text_selection.h"
#include "plume_base/utf8.h"
#include "uifw/window.h"

#include <algorithm>

namespace plume_base::text_selection {

namespace {

// Converts a window point to the participant's content space. SelectionEndpoint::resolve does the
// reverse, so a stored point stays on its text while the content scrolls. With an origin x of 100
// and a scroll offset of -40, window x 150 becomes 90, and resolving gives 90 - 40 + 100 = 150
// again.
PixelPoint content_point(const TextSelectionRegistration& r, PixelPoint window_point) {
  return {window_point.x - r.bounds.origin.x - r.scroll_offset.x,
          window_point.y - r.bounds.origin.y - r.scroll_offset.y};
}

// A running choice among participants: the smallest key wins, the smaller order on ties.
struct Candidate {
  uifw::EntityId id{};
  float key = 0;
  uint64_t order = 0;
  bool present = false;

  void offer(uifw::EntityId candidate, float candidate_key, uint64_t candidate_order) {
    if (!present || candidate_key < key || (candidate_key == key && candidate_order < order))
      *this = {candidate, candidate_key, candidate_order, true};
  }
};

} // namespace

SelectionEndpoint endpoint_on_text(const uifw::WeakEntity<SelectableTextState>& participant,
                                   const TextSelectionRegistration& registration,
                                   const SelectableTextState& state, PixelPoint window_point) {
  SelectionEndpoint e;
  e.participant = participant;
  e.position = e.key_position = content_point(registration, window_point);
  e.key_resolver = state.content_key_resolver;
  e.direct_hit = true;
  e.on_text = true;
  return e;
}

// Tries three choices in turn: the smallest participant under the point, then the one whose top is
// nearest above it, then the topmost. Without a window no hitbox can be asked, so plain bounds
// decide the hit.
SelectionEndpoint WindowSelectionState::endpoint(uifw::Window* window, uifw::App& cx,
                                                 PixelPoint point) {
  prune_dead_participants();
  Candidate direct, above, topmost;
  for (const auto& [id, entry] : participants) {
    const TextSelectionRegistration& r = *entry.registration;
    if (r.scope != active_scope)
      continue;
    const bool hit = window ? r.hitbox.is_hovered(*window) : r.bounds.contains(point);
    // The area is the key so that a nested participant beats its container: 100 by 20 offers 2000
    // against 120000 for 300 by 400.
    if (hit)
      direct.offer(id, (r.bounds.size.width * r.bounds.size.height.value).value, r.order);
    // With the point at y 250 and tops at 100 and 200, the offers are -100 and -200, and the
    // smaller key, -200, picks the nearer participant.
    const float top = r.bounds.top().value;
    // The nearest participant above wants the greatest top: offer its negation.
    if (top <= point.y.value)
      above.offer(id, -top, r.order);
    topmost.offer(id, top, r.order);
  }
  const Candidate& chosen = direct.present ? direct : above.present ? above : topmost;
  SelectionEndpoint e;
  // With nothing registered in the active scope the endpoint keeps the window point and has no
  // participant, so it never resolves and yields no snapshot.
  if (!chosen.present) {
    e.position = e.key_position = point;
    return e;
  }
  const ParticipantRegistration& entry = participants.at(chosen.id);
  const TextSelectionRegistration& r = *entry.registration;
  e.participant = entry.participant;
  e.position = e.key_position = content_point(r, point);
  if (std::optional<uifw::Entity<SelectableTextState>> alive = entry.participant.upgrade())
    e.key_resolver = alive->read(cx).content_key_resolver;
  e.direct_hit = direct.present;
  e.on_text = e.direct_hit && std::any_of(r.text_bounds.begin(), r.text_bounds.end(),
                                          [&](const PixelRect& b) { return b.contains(point); });
  return e;
}

// Selects a word for two clicks and a line for three or more; a single click yields no range and
// returns. An early return leaves the previous anchor and focus as they were, since both are
// assigned only after the last check.
void WindowSelectionState::select_at(unsigned click_count, uifw::Window& window, uifw::App& cx,
                                     PixelPoint point) {
  global_state::GlobalState::init(cx);
  if (cx.global<global_state::GlobalState>().text_selection_suppressed)
    return;
  const SelectionEndpoint hit = endpoint(&window, cx, point);
  if (!hit.on_text || !hit.participant)
    return;
  std::optional<uifw::Entity<SelectableTextState>> alive = hit.participant->upgrade();
  if (!alive)
    return;
  const SelectableTextState& participant = alive->read(cx);
  auto run = std::find_if(participant.runs.begin(), participant.runs.end(),
                          [&](const TextSelectionRun& r) { return r.bounds.contains(point); });
  // Byte indexes from the layout are used in the text, so the two must have the same length.
  if (run == participant.runs.end() || !run->text || run->text->size() != run->layout.len())
    return;
  const std::optional<std::size_t> index = run->layout.index_for_position(point);
  if (!index)
    return;
  std::optional<ByteRange> range;
  if (click_count == 2)
    range = text_boundary::word_range_at(*run->text, *index);
  else if (click_count >= 3)
    range = text_boundary::line_range_at(*run->text, *index);
  if (!range || range->empty())
    return;
  const std::optional<PixelPoint> start = run->layout.position_for_index(range->start);
  const std::optional<PixelPoint> end = run->layout.position_for_index(range->end);
  auto entry = participants.find(alive->entity_id());
  if (!start || !end || entry == participants.end())
    return;
  const TextSelectionRegistration& r = *entry->second.registration;
  anchor = endpoint_on_text(entry->second.participant, r, participant, *start);
  focus = endpoint_on_text(entry->second.participant, r, participant, *end);
  // The selection is complete, so later pointer moves must not extend it. Without text_reached,
  // snapshot() would return nothing.
  dragging = false;
  text_reached = true;
  participant.focus(window, cx);
  publish_snapshots(cx);
}

// Sums wrapped rows, not lines: at a line height of 20, lines of 1 and 3 rows reach 80 below the
// top. An empty layout still counts as one row.
std::pair<uifw::Pixels, uifw::Pixels> text_rows_extent(const uifw::TextLayout& layout,
                                                       uifw::Pixels line_height) {
  const uifw::Pixels top = layout.bounds().top();
  uifw::Pixels bottom = top;
  for (const uifw::WrappedLine& line : layout.lines())
    bottom += line_height * static_cast<float>(line.row_count());
  if (layout.lines().empty())
    bottom += line_height;
  return {top, bottom};
}

std::optional<ByteRange> selection_range_for_run(const TextSelectionRun& run, PixelPoint p,
                                                 PixelPoint q) {
  if (!run.text || run.text->empty() || run.text->size() != run.layout.len())
    return std::nullopt;
  const std::string& text = *run.text;
  const uifw::Pixels h = run.layout.line_height();
  const auto [top, bottom] = text_rows_extent(run.layout, h);
  const uifw::Pixels ymin = std::min(p.y, q.y);
  const uifw::Pixels ymax = std::max(p.y, q.y);
  // The bottom edge is exclusive: a run from y 0 to 20 is untouched by a drag between 20 and 30,
  // which belongs to the run below.
  if (!(ymin < bottom && ymax >= top))
    return std::nullopt;
  // Both points lie outside the rows, so x cannot matter and no character needs measuring. A point
  // exactly on the top edge is still in the first row and goes on to the loop.
  if (ymin < top && ymax >= bottom)
    return ByteRange{0, text.size()};
  const PixelPoint upper = p.y < q.y ? p : q;
  const PixelPoint lower = p.y < q.y ? q : p;
  std::optional<ByteRange> selected;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8::sequence_len(text[i]);
    const std::optional<PixelPoint> at = run.layout.position_for_index(i);
    if (at) {
      // The last character of a row has no neighbour on that row to measure against, so it counts
      // as half a line height wide.
      uifw::Pixels width = h * 0.5f;
      if (const std::optional<PixelPoint> next = run.layout.position_for_index(i + n);
          next && next->y == at->y)
        width = next->x - at->x;
      const uifw::Pixels row_top = at->y;
      const uifw::Pixels row_bottom = at->y + h;
      const auto in_row = [&](uifw::Pixels y) { return y >= row_top && y < row_bottom; };
      if (!(ymin >= row_bottom || ymax < row_top)) {
        // A character is taken by its centre: at x 30 and 10 wide the centre is 35, so a rightward
        // drag ending at x 34 leaves it out and one ending at 36 takes it.
        const uifw::Pixels centre = at->x + width * 0.5f;
        bool take;
        if (in_row(p.y) && in_row(q.y))
          take = std::min(p.x, q.x) <= centre && centre <= std::max(p.x, q.x);
        else if (in_row(upper.y))
          take = centre >= upper.x;
        else if (in_row(lower.y))
          take = centre <= lower.x;
        else
          take = true;
        if (take) {
          // The start stays and the end grows, so characters skipped between two taken ones are
          // still part of the range.
          if (!selected)
            selected = ByteRange{i, i + n};
          selected->end = i + n;
        }
      }
    }
    i += n;
  }
  return selected;
}

// Untouched runs keep an empty entry, so that ranges[i] belongs to runs[i].
std::vector<std::optional<ByteRange>> project_ranges(const std::vector<TextSelectionRun>& runs,
                                                     PixelPoint p, PixelPoint q) {
  std::vector<std::optional<ByteRange>> ranges;
  ranges.reserve(runs.size());
  for (const TextSelectionRun& run : runs)
    ranges.push_back(selection_range_for_run(run, p, q));
  return ranges;
}

} // namespace plume_base::text_selection
