// Texts of the agent-tool integration: the settings section for Claude Code and Codex, the
// problems its check finds, the notices after an action, the report lines and failures of the
// integration operations, and what the set-up subcommands and `kelmo --help` print.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::claude {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_CLAUDE(TEXT, FN)                                                                \
  TEXT(claude_code_connection)                                                                     \
  TEXT(connected)                                                                                  \
  TEXT(not_connected)                                                                              \
  TEXT(needs_repair)                                                                               \
  TEXT(connect_intro)                                                                              \
  TEXT(advanced)                                                                                   \
  FN(writes_scripts_into, (std::string_view dir))                                                  \
  FN(adds_hook_entries_to, (std::string_view settings_path))                                       \
  TEXT(registers_mcp_server)                                                                       \
  FN(last_backup, (std::string_view path))                                                         \
  FN(scripts_call_kelmo, (std::string_view program))                                               \
  TEXT(old_snapshot_block_present)                                                                 \
  TEXT(not_active_click_update)                                                                    \
  TEXT(connect_claude_code)                                                                        \
  TEXT(repair)                                                                                     \
  TEXT(reconnect)                                                                                  \
  TEXT(disconnect)                                                                                 \
  TEXT(disconnect_warning)                                                                         \
  TEXT(disconnect_confirm)                                                                         \
  TEXT(install_location)                                                                           \
  TEXT(install_location_help)                                                                      \
  TEXT(default_location)                                                                           \
  TEXT(change_location)                                                                            \
  TEXT(show_in_finder)                                                                             \
  TEXT(choose_location)                                                                            \
  TEXT(hooks)                                                                                      \
  TEXT(hooks_help)                                                                                 \
  TEXT(all_hooks)                                                                                  \
  /* What each hook does, then what turning it off costs, in the order of the hooks. */            \
  TEXT(hook_session_start)                                                                         \
  TEXT(hook_session_context)                                                                       \
  TEXT(hook_prompt)                                                                                \
  TEXT(hook_tool_use)                                                                              \
  TEXT(hook_edit_guard)                                                                            \
  TEXT(hook_read_message)                                                                          \
  TEXT(hook_bash_guard)                                                                            \
  TEXT(hook_prompt_guard)                                                                          \
  TEXT(hook_permission)                                                                            \
  TEXT(hook_stop)                                                                                  \
  TEXT(hook_stop_guard)                                                                            \
  TEXT(hook_session_end)                                                                           \
  TEXT(off_session_start)                                                                          \
  TEXT(off_session_context)                                                                        \
  TEXT(off_prompt)                                                                                 \
  TEXT(off_tool_use)                                                                               \
  TEXT(off_edit_guard)                                                                             \
  TEXT(off_read_message)                                                                           \
  TEXT(off_bash_guard)                                                                             \
  TEXT(off_prompt_guard)                                                                           \
  TEXT(off_permission)                                                                             \
  TEXT(off_stop)                                                                                   \
  TEXT(off_stop_guard)                                                                             \
  TEXT(off_session_end)                                                                            \
  TEXT(mcp_server)                                                                                 \
  TEXT(mcp_server_help)                                                                            \
  TEXT(checking)                                                                                   \
  TEXT(mcp_registered)                                                                             \
  TEXT(mcp_not_registered)                                                                         \
  TEXT(mcp_other_kelmo)                                                                            \
  TEXT(claude_command_not_found)                                                                   \
  /* Problems found by the integration check. */                                                   \
  FN(problem_other_kelmo, (std::string_view program))                                              \
  TEXT(problem_script_missing)                                                                     \
  TEXT(problem_other_version)                                                                      \
  TEXT(problem_entries_removed)                                                                    \
  TEXT(problem_newer_hook)                                                                         \
  TEXT(problem_disabled_present)                                                                   \
  TEXT(problem_previous_location)                                                                  \
  FN(problem_settings_unreadable, (std::string_view error))                                        \
  /* Notices after an integration action, and the hint cards. */                                   \
  TEXT(notice_connected)                                                                           \
  TEXT(notice_disconnected)                                                                        \
  TEXT(notice_location_changed)                                                                    \
  TEXT(notice_failed)                                                                              \
  TEXT(restart_sessions_hint)                                                                      \
  TEXT(hint_not_connected)                                                                         \
  TEXT(hint_needs_repair)                                                                          \
  TEXT(open_settings)                                                                              \
  /* Report lines of the integration operations. */                                                \
  FN(step_scripts, (std::string_view dir))                                                         \
  /* Settings file, entries written, old entries removed (left out when 0), backup path (left      \
     out when empty). */                                                                           \
  FN(step_settings,                                                                                \
     (std::string_view path, size_t written, size_t removed, std::string_view backup))             \
  FN(step_removed_scripts, (std::string_view dir))                                                 \
  FN(step_removed_block, (std::string_view file))                                                  \
  TEXT(step_mcp_registered)                                                                        \
  TEXT(step_mcp_removed)                                                                           \
  FN(step_claude_not_found, (std::string_view command))                                            \
  FN(step_mcp_failed, (std::string_view reason))                                                   \
  /* No HOME for the set-up subcommands, then failures of the operations (path, detail). */        \
  TEXT(cli_home_not_set)                                                                           \
  FN(unsupported_path, (std::string_view path))                                                    \
  FN(create_failed, (std::string_view path, std::string_view error))                               \
  FN(write_script_failed, (std::string_view path, std::string_view error))                         \
  FN(invalid_json, (std::string_view path, std::string_view error))                                \
  FN(write_settings_failed, (std::string_view path, std::string_view error))                       \
  FN(write_file_failed, (std::string_view path, std::string_view error))                           \
  /* Lines of the set-up subcommands; the summary of what was installed. */                        \
  FN(cli_installed, (std::string_view summary))                                                    \
  TEXT(cli_removed)                                                                                \
  TEXT(cli_restart_hint)                                                                           \
  FN(cli_failed, (std::string_view error))                                                         \
  TEXT(cli_usage_install)                                                                          \
  TEXT(cli_usage_uninstall)                                                                        \
  /* The usage text of `kelmo --help`, ending with a line break. */                                \
  TEXT(usage)                                                                                      \
  /* The Codex part of the settings section and of the integration commands. */                    \
  TEXT(codex)                                                                                      \
  TEXT(codex_intro)                                                                                \
  TEXT(connect_codex)                                                                              \
  TEXT(codex_disconnect)                                                                           \
  TEXT(codex_reconnect)                                                                            \
  TEXT(codex_state_connected)                                                                      \
  TEXT(codex_state_not_connected)                                                                  \
  TEXT(codex_needs_reconnecting)                                                                   \
  /* Codex's hook file cannot be read (its path). */                                               \
  FN(codex_unreadable, (std::string_view path))                                                    \
  TEXT(codex_adds_entries)                                                                         \
  TEXT(codex_connected)                                                                            \
  TEXT(codex_disconnected)                                                                         \
  FN(codex_failed, (std::string_view error))                                                       \
  /* The command to run once Codex is installed. */                                                \
  FN(codex_not_found, (std::string_view command))

struct Claude {
  // The block comments between the rows vanish before the macro is stored, so they do not reach
  // this expansion. A `//` comment there would swallow the rest of the list, because the
  // backslashes join the rows into one line first. For the same reason each row but the last needs
  // its backslash, and a row added at the end means giving one to `codex_not_found`. The `hook_`
  // rows and the `off_` rows are two runs of twelve in the same order: counting from 0,
  // `hook_edit_guard` is row 32 and `off_edit_guard` row 44. A new hook needs a row at the same
  // place in both runs.
  KELMO_I18N_CLAUDE(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Claude;
// The list goes through the entry macros here and through the field macros in the struct, so a row
// is written once and the two stay in step. The macro names are passed without parentheses, which
// keeps them from expanding until the list applies them to its rows. A row with four parameters,
// such as `step_settings`, and a plain text such as `usage` must both yield the same element type,
// or the array's type cannot be deduced. Since the array is `constexpr`, whatever an entry is
// built from must be known at compile time. It stands after the struct, so the members are already
// declared where the entries are formed.
inline constexpr std::array kEntries{KELMO_I18N_CLAUDE(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// Formatters in a table carry rules that their signatures do not show. `step_settings` must itself
// drop the parts that do not apply: with 5 written, 0 removed and an empty backup path, the line
// speaks of the file and the 5 entries only. Its two counts share a type, so written has to come
// before removed by care alone. The failure entries with two string views, such as `create_failed`
// and `invalid_json`, take the path first and the error second, and a swap compiles too. A string
// view does not own its characters, so the caller's strings must live until the call returns.
extern const Claude EN;
// Rules in the list's comments bind this table as much as `EN`: the parts of `step_settings` that
// are 0 or empty are left out, and `usage` ends with a line break, so a caller can print any
// language's text in the same way. An initializer that stops before the last row still compiles
// and leaves the remaining members value-initialized, which for a function pointer means null. A
// row added at the end, where the Codex entries stand, is the easiest to miss in this way, so the
// three tables should be extended together.
extern const Claude JA;
// The set-up subcommands take their lines from this area as the settings section does, so a
// changed wording shows both in the terminal and in the window where an entry is shared. Paths,
// commands and error details reach the formatters as arguments and are never used as format
// strings, so a percent sign or a brace in a path is printed as it stands. A translation may move
// an argument within the sentence, but the parameter order is fixed by the list for the three
// languages.
extern const Claude ZH;

} // namespace kelmo::i18n::claude
