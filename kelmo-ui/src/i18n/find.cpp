#include "kelmo/i18n/find.h"

#include <fmt/format.h>

namespace kelmo::i18n::find {

constexpr Find kEN{
    .searching = "Searching…",
    .match_summary =
        [](size_t hits, bool hits_cut, size_t files, bool files_cut) {
          return fmt::format("{}{} {} · {}{} {}", hits, hits_cut ? "+" : "",
                             hits == 1 ? "match" : "matches", files, files_cut ? "+" : "",
                             files == 1 ? "file" : "files");
        },
    .in = [](std::string_view text) { return fmt::format("in {}", text); },
    .showing_first_narrow_search_to =
        [](size_t count) {
          return fmt::format("Showing the first {} — narrow the search to see the rest", count);
        },
    .no_matches = "No matches",
    .type_to_search_all_files = "Type to search all files",
    .search_failed = [](std::string_view text) { return fmt::format("Search failed: {}", text); },
    .match_case = "Match case",
    .match_whole_word = "Match whole word",
    .changed = "Changed",
    .only_search_files_with_uncommitted = "Only search files with uncommitted changes",
    .files_rs_tests = "Files: *.rs  !tests",
    .which_files_to_search_separate =
        "Which files to search. Separate with spaces; ! excludes. E.g. *.rs  src  !tests",
    .select = "↑↓ select",
    .open = "↩ open",
    .g_next = "Ctrl+G next",
    .esc_close = "esc close",
    .no_matching_files = "No matching files",
    .loading = "Loading…",
    .fetching = "Fetching…",
    .fetch = "Fetch",
};

constexpr Find kJA{
    .searching = kEN.searching,
    .match_summary =
        [](size_t hits, bool hits_cut, size_t files, bool files_cut) {
          return fmt::format("{}{} 件 · {}{} ファイル", hits, hits_cut ? "+" : "", files,
                             files_cut ? "+" : "");
        },
    .in = kEN.in,
    .showing_first_narrow_search_to = kEN.showing_first_narrow_search_to,
    .no_matches = kEN.no_matches,
    .type_to_search_all_files = kEN.type_to_search_all_files,
    .search_failed = kEN.search_failed,
    .match_case = kEN.match_case,
    .match_whole_word = kEN.match_whole_word,
    .changed = kEN.changed,
    .only_search_files_with_uncommitted = kEN.only_search_files_with_uncommitted,
    .files_rs_tests = kEN.files_rs_tests,
    .which_files_to_search_separate = kEN.which_files_to_search_separate,
    .select = kEN.select,
    .open = kEN.open,
    .g_next = kEN.g_next,
    .esc_close = kEN.esc_close,
    .no_matching_files = kEN.no_matching_files,
    .loading = kEN.loading,
    .fetching = kEN.fetching,
    .fetch = kEN.fetch,
};

constexpr Find kZH{
    .searching = kEN.searching,
    .match_summary =
        [](size_t hits, bool hits_cut, size_t files, bool files_cut) {
          return fmt::format("{}{} 处 · {}{} 个文件", hits, hits_cut ? "+" : "", files,
                             files_cut ? "+" : "");
        },
    .in = kEN.in,
    .showing_first_narrow_search_to = kEN.showing_first_narrow_search_to,
    .no_matches = kEN.no_matches,
    .type_to_search_all_files = kEN.type_to_search_all_files,
    .search_failed = kEN.search_failed,
    .match_case = kEN.match_case,
    .match_whole_word = kEN.match_whole_word,
    .changed = kEN.changed,
    .only_search_files_with_uncommitted = kEN.only_search_files_with_uncommitted,
    .files_rs_tests = kEN.files_rs_tests,
    .which_files_to_search_separate = kEN.which_files_to_search_separate,
    .select = kEN.select,
    .open = kEN.open,
    .g_next = kEN.g_next,
    .esc_close = kEN.esc_close,
    .no_matching_files = kEN.no_matching_files,
    .loading = kEN.loading,
    .fetching = kEN.fetching,
    .fetch = kEN.fetch,
};

const Find EN = kEN;
const Find JA = kJA;
const Find ZH = kZH;

} // namespace kelmo::i18n::find
