// Code actions in the code editor: every installed provider asked for the active selection's
// actions, the answers merged in provider order into the code-action menu's state, and a chosen
// action handed back to the provider that offered it.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plume_base/input/lsp/code_actions.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using lsp::code_actions::CodeActionItem;
using lsp::code_actions::CodeActionProvider;

template <class M>
void InputBaseState<M>::on_action_toggle_code_actions(const ToggleCodeActions&,
                                                      uifw::Window& window, Cx& cx) {
  if constexpr (M::kCodeEditor) {
    // Copied into the task, so the providers stay alive and the list stays the same while answers
    // are pending.
    std::vector<std::shared_ptr<CodeActionProvider>> providers =
        mode_state.lsp.code_action_providers;
    const ByteRange range = selections.active().range;
    // Completion requests use the same `menu_task` slot, so whichever starts later replaces the
    // other's stored task.
    mode_state.menu_task =
        cx.spawn_in(window,
                    [providers = std::move(providers),
                     range](uifw::WeakEntity<InputBaseState> self,
                            uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
                      using Answer =
                          uifw::Task<keel::Result<std::vector<lsp::protocol::CodeAction>>>;
                      // Holds each provider's id beside its pending answer, so an item can later
                      // be traced to the provider that offered it.
                      std::vector<std::pair<std::shared_ptr<const std::string>, Answer>> asked;
                      // Every provider is asked before any answer is awaited.
                      const bool window_open = acx.update([&](uifw::Window& w, uifw::App& app) {
                        // If the field is gone, `asked` stays empty and there is nothing to await.
                        std::optional<uifw::Entity<InputBaseState>> field = self.upgrade();
                        if (!field)
                          return;
                        for (const std::shared_ptr<CodeActionProvider>& p : providers) {
                          Answer answer = p->code_actions(*field, range, w, app);
                          asked.emplace_back(p->id(), std::move(answer));
                        }
                      });
                      if (!window_open)
                        co_return;
                      std::vector<CodeActionItem> items;
                      // Awaited in provider order, not in order of completion, so the menu's order
                      // doesn't depend on which provider is fastest. A failed answer is skipped
                      // and the others still count.
                      for (auto& [id, answer] : asked) {
                        auto actions = co_await std::move(answer);
                        if (!actions)
                          continue;
                        for (lsp::protocol::CodeAction& action : *actions)
                          items.push_back({std::move(action), id});
                      }
                      acx.update([&](uifw::Window& w, uifw::App& app) {
                        self.update(app, [&](InputBaseState& s, Cx& scx) {
                          auto& menu = s.mode_state.context_menu;
                          // Actions that arrive after the field lost focus are discarded and the
                          // menu state stays as it was; an empty result goes on regardless, so it
                          // hides a menu left from before.
                          if (!items.empty() && !s.focus_handle.is_focused(w))
                            return;
                          menu.code_action_shown = !items.empty();
                          menu.code_action_items = std::move(items);
                          ++menu.code_action_revision;
                          scx.notify();
                        });
                      });
                    });
  } else {
    (void)window, (void)cx;
  }
}

// Finds the provider by comparing id text with the one stored on the item, among the providers
// installed now. A null id on either side matches nothing, the first match wins, and without a
// match nothing happens.
template <class M>
void InputBaseState<M>::perform_code_action(const CodeActionItem& item, uifw::Window& window,
                                            Cx& cx) {
  if constexpr (M::kCodeEditor) {
    const std::vector<std::shared_ptr<CodeActionProvider>> providers =
        mode_state.lsp.code_action_providers;
    for (const std::shared_ptr<CodeActionProvider>& p : providers) {
      const std::shared_ptr<const std::string> id = p->id();
      if (!id || !item.provider_id || *id != *item.provider_id)
        continue;
      auto applied = p->apply_code_action(cx.entity(), item.action, true, window, cx);
      // The spawned coroutine owns the task and is detached, so the work goes on after this
      // returns; its result is discarded.
      cx.foreground_executor()
          .spawn([applied = std::move(applied)]() mutable -> uifw::Async<void> {
            (void)co_await std::move(applied);
          })
          .detach();
      return;
    }
  } else {
    (void)item, (void)window, (void)cx;
  }
}

// Hides the menu but keeps its items and revision; when it is already hidden, no notification is
// sent.
template <class M> void InputBaseState<M>::dismiss_code_action_overlay(Cx& cx) {
  if constexpr (M::kCodeEditor) {
    if (mode_state.context_menu.code_action_shown) {
      mode_state.context_menu.code_action_shown = false;
      cx.notify();
    }
  } else {
    (void)cx;
  }
}

// The bodies live in this source file, so they are instantiated here for the three modes; where
// `kCodeEditor` is false they do nothing.
#define PLUME_CODE_ACTIONS_INSTANTIATE(M)                                                          \
  template void InputBaseState<M>::on_action_toggle_code_actions(const ToggleCodeActions&,         \
                                                                 uifw::Window&, Cx&);              \
  template void InputBaseState<M>::perform_code_action(const CodeActionItem&, uifw::Window&, Cx&); \
  template void InputBaseState<M>::dismiss_code_action_overlay(Cx&);
PLUME_CODE_ACTIONS_INSTANTIATE(mode::InputMode)
PLUME_CODE_ACTIONS_INSTANTIATE(mode::TextareaMode)
PLUME_CODE_ACTIONS_INSTANTIATE(mode::EditorMode)
#undef PLUME_CODE_ACTIONS_INSTANTIATE

} // namespace plume_base::input::state
