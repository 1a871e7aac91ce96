/*
 * Draws paragraphs that take part in a window's text selection and shows what the selection
 * covers. Rendering gathers a text layout per paragraph. Painting then turns the published
 * selection into byte ranges, draws their boxes and registers the participant for that frame. What
 * was painted is stored back in the participant, where the copy and content key hooks read it
 * later. Separately, a frame element puts the selection layer ahead of its child and counts wheel
 * events per window.
 */
#include "plume_base_testing/selection_participant.h"

#include "plume_base/global_state.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace plume_base_testing {

using namespace uifw;
using plume_base::ByteRange;
namespace global_state = plume_base::global_state;

namespace {

// A height taken to lie beyond any text, so a span that uses it reaches past the first or last
// row.
constexpr float kFar = 1.0e6f;
const Hsla kHandleColor = hsla(0.58f, 0.9f, 0.45f, 1.0f);

// Kept as a global of the app and keyed by window, so the counts of several windows do not mix.
struct WheelCounts {
  std::unordered_map<WindowId, int> by_window;
};

// The window points between which a participant highlights, from its role.
std::pair<ts::PixelPoint, ts::PixelPoint> highlight_span(const ts::WindowSelectionSnapshot& s,
                                                         EntityId self, Bounds<Pixels> bounds) {
  // The end of the selection that lies in this participant. In a selection dragged upwards over
  // several participants the anchor may be in the one where the selection ends, so the role alone
  // does not tell which point to use.
  const ts::PixelPoint own = s.anchor_participant == self ? s.anchor_window : s.focus_window;
  const ts::PixelPoint start{bounds.left(), px(-kFar)};
  const ts::PixelPoint end{bounds.right(), px(kFar)};
  switch (s.role) {
  case ts::SelectionRole::Within:
    // Passed on as anchor and focus, not sorted by position, so the first point may lie below the
    // second.
    return {s.anchor_window, s.focus_window};
  case ts::SelectionRole::StartsHere:
    return {own, end};
  case ts::SelectionRole::EndsHere:
    return {start, own};
  case ts::SelectionRole::Spans:
    // A participant between the two ends takes everything from far above its left edge to far
    // below its right edge.
    break;
  }
  return {start, end};
}

// One box per row of `layout` that `range` reaches, from its first to its last selected
// character on that row, as a user expects a selection to be marked.
std::vector<Bounds<Pixels>> range_boxes(const TextLayout& layout, ByteRange range) {
  std::vector<Bounds<Pixels>> boxes;
  const Pixels line_height = layout.line_height();
  Pixels top = layout.bounds().top();
  std::size_t offset = 0; // of the line's first byte in the text
  for (const WrappedLine& line : layout.lines()) {
    // `top` moves on in the loop header, so rows skipped by the `continue` below still take up
    // their height.
    for (std::size_t row = 0; row < line.row_count(); ++row, top += line_height) {
      const auto [row_start, row_end] = line.row_range(row);
      // Row ranges count from the start of their line, so `offset` is added before they are
      // compared with the range, which counts from the start of the text.
      const std::size_t from = std::max(range.start, offset + row_start);
      const std::size_t to = std::min(range.end, offset + row_end);
      // A row the range does not reach gets no box, and an empty range gets none at all.
      if (from >= to)
        continue;
      // Positions are measured along the line as if it were not wrapped, so the x of the row's
      // first character is taken off. If a row starts at 200 and a character lies at 230, it is
      // drawn 30 from the left edge.
      const Pixels left = layout.bounds().left() - line.unwrapped().x_for_index(row_start);
      const Pixels x0 = left + line.unwrapped().x_for_index(from - offset);
      const Pixels x1 = left + line.unwrapped().x_for_index(to - offset);
      boxes.push_back({{x0, top}, {x1 - x0, line_height}});
    }
    // The extra byte is the line feed between lines: after the line "ab" the next one starts at 3.
    offset += line.len() + 1;
  }
  return boxes;
}

// The caret rectangles at the start and the end of what a participant highlights.
std::optional<std::pair<Bounds<Pixels>, Bounds<Pixels>>>
carets(const std::vector<ts::TextSelectionRun>& runs,
       const std::vector<std::optional<ByteRange>>& highlighted) {
  std::optional<Bounds<Pixels>> start, end;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // Indexed by run, so `highlighted` must have an entry for each run.
    if (!highlighted[i])
      continue;
    const auto caret = [&](std::size_t index) -> std::optional<Bounds<Pixels>> {
      const std::optional<Point<Pixels>> at = runs[i].layout.position_for_index(index);
      if (!at)
        return std::nullopt;
      return Bounds<Pixels>{*at, {px(2), runs[i].layout.line_height()}};
    };
    // The start comes from the first highlighted paragraph that gives a position, while the end is
    // overwritten each time and so comes from the last highlighted one.
    if (!start)
      start = caret(highlighted[i]->start);
    end = caret(highlighted[i]->end);
  }
  // Both carets or neither: a selection with only one known end is reported as having no carets.
  if (!start || !end)
    return std::nullopt;
  return std::pair{*start, *end};
}

} // namespace

// Draws a participant's paragraphs and registers them with the window's selection.
class ParticipantElement {
public:
  // The layouts in `texts` belong to the text elements inside `content`, in paragraph order.
  // Painting reads from them where each paragraph was placed.
  ParticipantElement(Entity<TestParticipant> participant, AnyElement content,
                     std::vector<std::pair<std::shared_ptr<const std::string>, TextLayout>> texts)
      : participant_(std::move(participant)), content_(std::move(content)),
        texts_(std::move(texts)) {}

  using RequestLayoutState = NoState;
  struct PrepaintState {
    Hitbox hitbox;
    std::vector<std::pair<plume_base::touch_selection::SelectionEdge, Hitbox>> handles;
  };
  std::optional<ElementId> id() const {
    // The entity's id is part of the element's id, so several participants in one window stay
    // distinct.
    return ElementId("test-participant", static_cast<uint64_t>(participant_.entity_id()));
  }
  std::pair<LayoutId, NoState> request_layout(const GlobalElementId*, Window& window, App& cx) {
    return {content_.request_layout(window, cx), {}};
  }
  PrepaintState prepaint(const GlobalElementId*, Bounds<Pixels> bounds, NoState&, Window& window,
                         App& cx) {
    const ts::PixelPoint offset = participant_.read(cx).scroll_offset;
    // The offset shifts the content only. The hitbox keeps the participant's own bounds, and the
    // same offset is passed on later with the registration.
    window.with_element_offset(offset, [&] { content_.prepaint(window, cx); });
    Hitbox hitbox = window.insert_hitbox(bounds);
    // Above the text, so that a handle's area takes the press.
    auto handles = participant_.read(cx).handle.prepaint_touch_handles(window, cx);
    return {hitbox, std::move(handles)};
  }
  void paint(const GlobalElementId*, Bounds<Pixels> bounds, NoState&, PrepaintState& prepaint,
             Window& window, App& cx) {
    // The text is painted first, the translucent highlight boxes over it and the touch handles
    // last, on top of both.
    content_.paint(window, cx);
    std::vector<ts::TextSelectionRun> runs;
    std::vector<Bounds<Pixels>> text_bounds;
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      const Bounds<Pixels> b = texts_[i].second.bounds();
      // The paragraph's index serves as the run's sequence, which is the key the content key
      // resolver returns.
      runs.push_back({texts_[i].first, texts_[i].second, i, b});
      text_bounds.push_back(b);
    }
    const TestParticipant& p = participant_.read(cx);
    // Without a published selection every entry stays empty, so an earlier highlight disappears
    // with this frame.
    std::vector<std::optional<ByteRange>> highlighted(runs.size());
    if (const auto& published = p.handle.state().read(cx).published) {
      const auto [from, to] = highlight_span(*published, p.handle.state().entity_id(), bounds);
      highlighted = ts::project_ranges(runs, from, to);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (!highlighted[i])
        continue;
      for (const Bounds<Pixels>& box : range_boxes(runs[i].layout, *highlighted[i]))
        window.paint_quad(Quad{box, {}, Fill(hsla(0.58f, 0.9f, 0.6f, 0.35f)), {}, {}});
    }
    // The paint order counter lives in this global state, so the state is set up before the
    // counter is taken.
    global_state::GlobalState::init(cx);
    auto& counter = cx.global_mut<global_state::GlobalState>().paint_order;
    ts::TextSelectionRegistration registration;
    registration.text_bounds = std::move(text_bounds);
    registration.hitbox = prepaint.hitbox;
    registration.bounds = bounds;
    registration.scroll_offset = p.scroll_offset;
    // Each participant takes the next number as it paints, so one painted later gets a higher
    // order.
    registration.order = counter++;
    registration.scrolls_itself = p.scrolls_itself;
    // Must be worked out before `highlighted` is moved into the participant below.
    registration.touch_carets = carets(runs, highlighted);
    // Copied out of the participant, so nothing after the update reads through `p`.
    const ts::TextSelectionHandle handle = p.handle;
    // Stores what this frame painted for the hooks. It calls no notify, because these fields do
    // not affect what is drawn.
    participant_.update(cx, [&](TestParticipant& tp, Context<TestParticipant>&) {
      tp.highlighted = std::move(highlighted);
      // Copied, not moved: the handle takes the runs themselves just below.
      tp.runs_ = runs;
    });
    handle.set_hit_test_runs(std::move(runs), cx);
    handle.register_participant(
        std::move(registration).with_rendered_element(handle.state().entity_id(), window, cx),
        window, cx);
    handle.paint_touch_handles(prepaint.handles, kHandleColor, window, cx);
  }

private:
  Entity<TestParticipant> participant_;
  AnyElement content_;
  std::vector<std::pair<std::shared_ptr<const std::string>, TextLayout>> texts_;
};

TestParticipant::TestParticipant(std::vector<std::string> paragraphs_in,
                                 Context<TestParticipant>& cx)
    : handle(cx), paragraphs(std::move(paragraphs_in)) {
  // The hooks live in a handle that the participant owns, so they hold it weakly. A strong
  // reference would form a cycle and keep the participant alive.
  WeakEntity<TestParticipant> self = cx.weak_entity();
  handle.clear_with(
      [self](App& app) {
        self.update(app,
                    [](TestParticipant& p, Context<TestParticipant>&) { ++p.clear_hook_calls; });
      },
      cx);
  handle.focus_with(
      [self](Window&, App& app) {
        self.update(app,
                    [](TestParticipant& p, Context<TestParticipant>&) { ++p.focus_hook_calls; });
      },
      cx);
  handle.copy_with(
      [self](App& app) {
        // The scripted text wins over the highlighted one. If the participant is gone, the hook
        // answers with an empty string.
        return self
            .read_with(app,
                       [](const TestParticipant& p) {
                         return p.copy_text ? *p.copy_text : p.highlighted_text();
                       })
            .value_or(std::string());
      },
      cx);
  handle.resolve_content_key_with(
      [self](ts::PixelPoint at, App& app) -> std::optional<uint64_t> {
        return self
            .read_with(app,
                       [&](const TestParticipant& p) -> std::optional<uint64_t> {
                         if (!p.resolves_keys)
                           return std::nullopt;
                         // The paragraph whose rows hold the point's height, in content
                         // coordinates.
                         for (const ts::TextSelectionRun& run : p.runs_) {
                           // Tops are measured from the first paragraph, so a key does not depend
                           // on where the participant stands. With paragraphs 20 high, a point at
                           // 25 falls in the second and gives key 1, and a point at exactly 20
                           // does too. Before the first paint there are no runs, so the loop does
                           // not start and `front` is not called on an empty list.
                           const float top =
                               run.bounds.top().value - p.runs_.front().bounds.top().value;
                           if (at.y.value >= top && at.y.value < top + run.bounds.size.height.value)
                             return run.sequence;
                         }
                         return std::nullopt;
                       })
            .value_or(std::nullopt);
      },
      cx);
  // The subscription is stored in a member, so the participant holds it for as long as it lives.
  subscription_ = handle.subscribe(
      [self](const ts::TextSelectionEvent& event, App& app) {
        self.update(app, [&](TestParticipant& p, Context<TestParticipant>& pcx) {
          p.events.push_back(event);
          // Asks for a new render, whose paint reads the published selection afresh and updates
          // the highlight.
          pcx.notify();
        });
      },
      cx);
}

std::string TestParticipant::highlighted_text() const {
  std::string text;
  // Bounded by both lists, because `highlighted` dates from the last paint and is empty before the
  // first, while `paragraphs` can be changed by a test at any time.
  for (std::size_t i = 0; i < highlighted.size() && i < paragraphs.size(); ++i) {
    if (!highlighted[i])
      continue;
    if (!text.empty())
      text += '\n';
    text += paragraphs[i].substr(highlighted[i]->start, highlighted[i]->len());
  }
  return text;
}

AnyElement TestParticipant::render(Window&, Context<TestParticipant>& cx) {
  // Paragraphs as wide as their text, so that beside them lies no text.
  Div column = div().flex_col().items_start().w(px(width));
  if (height)
    column.h(px(*height));
  std::vector<std::pair<std::shared_ptr<const std::string>, TextLayout>> texts;
  for (const std::string& paragraph : paragraphs) {
    StyledText t = text(paragraph);
    // The layout is taken before the text element is moved into the column on the next line.
    texts.emplace_back(std::make_shared<const std::string>(paragraph), t.layout());
    column.child(std::move(t));
  }
  return ParticipantElement(cx.entity(), std::move(column), std::move(texts));
}

// Moves the child into the frame, so this may run once per element, and it must run before
// `prepaint` and `paint`, which use `frame_` without checking it.
std::pair<LayoutId, NoState> SelectionFrame::request_layout(const GlobalElementId*, Window& window,
                                                            App& cx) {
  // The layer first, as the window root draws it.
  frame_.emplace(div().size_full().child(ts::TextSelectionLayer{}).child(std::move(*child_)));
  return {frame_->request_layout(window, cx), {}};
}

NoState SelectionFrame::prepaint(const GlobalElementId*, Bounds<Pixels>, NoState&, Window& window,
                                 App& cx) {
  frame_->prepaint(window, cx);
  return {};
}

void SelectionFrame::paint(const GlobalElementId*, Bounds<Pixels>, NoState&, NoState&,
                           Window& window, App& cx) {
  frame_->paint(window, cx);
  window.on_mouse_event<ScrollWheelEvent>(
      [](const ScrollWheelEvent&, DispatchPhase phase, Window& w, App& app) {
        // Counts in the bubble phase only, so an event delivered in both phases is counted once.
        if (phase == DispatchPhase::Bubble)
          ++app.global_mut<WheelCounts>().by_window[w.window_id()];
      });
}

int wheel_events(Window& window, App& cx) {
  // Looks the global up without creating it, so asking has no side effect. A window that has had
  // no wheel event gives 0.
  const WheelCounts* counts = cx.try_global<WheelCounts>();
  if (!counts)
    return 0;
  auto it = counts->by_window.find(window.window_id());
  return it == counts->by_window.end() ? 0 : it->second;
}

} // namespace plume_base_testing
