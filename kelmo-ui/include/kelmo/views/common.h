// Display text for the views: two-part path labels, compact counts, one-line titles,
// added/removed line counts, and the small tests and short forms of names and addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace kelmo::views::common {

// (folder, name) at the last "/"; a trailing "/" stays on the name ("docs/guide/" gives
// "docs" and "guide/").
std::pair<std::string, std::string> split_path(std::string_view path);

// 999, then "1k", "1.5k" up to "10k" with one decimal, then whole thousands ("15k").
std::string compact(uint32_t count);

// The text's words joined by one space: runs of Unicode white space collapse, ends trimmed.
std::string one_line(std::string_view text);

// "+12 −3" (a real minus sign); a zero count leaves its part out, both zero give "".
std::string line_delta(uint32_t added, uint32_t removed);

// Whether the extension after the last "." is html, htm or xhtml in any ASCII case.
bool is_web_page(std::string_view path);

// Whether the branch, or its "origin/" copy, is in the merged set; an empty name never is.
bool is_branch_merged(const std::unordered_set<std::string>& merged, std::string_view branch);

// A merge-request address without scheme and host, a "/-/" path shortened to the project's
// last part ("proj/-/merge_requests/7").
std::string short_mr_link(std::string_view url);

} // namespace kelmo::views::common
