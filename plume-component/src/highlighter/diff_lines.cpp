/*
 * Sorts a line of a unified diff by its prefix into a capture name that decides its style. Each
 * line is judged alone, without the hunk around it, and a line that matches nothing, such as
 * context, gets no name.
 */
#include "plume_component/highlighter/diff_lines.h"

namespace plume_component::highlighter::diff_lines {

namespace {

// The lines git writes between "diff --git" and the first hunk, besides "---" and "+++".
constexpr std::string_view kExtendedHeaders[] = {
    "index ",
    "new file mode ",
    "deleted file mode ",
    "old mode ",
    "new mode ",
    "similarity index ",
    "dissimilarity index ",
    "rename from ",
    "rename to ",
    "copy from ",
    "copy to ",
    "Binary files ",
};

} // namespace

std::optional<std::string_view> capture_name(std::string_view line) {
  // These come before the single signs, or "--- a/x" would count as a removed line.
  if (line.starts_with("diff ") || line.starts_with("--- ") || line.starts_with("+++ "))
    return "keyword";
  if (line.starts_with("@@"))
    return "attribute";
  if (line.starts_with('+'))
    return "string";
  if (line.starts_with('-'))
    return "constant";
  if (line.starts_with('\\'))
    return "variable.builtin";
  for (const std::string_view header : kExtendedHeaders)
    if (line.starts_with(header))
      return "variable.builtin";
  return std::nullopt;
}

} // namespace plume_component::highlighter::diff_lines
