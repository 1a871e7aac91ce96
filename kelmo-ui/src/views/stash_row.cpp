// One row of the graph's stash drawer: the stash's subject over its date and its Apply, Pop and
// Drop buttons.
#include "kelmo/views/graph_view.h"

#include <utility>

#include "kelmo/i18n.h"
#include "kelmo/views/root.h"
#include "plume_base/styled.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace kelmo::views::graph_view {

using kelmo_core::GitOp;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;

// Draws a stash as two stacked lines and turns a button press into a git request: the click
// handler updates the root view through its weak handle and calls request_git_op with the worktree
// index, the operation and the stash's reference. The row keeps no state of its own, and its
// handlers hold copies of what they need, since they run after this function has returned. The
// reference is also part of the buttons' element ids, so rows shown together need different
// references.
AnyElement stash_row(const std::string& reference, const std::string& subject,
                     const std::string& date, size_t worktree, const StashLook& look,
                     uifw::WeakEntity<root::RootView> root) {
  const auto& t = i18n::messages().graph;
  // The prefix keeps the ids within a row apart: for the reference stash@{0} they begin with
  // stash-apply-stash@{0} and go on with stash-pop-stash@{0}.
  struct Button {
    const char* prefix;
    std::string_view label;
    uifw::Hsla colour;
    GitOp op;
  };
  const Button buttons[] = {
      {"stash-apply-", t.apply, look.apply, GitOp::StashApply},
      {"stash-pop-", t.pop, look.text, GitOp::StashPop},
      {"stash-drop-", t.drop, uifw::rgb(0xDC2626).to_hsla(), GitOp::StashDrop},
  };
  uifw::Div second =
      h_flex()
          .w_full()
          .gap(rems(0.5f))
          .items_center()
          .text_size(rems(0.75f))
          .child(uifw::div().flex_1().min_w(px(0)).text_color(look.date).truncate().child(
              uifw::text(date)));
  // second is extended in place, so the buttons follow the date in the order of the array. The
  // date takes the spare width and is cut off when room runs out, while the buttons keep their
  // width.
  for (const Button& b : buttons)
    std::move(second).child(
        uifw::div()
            .id(uifw::ElementId(b.prefix + reference))
            .flex_none()
            .px(rems(0.375f))
            .py(rems(0.125f))
            .rounded(rems(0.375f))
            .text_size(px(12))
            .text_color(b.colour)
            .cursor_pointer()
            .hover([bg = look.button_hover](auto s) { return s.bg(bg); })
            .on_click([root, worktree, op = b.op, reference](const uifw::ClickEvent&,
                                                             uifw::Window& w, uifw::App& app) {
              // The git flow decides: a drop waits in its confirmation, the others run.
              root.update(app, [&](root::RootView& v, uifw::Context<root::RootView>& c) {
                v.request_git_op(worktree, op, reference, std::nullopt, w, c);
              });
            })
            .child(uifw::text(std::string(b.label))));
  return AnyElement(v_flex()
                        .w_full()
                        .py(rems(0.5f))
                        .px(rems(0.75f))
                        .gap(rems(0.25f))
                        .border_b_1()
                        .border_color(look.separator)
                        .hover([bg = look.row_hover](auto s) { return s.bg(bg); })
                        .child(uifw::div()
                                   .w_full()
                                   .text_size(rems(0.875f))
                                   .text_color(look.text)
                                   .truncate()
                                   .child(uifw::text(subject)))
                        .child(std::move(second)));
}

} // namespace kelmo::views::graph_view
