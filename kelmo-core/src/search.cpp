#include "kelmo_core/search.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_core/git_ops.h"
#include "kelmo_core/parallel.h"

namespace kelmo_core::search {
using keel::Error;
using keel::Result;
namespace text = keel::text;
namespace process = keel::process;

namespace {

constexpr size_t kReadBuffer = 64 * 1024;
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

// How long a read waits for output before it looks at the stop token again.
constexpr std::chrono::milliseconds kStopSlice{10};

// One child's output, record by record (a record ends at a line feed, which is dropped). Every
// read first waits for output in slices, looking at `stop` between them, so a stopped search
// never waits on a git grep that is busy finding nothing.
class Records {
public:
  Records(process::Stream child, std::stop_token stop)
      : child_(std::move(child)), stop_(std::move(stop)) {}

  process::Stream& child() { return child_; }

  // The next record, valid until the next call; none at the end of the output. A last record
  // without its line feed counts.
  Result<std::optional<std::string_view>> next() {
    for (;;) {
      const void* nl =
          scanned_ < end_ ? std::memchr(buf_.get() + scanned_, '\n', end_ - scanned_) : nullptr;
      if (nl) {
        const size_t at = static_cast<const char*>(nl) - buf_.get();
        const std::string_view record(buf_.get() + pos_, at - pos_);
        pos_ = scanned_ = at + 1;
        return record;
      }
      scanned_ = end_;
      if (ended_) {
        if (pos_ == end_)
          return std::nullopt;
        const std::string_view record(buf_.get() + pos_, end_ - pos_);
        pos_ = end_;
        return record;
      }
      make_room();
      if (stop_.stop_possible())
        for (;;) {
          if (stop_.stop_requested())
            return Error(std::string(kCancelled));
          if (child_.wait_readable(std::chrono::steady_clock::now() + kStopSlice))
            break;
        }
      auto n = child_.read(buf_.get() + end_, cap_ - end_);
      if (!n)
        return std::move(n).error();
      end_ += *n;
      ended_ = *n == 0;
    }
  }

private:
  // Moves the unread bytes to the front, with room for a whole read after them. The room is
  // not cleared: a git grep with several workers writes once per file, so most reads are
  // small, and room cleared before each read (as a resized string's is) cost a whole read's
  // worth of writing for each of them.
  void make_room() {
    const size_t unread = end_ - pos_;
    if (unread + kReadBuffer > cap_) {
      const size_t cap = std::max(2 * cap_, unread + kReadBuffer);
      auto bigger = std::make_unique_for_overwrite<char[]>(cap);
      if (unread > 0)
        std::memcpy(bigger.get(), buf_.get() + pos_, unread);
      buf_ = std::move(bigger);
      cap_ = cap;
    } else if (pos_ > 0 && unread > 0) {
      std::memmove(buf_.get(), buf_.get() + pos_, unread);
    }
    scanned_ -= pos_;
    end_ = unread;
    pos_ = 0;
  }

  process::Stream child_;
  std::stop_token stop_;
  // Bytes [pos_, end_) of buf_ are read and not yet handed out; [pos_, scanned_) of them hold
  // no line feed.
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0, pos_ = 0, scanned_ = 0, end_ = 0;
  bool ended_ = false;
};

// The path of a record: the bytes before its first NUL.
std::string_view record_path(std::string_view record) {
  return record.substr(0, record.find('\0'));
}

// The git grep command of a search, without its pathspecs; `untracked` walks the worktree
// for untracked files as well.
process::Command grep_command(const std::string& folder, const std::string& query,
                              const SearchOpts& opts, bool untracked) {
  // The output format is pinned on the command line, whatever the user's configuration asks
  // for (grep.column, grep.fullName, color.grep, grep.patternType and their kin). So is the
  // number of workers (grep_workers). The folder goes to git's -C rather than to the child's
  // working folder, so a folder that is gone fails with git's own words, naming it.
  process::Command cmd{.program = "git", .args = {}};
  cmd.args = {"-C",          folder,
              "-c",          "core.quotePath=false",
              "-c",          "grep.threads=" + std::to_string(grep_workers()),
              "grep",        "--no-color",
              "--no-column", "--no-full-name",
              "-I",          "-n",
              "-z",          "-F"};
  if (untracked)
    cmd.args.push_back("--untracked");
  if (!opts.case_sensitive)
    cmd.args.push_back("-i");
  if (opts.whole_word)
    cmd.args.push_back("-w");
  cmd.args.push_back("-e");
  cmd.args.push_back(query);
  return cmd;
}

void add_pathspecs(process::Command& cmd, const std::vector<std::string>& specs) {
  if (specs.empty())
    return;
  cmd.args.push_back("--");
  cmd.args.insert(cmd.args.end(), specs.begin(), specs.end());
}

// A folder of our own for a temporary index, removed with everything in it when dropped.
class ScratchFolder {
public:
  static std::optional<ScratchFolder> make() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string tmpl =
        (std::filesystem::path(tmpdir && *tmpdir ? tmpdir : "/tmp") / "kelmo-search-XXXXXX")
            .string();
    if (!::mkdtemp(tmpl.data()))
      return std::nullopt;
    return ScratchFolder(std::move(tmpl));
  }
  ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

private:
  explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// git grep over just `files` (untracked, relative to the repository's top folder): they go
// into a temporary index of their own, which git grep then reads for the names of the files
// to search in the worktree, in its own order. None when that index cannot be made (a
// repository whose object names are not SHA-1 ones, a path git refuses): the caller then
// walks the worktree instead.
std::optional<process::Stream> grep_files(const std::string& folder, process::Command cmd,
                                          const std::vector<std::string>& files,
                                          const ScratchFolder& scratch) {
  // The entries' object is never read: git grep reads worktree files.
  constexpr std::string_view kEntry = "100644 e69de29bb2d1d6434b8b29ae775ad8c2e48c5391\t";
  const std::string index = (scratch.path() / "index").string();
  std::string info;
  for (const std::string& f : files)
    info.append(kEntry).append(f).push_back('\0');
  process::Command fill{.program = "git",
                        .args = {"update-index", "--no-split-index", "-z", "--index-info"},
                        .cwd = folder,
                        .env_set = {{"GIT_INDEX_FILE", index}},
                        .stdin_data = std::move(info)};
  auto filled = process::run(fill);
  if (!filled || !filled->success())
    return std::nullopt;
  cmd.env_set.emplace_back("GIT_INDEX_FILE", index);
  auto child = process::Stream::start(cmd);
  if (!child)
    return std::nullopt;
  return std::move(*child);
}

// Whether a child ended as a search may: found something (0), found nothing (1).
Result<void> ended_well(process::Stream& child, const char* what) {
  auto ended = child.finish();
  if (!ended)
    return std::move(ended).error();
  if (ended->signal == 0 && (ended->exit_code == 0 || ended->exit_code == 1))
    return {};
  return Error::format("{}: {}", what, text::trim(text::utf8_lossy(ended->err)));
}

} // namespace

size_t grep_workers() {
  // git grep starts one worker per core by default, and its workers then spend more time
  // handing files to each other through one lock than reading them; each worker's output
  // also goes out in one write per file, where a single worker fills whole buffers. On a
  // loaded machine one worker finishes soonest, with less than half the processor time.
  constexpr size_t kMost = 4;
  return std::min(kMost, parallel::idle_cores());
}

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
                            const SearchOpts& opts, std::stop_token stop) {
  SearchResult result;
  if (text::trim(text::utf8_lossy(query)).empty())
    return result;
  // No line git grep reads as text holds a NUL, and an argument could not carry one (cut there,
  // the query would be searched for its first part).
  if (query.find('\0') != std::string::npos)
    return result;
  if (stop.stop_requested())
    return Error(std::string(kCancelled));
  const std::vector<std::string> specs = pathspecs(opts.include);

  // Without the untracked files known, one git grep walks the worktree for them beside the
  // tracked ones. With them known, nothing walks: the tracked files, named by the index, are
  // searched at once, and the untracked ones by a second git grep whose output is merged in
  // path order, which is the walk's order.
  process::Command cmd = grep_command(folder, query, opts, !opts.untracked);
  add_pathspecs(cmd, specs);
  auto started = process::Stream::start(cmd);
  if (!started)
    return std::move(started).error();
  // A child left behind on the way out (an error, a stop) is killed and reaped as it is dropped.
  std::optional<Records> tracked(std::in_place, std::move(*started), stop);

  // A folder among them is a nested repository, which a walk of the worktree does not enter.
  std::vector<std::string> untracked;
  if (opts.untracked)
    for (const std::string& f : *opts.untracked)
      if (!f.empty() && f.back() != '/')
        untracked.push_back(f);
  const std::optional<ScratchFolder> scratch =
      untracked.empty() ? std::nullopt : ScratchFolder::make();
  std::optional<Records> others;
  if (!untracked.empty()) {
    std::optional<process::Stream> child;
    if (scratch)
      child = grep_files(folder, cmd, untracked, *scratch);
    if (child) {
      others.emplace(std::move(*child), stop);
    } else {
      tracked.reset();
      process::Command walk = grep_command(folder, query, opts, true);
      add_pathspecs(walk, specs);
      auto whole = process::Stream::start(walk);
      if (!whole)
        return std::move(whole).error();
      tracked.emplace(std::move(*whole), stop);
    }
  }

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

  // The next record of each child; one stays valid while the other moves on.
  std::optional<std::string_view> mine, theirs;
  const auto advance = [](Records& from, std::optional<std::string_view>& head) -> Result<void> {
    auto got = from.next();
    if (!got)
      return std::move(got).error();
    head = *got;
    return {};
  };
  if (auto r = advance(*tracked, mine); !r)
    return std::move(r).error();
  if (others)
    if (auto r = advance(*others, theirs); !r)
      return std::move(r).error();
  bool stopped = false;
  while (mine || theirs) {
    const bool first = mine && (!theirs || record_path(*mine) <= record_path(*theirs));
    if (!on_record(first ? *mine : *theirs)) {
      stopped = true;
      break;
    }
    if (auto r = first ? advance(*tracked, mine) : advance(*others, theirs); !r)
      return std::move(r).error();
  }

  if (stopped) {
    for (Records* r : {&*tracked, others ? &*others : nullptr})
      if (r) {
        r->child().kill();
        if (auto ended = r->child().finish(); !ended)
          return std::move(ended).error();
      }
    return result;
  }
  if (auto ended = ended_well(tracked->child(), "git grep"); !ended)
    return std::move(ended).error();
  if (others)
    if (auto ended = ended_well(others->child(), "git grep"); !ended)
      return std::move(ended).error();
  return result;
}

} // namespace kelmo_core::search
