/*
 * Reads git's stash list and the commits that touched one file into structs. Each query pairs a
 * git format string with a parser: the formats print control characters between fields, which
 * subjects and author names hardly ever contain, and the parsers split on the same characters. A
 * change to the order of fields in a format must therefore be matched in its parser. Queries that
 * fail give an empty list, just like queries that find nothing.
 */
#include "kelmo_core/git_ops/history.h"

#include <charconv>

#include "kelmo_core/git_ops.h"
#include "keel/text.h"

namespace kelmo_core::git_ops {
namespace text = keel::text;

namespace {

constexpr char kUnit = '\x1f';   // between the fields of a record
constexpr char kRecord = '\x1e'; // before each commit of the history

// The pieces of `s` between separators.
std::vector<std::string_view> pieces(std::string_view s, char separator) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t cut = s.find(separator);
    out.push_back(s.substr(0, cut));
    if (cut == std::string_view::npos)
      return out;
    s.remove_prefix(cut + 1);
  }
}

// A signed decimal with one optional sign; 0 when unreadable.
int64_t parse_time(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // from_chars accepts a "-" itself, so without this test "--5" would be read as 5.
  if (s.empty() || s.front() == '+' || s.front() == '-')
    return 0;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size())
    return 0;
  return negative ? -value : value;
}

// The first line holds the fields; the first non-blank line after it is the file name from
// --name-only. Text before the first record mark yields no commit.
std::optional<FileCommit> parse_record(std::string_view record, const std::string& path) {
  const std::vector<std::string_view> lines = text::lines(record);
  if (lines.empty())
    return std::nullopt;
  const std::vector<std::string_view> f = pieces(lines.front(), kUnit);
  if (f.size() < 4)
    return std::nullopt;
  FileCommit c;
  c.id = std::string(text::trim(f[0]));
  if (c.id.empty())
    return std::nullopt;
  const std::string_view parents = text::trim(f[1]);
  // A merge lists several parents and the first is kept; a root commit has none, so `parent` stays
  // empty.
  if (!parents.empty())
    c.parent = std::string(parents.substr(0, parents.find_first_of(" \t\n")));
  c.author = std::string(f[2]);
  c.time = parse_time(text::trim(f[3]));
  if (f.size() > 4)
    c.subject = std::string(f[4]);
  // Used when git lists no name. With --follow the listed name can differ, since older commits
  // show the name before a rename.
  c.path = path;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view name = text::trim(lines[i]);
    if (!name.empty()) {
      c.path = std::string(name);
      break;
    }
  }
  return c;
}

} // namespace

std::vector<StashEntry> parse_stash_list(std::string_view output) {
  std::vector<StashEntry> out;
  for (std::string_view line : text::lines(output)) {
    if (text::trim(line).empty())
      continue;
    const std::vector<std::string_view> f = pieces(line, kUnit);
    StashEntry e;
    // Counts the entries kept so far, so blank lines leave no gaps.
    e.index = static_cast<uint32_t>(out.size());
    e.reference = std::string(f[0]);
    if (f.size() > 1)
      e.date = std::string(f[1]);
    if (f.size() > 2)
      e.subject = std::string(f[2]);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<StashEntry> stash_list(const std::string& dir) {
  const OpResult r = run_env(dir, {"stash", "list", "--pretty=format:%gd%x1f%cr%x1f%gs"});
  if (!r.ok)
    return {};
  return parse_stash_list(r.output);
}

std::vector<FileCommit> parse_file_history(std::string_view output, const std::string& path) {
  // The records are views into this string, so it must outlive the loop; parse_record copies what
  // it keeps.
  const std::string decoded = text::utf8_lossy(output);
  std::vector<FileCommit> out;
  for (std::string_view record : pieces(decoded, kRecord))
    if (auto c = parse_record(record, path))
      out.push_back(std::move(*c));
  return out;
}

std::vector<FileCommit> file_history(const std::string& dir, const std::string& path,
                                     uint32_t limit) {
  // With core.quotepath off, git prints non-ASCII file names as they are instead of as quoted
  // octal escapes.
  const auto out = run_stdout(dir, {"-c", "core.quotepath=off", "log", "--follow", "--name-only",
                                    "-n" + std::to_string(limit),
                                    "--format=%x1e%H%x1f%P%x1f%an%x1f%at%x1f%s", "--", path});
  if (!out)
    return {};
  return parse_file_history(*out, path);
}

} // namespace kelmo_core::git_ops
