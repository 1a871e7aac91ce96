/*
 * Turns one macro list into both the declarations of the page functions and the table of the pages
 * they return, so the two cannot drift apart. The list is expanded twice with a different macro
 * for X: first to declare each function in namespace page, then to call each one as an element of
 * the table. The table is built on the first request and shared from then on, and lookup by name
 * walks that same table, comparing the name stored in each Page and not the function's name.
 */
#include "kelmo_gallery/page.h"

namespace kelmo_gallery {

// One row per page: X(function), the function being defined in src/pages/<function>.cpp (or,
// for a variant of a page, in that page's file).
#define KELMO_GALLERY_PAGES(X)                                                                     \
  X(kit_theme)                                                                                     \
  X(kit_focus)                                                                                     \
  X(kit_motion)                                                                                    \
  X(kit_placement)                                                                                 \
  X(kit_window_border)                                                                             \
  X(kit_icons)                                                                                     \
  X(kit_text)                                                                                      \
  X(kit_tooltip)                                                                                   \
  X(kit_popover)                                                                                   \
  X(kit_menus)                                                                                     \
  X(kit_context_menu)                                                                              \
  X(kit_text_selection)                                                                            \
  X(kit_text_view_state)                                                                           \
  X(kit_rich_inline)                                                                               \
  X(kit_rich_paragraphs)                                                                           \
  X(kit_rich_document)                                                                             \
  X(kit_rich_document_ja)                                                                          \
  X(kit_dialogs)                                                                                   \
  X(kit_sheet)                                                                                     \
  X(kit_scroll)                                                                                    \
  X(kit_list)                                                                                      \
  X(kit_buttons)                                                                                   \
  X(kit_buttons_stress)                                                                            \
  X(kit_switches_progress)                                                                         \
  X(kit_notifications)                                                                             \
  X(kit_notifications_expanded)                                                                    \
  X(kit_text_field_core)                                                                           \
  X(kit_text_field_motion)                                                                         \
  X(kit_editor)                                                                                    \
  X(kit_editor_highlighted)                                                                        \
  X(kit_fields)                                                                                    \
  X(highlight)                                                                                     \
  X(kit_field_states)                                                                              \
  X(kit_inputs)                                                                                    \
  X(kit_search)                                                                                    \
  X(kit_lsp)                                                                                       \
  X(kit_popovers)                                                                                  \
  X(kit_input_touch)                                                                               \
  X(kit_chips_folds)                                                                               \
  X(terminal)                                                                                      \
  X(app_status_icons)                                                                              \
  X(app_status_icons_80ms)                                                                         \
  X(app_badges)                                                                                    \
  X(app_controls)                                                                                  \
  X(app_skeleton)                                                                                  \
  X(app_reveal)                                                                                    \
  X(app_menu)                                                                                      \
  X(app_welcome)                                                                                   \
  X(app_open_menu)                                                                                 \
  X(app_git_dialogs)                                                                               \
  X(app_status_bar)                                                                                \
  X(app_agent_pane)                                                                                \
  X(app_agent_tabs)                                                                                \
  X(app_changes)                                                                                   \
  X(app_diff)                                                                                      \
  X(app_compare)                                                                                   \
  X(app_timeline)                                                                                  \
  X(app_file)                                                                                      \
  X(app_find)                                                                                      \
  X(app_quick_open)                                                                                \
  X(app_sidebar)                                                                                   \
  X(app_team)                                                                                      \
  X(app_start_page)                                                                                \
  X(app_graph)                                                                                     \
  X(app_graph_drawers)                                                                             \
  X(app_integrations)                                                                              \
  X(app_settings)                                                                                  \
  X(app_settings_hints)                                                                            \
  X(app_history)                                                                                   \
  X(app_history_search)                                                                            \
  X(app_history_replay)                                                                            \
  X(app_tour_clips)                                                                                \
  X(app_cards_update)                                                                              \
  X(app_cards_privacy)                                                                             \
  X(network_map)                                                                                   \
  X(network)                                                                                       \
  X(app_tour)                                                                                      \
  X(app_tour_plain)                                                                                \
  X(app_tour_finish)                                                                               \
  X(app_tour_finish_backdrop)

namespace page {
// The row X(kit_theme) becomes the declaration Page kit_theme(); here. The semicolon belongs to
// the macro because the list puts nothing between its rows. The page's own file has to define the
// function with this signature in kelmo_gallery::page and outside its anonymous namespace, or the
// call in the table fails to link.
#define KELMO_GALLERY_DECLARE(function) Page function();
// A new row is declared here with no further edit, so no header per page is needed. A row entered
// twice still compiles, since repeating a declaration is legal, but it puts the page in the table
// twice.
KELMO_GALLERY_PAGES(KELMO_GALLERY_DECLARE)
#undef KELMO_GALLERY_DECLARE
} // namespace page

// The table is const and lives until the program's statics are destroyed, so callers may hold on
// to the reference or to the address of an element.
const std::vector<Page>& pages() {
// The same row becomes page::kit_theme(), with its comma this time. The commas separate the
// elements, and the one left after the last row is allowed in a braced initialiser. The qualifier
// is needed because the functions are declared in the nested namespace, while this code sits
// outside it.
#define KELMO_GALLERY_ROW(function) page::function(),
  // A function-local static is initialised once, on the first call, and a second thread arriving
  // meanwhile waits for it. Elements of a braced list are evaluated left to right, so the rows
  // keep the list's order. They are copied into the vector from the initialiser list, so Page must
  // stay copyable. A page function must not call pages() or find_page() while it makes its Page:
  // that would enter this initialisation again, which is undefined. Calling them later, from a
  // build or script callback, is fine.
  static const std::vector<Page> table{KELMO_GALLERY_PAGES(KELMO_GALLERY_ROW)};
#undef KELMO_GALLERY_ROW
  // Handed out by reference, which find_page relies on: with a fresh copy for each call, the
  // pointers it returns would dangle.
  return table;
}

// The match is exact and case-sensitive. The key can differ from the function's name:
// app_cards_update is found as "cards-update" and app_agent_tabs as "agent-tabs". Nothing checks
// that names are unique; if two pages shared one, the earlier row would win and the later could
// not be reached by name.
const Page* find_page(std::string_view name) {
  // The loop variable has to be a reference, because its address is what gets returned; a copy
  // would be gone once the loop ends. The first lookup may also be the call that builds the whole
  // table.
  for (const Page& page : pages())
    if (page.name == name)
      return &page;
  // An unknown name is an ordinary result and not an error here, so the caller tests for null
  // before using the page.
  return nullptr;
}

} // namespace kelmo_gallery
