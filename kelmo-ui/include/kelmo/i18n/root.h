// Texts of the main window's frame: tabs, panels, navigation and window-level notices.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::root {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_ROOT(TEXT, FN)                                                                  \
  TEXT(question_to_ask_or_task)                                                                    \
  TEXT(type_part_of_file_name)                                                                     \
  TEXT(find_in_all_files)                                                                          \
  TEXT(search_branches)                                                                            \
  TEXT(filter_files)                                                                               \
  TEXT(search_conversations)                                                                       \
  TEXT(search_commits_authors_branches)                                                            \
  TEXT(author)                                                                                     \
  TEXT(commit_message)                                                                             \
  TEXT(open_git_repository_folder)                                                                 \
  TEXT(choose_parent_folder_to_clone)                                                              \
  TEXT(clone_complete)                                                                             \
  FN(clone_failed, (std::string_view text))                                                        \
  TEXT(click_to_copy_full_error)                                                                   \
  TEXT(clone_repository)                                                                           \
  TEXT(repository_url_https_ssh_uses)                                                              \
  TEXT(choose_folder_and_clone)                                                                    \
  FN(cloning, (std::string_view text))                                                             \
  TEXT(not_git_repository)                                                                         \
  TEXT(open_folder)                                                                                \
  TEXT(clone_repository_2)                                                                         \
  TEXT(recent)                                                                                     \
  TEXT(open_git_repository_to_get)                                                                 \
  TEXT(recently_opened)                                                                            \
  TEXT(commit_hash_copied)                                                                         \
  TEXT(done)                                                                                       \
  TEXT(failed)                                                                                     \
  TEXT(opened_in_your_browser_click)                                                               \
  FN(create_mr, (std::string_view text, std::string_view text2, std::string_view text3))           \
  FN(couldnt_create_mr, (std::string_view text))                                                   \
  TEXT(this_conversation_hasnt_finished_loading)                                                   \
  TEXT(unknown_which_folder_this_conversation)                                                     \
  TEXT(worktree_it_last_ran_in)                                                                    \
  TEXT(this_session_is_open_in)                                                                    \
  TEXT(opening_its_conversation)                                                                   \
  TEXT(show_remote_branches)                                                                       \
  TEXT(remote)                                                                                     \
  TEXT(ok)

// Generates the frame texts of the main window from one macro list, once as the fields of a struct
// and once as a table of entries. The row macros come from entry.h; this header supplies only the
// rows and their order. Area gives the struct a name that is spelled the same in the sibling
// namespaces, so code can refer to a namespace's Area and kEntries without knowing the struct's
// own name.
struct Root {
  // Each function row here takes only std::string_view parameters. A view borrows the caller's
  // characters, so the buffer has to outlive the call, and it must not be built from a null
  // pointer; an empty view is valid. The compiler cannot catch swapped arguments of create_mr, as
  // all three have the same type.
  KELMO_I18N_ROOT(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Root;
// As an inline variable the table is a single object across all source files that include the
// header, and being constexpr it can be read at compile time. With one element per row it has 38
// elements, from question_to_ask_or_task at index 0 to ok at index 37.
inline constexpr std::array kEntries{KELMO_I18N_ROOT(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// All three constants share one type, so a new row asks for a new value in every language. If they
// are written as aggregates, the language lets trailing values be left out and value-initialises
// those fields or uses their defaults, so a successful build alone does not prove that a
// translation is complete.
extern const Root EN;
extern const Root JA;
extern const Root ZH;

} // namespace kelmo::i18n::root
