// Texts of git operations and their results: confirm buttons, the label, hint and
// confirmation of each operation, staging, restoring turns and rolling back rounds.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::workspace {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_WORKSPACE(TEXT, FN, VIEW_FN)                                                    \
  TEXT(confirm_delete)                                                                             \
  TEXT(confirm_force_push)                                                                         \
  TEXT(confirm_reset_hard)                                                                         \
  TEXT(confirm_reset)                                                                              \
  TEXT(confirm)                                                                                    \
  VIEW_FN(op_label, (kelmo_core::GitOp op))                                                        \
  VIEW_FN(op_hint, (kelmo_core::GitOp op))                                                         \
  FN(op_confirm, (kelmo_core::GitOp op, std::string_view target))                                  \
  FN(stage_failed, (std::string_view error))                                                       \
  FN(unstage_failed, (std::string_view error))                                                     \
  FN(stage_all_failed, (std::string_view error))                                                   \
  FN(unstage_all_failed, (std::string_view error))                                                 \
  TEXT(auto_pulled)                                                                                \
  TEXT(checkpoint_cleaned_up)                                                                      \
  FN(turn_restored, (size_t count))                                                                \
  FN(restore_failed, (std::string_view error))                                                     \
  FN(file_rolled_back, (std::string_view path, size_t round))                                      \
  FN(file_rollback_failed, (std::string_view error))                                               \
  FN(rolled_back, (size_t round, size_t count))                                                    \
  FN(rollback_failed, (std::string_view error))                                                    \
  TEXT(parent)                                                                                     \
  TEXT(root_commit)                                                                                \
  TEXT(working_tree_uncommitted)                                                                   \
  TEXT(reading_repository)

// Adding an operation text here takes more than a list entry when its wording depends on the
// GitOp: op_label, op_hint and op_confirm each have a function per language, declared below.
struct Workspace {
  // VIEW_FN gets a field macro of its own since the functions behind op_label and op_hint return
  // std::string_view, while those behind op_confirm return std::string.
  KELMO_I18N_WORKSPACE(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD, KELMO_I18N_VIEW_FN_FIELD)
};

using Area = Workspace;
// The entry macro for FN is passed a second time in the VIEW_FN position, so op_label and op_hint
// are listed the same way as the other functions; the difference in return type matters to the
// struct's fields, not to this table.
inline constexpr std::array kEntries{
    KELMO_I18N_WORKSPACE(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY, KELMO_I18N_FN_ENTRY)};

// The label, prompt hint (empty for operations that ask for no text) and confirmation question
// of a git operation in each language; a confirmation names `target` where it needs it.
std::string_view label_en(kelmo_core::GitOp op);
// The returned view owns no characters, so whatever it points to must outlive the call, as a
// string literal does; a label assembled in a local string would dangle.
std::string_view label_ja(kelmo_core::GitOp op);
std::string_view label_zh(kelmo_core::GitOp op);
std::string_view hint_en(kelmo_core::GitOp op);
std::string_view hint_ja(kelmo_core::GitOp op);
std::string_view hint_zh(kelmo_core::GitOp op);
// Returns an owned string because the question can include `target`, known only at run time; the
// result stays valid after the caller's buffer behind `target` is gone.
std::string confirm_en(kelmo_core::GitOp op, std::string_view target);
std::string confirm_ja(kelmo_core::GitOp op, std::string_view target);
std::string confirm_zh(kelmo_core::GitOp op, std::string_view target);

// Declared extern so that every source file refers to the same object, as a plain const here would
// be local to each file and need an initializer.
extern const Workspace EN;
extern const Workspace JA;
extern const Workspace ZH;

} // namespace kelmo::i18n::workspace
