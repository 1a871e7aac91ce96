// Texts of the inbox, the project map, asking another agent, teammate notices, agent
// messages and how a dependency between projects was found.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::network {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_NETWORK(TEXT, FN)                                                               \
  TEXT(you)                                                                                        \
  FN(map_summary, (size_t projects, size_t worktrees))                                             \
  FN(ais_working, (size_t count))                                                                  \
  TEXT(inbox)                                                                                      \
  FN(things_waiting, (size_t count))                                                               \
  TEXT(worth_look)                                                                                 \
  FN(agent_waiting_for, (std::string_view place, std::string_view what))                           \
  FN(last_turn_ended_with_error, (std::string_view text))                                          \
  FN(agent_idle, (std::string_view place, int64_t minutes))                                        \
  FN(files_overlap,                                                                                \
     (std::string_view worktrees, std::string_view first, size_t count, std::string_view kind))    \
  FN(collision_notice, (std::string_view name, std::string_view path, std::string_view ranges))    \
  FN(teammate_changing_elsewhere, (std::string_view name, std::string_view path))                  \
  FN(line_ranges, (LineRanges ranges))                                                             \
  TEXT(see_their_changes)                                                                          \
  FN(left_message, (std::string_view name, std::string_view preview))                              \
  FN(left_message_short, (std::string_view name))                                                  \
  TEXT(hand_to_my_ai)                                                                              \
  FN(message_preview,                                                                              \
     (std::string_view name, std::string_view email, size_t chars, std::string_view head))         \
  FN(typed_into_ai_in, (std::string_view text))                                                    \
  FN(ai_in_will_see_it, (std::string_view text))                                                   \
  FN(started_new_ai_in_with, (std::string_view text))                                              \
  FN(couldnt_queue_for_ai_in, (std::string_view text, std::string_view error))                     \
  FN(more, (size_t count))                                                                         \
  FN(is_waiting_for_you, (std::string_view text))                                                  \
  TEXT(ai_stopped_and_is_waiting)                                                                  \
  TEXT(compare)                                                                                    \
  TEXT(got_it)                                                                                     \
  TEXT(working_now)                                                                                \
  TEXT(all_good)                                                                                   \
  FN(ais_are_working_nothing_is, (size_t count))                                                   \
  TEXT(no_ai_is_working_right)                                                                     \
  TEXT(when_ai_is_waiting_for)                                                                     \
  TEXT(start_one_on_ai_page)                                                                       \
  TEXT(cant_see_what_your_ais)                                                                     \
  TEXT(connect_claude_code_and_anything)                                                           \
  TEXT(project_map)                                                                                \
  TEXT(project_map_2)                                                                              \
  FN(worktrees, (size_t count))                                                                    \
  TEXT(this_folder_is_gone)                                                                        \
  FN(changes, (size_t count))                                                                      \
  TEXT(take_look)                                                                                  \
  TEXT(start_here)                                                                                 \
  TEXT(collapse)                                                                                   \
  FN(more_worktrees, (size_t count))                                                               \
  FN(depends_on, (std::string_view text, std::string_view text2))                                  \
  FN(used_by, (std::string_view text, std::string_view text2))                                     \
  TEXT(write_down_question_to_ask)                                                                 \
  TEXT(asking_it_answers_in_background)                                                            \
  TEXT(new_session_ask_ai_here)                                                                    \
  TEXT(new_session_no_ai_is)                                                                       \
  FN(start_working_in, (std::string_view text))                                                    \
  TEXT(ask_ai_here)                                                                                \
  TEXT(new_session)                                                                                \
  TEXT(no_ai_is_running_on)                                                                        \
  TEXT(depends_on_arrow_project_used)                                                              \
  TEXT(go_reply)                                                                                   \
  TEXT(take_look_2)                                                                                \
  FN(asking, (std::string_view text, std::string_view text2))                                      \
  FN(waited_for_answer, (std::string_view asker, std::string_view asked, int64_t minutes))         \
  FN(left_it_message_not_delivered, (std::string_view text, std::string_view text2))               \
  FN(left_it_message, (std::string_view text, std::string_view text2))                             \
  FN(ai_in_answered_your_question, (std::string_view text))                                        \
  TEXT(ais_talking_now)                                                                            \
  FN(left_message_not_delivered_yet,                                                               \
     (std::string_view text, std::string_view text2, std::string_view text3))                      \
  TEXT(loading_projects)                                                                           \
  TEXT(no_projects_yet_open_one)                                                                   \
  TEXT(answered_in_background_its_work)                                                            \
  TEXT(copy_answer)                                                                                \
  TEXT(zoom_in_pinch)                                                                              \
  TEXT(zoom_out_pinch)                                                                             \
  TEXT(fit_0_double_click)                                                                         \
  TEXT(via_cargo_path)                                                                             \
  TEXT(via_cargo_git)                                                                              \
  TEXT(via_npm_local)                                                                              \
  TEXT(via_npm_git)                                                                                \
  TEXT(via_npm)                                                                                    \
  TEXT(via_marked_by_you)

// Builds the messages about agents, projects and teammates from one list, which yields both the
// record's fields and the kEntries array. Short labels are views; sentences that carry names,
// counts, minutes or line ranges are functions that return a new string. One step stands outside
// the list: via is a real member function, so it works on the table it is called on, and a walk of
// kEntries does not reach it. A caller therefore needs only a const Network& to get both kinds of
// message in one language.
struct Network {
  // Several functions take two or more string views in a row, and the compiler cannot tell these
  // apart, so the order in the list is the contract: agent_waiting_for takes the place and then
  // what is wanted, and waited_for_answer takes the asker before the asked. line_ranges takes a
  // span, which does not own its pairs; the caller's array must stay alive until the call returns.
  // Each parameter list is wrapped in parentheses so that its commas do not split the macro
  // argument, and the same parentheses then become those of the function pointer type.
  KELMO_I18N_NETWORK(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)

  // How a dependency was found, from the label the detector stored: a known label in this
  // language with what followed it, any other label as it is.
  std::string via(std::string_view label) const;
};

using Area = Network;
inline constexpr std::array kEntries{
    KELMO_I18N_NETWORK(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// Counts reach the functions as bare numbers, so choosing between singular and plural is the job
// of each function in this table. The samples with 0, 1 and 2 are where a wrong choice would show,
// for example in worktrees or more_worktrees.
extern const Network EN;
// Word order can differ between languages, and a whole function per sentence allows for that: each
// table may place the name, the count and the path where its grammar wants them, while the caller
// passes the arguments in the same order.
extern const Network JA;
// A name placed directly before Chinese words can go through zh_name, declared in common.h. It
// adds a space after an ASCII letter or digit, so "wt-b7" becomes "wt-b7 ", while a name that ends
// in a Chinese character is left unchanged.
extern const Network ZH;

} // namespace kelmo::i18n::network
