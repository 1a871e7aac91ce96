// The time field's key bindings, in its key context "TimeField": up and down step the column
// under the caret, left and right move between columns, tab and shift-tab go to the next and
// previous column, backspace and delete clear.
#pragma once

namespace uifw {
class App;
}

namespace plume_base::time_field {

void init(uifw::App& cx);

} // namespace plume_base::time_field
