// The command list's keys: Escape, Enter and the vertical arrows in the key context "Command".
// Unlike the searchable list it binds no secondary Enter.
#pragma once

namespace uifw {
class App;
}

namespace plume_component::command::state {

void init(uifw::App& cx);

} // namespace plume_component::command::state
