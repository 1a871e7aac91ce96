#include "kelmo/views/common.h"

#include <fmt/format.h>

#include "keel/text.h"

namespace kelmo::views::common {

std::pair<std::string, std::string> split_path(std::string_view path) {
  const bool trailing = !path.empty() && path.back() == '/';
  const std::string_view rest = trailing ? path.substr(0, path.size() - 1) : path;
  const size_t slash = rest.rfind('/');
  std::string folder, name;
  if (slash == std::string_view::npos) {
    name = rest;
  } else {
    folder = rest.substr(0, slash);
    name = rest.substr(slash + 1);
  }
  if (trailing)
    name += '/';
  return {folder, name};
}

std::string compact(uint32_t count) {
  if (count < 1000)
    return std::to_string(count);
  if (count < 10000) {
    std::string text = fmt::format("{:.1f}k", float(count) / 1000.0f);
    for (size_t at; (at = text.find(".0k")) != std::string::npos;)
      text.replace(at, 3, "k");
    return text;
  }
  return fmt::format("{}k", count / 1000);
}

std::string one_line(std::string_view text) {
  const std::string valid = keel::text::utf8_lossy(text);
  std::string out;
  bool gap = false;
  for (size_t i = 0, len = 0; i < valid.size(); i += len) {
    const char32_t c = keel::text::decode_at(valid, i, &len);
    if (keel::text::is_unicode_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty())
      out += ' ';
    gap = false;
    out.append(valid, i, len);
  }
  return out;
}

std::string line_delta(uint32_t added, uint32_t removed) {
  std::string out;
  if (added != 0)
    out = "+" + compact(added);
  if (removed != 0) {
    if (!out.empty())
      out += ' ';
    out += "\u2212" + compact(removed);
  }
  return out;
}

bool is_web_page(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == path.size())
    return false;
  const std::string ext = keel::text::ascii_lower(path.substr(dot + 1));
  return ext == "html" || ext == "htm" || ext == "xhtml";
}

bool is_branch_merged(const std::unordered_set<std::string>& merged, std::string_view branch) {
  if (branch.empty() || merged.empty())
    return false;
  return merged.count(std::string(branch)) > 0 || merged.count("origin/" + std::string(branch)) > 0;
}

std::string short_mr_link(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  while (url.substr(0, kScheme.size()) == kScheme)
    url.remove_prefix(kScheme.size());
  if (const size_t slash = url.find('/'); slash != std::string_view::npos)
    url.remove_prefix(slash + 1);
  const size_t dash = url.find("/-/");
  if (dash == std::string_view::npos)
    return std::string(url);
  const std::string_view project = url.substr(0, dash);
  const size_t last = project.rfind('/');
  const std::string_view short_name = last == std::string_view::npos ? project : project.substr(last + 1);
  return fmt::format("{}/-/{}", short_name, url.substr(dash + 3));
}

} // namespace kelmo::views::common
