// The select's key bindings, in its key context "Select": the same five as the combobox's.
#pragma once

namespace uifw {
class App;
}

namespace plume_base::select {

void init(uifw::App& cx);

} // namespace plume_base::select
