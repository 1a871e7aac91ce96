// Texts of the commit graph: filters, the commit drawer, branches, tags and stashes.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::graph {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_GRAPH(TEXT, FN)                                                                 \
  TEXT(copy_commit_hash)                                                                           \
  TEXT(create_branch_here)                                                                         \
  TEXT(add_tag_here)                                                                               \
  TEXT(cherry_pick_onto_current_branch)                                                            \
  TEXT(revert_this_commit)                                                                         \
  TEXT(rebase_current_branch_onto_this)                                                            \
  TEXT(reset_to_here)                                                                              \
  TEXT(switch_to_this_branch)                                                                      \
  TEXT(push_this_branch)                                                                           \
  TEXT(create_merge_request_this_branch)                                                           \
  TEXT(merge_into_current_branch)                                                                  \
  TEXT(delete_local_branch)                                                                        \
  TEXT(delete_remote_branch)                                                                       \
  TEXT(delete_local_remote)                                                                        \
  TEXT(push_tag_to_remote)                                                                         \
  TEXT(delete_tag)                                                                                 \
  TEXT(delete_remote_tag)                                                                          \
  TEXT(merged)                                                                                     \
  TEXT(apply)                                                                                      \
  TEXT(pop)                                                                                        \
  TEXT(drop)                                                                                       \
  FN(stashes_in, (std::string_view text))                                                          \
  TEXT(stash_current_changes)                                                                      \
  TEXT(working_tree_clean_nothing_to)                                                              \
  TEXT(loading)                                                                                    \
  TEXT(no_stashed_changes)                                                                         \
  TEXT(no_matches)                                                                                 \
  TEXT(filter)                                                                                     \
  FN(filter_2, (size_t count))                                                                     \
  TEXT(overlay_how_each_ai_turn)                                                                   \
  TEXT(tags)                                                                                       \
  TEXT(show_tags_on_commit_graph)                                                                  \
  TEXT(ai_turns)                                                                                   \
  TEXT(merged_branches)                                                                            \
  TEXT(show_branches_already_merged_into)                                                          \
  FN(stash_count, (size_t count))                                                                  \
  TEXT(changes_you_set_aside_without)                                                              \
  FN(uncommitted_changes_files, (size_t count))                                                    \
  TEXT(view_in_diff)                                                                               \
  TEXT(no_commits)                                                                                 \
  TEXT(all_branches)                                                                               \
  FN(branches, (size_t count))                                                                     \
  TEXT(author)                                                                                     \
  TEXT(branch)                                                                                     \
  TEXT(time)                                                                                       \
  TEXT(clear_filters)                                                                              \
  TEXT(any_time)                                                                                   \
  TEXT(last_24_hours)                                                                              \
  TEXT(last_7_days)                                                                                \
  TEXT(last_30_days)                                                                               \
  TEXT(last_90_days)                                                                               \
  FN(files, (size_t count))                                                                        \
  TEXT(tree)                                                                                       \
  TEXT(list)                                                                                       \
  TEXT(loading_changes)                                                                            \
  TEXT(no_file_changes_or_root)

// Collects the commit graph's wording in one plain record and publishes three filled copies of it.
// The macro list drives both the record and kEntries, so adding a message means one new list line
// plus a value in each table, with no second index to keep up to date. Control never passes
// through this type itself: a caller picks a table, then reads a view or calls through a pointer.
struct Graph {
  // All entries become members of one struct, so a name can appear only once whether it is a text
  // or a function; that is why filter, a text, and filter_2, which takes a count, need different
  // names. Other areas may reuse a name such as merged or loading, since each area has its own
  // namespace and struct.
  KELMO_I18N_GRAPH(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Graph;
// The array's length is deduced from the list, so it grows with each new entry. Look at is_text
// before using an entry: text is null for a function such as stash_count, and samples is null for
// a text such as drop. Of the functions here only stashes_in takes a text and is sampled with
// "Anka"; the others take one count and are sampled with 0, 1 and 2, which lets a walker see the
// wording for none, one and several.
inline constexpr std::array kEntries{KELMO_I18N_GRAPH(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// This is a declaration only, so changing the wording where the table is defined does not force
// the files that include this header to be rebuilt, while changing the list does.
extern const Graph EN;
// kGlossary puts the git operations in katakana for Japanese: stash is スタッシュ, cherry-pick is
// チェリーピック and tag is タグ. Entries here that name these operations are expected to use the same
// spellings.
extern const Graph JA;
// kGlossary keeps stash, cherry-pick, rebase and tag in Latin letters for Chinese, but a commit is
// 提交 and a branch is 分支, so one message can mix both scripts.
extern const Graph ZH;

} // namespace kelmo::i18n::graph
