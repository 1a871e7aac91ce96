// A code editor in a real X11 window of the desktop platform, composed into with the input
// method events Qt delivers to that window: the composing text shows in place, the commit is one
// undo step, and the candidate window is told where the composed text is drawn.
#include <cstdlib>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QWindow>

#include "kelmo_test/x_window.h"
#include "plume_base/input/state.h"
#include "plume_base/plume_base.h"
#include "plume_base_testing/plain_field_view.h"
#include "uifw/desktop.h"
#include "uifw/elements/div.h"

namespace {

using namespace uifw;
namespace input = plume_base::input;
using State = input::state::InputBaseState<input::mode::EditorMode>;
using View = input::testing::PlainFieldView<input::mode::EditorMode>;

struct Page {
  Entity<View> view;
  AnyElement render(Window&, Context<Page>&) { return div().size_full().p(px(8)).child(view); }
};

TEST(FieldInputMethodX11, ACompositionInTheRealWindowCommitsAsOneUndoStep) {
  if (auto reason = kelmo_test::XWindow::unavailable())
    GTEST_SKIP() << *reason;
  DesktopApp desktop(DesktopOptions{false, std::make_shared<RecordingPlatform>()});
  plume_base::init(desktop.app());
  std::optional<Entity<State>> field;
  WindowHandle handle = desktop.app().open_window(
      WindowOptions{{px(500), px(200)}, "composition"}, [&](Window& w, App& cx) {
        field = cx.new_entity<State>(
            [&](Context<State>& c) { return State(w, c, input::state::CodeEditorLayout{}); });
        auto view = cx.new_entity<View>([&](Context<View>& c) { return View(*field, c); });
        return cx.new_entity<Page>(Page{view});
      });
  ASSERT_FALSE(desktop.activate_window(handle).has_value());
  handle.update(desktop.app(), [&](Window& w, App& cx) {
    field->update(cx, [&](State& s, Context<State>& scx) { s.focus(w, scx); });
  });
  desktop.run_until_idle();
  // The field answers the input method once it has been drawn: the window is mapped and
  // painted at the X server's pace, not by the first idle.
  for (int i = 0; i < 100 && !field->read(desktop.app()).last_bounds; ++i)
    desktop.run_until_idle(50);
  ASSERT_TRUE(field->read(desktop.app()).last_bounds) << "the field was never drawn";
  QList<QWindow*> windows = QGuiApplication::topLevelWindows();
  ASSERT_EQ(windows.size(), 1);
  QWindow* host = windows.front();
  EXPECT_EQ(QGuiApplication::platformName(), "xcb");

  for (const char16_t* preedit : {u"に", u"日本"}) {
    QInputMethodEvent compose(QString::fromStdU16String(preedit), {});
    QCoreApplication::sendEvent(host, &compose);
    desktop.run_until_idle();
  }
  const State& s = field->read(desktop.app());
  EXPECT_EQ(s.value(), "日本");
  ASSERT_TRUE(s.marked_range.has_value());

  // The candidate window goes over the composed text as the field draws it, in window
  // coordinates: from the text's left edge (right of the gutter), two characters wide, on the
  // first line.
  QInputMethodQueryEvent query(Qt::ImCursorRectangle);
  QCoreApplication::sendEvent(host, &query);
  const QRectF composed = query.value(Qt::ImCursorRectangle).toRectF();
  const Bounds<Pixels> area = *s.last_bounds;
  EXPECT_NEAR(composed.x(), area.left().value + s.last_layout->gutter_width.value, 1.0);
  EXPECT_GT(composed.width(), 10.0);
  EXPECT_NEAR(composed.y(), area.top().value, 1.0);
  EXPECT_NEAR(composed.height(), s.last_layout->line_height.value, 1.0);

  QInputMethodEvent commit;
  commit.setCommitString(QString::fromStdU16String(u"日本"));
  QCoreApplication::sendEvent(host, &commit);
  desktop.run_until_idle();
  EXPECT_EQ(field->read(desktop.app()).value(), "日本");
  EXPECT_FALSE(field->read(desktop.app()).marked_range.has_value());
  EXPECT_EQ(field->read(desktop.app()).history.undo_stack().size(), 1u);

  handle.update(desktop.app(), [&](Window& w, App& cx) {
    field->update(cx, [&](State& st, Context<State>& scx) { st.undo({}, w, scx); });
  });
  EXPECT_EQ(field->read(desktop.app()).value(), "");
  EXPECT_EQ(field->read(desktop.app()).selections.active().caret(), 0u);
}

} // namespace
