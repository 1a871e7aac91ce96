// Highlighting of unified diffs ("diff" in the registry), which has no tree-sitter grammar:
// each line is classified by how it starts.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace plume_component::highlighter::diff_lines {

// The capture name of one line (without its line feed), or none for context lines:
// - "keyword": the file headers "diff ...", "--- ..." and "+++ ...";
// - "attribute": hunk headers "@@ ... @@";
// - "string": added lines "+...";
// - "constant": removed lines "-...";
// - "variable.builtin": the extended header lines git writes ("index ...", "new file mode ...",
//   "rename from ...", "similarity index ...", "Binary files ...") and "\ No newline at end
//   of file".
// A removed line whose text starts with "-- " reads as a file header: a single line does not
// tell the two apart.
std::optional<std::string_view> capture_name(std::string_view line);

// Every name capture_name gives.
inline constexpr std::array<std::string_view, 5> kCaptureNames = {
    "attribute", "constant", "keyword", "string", "variable.builtin"};

} // namespace plume_component::highlighter::diff_lines
