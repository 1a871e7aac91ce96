// The code editor's completion menu: the provider's items under the caret in the kit's list, in
// the provider's order, the typed prefix of each label highlighted, and the selected item's
// documentation beside the list (below it in a narrow window). While open it takes Up, Down,
// Enter and Escape; the chosen item is inserted by the field.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plume_base/input/lsp/protocol.h"
#include "plume_base/input/state.h"
#include "plume_component/list/delegate.h"
#include "plume_component/list/list.h"
#include "uifw/element.h"
#include "uifw/entity.h"

namespace plume_component::input::popovers::completion_menu {

using plume_base::input::lsp::protocol::CompletionItem;
// The field's answer, shared by the menu while it shows it; never null.
using SharedItems = std::shared_ptr<const std::vector<CompletionItem>>;
using EditorField = plume_base::input::state::InputBaseState<plume_base::input::mode::EditorMode>;

class CompletionMenu;

// How many leading bytes of the label a row highlights: those of the item's filter text, else of
// the query, at most the label's, ending on a character boundary of the label.
size_t highlighted_prefix(const CompletionItem& item, std::string_view query);

// One row: the label with its highlighted prefix, then the detail in the muted colour; a
// deprecated item struck through.
struct CompletionMenuItem {
  std::shared_ptr<const CompletionItem> item;
  std::string query;
  size_t ix = 0;
  bool selected = false;
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;
};

// The list's rows. Its handle on the menu is weak: the menu owns the list, which owns the
// delegate.
class ContextMenuDelegate final : public list::delegate::ListDelegate {
public:
  explicit ContextMenuDelegate(uifw::WeakEntity<CompletionMenu> menu) : menu(std::move(menu)) {}

  size_t items_count(size_t section, const uifw::App& cx) const override;
  std::optional<uifw::AnyElement> render_item(const list::delegate::IndexPath& path, bool selected,
                                              uifw::Window& window, Cx& cx) override;
  // The inbox icon, centred in the muted colour.
  uifw::AnyElement render_empty(uifw::Window& window, Cx& cx) override;
  void set_selected_index(std::optional<list::delegate::IndexPath> index, uifw::Window& window,
                          Cx& cx) override;
  void confirm(uifw::Window& window, Cx& cx) override;

  SharedItems items = std::make_shared<const std::vector<CompletionItem>>();
  std::string query;
  uifw::WeakEntity<CompletionMenu> menu;
  size_t selected_ix = 0;
};

class CompletionMenu {
public:
  using Cx = uifw::Context<CompletionMenu>;
  using ListState = list::list::ListState;

  static uifw::Entity<CompletionMenu> make(const uifw::Entity<EditorField>& editor,
                                           uifw::Window& window, uifw::App& cx);

  // The word's start is kept from the first update after the menu was hidden.
  void update_query(size_t start, std::string query);
  // Opens over the items, the first selected, the widest row measured; `offset` is the caret.
  void show(size_t offset, SharedItems items, uifw::Window& window, Cx& cx);
  // Inserts the item over the word typed so far on a later turn, and dismisses.
  void select_item(const CompletionItem& item, uifw::Window& window, Cx& cx);
  // Hides, and on a later turn tells the field its menu is closed.
  void dismiss(Cx& cx);
  // Hides without telling the field (the field closed it).
  void hide(Cx& cx);
  // Enter inserts the selected item (taken even without one), Escape dismisses, Up and Down
  // move the selection; anything else, Tab included, or any key while closed, is not taken.
  bool handle_action(const uifw::AnyAction& action, uifw::Window& window, Cx& cx);

  uifw::AnyElement render(uifw::Window& window, Cx& cx);

  bool is_open() const { return open_; }
  const uifw::Entity<ListState>& list() const { return list_; }
  std::optional<size_t> trigger_start_offset() const { return trigger_start_; }

private:
  CompletionMenu(uifw::WeakEntity<EditorField> editor, uifw::Entity<ListState> list)
      : editor_(std::move(editor)), list_(std::move(list)) {}

  std::optional<size_t> trigger_start_;
  std::string query_;
  uifw::WeakEntity<EditorField> editor_;
  uifw::Entity<ListState> list_;
  uifw::Subscription list_events_;
  size_t offset_ = 0;
  bool open_ = false;
};

} // namespace plume_component::input::popovers::completion_menu
