// The questions a program driving the window from outside asks about its last frame: where an
// element is, where a text is painted (in any face, weight or colour runs it was painted in),
// and the frames drawn in between.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frames_answer.h"
#include "kelmo/app/dev_probe.h"
#include "kit_scene.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace dev_probe_test {

using namespace std::chrono_literals;
using uifw::px;

std::vector<std::string> answer_lines(uifw::App& cx, const std::string& request) {
  std::vector<std::string> out;
  std::istringstream in(kelmo::app::dev_probe::answer(cx, request));
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

uifw::AnyElement page(uifw::Window&, uifw::App&) {
  // "main" painted in two colours, as a highlighted line of code is.
  uifw::HighlightStyle red;
  red.color = uifw::rgb(0xCC0000).to_hsla();
  return uifw::AnyElement(
      uifw::div()
          .id("page")
          .size_full()
          .flex()
          .flex_col()
          .child(uifw::div().id(uifw::ElementId("row", 2)).h(px(30)).child(uifw::text("fix-c")))
          .child(uifw::div()
                     .id("bold")
                     .font_weight(uifw::FontWeight::semibold())
                     .child(uifw::text("Up to date")))
          .child(uifw::div().child(uifw::text("Up to date — nothing to do here")))
          .child(uifw::div().child(uifw::text("日本語の設定")))
          .child(uifw::div().id("code").child(
              uifw::StyledText("fn main() {}").with_highlights({{3, 5, red}}))));
}

TEST(DevProbe, AnswersWhereElementsAndTextsAreLineByLine) {
  KitScene scene(page, {px(400), px(300)});
  const std::vector<std::string> got =
      answer_lines(scene.cx(), "bounds page\nbounds row 2\nbounds row 3\nbounds nowhere\n"
                               "text Up to date\ntext fix-c\ntext 日本語\ntext fn main()\n"
                               "text fix-d\n\nmove left\n");
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[0], "0 0 400 300");
  EXPECT_EQ(got[1], "0 0 400 30");
  EXPECT_EQ(got[2], "none");
  EXPECT_EQ(got[3], "none");
  // Once in semibold, once at the start of a longer line; the points lie in the lines' boxes
  // in that order.
  std::istringstream both(got[4]);
  int n = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  both >> n >> x1 >> y1 >> x2 >> y2;
  EXPECT_EQ(n, 2) << got[4];
  const auto bold = scene.bounds("bold");
  ASSERT_TRUE(bold);
  EXPECT_TRUE(bold->contains({px(float(x1)), px(float(y1))})) << got[4];
  EXPECT_GT(y2, y1);
  EXPECT_TRUE(got[5].starts_with("1 ")) << got[5];
  EXPECT_TRUE(got[6].starts_with("1 ")) << got[6]; // in the face the Japanese falls back to
  std::istringstream code(got[7]);
  code >> n >> x1 >> y1;
  EXPECT_EQ(n, 1) << got[7]; // across the runs of its colours
  const auto code_box = scene.bounds("code");
  ASSERT_TRUE(code_box);
  EXPECT_TRUE(code_box->contains({px(float(x1)), px(float(y1))})) << got[7];
  EXPECT_EQ(got[8], "0");
  EXPECT_EQ(got[9], "error move left");
}

TEST(DevProbe, FramesListsEachFrameDrawnSinceTheLastAsk) {
  KitScene scene(page);
  EXPECT_EQ(answer_lines(scene.cx(), "frames"), std::vector<std::string>{""});
  for (int i = 0; i < 3; ++i) {
    scene.window->update([](uifw::Window& w, uifw::App&) { w.refresh(); });
    scene.wait(5ms);
  }
  scene.wait(5ms); // the sampler takes in the third frame
  // Two frames in one turn of the event loop: the sampler sees the last one's phases only, but
  // the whole times of both.
  scene.window->update([](uifw::Window& w, uifw::App& cx) {
    w.draw(cx);
    w.draw(cx);
  });
  scene.wait(5ms); // the sampler's next look takes in the last frames
  const std::vector<std::string> got = answer_lines(scene.cx(), "frames");
  ASSERT_EQ(got.size(), 1u);
  const auto [draws, wholes] = kelmo_test::read_frames_answer(got[0]);
  EXPECT_EQ(draws.size(), 4u) << got[0];
  EXPECT_EQ(wholes.size(), 5u) << got[0];
  for (double v : draws)
    EXPECT_GE(v, 0.0);
  // The whole frame holds its draw phases (their sum is the last of the sampled ones).
  ASSERT_FALSE(wholes.empty());
  EXPECT_GE(wholes.back(), draws.back());
  EXPECT_EQ(answer_lines(scene.cx(), "frames"), std::vector<std::string>{""});
}

} // namespace dev_probe_test
