// The code editor's code-action menu: the actions its providers offered for the selection, in a
// popover under the caret. While open it takes Up, Down, Enter and Escape; the chosen action goes
// back to the field, which hands it to the provider that offered it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "plume_base/input/lsp/code_actions.h"
#include "plume_base/input/state.h"
#include "plume_component/list/delegate.h"
#include "plume_component/list/list.h"
#include "uifw/element.h"
#include "uifw/entity.h"

namespace plume_component::input::popovers::code_action_menu {

using plume_base::input::lsp::code_actions::CodeActionItem;
using EditorField = plume_base::input::state::InputBaseState<plume_base::input::mode::EditorMode>;

class CodeActionMenu;

// The list's rows: the offered actions by title. Its handle on the menu is weak: the menu owns
// the list, which owns the delegate.
class MenuDelegate final : public list::delegate::ListDelegate {
public:
  explicit MenuDelegate(uifw::WeakEntity<CodeActionMenu> menu) : menu(std::move(menu)) {}

  size_t items_count(size_t section, const uifw::App& cx) const override;
  std::optional<uifw::AnyElement> render_item(const list::delegate::IndexPath& path, bool selected,
                                              uifw::Window& window, Cx& cx) override;
  void set_selected_index(std::optional<list::delegate::IndexPath> index, uifw::Window& window,
                          Cx& cx) override;
  void confirm(uifw::Window& window, Cx& cx) override;

  std::vector<std::shared_ptr<const CodeActionItem>> items;
  uifw::WeakEntity<CodeActionMenu> menu;
  size_t selected_index = 0;
};

class CodeActionMenu {
public:
  using Cx = uifw::Context<CodeActionMenu>;
  using ListState = list::list::ListState;

  // Closed, over an empty list, for the field (kept weak).
  static uifw::Entity<CodeActionMenu> make(const uifw::Entity<EditorField>& editor,
                                           uifw::Window& window, uifw::App& cx);

  // Opens over the items, the first selected; `offset` is the field's caret.
  void show(size_t offset, std::vector<CodeActionItem> items, uifw::Window& window, Cx& cx);
  // Closes, and on a later turn tells the field its menu is dismissed.
  void hide(Cx& cx);
  // An offered key action: Enter applies the selected row (taken even without one), Escape
  // hides, Up and Down move the selection; anything else, or any key while closed, is not taken.
  bool handle_action(const uifw::AnyAction& action, uifw::Window& window, Cx& cx);
  // Hands the item to the field on a later turn and hides at once.
  void select_item(const CodeActionItem& item, uifw::Window& window, Cx& cx);

  // Nothing while closed, without items or before the field was drawn; else the popover 4 px
  // left of the caret and 4 px below its line, drawn above the window.
  uifw::AnyElement render(uifw::Window& window, Cx& cx);

  bool is_open() const { return open_; }
  const uifw::Entity<ListState>& list() const { return list_; }

private:
  CodeActionMenu(uifw::WeakEntity<EditorField> editor, uifw::Entity<ListState> list)
      : editor_(std::move(editor)), list_(std::move(list)) {}

  uifw::WeakEntity<EditorField> editor_;
  uifw::Entity<ListState> list_;
  uifw::Subscription list_events_;
  bool open_ = false;
};

} // namespace plume_component::input::popovers::code_action_menu
