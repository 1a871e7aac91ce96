#include "kelmo_core/search.h"

#include <algorithm>

#include "kelmo_core/git_ops.h"
#include "kelmo_core/process.h"
#include "kelmo_core/text.h"

namespace kelmo_core::search {
namespace {

constexpr size_t kReadBuffer = 8 * 1024;
constexpr size_t kSnippetBytes = 300;
constexpr size_t kLeadWidth = 61;    // a first match this far in moves the snippet's start
constexpr size_t kContextWidth = 24; // columns kept before the first match then
constexpr std::string_view kEllipsis = "…";

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

unsigned char fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

bool equal_at(std::string_view line, size_t at, std::string_view query, bool case_sensitive) {
  if (case_sensitive)
    return line.compare(at, query.size(), query) == 0;
  for (size_t k = 0; k < query.size(); ++k)
    if (fold(static_cast<unsigned char>(line[at + k])) !=
        fold(static_cast<unsigned char>(query[k])))
      return false;
  return true;
}

// Where the query occurs in the line, left to right, never overlapping.
std::vector<std::pair<size_t, size_t>> find_matches(std::string_view line, std::string_view query,
                                                    bool case_sensitive, bool whole_word) {
  std::vector<std::pair<size_t, size_t>> found;
  if (query.empty())
    return found;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(line[i]); };
  size_t i = 0;
  while (i + query.size() <= line.size()) {
    const size_t end = i + query.size();
    const bool accepted = equal_at(line, i, query, case_sensitive) && !is_continuation(byte(i)) &&
                          (end == line.size() || !is_continuation(byte(end))) &&
                          (!whole_word || ((i == 0 || !is_word_byte(byte(i - 1))) &&
                                           (end == line.size() || !is_word_byte(byte(end)))));
    if (accepted) {
      found.emplace_back(i, end);
      i = end;
    } else {
      ++i;
    }
  }
  return found;
}

// Display columns: one per ASCII character, two per other character.
size_t width(std::string_view s) {
  size_t w = 0;
  for (unsigned char c : s)
    if (!is_continuation(c))
      w += c < 0x80 ? 1 : 2;
  return w;
}

size_t char_start_before(std::string_view s, size_t i) {
  do
    --i;
  while (i > 0 && is_continuation(static_cast<unsigned char>(s[i])));
  return i;
}

// Runs git grep and hands each complete output record (line feed dropped) to `on_record`,
// which gives false to stop the child. Gives whether the child was stopped.
template <typename OnRecord>
Result<bool> read_records(process::Stream& child, OnRecord&& on_record) {
  char buf[kReadBuffer];
  std::string pending;
  for (;;) {
    auto n = child.read(buf, sizeof buf);
    if (!n)
      return std::move(n).error();
    if (*n == 0)
      break;
    std::string_view chunk(buf, *n);
    while (!chunk.empty()) {
      const size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        pending.append(chunk);
        break;
      }
      bool go_on;
      if (pending.empty()) {
        go_on = on_record(chunk.substr(0, nl));
      } else {
        pending.append(chunk.substr(0, nl));
        go_on = on_record(std::string_view(pending));
        pending.clear();
      }
      chunk.remove_prefix(nl + 1);
      if (!go_on) {
        child.kill();
        return true;
      }
    }
  }
  // A last record without its line feed.
  if (!pending.empty() && !on_record(std::string_view(pending))) {
    child.kill();
    return true;
  }
  return false;
}

} // namespace

std::vector<std::string> pathspecs(std::string_view include) {
  const std::string typed = text::utf8_lossy(include);
  const std::string_view in(typed);
  // Length of the separator (a comma or any white space) at byte i, 0 when none.
  const auto separator = [&](size_t i) -> size_t {
    if (in[i] == ',')
      return 1;
    size_t len = 1;
    return text::is_unicode_space(text::decode_at(in, i, &len)) ? len : 0;
  };
  std::vector<std::string> out;
  size_t i = 0;
  while (i < in.size()) {
    while (i < in.size())
      if (const size_t len = separator(i))
        i += len;
      else
        break;
    size_t end = i;
    while (end < in.size() && separator(end) == 0) {
      size_t len = 1;
      text::decode_at(in, end, &len);
      end += len;
    }
    std::string_view piece = in.substr(i, end - i);
    i = end;
    if (piece.empty())
      continue;
    const bool exclude = piece.front() == '!';
    if (exclude)
      piece.remove_prefix(1);
    if (piece.empty())
      continue;
    while (piece.substr(0, 2) == "./")
      piece.remove_prefix(2);
    std::string pattern = piece.find_first_of("*?[") != std::string_view::npos
                              ? std::string(piece)
                              : "*" + std::string(piece) + "*";
    out.push_back(exclude ? ":(exclude)" + pattern : std::move(pattern));
  }
  return out;
}

SearchHit make_hit(std::string path, uint32_t line, std::string_view text, std::string_view query,
                   bool case_sensitive, bool whole_word) {
  const auto matches = find_matches(text, query, case_sensitive, whole_word);
  size_t start = text.size() - text::trim_start(text).size();
  // A query that begins with white space may match inside the indentation: the snippet
  // then starts at that match.
  if (!matches.empty())
    start = std::min(start, matches.front().first);

  std::string_view prefix;
  if (!matches.empty()) {
    const size_t first = matches.front().first;
    if (width(text.substr(start, first - start)) >= kLeadWidth) {
      size_t from = first;
      while (from > start) {
        const size_t before = char_start_before(text, from);
        if (before < start || width(text.substr(before, first - before)) > kContextWidth)
          break;
        from = before;
      }
      start = from;
      prefix = kEllipsis;
    }
  }
  size_t end = text.size();
  std::string_view suffix;
  if (end - start > kSnippetBytes) {
    end = start + kSnippetBytes;
    while (end > start && is_continuation(static_cast<unsigned char>(text[end])))
      --end;
    suffix = kEllipsis;
  }

  SearchHit hit{std::move(path), line, {}, {}};
  hit.text.reserve(prefix.size() + (end - start) + suffix.size());
  hit.text.append(prefix).append(text.substr(start, end - start)).append(suffix);
  for (const auto& [s, e] : matches)
    if (s >= start && e <= end)
      hit.ranges.emplace_back(s - start + prefix.size(), e - start + prefix.size());
  return hit;
}

Result<SearchResult> search(const std::string& folder, const std::string& query,
                            const SearchOpts& opts) {
  SearchResult result;
  if (text::trim(text::utf8_lossy(query)).empty())
    return result;

  // The output format is pinned on the command line, whatever the user's configuration asks
  // for (grep.column, grep.fullName, color.grep, grep.patternType and their kin).
  process::Command cmd{.program = "git", .args = {}, .cwd = folder};
  cmd.args = {"-c",          "core.quotePath=false",
              "grep",        "--no-color",
              "--no-column", "--no-full-name",
              "-I",          "-n",
              "-z",          "-F",
              "--untracked"};
  if (!opts.case_sensitive)
    cmd.args.push_back("-i");
  if (opts.whole_word)
    cmd.args.push_back("-w");
  cmd.args.push_back("-e");
  cmd.args.push_back(query);
  if (auto specs = pathspecs(opts.include); !specs.empty()) {
    cmd.args.push_back("--");
    cmd.args.insert(cmd.args.end(), specs.begin(), specs.end());
  }

  auto child = process::Stream::start(cmd);
  if (!child)
    return std::move(child).error();

  const auto on_record = [&](std::string_view record) {
    const size_t nul1 = record.find('\0');
    if (nul1 == std::string_view::npos)
      return true;
    const size_t nul2 = record.find('\0', nul1 + 1);
    if (nul2 == std::string_view::npos)
      return true;
    const auto number = git_ops::parse_count(record.substr(nul1 + 1, nul2 - nul1 - 1));
    if (!number)
      return true;
    const std::string_view raw_path = record.substr(0, nul1);
    const bool keep = result.hits.size() < kMaxHits;
    if (opts.only || keep) {
      std::string path = text::utf8_lossy(raw_path);
      if (opts.only && !opts.only->count(path))
        return true;
      if (keep) {
        std::string_view raw_line = record.substr(nul2 + 1);
        while (!raw_line.empty() && raw_line.back() == '\r')
          raw_line.remove_suffix(1);
        const std::string line = text::utf8_lossy(raw_line);
        result.hits.push_back(
            make_hit(std::move(path), *number, line, query, opts.case_sensitive, opts.whole_word));
      }
    }
    ++result.total;
    return result.total < kMaxLines;
  };

  auto stopped = read_records(*child, on_record);
  if (!stopped)
    return std::move(stopped).error();
  auto ended = child->finish();
  if (!ended)
    return std::move(ended).error();
  if (*stopped || (ended->signal == 0 && (ended->exit_code == 0 || ended->exit_code == 1)))
    return result;
  return Error::format("git grep: {}", text::trim(text::utf8_lossy(ended->err)));
}

} // namespace kelmo_core::search
