// The date picker's key bindings, in its key context "DatePicker": enter confirms, escape
// cancels, delete and backspace clear the date.
#pragma once

namespace uifw {
class App;
}

namespace plume_component::time::date_picker {

void init(uifw::App& cx);

} // namespace plume_component::time::date_picker
