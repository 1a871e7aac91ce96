// The tree's key bindings, in its key context "Tree": the four arrows move the selection.
#pragma once

namespace uifw {
class App;
}

namespace plume_base::tree {

void init(uifw::App& cx);

} // namespace plume_base::tree
