// Line hunks as git computes them for `git diff --histogram --indent-heuristic -U0`:
//
//  1. The common tail is cut the way git cuts it for a diff without context lines.
//  2. Lines are interned to integer ids once, so every later comparison is one integer test.
//  3. The histogram diff marks changed lines: in each region it anchors on the longest run of
//     common lines that contains the rarest line, then does the same on both sides of it.
//     A region whose common lines all repeat too often goes to a Myers diff instead.
//  4. Each run of changed lines is slid over equal neighbours, first in the old text and then
//     in the new one: to line up with a change on the other side, or else to the position
//     the indent heuristic scores best.
//  5. The marks become hunks.
#include "diff_lines.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace kelmo_core::diff {
namespace {

constexpr uint32_t kNone = UINT32_MAX;

// One text: its lines with their ends, their ids and the changed marks. `changed` has a
// zero sentinel before the first and after the last line, so group walks need no bounds.
struct Side {
  std::vector<std::string_view> lines{};
  std::vector<uint32_t> ids{};
  std::vector<char> marks{};
  char* changed = nullptr;

  explicit Side(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
      const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
      const size_t end = nl ? static_cast<const char*>(nl) - text.data() + 1 : text.size();
      lines.push_back(text.substr(start, end - start));
      start = end;
    }
    marks.assign(lines.size() + 2, 0);
    changed = marks.data() + 1;
  }
  long size() const { return static_cast<long>(lines.size()); }
};

// Gives equal lines of both texts the same id; returns the number of distinct lines.
uint32_t intern(Side& a, Side& b) {
  std::unordered_map<std::string_view, uint32_t> ids;
  ids.reserve(a.lines.size() + b.lines.size());
  for (Side* side : {&a, &b}) {
    side->ids.reserve(side->lines.size());
    for (std::string_view line : side->lines)
      side->ids.push_back(ids.try_emplace(line, static_cast<uint32_t>(ids.size())).first->second);
  }
  return static_cast<uint32_t>(ids.size());
}

// For a diff without context lines git first drops the common tail in whole 1 KiB blocks
// and then takes back the bytes up to and including the first line end inside them, so
// that whole lines go. Changes next to the cut cannot slide into it; making the same cut
// keeps them where git puts them. Gives the number of bytes to drop from both ends.
size_t common_tail_cut(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 1024;
  const size_t smaller = std::min(a.size(), b.size());
  size_t trimmed = 0;
  while (trimmed + kBlock <= smaller &&
         std::memcmp(a.data() + a.size() - trimmed - kBlock, b.data() + b.size() - trimmed - kBlock,
                     kBlock) == 0)
    trimmed += kBlock;
  const char* cut = a.data() + a.size() - trimmed;
  size_t recovered = 0;
  while (recovered < trimmed)
    if (cut[recovered++] == '\n')
      break;
  return trimmed - recovered;
}

// The Myers diff of one region, in linear space by middle snakes, giving up on minimality
// once a split costs more than `max_cost` edits: used where the histogram cannot anchor.
class Myers {
public:
  Myers(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, char* changed_a,
        char* changed_b)
      : a_(a.data()), b_(b.data()), ca_(changed_a), cb_(changed_b) {}

  void run(long off1, long lim1, long off2, long lim2) {
    // Diagonals d = i1 - i2 of this region lie in [off1 - lim2, lim1 - off2]; one more on
    // each side holds the sentinels.
    forward_.assign(static_cast<size_t>((lim1 - off1) + (lim2 - off2) + 3), 0);
    backward_.assign(forward_.size(), 0);
    base_ = off1 - lim2 - 1;
    max_cost_ = 1;
    for (long n = (lim1 - off1) + (lim2 - off2) + 3; n > 0; n >>= 2)
      max_cost_ <<= 1;
    max_cost_ = std::max(max_cost_, 256L);

    struct Box {
      long off1, lim1, off2, lim2;
    };
    std::vector<Box> todo{{off1, lim1, off2, lim2}};
    while (!todo.empty()) {
      Box x = todo.back();
      todo.pop_back();
      while (x.off1 < x.lim1 && x.off2 < x.lim2 && a_[x.off1] == b_[x.off2])
        ++x.off1, ++x.off2;
      while (x.off1 < x.lim1 && x.off2 < x.lim2 && a_[x.lim1 - 1] == b_[x.lim2 - 1])
        --x.lim1, --x.lim2;
      if (x.off1 == x.lim1 || x.off2 == x.lim2) {
        mark_all(x.off1, x.lim1, x.off2, x.lim2);
        continue;
      }
      const auto [s1, s2] = split(x.off1, x.lim1, x.off2, x.lim2);
      if ((s1 == x.off1 && s2 == x.off2) || (s1 == x.lim1 && s2 == x.lim2)) {
        mark_all(x.off1, x.lim1, x.off2, x.lim2); // no progress: still a valid diff
        continue;
      }
      todo.push_back({s1, x.lim1, s2, x.lim2});
      todo.push_back({x.off1, s1, x.off2, s2});
    }
  }

private:
  static constexpr long kFar = LONG_MAX / 4;

  long& fwd(long d) { return forward_[static_cast<size_t>(d - base_)]; }
  long& bwd(long d) { return backward_[static_cast<size_t>(d - base_)]; }

  void mark_all(long off1, long lim1, long off2, long lim2) {
    std::fill(ca_ + off1, ca_ + lim1, 1);
    std::fill(cb_ + off2, cb_ + lim2, 1);
  }

  // A point on an edit path through the box where the path can be cut in two: where the
  // furthest-reaching forward and backward paths meet, or the best one reached so far once
  // the cost passes `max_cost_`.
  std::pair<long, long> split(long off1, long lim1, long off2, long lim2) {
    const long dmin = off1 - lim2, dmax = lim1 - off2;
    const long fmid = off1 - off2, bmid = lim1 - lim2;
    const bool odd = ((fmid - bmid) & 1) != 0;
    long fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    fwd(fmid) = off1;
    bwd(bmid) = lim1;
    for (long cost = 1;; ++cost) {
      if (fmin > dmin)
        fwd(--fmin - 1) = -1;
      else
        ++fmin;
      if (fmax < dmax)
        fwd(++fmax + 1) = -1;
      else
        --fmax;
      for (long d = fmax; d >= fmin; d -= 2) {
        long i1 = fwd(d - 1) >= fwd(d + 1) ? fwd(d - 1) + 1 : fwd(d + 1);
        long i2 = i1 - d;
        while (i1 < lim1 && i2 < lim2 && a_[i1] == b_[i2])
          ++i1, ++i2;
        fwd(d) = i1;
        if (odd && bmin <= d && d <= bmax && bwd(d) <= i1)
          return {i1, i2};
      }

      if (bmin > dmin)
        bwd(--bmin - 1) = kFar;
      else
        ++bmin;
      if (bmax < dmax)
        bwd(++bmax + 1) = kFar;
      else
        --bmax;
      for (long d = bmax; d >= bmin; d -= 2) {
        long i1 = bwd(d - 1) < bwd(d + 1) ? bwd(d - 1) : bwd(d + 1) - 1;
        long i2 = i1 - d;
        while (i1 > off1 && i2 > off2 && a_[i1 - 1] == b_[i2 - 1])
          --i1, --i2;
        bwd(d) = i1;
        if (!odd && fmin <= d && d <= fmax && i1 <= fwd(d))
          return {i1, i2};
      }

      if (cost >= max_cost_)
        return best_reached(off1, lim1, off2, lim2, fmin, fmax, bmin, bmax);
    }
  }

  // Of the furthest forward point and the furthest backward point, the one that got further.
  std::pair<long, long> best_reached(long off1, long lim1, long off2, long lim2, long fmin,
                                     long fmax, long bmin, long bmax) {
    long fbest = -1, fbest1 = -1;
    for (long d = fmax; d >= fmin; d -= 2) {
      long i1 = std::min(fwd(d), lim1);
      long i2 = i1 - d;
      if (lim2 < i2)
        i1 = lim2 + d, i2 = lim2;
      if (fbest < i1 + i2)
        fbest = i1 + i2, fbest1 = i1;
    }
    long bbest = kFar, bbest1 = kFar;
    for (long d = bmax; d >= bmin; d -= 2) {
      long i1 = std::max(off1, bwd(d));
      long i2 = i1 - d;
      if (i2 < off2)
        i1 = off2 + d, i2 = off2;
      if (i1 + i2 < bbest)
        bbest = i1 + i2, bbest1 = i1;
    }
    if ((lim1 + lim2) - bbest < fbest - (off1 + off2))
      return {fbest1, fbest - fbest1};
    return {bbest1, bbest - bbest1};
  }

  const uint32_t* a_;
  const uint32_t* b_;
  char* ca_;
  char* cb_;
  std::vector<long> forward_{}, backward_{};
  long base_ = 0;
  long max_cost_ = 256;
};

// The histogram diff. Regions are worked off a stack rather than by recursion, so that a
// long chain of anchors cannot exhaust a thread's stack; the order does not matter, as
// every region marks only its own lines.
class Histogram {
public:
  Histogram(Side& a, Side& b, uint32_t distinct)
      : a_(a), b_(b), first_(distinct), count_(distinct), stamp_(distinct, 0),
        next_(a.lines.size(), kNone) {}

  // Marks the changed lines of both sides; true when some region went to the Myers diff.
  bool run() {
    bool fell_back = false;
    std::vector<Region> todo{
        {0, static_cast<uint32_t>(a_.lines.size()), 0, static_cast<uint32_t>(b_.lines.size())}};
    while (!todo.empty()) {
      const Region r = todo.back();
      todo.pop_back();
      if (r.count1 == 0 || r.count2 == 0) {
        mark(r);
        continue;
      }
      Lcs lcs;
      switch (find_lcs(r, lcs)) {
      case Anchor::None:
        mark(r);
        break;
      case Anchor::TooCommon:
        Myers(a_.ids, b_.ids, a_.changed, b_.changed)
            .run(r.line1, r.line1 + r.count1, r.line2, r.line2 + r.count2);
        fell_back = true;
        break;
      case Anchor::Found:
        todo.push_back({lcs.end1 + 1, r.line1 + r.count1 - lcs.end1 - 1, lcs.end2 + 1,
                        r.line2 + r.count2 - lcs.end2 - 1});
        todo.push_back({r.line1, lcs.begin1 - r.line1, r.line2, lcs.begin2 - r.line2});
        break;
      }
    }
    return fell_back;
  }

private:
  // A line that occurs more often than this in a region's old side is never an anchor.
  static constexpr uint32_t kMaxOccurrences = 64;

  struct Region {
    uint32_t line1, count1, line2, count2;
  };
  // The common run, ends inclusive.
  struct Lcs {
    uint32_t begin1 = 0, end1 = 0, begin2 = 0, end2 = 0;
    bool found = false;
  };
  enum class Anchor { None, Found, TooCommon };

  void mark(const Region& r) {
    std::fill(a_.changed + r.line1, a_.changed + r.line1 + r.count1, 1);
    std::fill(b_.changed + r.line2, b_.changed + r.line2 + r.count2, 1);
  }

  Anchor find_lcs(const Region& r, Lcs& lcs) {
    // Index the old side: per distinct line its first occurrence and how often it occurs;
    // per line the next occurrence of the same line. Stamps stand for clearing the tables.
    ++generation_;
    const uint32_t end1 = r.line1 + r.count1 - 1;
    for (uint32_t p = end1 + 1; p-- > r.line1;) {
      const uint32_t id = a_.ids[p];
      if (stamp_[id] == generation_) {
        next_[p] = first_[id];
        first_[id] = p;
        if (count_[id] != UINT32_MAX)
          ++count_[id];
      } else {
        stamp_[id] = generation_;
        first_[id] = p;
        count_[id] = 1;
        next_[p] = kNone;
      }
    }

    best_count_ = kMaxOccurrences + 1;
    has_common_ = false;
    for (uint32_t b = r.line2; b < r.line2 + r.count2;)
      b = try_lcs(r, b, lcs);
    if (has_common_ && best_count_ > kMaxOccurrences)
      return Anchor::TooCommon;
    return lcs.found ? Anchor::Found : Anchor::None;
  }

  // Tries every occurrence of new line `b_ptr` in the old side as the seed of a common run
  // and keeps a run that is longer, or whose rarest line is rarer, than the best so far.
  // Gives the next new line worth trying.
  uint32_t try_lcs(const Region& r, uint32_t b_ptr, Lcs& lcs) {
    uint32_t b_next = b_ptr + 1;
    const uint32_t id = b_.ids[b_ptr];
    if (stamp_[id] != generation_)
      return b_next;
    has_common_ = true;
    const uint32_t occurrences = count_[id];
    if (occurrences > best_count_)
      return b_next;

    const uint32_t end1 = r.line1 + r.count1 - 1, end2 = r.line2 + r.count2 - 1;
    const uint32_t* a = a_.ids.data();
    const uint32_t* b = b_.ids.data();
    uint32_t as = first_[id];
    for (;;) {
      uint32_t np = next_[as];
      uint32_t bs = b_ptr, ae = as, be = b_ptr, rarest = occurrences;
      while (r.line1 < as && r.line2 < bs && a[as - 1] == b[bs - 1]) {
        --as, --bs;
        if (rarest > 1)
          rarest = std::min(rarest, count_[a[as]]);
      }
      while (ae < end1 && be < end2 && a[ae + 1] == b[be + 1]) {
        ++ae, ++be;
        if (rarest > 1)
          rarest = std::min(rarest, count_[a[ae]]);
      }
      if (b_next <= be)
        b_next = be + 1;
      const uint32_t best_length = lcs.found ? lcs.end1 - lcs.begin1 : 0;
      if (best_length < ae - as || rarest < best_count_) {
        lcs = {as, ae, bs, be, true};
        best_count_ = rarest;
      }
      if (np == kNone)
        return b_next;
      while (np <= ae) {
        np = next_[np];
        if (np == kNone)
          return b_next;
      }
      as = np;
    }
  }

  Side& a_;
  Side& b_;
  std::vector<uint32_t> first_, count_, stamp_, next_;
  uint32_t generation_ = 0;
  uint32_t best_count_ = 0;
  bool has_common_ = false;
};

// ---- Sliding changed runs -------------------------------------------------------------

// A run of changed lines [start, end); empty (start == end) above unchanged line `start`.
struct Group {
  long start = 0, end = 0;
};

void group_init(const Side& s, Group& g) {
  g.start = g.end = 0;
  while (s.changed[g.end])
    ++g.end;
}

// Moves to the next group; false at the end of the text.
bool group_next(const Side& s, Group& g) {
  if (g.end == s.size())
    return false;
  g.start = g.end + 1;
  for (g.end = g.start; s.changed[g.end]; ++g.end) {
  }
  return true;
}

// Moves to the previous group; false at the start of the text.
bool group_previous(const Side& s, Group& g) {
  if (g.start == 0)
    return false;
  g.end = g.start - 1;
  for (g.start = g.end; s.changed[g.start - 1]; --g.start) {
  }
  return true;
}

// Slides the group one line down when the line after it equals its first line, taking in
// a group it then touches.
bool group_slide_down(Side& s, Group& g) {
  if (g.end < s.size() && s.ids[g.start] == s.ids[g.end]) {
    s.changed[g.start++] = 0;
    s.changed[g.end++] = 1;
    while (s.changed[g.end])
      ++g.end;
    return true;
  }
  return false;
}

bool group_slide_up(Side& s, Group& g) {
  if (g.start > 0 && s.ids[g.start - 1] == s.ids[g.end - 1]) {
    s.changed[--g.start] = 1;
    s.changed[--g.end] = 0;
    while (s.changed[g.start - 1])
      --g.start;
    return true;
  }
  return false;
}

// The indent heuristic's view of a cut between two lines, and its scoring. The weights are
// git's, found by measuring a large corpus of human-judged sliders.
constexpr int kMaxIndent = 200;
constexpr int kMaxBlanks = 20;
constexpr int kStartOfFilePenalty = 1;
constexpr int kEndOfFilePenalty = 21;
constexpr int kTotalBlankWeight = -30;
constexpr int kPostBlankWeight = 6;
constexpr int kRelativeIndentPenalty = -4;
constexpr int kRelativeIndentWithBlankPenalty = 10;
constexpr int kRelativeOutdentPenalty = 24;
constexpr int kRelativeOutdentWithBlankPenalty = 17;
constexpr int kRelativeDedentPenalty = 23;
constexpr int kRelativeDedentWithBlankPenalty = 17;
constexpr int kIndentWeight = 60;
constexpr long kMaxSliding = 100;

// Columns of leading white space, a tab reaching the next multiple of 8, capped at
// kMaxIndent; -1 for a line of white space only. git's white space: " \t\n\r".
int indent_of(std::string_view line) {
  int n = 0;
  for (char c : line) {
    if (c == ' ')
      n += 1;
    else if (c == '\t')
      n += 8 - n % 8;
    else if (c != '\n' && c != '\r')
      return n;
    if (n >= kMaxIndent)
      return kMaxIndent;
  }
  return -1;
}

struct SplitMeasure {
  bool end_of_file = false;
  int indent = -1;      // of the line just below the cut; -1 when blank
  int pre_blank = 0;    // blank lines just above the cut
  int pre_indent = -1;  // of the nearest non-blank line above; -1 when none
  int post_blank = 0;   // blank lines after the line just below the cut
  int post_indent = -1; // of the nearest non-blank line after that; -1 when none
};

struct SplitScore {
  int effective_indent = 0;
  int penalty = 0;
};

// Measures a cut just above line `split`.
SplitMeasure measure_split(const Side& s, long split) {
  SplitMeasure m;
  if (split >= s.size()) {
    m.end_of_file = true;
    m.indent = -1;
  } else {
    m.indent = indent_of(s.lines[split]);
  }
  for (long i = split - 1; i >= 0; --i) {
    m.pre_indent = indent_of(s.lines[i]);
    if (m.pre_indent != -1)
      break;
    if (++m.pre_blank == kMaxBlanks) {
      m.pre_indent = 0;
      break;
    }
  }
  for (long i = split + 1; i < s.size(); ++i) {
    m.post_indent = indent_of(s.lines[i]);
    if (m.post_indent != -1)
      break;
    if (++m.post_blank == kMaxBlanks) {
      m.post_indent = 0;
      break;
    }
  }
  return m;
}

void score_add_split(const SplitMeasure& m, SplitScore& s) {
  if (m.pre_indent == -1 && m.pre_blank == 0)
    s.penalty += kStartOfFilePenalty;
  if (m.end_of_file)
    s.penalty += kEndOfFilePenalty;

  // Blank lines after the cut, the one right below it included.
  const int post_blank = m.indent == -1 ? 1 + m.post_blank : 0;
  const int total_blank = m.pre_blank + post_blank;
  s.penalty += kTotalBlankWeight * total_blank;
  s.penalty += kPostBlankWeight * post_blank;

  const int indent = m.indent != -1 ? m.indent : m.post_indent;
  const bool any_blanks = total_blank != 0;
  s.effective_indent += indent; // -1 at the end of the text

  if (indent == -1 || m.pre_indent == -1 || indent == m.pre_indent)
    return;
  if (indent > m.pre_indent) {
    s.penalty += any_blanks ? kRelativeIndentWithBlankPenalty : kRelativeIndentPenalty;
  } else if (m.post_indent != -1 && m.post_indent > indent) {
    // Outdented, and the next line indented again: likely the start of a block.
    s.penalty += any_blanks ? kRelativeOutdentWithBlankPenalty : kRelativeOutdentPenalty;
  } else {
    // Outdented: likely the end of a block.
    s.penalty += any_blanks ? kRelativeDedentWithBlankPenalty : kRelativeDedentPenalty;
  }
}

// Negative when `a` is the better score; only the sign of the indent difference counts.
int score_cmp(const SplitScore& a, const SplitScore& b) {
  const int indents =
      (a.effective_indent > b.effective_indent) - (a.effective_indent < b.effective_indent);
  return kIndentWeight * indents + (a.penalty - b.penalty);
}

// Slides every changed run of `x` (merging runs that meet) as far down as it goes, then
// back up to line up with a change of `other` when it passed one, or else to the place
// the indent heuristic scores best.
void compact(Side& x, const Side& other) {
  Group g, go;
  group_init(x, g);
  group_init(other, go);
  for (;;) {
    if (g.end != g.start) {
      long group_size = 0, earliest_end = 0, end_matching_other = -1;
      do {
        group_size = g.end - g.start;
        end_matching_other = -1;
        while (group_slide_up(x, g))
          group_previous(other, go);
        earliest_end = g.end;
        if (go.end > go.start)
          end_matching_other = g.end;
        while (group_slide_down(x, g)) {
          group_next(other, go);
          if (go.end > go.start)
            end_matching_other = g.end;
        }
      } while (group_size != g.end - g.start);

      if (g.end == earliest_end) {
        // cannot move
      } else if (end_matching_other != -1) {
        while (go.end == go.start) {
          group_slide_up(x, g);
          group_previous(other, go);
        }
      } else {
        long shift = std::max({earliest_end, g.end - group_size - 1, g.end - kMaxSliding});
        long best_shift = -1;
        SplitScore best;
        for (; shift <= g.end; ++shift) {
          SplitScore score;
          score_add_split(measure_split(x, shift), score);
          score_add_split(measure_split(x, shift - group_size), score);
          if (best_shift == -1 || score_cmp(score, best) <= 0) {
            best = score;
            best_shift = shift;
          }
        }
        while (g.end > best_shift) {
          group_slide_up(x, g);
          group_previous(other, go);
        }
      }
    }
    if (!group_next(x, g))
      break;
    group_next(other, go);
  }
}

std::vector<std::string> trimmed_lines(const Side& s, long from, long to) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(to - from));
  for (long i = from; i < to; ++i)
    out.emplace_back(trim_eol(s.lines[static_cast<size_t>(i)]));
  return out;
}

} // namespace

std::string_view trim_eol(std::string_view line) {
  while (!line.empty() && line.back() == '\n')
    line.remove_suffix(1);
  while (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}

LineHunks detail::line_hunks(std::string_view old_text, std::string_view new_text,
                             bool* fell_back) {
  *fell_back = false;
  const size_t cut = common_tail_cut(old_text, new_text);
  Side a(old_text.substr(0, old_text.size() - cut));
  Side b(new_text.substr(0, new_text.size() - cut));
  const uint32_t distinct = intern(a, b);
  *fell_back = Histogram(a, b, distinct).run();
  compact(a, b);
  compact(b, a);

  // Unchanged lines pair up in order; each stretch of changes between them is one hunk.
  LineHunks out;
  long i1 = 0, i2 = 0;
  while (i1 < a.size() || i2 < b.size()) {
    if (!a.changed[i1] && !b.changed[i2]) {
      ++i1, ++i2;
      continue;
    }
    const long s1 = i1, s2 = i2;
    while (a.changed[i1])
      ++i1;
    while (b.changed[i2])
      ++i2;
    DiffHunk h{static_cast<uint32_t>(s1), static_cast<uint32_t>(s2), trimmed_lines(a, s1, i1),
               trimmed_lines(b, s2, i2)};
    out.removed += static_cast<uint32_t>(h.removed.size());
    out.added += static_cast<uint32_t>(h.added.size());
    out.hunks.push_back(std::move(h));
  }
  return out;
}

LineHunks line_hunks(std::string_view old_text, std::string_view new_text) {
  bool fell_back = false;
  return detail::line_hunks(old_text, new_text, &fell_back);
}

} // namespace kelmo_core::diff
