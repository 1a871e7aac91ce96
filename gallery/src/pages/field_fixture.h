// What the text-field pages share: a text area holding four of the find panel's texts, one per
// line, in the page's language.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "kelmo/i18n.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace kelmo_gallery::page::field_fixture {

using AreaField = plume_base::input::state::InputBaseState<plume_base::input::mode::TextareaMode>;

inline uifw::Entity<AreaField> find_texts_area(uifw::Window& window, uifw::App& cx,
                                               const kelmo::i18n::Messages& m, size_t rows) {
  namespace state = plume_base::input::state;
  uifw::Entity<AreaField> area = cx.new_entity<AreaField>([&](uifw::Context<AreaField>& c) {
    return AreaField(window, c, state::FixedRowsLayout{rows, {}});
  });
  area.update(cx, [&](AreaField& s, uifw::Context<AreaField>& c) {
    std::string text;
    for (std::string_view l : {m.find.searching, m.find.match_case, m.find.changed,
                               m.find.which_files_to_search_separate})
      text += fmt::format("{}\n", l);
    s.replace_text_in_ranges({{{0, 0}, text}}, window, c);
    s.history.clear();
  });
  return area;
}

} // namespace kelmo_gallery::page::field_fixture
