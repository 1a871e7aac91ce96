// The data table's keys in the key context "DataTable": rows with the vertical arrows, Home,
// End and the page keys; columns with the horizontal arrows, Tab and Shift+Tab.
#pragma once

namespace uifw {
class App;
}

namespace plume_component::table::data_table {

void init(uifw::App& cx);

} // namespace plume_component::table::data_table
