#include "plume_component/input/overlay.h"

#include <iterator>

#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_component::input::overlay {

namespace {

namespace st = plume_base::input::state;

template <class M> void prune(InputOverlayRegistry<M>& registry) {
  std::erase_if(registry.hosts, [](const auto& entry) { return !entry.second.first.upgrade(); });
}

// The panel's copy of the field's session refreshed; then, when the field opened, closed or
// changed its search other than through the panel's own typing, the panel shown or hidden.
template <class M>
void sync_search(InputOverlayHost<M>& host, const st::InputBaseState<M>& field,
                 uifw::Window& window, uifw::App& cx) {
  const SearchSeed now{field.search.anchor_offset, field.search.query, field.search_open_count,
                       field.search.visible, field.search.replace_mode};
  bool panel_replace = false;
  std::string typed;
  host.search_panel.update(cx, [&](search::SearchPanel<M>& panel, auto&) {
    panel_replace = panel.session.replace_mode;
    panel.session = field.search;
    typed = panel.search_input.read(cx).value();
  });
  const SearchSeed& seen = host.seed;
  if (now == seen)
    return;
  const bool typing =
      seen.visible && now.visible &&
      (now.replace_mode == panel_replace || now.replace_mode == seen.replace_mode) &&
      now.anchor == seen.anchor && now.open_count == seen.open_count && typed == now.query;
  host.seed = now;
  if (typing)
    return;
  host.search_panel.update(cx, [&](search::SearchPanel<M>& panel, auto& pcx) {
    if (now.visible) {
      panel.session.visible = true;
      panel.session.replace_mode = now.replace_mode;
      panel.show_with_focus(now.query, window, pcx);
      panel.update_search_query(now.anchor, window, pcx);
    } else {
      panel.hide_with_focus(window, pcx);
    }
  });
}

} // namespace

template <class M>
InputOverlays render_overlays(const uifw::Entity<st::InputBaseState<M>>& field,
                              uifw::Window& window, uifw::App& cx) {
  InputOverlays out;
  const uint64_t id = uint64_t(field.entity_id());
  if (!field.read(cx).search.visible) {
    if (cx.has_global<InputOverlayRegistry<M>>()) {
      auto& registry = cx.global_mut<InputOverlayRegistry<M>>();
      registry.hosts.erase(id);
      prune(registry);
    }
    return out;
  }
  // The host is held outside the registry while it is worked on.
  std::optional<InputOverlayHost<M>> host;
  {
    auto& registry = cx.global_mut<InputOverlayRegistry<M>>();
    prune(registry);
    if (auto it = registry.hosts.find(id); it != registry.hosts.end()) {
      host.emplace(std::move(it->second.second));
      registry.hosts.erase(it);
    }
  }
  if (!host)
    host.emplace(InputOverlayHost<M>{
        {}, cx.new_entity<search::SearchPanel<M>>([&](uifw::Context<search::SearchPanel<M>>& pcx) {
          return search::SearchPanel<M>(field.downgrade(), window, pcx);
        })});
  sync_search(*host, field.read(cx), window, cx);
  if (field.read(cx).search.visible)
    out.search_panel.emplace(host->search_panel);
  cx.global_mut<InputOverlayRegistry<M>>().hosts.insert_or_assign(
      id, std::pair{field.downgrade(), std::move(*host)});
  return out;
}

template <class M>
const InputOverlayHost<M>* overlay_host(const uifw::App& cx, uifw::EntityId field) {
  const auto* registry = cx.try_global<InputOverlayRegistry<M>>();
  if (!registry)
    return nullptr;
  auto it = registry->hosts.find(uint64_t(field));
  return it == registry->hosts.end() ? nullptr : &it->second.second;
}

template <class M> size_t overlay_host_count(const uifw::App& cx) {
  const auto* registry = cx.try_global<InputOverlayRegistry<M>>();
  return registry ? registry->hosts.size() : 0;
}

#define PLUME_OVERLAY_INSTANTIATE(M)                                                               \
  template InputOverlays render_overlays(const uifw::Entity<st::InputBaseState<M>>&,               \
                                         uifw::Window&, uifw::App&);                               \
  template const InputOverlayHost<M>* overlay_host<M>(const uifw::App&, uifw::EntityId);           \
  template size_t overlay_host_count<M>(const uifw::App&);
PLUME_OVERLAY_INSTANTIATE(plume_base::input::mode::InputMode)
PLUME_OVERLAY_INSTANTIATE(plume_base::input::mode::TextareaMode)
PLUME_OVERLAY_INSTANTIATE(plume_base::input::mode::EditorMode)
#undef PLUME_OVERLAY_INSTANTIATE

} // namespace plume_component::input::overlay
