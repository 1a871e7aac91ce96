/*
 * Finds the link under a cell of the viewport and returns its address with its first and last
 * cell. link_at tries three sources in order: a hyperlink the program set on the cells, a URL
 * broken over several rows, and a pattern match on the logical line. The broken-URL search works
 * on runs of URL characters, going up to the row with the scheme and then down again. For both
 * kinds found in text, trailing characters that trim_url drops are taken off the end, and the cell
 * is checked again.
 */
#include "plume_term/vt/links.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <re2/re2.h>

#include "plume_term/terminal/text.h"
#include "plume_term/vt/buffer.h"
#include "plume_term/vt/search.h"

namespace plume_term::vt {
namespace {

// Bounds the walk in each direction from the cell, so a link that covers a huge area can't stall
// the lookup.
constexpr int kMaxHyperlinkSteps = 4096;
// Limits the rows searched upwards and, counted separately, the rows joined downwards.
constexpr int kMaxWrappedRows = 32;

// One of the schemes, then anything but controls, white space and the characters that end a
// URL in running text.
constexpr std::string_view kUrlPattern =
    "(?:ipfs:|ipns:|magnet:|mailto:|gemini://|gopher://|https://|http://|news:|file://|git://|"
    "ssh:|ftp://)"
    "[^\\x{0}-\\x{1F}\\x{7F}-\\x{9F}<>\"\\s\\p{Z}{|}\\^\\x{27E8}\\x{27E9}`]+";

// The schemes that start a URL broken over rows, in the order they are looked for.
constexpr std::array<std::string_view, 7> kSchemes = {"https://", "http://", "file://", "ftp://",
                                                      "ssh:",     "git://",  "mailto:"};

bool url_char(char32_t c) {
  // Tested before the cast to char below, which would cut U+012F down to '/'. run_text relies on
  // this ASCII limit as well.
  if (c >= 0x80)
    return false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(char(c)) != std::string_view::npos;
}

char32_t cell_char(const Grid& grid, int32_t line, size_t column) {
  return grid.row(line).at(column).ch;
}

// A cell that holds 0 counts as empty, just like a space.
bool blank(char32_t c) {
  return c == U' ' || c == 0;
}

// A run of URL characters on one row: first and last column.
struct Run {
  uint16_t first = 0;
  uint16_t last = 0;
};

// Grows outwards from the column in both directions but stays on the one row; none when the cell
// itself holds no URL character.
std::optional<Run> url_run(const Grid& grid, int32_t line, size_t column) {
  if (!url_char(cell_char(grid, line, column)))
    return std::nullopt;
  size_t first = column, last = column;
  while (first > 0 && url_char(cell_char(grid, line, first - 1)))
    --first;
  while (last + 1 < grid.columns() && url_char(cell_char(grid, line, last + 1)))
    ++last;
  return Run{uint16_t(first), uint16_t(last)};
}

std::string run_text(const Grid& grid, int32_t line, Run run) {
  std::string out;
  // The last column is inclusive, so a run of one cell gives one character.
  for (size_t c = run.first; c <= run.last; ++c)
    out += char(cell_char(grid, line, c)); // URL characters are ASCII
  return out;
}

// The column where row `line + 1` continues row `line`: column 0 after a soft wrap (unless
// it starts blank), else the next row's first non-blank column.
std::optional<size_t> continuation(const Grid& grid, int32_t line) {
  // The screen's bottom row has nothing below it to continue on.
  if (line + 1 >= grid.screen_lines())
    return std::nullopt;
  if (grid.row(line).wrapped())
    return blank(cell_char(grid, line + 1, 0)) ? std::nullopt : std::optional<size_t>(0);
  for (size_t c = 0; c < grid.columns(); ++c)
    if (!blank(cell_char(grid, line + 1, c)))
      return c;
  return std::nullopt;
}

std::optional<size_t> last_non_blank(const Grid& grid, int32_t line) {
  // Testing before the decrement lets the loop reach column 0 without the unsigned index wrapping
  // into the body.
  for (size_t c = grid.columns(); c-- > 0;)
    if (!blank(cell_char(grid, line, c)))
      return c;
  return std::nullopt;
}

// Moves `end` back by `cells` cells (across line ends).
Point back_by(const Grid& grid, Point end, size_t cells) {
  // At the start of the grid there is no earlier cell and the point stays where it is.
  for (; cells > 0; --cells)
    if (const auto prev = cell_before(grid, end))
      end = *prev;
  return end;
}

std::optional<Link> hyperlink_at(const Term& term, Point p) {
  const Grid& grid = term.grid();
  const uint16_t id = grid.row(p.line).at(p.column).hyperlink;
  const Hyperlink* link = term.hyperlink(id);
  if (!link)
    return std::nullopt;
  // Compares through the terminal rather than by id, so the link's extent follows the terminal's
  // own idea of sameness.
  const auto same = [&](Point q) { return term.same_hyperlink(grid.row(q.line).at(q.column).hyperlink, id); };
  Point start = p, end = p;
  // Both walks stop at the first cell of another link, at the edge of the grid or at the step
  // limit. A longer link is cut to the stretch around the cell.
  for (int i = 0; i < kMaxHyperlinkSteps; ++i) {
    const auto prev = cell_before(grid, start);
    if (!prev || !same(*prev))
      break;
    start = *prev;
  }
  for (int i = 0; i < kMaxHyperlinkSteps; ++i) {
    const auto next = cell_after(grid, end);
    if (!next || !same(*next))
      break;
    end = *next;
  }
  return Link{link->uri, start, end};
}

// A URL a program printed over several rows, the later ones possibly indented.
std::optional<Link> broken_url_at(const Grid& grid, Point p) {
  auto run = url_run(grid, p.line, p.column);
  if (!run)
    return std::nullopt;
  // History rows have negative line numbers, the oldest being minus the history size.
  const int32_t oldest = -int32_t(grid.history_size());
  // A row counts as full when its text reaches one of the last three columns: with 80 columns that
  // is column 77 or later.
  const size_t near_end = grid.columns() >= 3 ? grid.columns() - 3u : 0;

  // Back to the row the URL starts on.
  int32_t line = p.line;
  for (int step = 0; step < kMaxWrappedRows; ++step) {
    const std::string text = run_text(grid, line, *run);
    if (text.find("://") != std::string::npos || text.starts_with("mailto:"))
      break;
    // There is no row above the oldest one, so the lookups at line - 1 below must not run for it.
    if (line == oldest)
      return std::nullopt;
    // The run has to begin exactly where the row above would continue. Other text before it on the
    // row means it is not a continuation.
    const auto col = continuation(grid, line - 1);
    if (!col || *col != run->first)
      return std::nullopt;
    const auto last = last_non_blank(grid, line - 1);
    if (!last || *last < near_end)
      return std::nullopt;
    // The upper part is the run that ends at that row's last non-blank cell, not one from the
    // middle of the row.
    run = url_run(grid, line - 1, *last);
    if (!run)
      return std::nullopt;
    --line;
  }

  const std::string first_text = run_text(grid, line, *run);
  size_t at = std::string::npos;
  for (const auto scheme : kSchemes)
    at = std::min(at, first_text.find(scheme));
  if (at == std::string::npos)
    return std::nullopt;
  const Point start{line, uint16_t(run->first + at)};
  std::string joined = first_text.substr(at);

  // Forward over the rows it continues on.
  int appended = 0;
  // Joining goes on while the current run reaches the right edge; a run that ends earlier is the
  // URL's last part.
  while (appended < kMaxWrappedRows && line + 1 < grid.screen_lines() && run->last >= near_end) {
    const auto col = continuation(grid, line);
    if (!col)
      break;
    const auto next = url_run(grid, line + 1, *col);
    if (!next)
      break;
    joined += run_text(grid, line + 1, *next);
    ++line;
    run = next;
    ++appended;
  }
  if (appended == 0) // a URL on one row is the pattern's
    return std::nullopt;
  Point end{line, run->last};
  // The cell may lie in the first row's run but before the scheme, and so outside the URL.
  if (before(p, start) || before(end, p))
    return std::nullopt;
  const std::string_view trimmed = terminal::trim_url(joined);
  // Trimming can move the end to before the cell asked about, hence the second check.
  end = back_by(grid, end, joined.size() - trimmed.size());
  if (before(end, p))
    return std::nullopt;
  return Link{std::string(trimmed), start, end};
}

} // namespace

LinkFinder::LinkFinder() = default;
LinkFinder::~LinkFinder() = default;

std::optional<Link> LinkFinder::link_at(const Term& term, size_t row, size_t column) {
  const Grid& grid = term.grid();
  const Point p = viewport_point(term, row, column);
  if (auto link = hyperlink_at(term, p))
    return link;
  if (auto link = broken_url_at(grid, p))
    return link;

  // The pattern is compiled on the first lookup that needs it and then kept. It is a constant, so
  // a failure to compile is a programming error and ends the process.
  if (!url_) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    url_ = std::make_unique<re2::RE2>(kUrlPattern, options);
    if (!url_->ok()) {
      std::fputs("网址正则\n", stderr);
      std::abort();
    }
  }
  const auto [first, last] = logical_line(grid, p.line);
  // This takes the matches to come in text order: those that end before the cell are passed over,
  // and once one starts after it no later one can contain it.
  for (const Match& m : search_lines(grid, *url_, first, last)) {
    if (before(m.end, p))
      continue;
    if (before(p, m.start))
      return std::nullopt;
    const std::string text = range_text(grid, m.start, m.end, false);
    const std::string_view trimmed = terminal::trim_url(text);
    // Goes back one cell for each byte that was trimmed.
    const Point end = back_by(grid, m.end, text.size() - trimmed.size());
    if (before(end, p))
      return std::nullopt;
    return Link{std::string(trimmed), m.start, end};
  }
  return std::nullopt;
}

} // namespace plume_term::vt
