// Agent session ids used as parts of file names (markers, told files): an id from a hook
// payload is outside input, so only one that cannot leave its folder or hide is accepted.
#pragma once

#include <string_view>

namespace kelmo_net {

// False for the empty id and for one holding "/", "." or a control character (NUL
// included); true otherwise.
bool safe_session_component(std::string_view id);

} // namespace kelmo_net
