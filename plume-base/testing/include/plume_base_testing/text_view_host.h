// A rich text view's state drawn in a window for tests, the gallery and benchmarks (never the
// application): a focusable element of key context "TextView" that answers select-all and
// registers the view with its window's selection every frame it paints.
#pragma once

#include "plume_base/text/state.h"
#include "uifw/element.h"

namespace plume_base_testing {

class TextViewHost {
public:
  explicit TextViewHost(uifw::Entity<plume_base::text::state::TextViewState> state)
      : state(std::move(state)) {}
  uifw::AnyElement render(uifw::Window& window, uifw::Context<TextViewHost>& cx);

  uifw::Entity<plume_base::text::state::TextViewState> state;
};

} // namespace plume_base_testing
