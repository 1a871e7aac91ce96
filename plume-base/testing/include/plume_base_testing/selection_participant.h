// Test participants of the window text selection, for tests, the gallery and benchmarks (never
// the application): paragraphs of text that register with their window's selection every frame
// they paint and highlight the part they are told, and a frame element that runs a window's
// selection frames (creating the state, numbering paint order, finishing each frame).
#pragma once

#include "plume_base/byte_range.h"
#include "plume_base/text_selection.h"
#include "uifw/element.h"

#include <optional>
#include <string>
#include <vector>

namespace plume_base_testing {

namespace ts = plume_base::text_selection;

// Paragraphs of selectable text, one under another.
class TestParticipant {
public:
  TestParticipant(std::vector<std::string> paragraphs, uifw::Context<TestParticipant>& cx);
  uifw::AnyElement render(uifw::Window& window, uifw::Context<TestParticipant>& cx);

  ts::TextSelectionHandle handle;
  std::vector<std::string> paragraphs;
  // Fixed size of the participant (its text bounds are its paragraphs').
  float width = 300;
  std::optional<float> height;
  // The content is drawn this far from the participant's origin.
  ts::PixelPoint scroll_offset{};
  bool scrolls_itself = false;
  // What the copy hook answers; none: the highlighted text.
  std::optional<std::string> copy_text;
  // The events it received, in order; the hooks' calls.
  std::vector<ts::TextSelectionEvent> events;
  int clear_hook_calls = 0;
  int focus_hook_calls = 0;
  // Whether the content key resolver answers (the paragraph under the point).
  bool resolves_keys = true;
  // Per paragraph, the byte range it highlights from what was last published.
  std::vector<std::optional<plume_base::ByteRange>> highlighted;

  // The highlighted text, paragraphs joined by line feeds.
  std::string highlighted_text() const;

private:
  friend class ParticipantElement;
  std::vector<ts::TextSelectionRun> runs_;
  uifw::Subscription subscription_;
};

// Draws the window's selection layer before its child, as a window root does, for windows whose
// root view is not a kit root. Window scroll-wheel events are counted in `wheel_events`.
class SelectionFrame {
public:
  explicit SelectionFrame(uifw::AnyElement child) : child_(std::move(child)) {}

  struct Counters {
    int wheel_events = 0;
  };

  using RequestLayoutState = uifw::NoState;
  using PrepaintState = uifw::NoState;
  std::optional<uifw::ElementId> id() const { return uifw::ElementId("selection-frame"); }
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId* id,
                                                          uifw::Window& window, uifw::App& cx);
  uifw::NoState prepaint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
                         uifw::NoState& layout, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
             uifw::NoState& layout, uifw::NoState& prepaint, uifw::Window& window, uifw::App& cx);

private:
  std::optional<uifw::AnyElement> child_;
  std::optional<uifw::AnyElement> frame_;
};

// The window's wheel events counted by its SelectionFrame so far.
int wheel_events(uifw::Window& window, uifw::App& cx);

} // namespace plume_base_testing
