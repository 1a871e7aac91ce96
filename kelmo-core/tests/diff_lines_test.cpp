// Line hunks: fixed cases, and a comparison with the installed git over many text pairs.
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "diff_lines.h"
#include "kelmo_core/diff.h"
#include "keel/process.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
using kelmo_core::diff::DiffHunk;
using kelmo_core::diff::line_hunks;
using kelmo_core::diff::LineHunks;
using kelmo_core::diff::trim_eol;

namespace {

using Lines = std::vector<std::string>;

// Lines with their ends, as the diff cuts them.
Lines raw_lines(std::string_view text) {
  Lines out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    out.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

// Empty when `h` turns `old_text` into `new_text`: the hunks are in order, each holds the
// lines at its positions, and every line between hunks is the same on both sides.
// Otherwise what is wrong.
std::string check_applies(std::string_view old_text, std::string_view new_text,
                          const LineHunks& h) {
  const Lines a = raw_lines(old_text), b = raw_lines(new_text);
  size_t i = 0, j = 0;
  uint32_t added = 0, removed = 0;
  const auto same_until = [&](size_t to_i, size_t to_j) -> std::string {
    if (to_i < i || to_j < j || to_i - i != to_j - j || to_i > a.size() || to_j > b.size())
      return fmt::format("unchanged stretch {}..{} / {}..{} is not aligned", i, to_i, j, to_j);
    for (; i < to_i; ++i, ++j)
      if (a[i] != b[j])
        return fmt::format("old line {} and new line {} differ outside hunks", i, j);
    return "";
  };
  for (const DiffHunk& hunk : h.hunks) {
    if (hunk.removed.empty() && hunk.added.empty())
      return "empty hunk";
    if (auto e = same_until(hunk.old_start, hunk.new_start); !e.empty())
      return e;
    if (i + hunk.removed.size() > a.size() || j + hunk.added.size() > b.size())
      return "hunk runs past the end";
    for (const auto& line : hunk.removed)
      if (trim_eol(a[i++]) != line)
        return fmt::format("removed line {} is not the old line", i - 1);
    for (const auto& line : hunk.added)
      if (trim_eol(b[j++]) != line)
        return fmt::format("added line {} is not the new line", j - 1);
    added += static_cast<uint32_t>(hunk.added.size());
    removed += static_cast<uint32_t>(hunk.removed.size());
  }
  if (auto e = same_until(a.size(), b.size()); !e.empty())
    return e;
  if (added != h.added || removed != h.removed)
    return "totals differ from the hunks";
  return "";
}

// ---- git as the reference ---------------------------------------------------------------

// One hunk of `git diff -U0`, with the raw lines rebuilt from its "\ No newline" marks.
struct GitHunk {
  DiffHunk hunk;
  Lines raw_removed, raw_added;
};

// Diffs every file of a/ against the file of the same name in b/ with one git run, and
// gives the hunks per file name.
std::map<std::string, std::vector<GitHunk>> git_hunks(const fs::path& dir) {
  keel::process::Command cmd;
  cmd.program = "git";
  cmd.cwd = dir.string();
  cmd.args = {"-c",
              "core.autocrlf=false",
              "diff",
              "--no-index",
              "--no-color",
              "--no-ext-diff",
              "--no-textconv",
              "--no-renames",
              "--histogram",
              "--indent-heuristic",
              "-U0",
              "a",
              "b"};
  cmd.env_set = {
      {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"HOME", dir.string()}};
  auto out = keel::process::run(cmd);
  if (!out || out->exit_code > 1)
    throw std::runtime_error("git diff failed: " + (out ? out->err : out.error().to_string()));

  std::map<std::string, std::vector<GitHunk>> files;
  std::vector<GitHunk>* current = nullptr;
  bool in_hunk = false;
  Lines* last = nullptr;
  size_t start = 0;
  const std::string& text = out->out;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.starts_with("diff --git ")) {
      current = &files[std::string(line.substr(line.rfind('/') + 1))];
      in_hunk = false;
    } else if (line.starts_with("@@ ")) {
      unsigned s1 = 0, c1 = 1, s2 = 0, c2 = 1;
      const std::string header(line);
      if (std::sscanf(header.c_str(), "@@ -%u,%u +%u,%u", &s1, &c1, &s2, &c2) != 4) {
        c1 = c2 = 1;
        if (std::sscanf(header.c_str(), "@@ -%u,%u +%u @@", &s1, &c1, &s2) != 3 &&
            std::sscanf(header.c_str(), "@@ -%u +%u,%u", &s1, &s2, &c2) != 3 &&
            std::sscanf(header.c_str(), "@@ -%u +%u @@", &s1, &s2) != 2)
          throw std::runtime_error("unread hunk header: " + header);
      }
      GitHunk h;
      h.hunk.old_start = c1 == 0 ? s1 : s1 - 1;
      h.hunk.new_start = c2 == 0 ? s2 : s2 - 1;
      current->push_back(std::move(h));
      in_hunk = true;
    } else if (in_hunk && (line.starts_with('-') || line.starts_with('+'))) {
      GitHunk& h = current->back();
      const bool minus = line[0] == '-';
      last = minus ? &h.raw_removed : &h.raw_added;
      last->push_back(std::string(line.substr(1)) + "\n");
      (minus ? h.hunk.removed : h.hunk.added).emplace_back(trim_eol(line.substr(1)));
    } else if (in_hunk && line.starts_with("\\ ")) {
      last->back().pop_back(); // that line had no line end
    }
  }
  return files;
}

// ---- text pairs ---------------------------------------------------------------------------

// Random edits of the kinds people and tools make, on lines with their ends.
class Editor {
public:
  explicit Editor(unsigned seed) : rng_(seed) {}

  Lines text(size_t n) {
    Lines out;
    while (out.size() < n)
      for (auto& l : block(1 + pick(6)))
        out.push_back(std::move(l));
    return out;
  }

  // One to four edits.
  void edit(Lines& lines) {
    for (size_t k = 1 + pick(4); k-- > 0;)
      edit_once(lines);
  }

private:
  size_t pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng_) : 0; }

  std::string line() {
    static const char* const kinds[] = {
        "", "}", "{", "  return x;", "  }", "    break;", "\t// note", "  if (a) {", "int x = 0;"};
    const size_t k = pick(12);
    if (k < std::size(kinds))
      return std::string(kinds[k]) + "\n";
    return fmt::format("{}v{} = f({});\n", std::string(2 * pick(4), ' '), pick(40), pick(5));
  }

  // A short function-like block, blank line last: pasted twice it makes a slider.
  Lines block(size_t n) {
    Lines out{fmt::format("void f{}() {{\n", pick(30))};
    for (size_t i = 0; i < n; ++i)
      out.push_back(line());
    out.push_back("}\n");
    out.push_back("\n");
    return out;
  }

  void edit_once(Lines& lines) {
    const size_t at = pick(lines.size() + 1);
    const size_t len = std::min(1 + pick(8), lines.size() - std::min(at, lines.size()));
    const auto it = lines.begin() + static_cast<long>(at);
    switch (pick(10)) {
    case 0: { // insert fresh lines
      Lines add;
      for (size_t i = 1 + pick(6); i-- > 0;)
        add.push_back(line());
      lines.insert(it, add.begin(), add.end());
      break;
    }
    case 1: // delete
      lines.erase(it, it + static_cast<long>(len));
      break;
    case 2: { // move a block elsewhere
      Lines moved(it, it + static_cast<long>(len));
      lines.erase(it, it + static_cast<long>(len));
      const size_t to = pick(lines.size() + 1);
      lines.insert(lines.begin() + static_cast<long>(to), moved.begin(), moved.end());
      break;
    }
    case 3: { // duplicate a block right after itself
      Lines copy(it, it + static_cast<long>(len));
      lines.insert(it + static_cast<long>(len), copy.begin(), copy.end());
      break;
    }
    case 4: { // a new function next to the others
      Lines add = block(1 + pick(4));
      lines.insert(it, add.begin(), add.end());
      break;
    }
    case 5: // rewrite a line
      if (at < lines.size())
        lines[at] = line();
      break;
    case 6: // a run of blank or closing lines
      lines.insert(it, 1 + pick(3), pick(2) ? "\n" : "}\n");
      break;
    case 7: // line ends: LF <-> CRLF on a few lines
      for (size_t i = at; i < at + len && i < lines.size(); ++i) {
        std::string& l = lines[i];
        if (l.ends_with("\r\n"))
          l.erase(l.size() - 2, 1);
        else if (l.ends_with("\n"))
          l.insert(l.size() - 1, "\r");
      }
      break;
    case 8: // the final line end comes or goes
      if (!lines.empty()) {
        std::string& l = lines.back();
        if (l.ends_with("\n"))
          l.pop_back();
        else
          l.push_back('\n');
      }
      break;
    case 9: // a long run of one line: the histogram cannot anchor on it
      if (pick(4) == 0)
        lines.insert(it, 65 + pick(20), pick(2) ? "}\n" : "\n");
      break;
    }
  }

  std::mt19937 rng_;
};

std::string join(const Lines& lines) {
  std::string out;
  for (const auto& l : lines)
    out += l;
  return out;
}

struct Pair {
  std::string name, old_text, new_text;
};

void add_history(std::vector<Pair>& pairs, unsigned seed) {
  Editor ed(seed);
  Lines v = ed.text(20 + seed % 7 * 30);
  const Lines first = v;
  for (int step = 0; step < 8; ++step) {
    Lines next = v;
    ed.edit(next);
    pairs.push_back({fmt::format("h{}-{}", seed, step), join(v), join(next)});
    v = std::move(next);
  }
  pairs.push_back({fmt::format("h{}-all", seed), join(first), join(v)});
}

std::optional<std::string> real_text(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec) || fs::file_size(p, ec) > 400 * 1024)
    return std::nullopt;
  std::string s = kelmo_test::read_file(p);
  if (s.empty() || s.find('\0') != std::string::npos)
    return std::nullopt;
  return s;
}

// Pairs cut from text files of the system: related files against each other, and files
// against edited copies of themselves.
void add_real_pairs(std::vector<Pair>& pairs) {
  const std::vector<std::pair<std::string, std::string>> related = {
      {"/usr/share/common-licenses/GPL-2", "/usr/share/common-licenses/GPL-3"},
      {"/usr/share/common-licenses/LGPL-2", "/usr/share/common-licenses/LGPL-2.1"},
      {"/usr/share/common-licenses/LGPL-2.1", "/usr/share/common-licenses/LGPL-3"},
      {"/usr/share/common-licenses/GFDL-1.2", "/usr/share/common-licenses/GFDL-1.3"},
      {"/usr/share/common-licenses/MPL-1.1", "/usr/share/common-licenses/MPL-2.0"},
      {"/usr/include/c++/12/bits/stl_map.h", "/usr/include/c++/12/bits/stl_multimap.h"},
      {"/usr/include/c++/12/bits/stl_set.h", "/usr/include/c++/12/bits/stl_multiset.h"},
      {"/usr/include/c++/12/bits/unordered_map.h", "/usr/include/c++/12/bits/unordered_set.h"},
      {"/usr/include/stdio.h", "/usr/include/wchar.h"},
      {"/usr/include/string.h", "/usr/include/strings.h"},
  };
  for (const auto& [left, right] : related) {
    const auto a = real_text(left), b = real_text(right);
    if (a && b)
      pairs.push_back({"r-" + fs::path(right).filename().string(), *a, *b});
  }

  std::vector<fs::path> files;
  for (const char* dir : {"/usr/include/c++/12/bits", "/usr/include", "/usr/share/common-licenses"})
    if (fs::is_directory(dir))
      for (const auto& e : fs::directory_iterator(dir))
        files.push_back(e.path());
  std::sort(files.begin(), files.end());
  Editor ed(7);
  unsigned n = 0;
  for (size_t i = 0; i < files.size(); i += 3) {
    const auto text = real_text(files[i]);
    if (!text)
      continue;
    Lines lines = raw_lines(*text);
    ed.edit(lines);
    pairs.push_back({fmt::format("e{}", n++), *text, join(lines)});
  }
}

} // namespace

TEST(LineHunks, FixedCases) {
  struct Case {
    const char* what;
    std::string old_text, new_text;
    std::vector<DiffHunk> hunks;
  };
  const std::string X = std::string(400, 'x') + "\n", Y = std::string(300, 'y') + "\n",
                    W = std::string(500, 'w') + "\n";
  const std::vector<Case> cases = {
      {"into an empty text", "", "a\nb", {{0, 0, {}, {"a", "b"}}}},
      {"all of a text away", "a\nb\n", "", {{0, 0, {"a", "b"}, {}}}},
      {"equal texts", "a\nb\nc\n", "a\nb\nc\n", {}},
      {"middle line", "a\nb\nc\n", "a\nX\nc\n", {{1, 1, {"b"}, {"X"}}}},
      {"final line end added", "a\nb", "a\nb\n", {{1, 1, {"b"}, {"b"}}}},
      {"CRLF to LF", "a\r\nb\r\n", "a\nb\n", {{0, 0, {"a", "b"}, {"a", "b"}}}},
      {"pure insertion counts old lines before it", "a\nc\n", "a\nb\nc\n", {{1, 1, {}, {"b"}}}},
      {"pure removal counts new lines before it", "a\nb\nc\n", "a\nc\n", {{1, 1, {"b"}, {}}}},
      {"two hunks",
       "a\nb\nc\nd\ne\n",
       "A\nb\nc\nd\nE\n",
       {{0, 0, {"a"}, {"A"}}, {4, 4, {"e"}, {"E"}}}},
      // The old side's runs slide first; the new side's then line up with them.
      {"runs on both sides line up", "a\na\n}\n", "a\n}\n}\n", {{1, 1, {"a"}, {"}"}}}},
      // Without context lines git drops a common tail of whole 1 KiB blocks before
      // diffing; a run next to it cannot slide into it.
      {"run stops at the dropped common tail",
       Y + X + "}\n" + Y + Y + Y + W,
       Y + X + "}\n" + Y + Y + W,
       {{4, 4, {Y.substr(0, 300)}, {}}}},
      // A pasted copy of a function's first two lines could sit above or below the
      // original's; the indent heuristic puts it above, where it starts at indent 0.
      {"indent heuristic",
       "int f() {\n    x();\n}\n",
       "int f() {\n    x();\nint f() {\n    x();\n}\n",
       {{0, 0, {}, {"int f() {", "    x();"}}}},
  };
  for (const auto& c : cases) {
    const LineHunks h = line_hunks(c.old_text, c.new_text);
    EXPECT_EQ(h.hunks, c.hunks) << c.what;
    EXPECT_EQ(check_applies(c.old_text, c.new_text, h), "") << c.what;
  }
}

TEST(LineHunks, TrimEol) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a", "a"},       {"a\n", "a"}, {"a\r\n", "a"}, {"a\n\n", "a"},    {"a\n\r", "a\n"},
      {"a\r\r\n", "a"}, {"\r", ""},   {"", ""},       {"a\rb\n", "a\rb"}};
  for (const auto& [line, want] : cases)
    EXPECT_EQ(trim_eol(line), want) << line;
}

// A long run of one repeated line leaves the histogram without an anchor; the Myers
// diff takes over and its hunks must still turn the old text into the new one.
TEST(LineHunks, RepeatedLinesGoToTheFallbackAndStillApply) {
  std::string old_text, new_text;
  for (int i = 0; i < 160; ++i) {
    old_text += i % 2 == 0 ? "\n" : "}\n";
    new_text += i % 3 == 0 ? "\n" : "}\n";
  }
  bool fell_back = false;
  const LineHunks h = kelmo_core::diff::detail::line_hunks(old_text, new_text, &fell_back);
  EXPECT_TRUE(fell_back);
  EXPECT_EQ(check_applies(old_text, new_text, h), "");
  EXPECT_FALSE(h.hunks.empty());
}

// Every pair gives git's hunks; only where the histogram fell back to the Myers diff may
// the alignment differ, and then the hunks must still apply.
TEST(LineHunks, SameHunksAsGit) {
  std::vector<Pair> pairs;
  for (unsigned seed = 1; seed <= 40; ++seed)
    add_history(pairs, seed);
  const size_t generated = pairs.size();
  add_real_pairs(pairs);
  ASSERT_GT(pairs.size() - generated, 100u) << "too few text files found on this system";

  kelmo_test::TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  for (const auto& p : pairs) {
    kelmo_test::write_file(dir / "a" / p.name, p.old_text);
    kelmo_test::write_file(dir / "b" / p.name, p.new_text);
  }
  const auto expected = git_hunks(dir.path());

  size_t fallback = 0, compared = 0;
  for (const auto& p : pairs) {
    bool fell_back = false;
    const LineHunks ours = kelmo_core::diff::detail::line_hunks(p.old_text, p.new_text, &fell_back);
    EXPECT_EQ(check_applies(p.old_text, p.new_text, ours), "") << p.name;

    std::vector<DiffHunk> theirs;
    const auto it = expected.find(p.name);
    if (it != expected.end()) {
      const Lines a = raw_lines(p.old_text), b = raw_lines(p.new_text);
      for (const GitHunk& g : it->second) {
        // The parse of git's output holds the very lines of the two texts.
        for (size_t k = 0; k < g.raw_removed.size(); ++k)
          ASSERT_EQ(g.raw_removed[k], a.at(g.hunk.old_start + k)) << p.name;
        for (size_t k = 0; k < g.raw_added.size(); ++k)
          ASSERT_EQ(g.raw_added[k], b.at(g.hunk.new_start + k)) << p.name;
        theirs.push_back(g.hunk);
      }
    }
    if (fell_back) {
      ++fallback;
      continue;
    }
    ++compared;
    EXPECT_EQ(ours.hunks, theirs) << p.name;
  }
  // The comparison must be the rule, the fallback the exception.
  EXPECT_GT(compared, 4 * fallback) << compared << " compared, " << fallback << " fell back";
  EXPECT_GT(fallback, 0u) << "no pair reached the fallback";
}
