// The "don't ask again" question in a kit window: answered with the keys and the buttons, the
// box's state going with the answer, and no question off the UI thread or without a window.
#include <gtest/gtest.h>

#include "gui/kit_scene.h"
#include "kelmo/alert.h"
#include "kelmo/app/actions.h"
#include "plume_component/root.h"
#include "uifw/elements/div.h"

#include <thread>

namespace {

using kelmo::alert::Answer;
using kelmo::alert::confirm_suppressible;

// Each case builds its own scene, so an open question or a removed window can't reach the next
// one. ask() opens the question and returns its channel; the test then acts through scene, reads
// the channel, and uses dialogs() to see whether the question is still up.
struct Asking {
  KitScene scene{
      [](uifw::Window&, uifw::App&) { return uifw::AnyElement(uifw::div().size_full()); },
      {uifw::px(700), uifw::px(500)},
      plume_component::theme::ThemeMode::Light,
      kelmo::app::actions::install_menus};

  uifw::Channel<Answer> ask() {
    std::optional<uifw::Channel<Answer>> answers =
        confirm_suppressible(scene.cx(), "Close this tab?", "Claude is still running in it.",
                             "Close", "Cancel", "Don't ask again");
    EXPECT_TRUE(answers);
    scene.window->run_until_parked();
    EXPECT_EQ(dialogs(), 1u);
    return *answers;
  }
  size_t dialogs() {
    return scene.window->update([](uifw::Window& w, uifw::App& cx) {
      return plume_component::root::WindowState::read(w, cx).active_dialogs().size();
    });
  }
};

TEST(SuppressibleAlert, TheKeysAndButtonsAnswerOnceWithTheBoxsState) {
  struct Case {
    const char* name;
    // The box's state at the moment of answering: true gives three clicks (on, off, on), false
    // gives two (on, off), so the unticked cases also prove that a tick can be taken back.
    bool tick;
    std::function<void(Asking&)> answer;
    // The first value is whether the question was confirmed, the second whether the box was
    // ticked: cancelling with a tick gives {false, true}.
    Answer expected;
  };
  const std::vector<Case> cases{
      {"escape", false, [](Asking& a) { a.scene.window->simulate_keystrokes("escape"); },
       Answer{false, false}},
      {"enter", false, [](Asking& a) { a.scene.window->simulate_keystrokes("enter"); },
       Answer{true, false}},
      {"ticked, second button", true, [](Asking& a) { a.scene.click("alert-cancel"); },
       Answer{false, true}},
      {"ticked, first button", true, [](Asking& a) { a.scene.click("alert-confirm"); },
       Answer{true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Asking a;
    uifw::Channel<Answer> answers = a.ask();
    // A second click clears the box again: an odd number of clicks ticks it.
    for (int i = 0; i < (c.tick ? 3 : 2); ++i)
      a.scene.click("suppress-box");
    // Clicking the box must not count as an answer.
    EXPECT_EQ(answers.try_recv(), std::nullopt);
    c.answer(a);
    a.scene.wait(std::chrono::milliseconds(500));
    EXPECT_EQ(answers.try_recv(), c.expected);
    // The first read took the answer out, so a second value here would mean one key or click
    // answered twice.
    EXPECT_EQ(answers.try_recv(), std::nullopt);
    EXPECT_EQ(a.dialogs(), 0u);
  }
}

TEST(SuppressibleAlert, NoQuestionOffTheUiThreadOrWithoutAWindow) {
  Asking a;
  // Starts true so that only a refused call can turn it false.
  bool asked = true;
  std::thread([&] {
    asked = confirm_suppressible(a.scene.cx(), "t", "x", "Close", "Cancel", "Don't ask again")
                .has_value();
  }).join();
  EXPECT_FALSE(asked);
  // Lets pending work run first, so that a dialog queued from the other thread would be counted.
  a.scene.window->run_until_parked();
  EXPECT_EQ(a.dialogs(), 0u);

  a.scene.window->update([](uifw::Window& w, uifw::App&) { w.remove_window(); });
  EXPECT_FALSE(confirm_suppressible(a.scene.cx(), "t", "x", "Close", "Cancel", "Don't ask again"));
}

TEST(SuppressibleAlert, AWindowClosedWithTheQuestionOpenClosesTheChannelWithoutAnAnswer) {
  Asking a;
  uifw::Channel<Answer> answers = a.ask();
  a.scene.window->update([](uifw::Window& w, uifw::App&) { w.remove_window(); });
  // Parks through the scene because window has just been removed.
  a.scene.t.run_until_parked();
  // A task waiting for the answer gets none.
  bool ended = false;
  // Starts as a real answer, so an empty value afterwards can only have come from recv().
  std::optional<Answer> got = Answer{true, true};
  uifw::Task<void> reader =
      a.scene.cx().foreground_executor().spawn([&, answers]() -> uifw::Async<void> {
        got = co_await answers.recv();
        ended = true;
      });
  a.scene.t.run_until_parked();
  EXPECT_TRUE(ended);
  EXPECT_EQ(got, std::nullopt);
}

} // namespace
