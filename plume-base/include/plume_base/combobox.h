// The combobox's key bindings, in its key context "Combobox": up and down move the
// highlighted item, enter and secondary-enter confirm it, escape cancels.
#pragma once

namespace uifw {
class App;
}

namespace plume_base::combobox {

void init(uifw::App& cx);

} // namespace plume_base::combobox
