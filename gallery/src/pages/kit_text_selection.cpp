// "text-selection": paragraphs of selectable text in the page's language, each a participant of
// the window's selection. The script selects as a finger does: a double tap on a word of the
// first paragraph shows the touch handles, and the end handle is dragged into the third, so the
// selection runs across three paragraphs with the start handle in the first and the end handle
// in the last. A variant of 200 paragraphs with a selection across 50 serves the frame benchmark.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/root.h"
#include "plume_base/text_selection.h"
#include "plume_base/utf8.h"
#include "plume_base_testing/selection_participant.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::text_selection::TextSelection;
using plume_base::text_selection::TextSelectionRun;
using plume_base::text_selection::WindowSelectionState;
using plume_base_testing::TestParticipant;
using plume_component::theme::Theme;

struct TextSelectionPage {
  std::vector<Entity<TestParticipant>> parts;

  AnyElement render(Window&, Context<TextSelectionPage>& cx) {
    const Theme& theme = Theme::global(cx);
    Div column = div().flex_col().gap(px(12)).pt(px(16)).pl(px(24));
    for (const Entity<TestParticipant>& part : parts)
      column.child(part);
    return surface(theme, "text-selection-page")
        .child(heading(theme, "Text selection",
                       "a selection across three paragraphs with its touch handles"))
        .child(std::move(column))
        .child(div().id("text-selection-margin").w(px(40)).h(px(40)));
  }
};

std::vector<std::string> paragraphs(const kelmo::i18n::Messages& m) {
  return {std::string(m.cards.only_counts_how_many_people),
          std::string(m.cards.kelmo_was_opened_straight_from),
          std::string(m.cards.downloading_and_replacing_kelmo_will),
          std::string(m.cards.you_can_turn_this_off)};
}

AnyView build_page(App& cx, const std::vector<std::string>& texts, std::size_t count, float width) {
  return cx.new_entity<TextSelectionPage>([&](Context<TextSelectionPage>& pcx) {
    TextSelectionPage page;
    for (std::size_t i = 0; i < count; ++i) {
      page.parts.push_back(pcx.new_entity<TestParticipant>([&](Context<TestParticipant>& c) {
        TestParticipant p({texts[i % texts.size()]}, c);
        p.width = width;
        return p;
      }));
    }
    return page;
  });
}

// The page's participant `i` in a frame of the headless window.
Entity<TestParticipant> participant(Window& w, App& cx, std::size_t i) {
  const auto root = w.root_view()->downcast<plume_base::root::Root>();
  return root->read(cx).main_view().downcast<TextSelectionPage>()->read(cx).parts.at(i);
}

// A window point on the character at about `fraction` of participant `i`'s text.
Point<Pixels> point_in(TestWindow& window, std::size_t i, float fraction) {
  return window.update([&](Window& w, App& cx) {
    const TextSelectionRun& run =
        participant(w, cx, i).read(cx).handle.state().read(cx).runs.front();
    std::size_t index = static_cast<std::size_t>(static_cast<float>(run.text->size()) * fraction);
    while (index > 0 && plume_base::utf8::is_continuation((*run.text)[index]))
      --index;
    const Point<Pixels> caret = *run.layout.position_for_index(index);
    return Point<Pixels>{caret.x + px(1), caret.y + run.layout.line_height() * 0.5f};
  });
}

// A double tap on a word, then the end handle dragged onto `target`.
void select_by_touch(TestWindow& window, Point<Pixels> word, Point<Pixels> target) {
  window.simulate_mouse_move(word);
  window.simulate_touch(TouchPoint::State::Pressed, word);
  window.simulate_touch(TouchPoint::State::Released, word);
  for (uint32_t n = 1; n <= 2; ++n) {
    window.simulate_mouse_down(word, MouseButton::Left, {}, n);
    window.simulate_mouse_up(word);
  }
  const std::optional<plume_base::touch_selection::TouchSelectionSnapshot> shown =
      window.update([](Window& w, App& cx) { return TextSelection::touch_selection(w, cx); });
  if (!shown)
    return;
  const Bounds<Pixels> end = shown->end_caret;
  const Point<Pixels> knob{end.left(), end.bottom() + px(5)};
  const Point<Pixels> centre = end.center();
  window.simulate_mouse_move(knob);
  window.simulate_mouse_down(knob);
  const Point<Pixels> pointer{target.x - (centre.x - knob.x), target.y - (centre.y - knob.y)};
  window.simulate_mouse_move(pointer, MouseButton::Left);
  window.simulate_mouse_up(pointer);
}

} // namespace

Page kit_text_selection() {
  return Page{
      .name = "text-selection",
      .description = "selectable paragraphs with a touch selection across three of them",
      .size = {px(720), px(420)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        const std::vector<std::string> texts = paragraphs(messages);
        return build_page(cx, texts, texts.size(), 560);
      },
      .script =
          [](TestWindow& window) {
            select_by_touch(window, point_in(window, 0, 0.3f), point_in(window, 2, 0.5f));
          },
      .probes = {{"text-selection-margin", "background"}},
  };
}

Page kit_text_selection_200() {
  return Page{
      .name = "text-selection-200",
      .description = "200 selectable paragraphs with a selection across 50",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        return build_page(cx, paragraphs(messages), 200, 1100);
      },
      // From the 5th paragraph into the 55th, most of it below the window's edge.
      .script =
          [](TestWindow& window) {
            const Point<Pixels> from = point_in(window, 5, 0.2f);
            const Point<Pixels> to = point_in(window, 54, 0.5f);
            window.update([&](Window& w, App& cx) {
              auto state = *WindowSelectionState::existing(w.window_id(), cx);
              state.update(cx, [&](WindowSelectionState& s, Context<WindowSelectionState>& scx) {
                s.anchor = s.endpoint(nullptr, scx, from);
                s.focus = s.endpoint(nullptr, scx, to);
                s.text_reached = true;
                s.publish_snapshots(scx);
              });
            });
            window.run_until_parked();
          },
      .probes = {},
  };
}

} // namespace kelmo_gallery::page
