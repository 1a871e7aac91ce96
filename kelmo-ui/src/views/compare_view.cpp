/*
 * Makes the captions and titles for a comparison and narrows its files and branches by typed text.
 * Both filters look for a substring regardless of case. kept_files expects a query already
 * lowered, which file_query provides, whereas BranchFilter::matches lowers its own. The filter
 * remembers its last list and query, and the reference it returns is good only until the next
 * call.
 */
#include "kelmo/views/compare_view.h"

#include <utility>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"

namespace kelmo::views::diff_view {

std::string side_caption(std::string_view display, std::string_view label) {
  if (display.empty())
    return std::string(i18n::messages().diff.click_to_choose);
  if (label.empty())
    return std::string(display);
  return fmt::format("{}  ·  {}", display, label);
}

std::string picked_label(std::string_view worktree, std::string_view branch) {
  return fmt::format("{} · {}", worktree, branch);
}

std::string file_query(std::string_view text) {
  return keel::text::to_lower(keel::text::trim(text));
}

std::vector<ChangedFile> kept_files(std::vector<ChangedFile> items, std::string_view query) {
  if (query.empty())
    return items;
  std::vector<ChangedFile> out;
  for (ChangedFile& item : items)
    if (keel::text::to_lower(item.path).find(query) != std::string::npos)
      out.push_back(std::move(item));
  return out;
}

std::string file_list_title(size_t kept, size_t total, bool truncated, bool computing,
                            bool filtered) {
  const auto& t = i18n::messages().diff;
  if (computing)
    return std::string(t.computing);
  if (filtered)
    return t.files(kept, total);
  if (truncated)
    return t.files_truncated(total);
  return t.files_changed(total);
}

const std::vector<size_t>&
BranchFilter::matches(std::span<const kelmo_core::branch::BranchInfo> branches, uint64_t version,
                      std::string_view query) {
  // Names are compared by version and count alone, so a rename that keeps the count must come with
  // a new version.
  const bool fresh = !built_ || version != version_ || branches.size() != count_;
  if (fresh) {
    lowered_.clear();
    lowered_.reserve(branches.size());
    for (const kelmo_core::branch::BranchInfo& b : branches)
      lowered_.push_back(keel::text::to_lower(b.name));
    built_ = true;
    version_ = version;
    count_ = branches.size();
  }
  std::string lowered = keel::text::to_lower(query);
  // After a rebuild the old matches refer to the previous list, so even an unchanged query is run
  // again.
  if (!fresh && lowered == query_)
    return matches_;
  query_ = std::move(lowered);
  matches_.clear();
  for (size_t i = 0; i < lowered_.size(); ++i)
    if (query_.empty() || lowered_[i].find(query_) != std::string::npos)
      matches_.push_back(i);
  return matches_;
}

} // namespace kelmo::views::diff_view
