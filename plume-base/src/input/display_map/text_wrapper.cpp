#include "plume_base/input/display_map/text_wrapper.h"
#include "line_rows.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "plume_base/unicode.h"
#include "plume_base/utf8.h"

namespace plume_base::input::display_map {
namespace text_wrapper {

using uifw::Pixels;

namespace {

using sum_tree::Bias;

// Characters from space to tilde.
constexpr size_t kPrintable = 0x7F - 0x20;
// Leading spaces counted as a line's indent at most.
constexpr uint32_t kMaxIndent = 256;
// Bytes read past the last character a row may end at, so that the segmentation of the window
// sees the clusters and break rules that continue there.
constexpr size_t kLookahead = 64;
// Room left by rows of plain text in a font with kerning.
constexpr float kPairMargin = 0.5f;
// The first characters a font meets are measured only against one another; the later ones
// against every printable character, as are the first ones, one with each later character.
constexpr size_t kFirstMeasuredAmongThemselves = 10;
// How much of a text about to be wrapped is looked through for the characters it will meet.
constexpr size_t kExpectedBytes = 4096;
// How many characters on each side of a pair its probe keeps when the pair is measured apart
// from the rest of it.
constexpr size_t kProbeReach = 2;

// Lines longer than this also end rows at sync points (see `LineRows::sync_in`): rows wrapped
// greedily from a line's start never line up with the old ones again once an edit moved one of
// them onto another break (text with evenly spaced breaks keeps the shift to its end), so an
// edit near the start of a line of megabytes re-wrapped all of the rest.
constexpr size_t kSyncedLine = 16 * 1024;
// A sync point follows a space and is picked by a hash of the bytes around it, about one
// candidate in kSyncOneIn; of candidates closer than kSyncGap only the first counts, so that a
// text repeating itself is not cut at every repetition.
constexpr size_t kSyncHashed = 16; // bytes hashed on each side
constexpr uint64_t kSyncOneIn = 64;
constexpr size_t kSyncGap = 1024;
// How far back from a sync point the text decides it.
constexpr size_t kSyncReach = kSyncGap + kSyncHashed + 1;

// How far past the width a row's window reaches: plain widths from the measured pairs are close
// to the shaped ones, and shaped rows of other text rarely come out narrower than this.
float window_slack(float width) {
  return 1.0f + 0.02f * std::max(width, 0.0f);
}

// Characters whose shaped advance is their own advance, give or take kerning, and each of which
// is a grapheme of its own: Latin, Greek and Cyrillic letters, punctuation and symbols, and the
// CJK and Hangul blocks, pictographs. Combining marks, joiners, variation selectors, tabs,
// controls, complex scripts and emoji sequences are not.
bool shapes_plainly(char32_t c) {
  if (c < 0x80)
    return c >= 0x20 && c < 0x7F;
  return (c >= 0xA0 && c <= 0x2FF && c != 0xAD) || (c >= 0x370 && c <= 0x482) ||
         (c >= 0x48A && c <= 0x52F) || (c >= 0x1E00 && c <= 0x1FFF) ||
         (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
         (c >= 0x2070 && c <= 0x20CF) || (c >= 0x2100 && c <= 0x2BFF) ||
         (c >= 0x2E80 && c <= 0x3029) || (c >= 0x3030 && c <= 0x3098) ||
         (c >= 0x309B && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF01 && c <= 0xFF9D) ||
         (c >= 0xFFA0 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF) ||
         // Emoji and other pictographs alone; the joiners, modifiers, selectors and regional
         // indicators that make sequences of them are not plain.
         (c >= 0x1F000 && c <= 0x1F1E5) || (c >= 0x1F200 && c <= 0x1F3FA) ||
         (c >= 0x1F400 && c <= 0x1FAFF);
}

uint32_t leading_spaces(std::string_view line) {
  uint32_t n = 0;
  while (n < line.size() && n < kMaxIndent && line[n] == ' ')
    ++n;
  return n;
}

} // namespace

} // namespace text_wrapper

using text_measurer::TextMeasurer;
using text_wrapper::kPrintable;
using uifw::Pixels;

struct AdvanceCache {
  uifw::Font font;
  Pixels size;
  // An ASCII character's advance, measured when first asked for (-1 until then): a text meets
  // a few of them, and each costs the face a glyph load.
  std::array<float, 128> ascii = [] {
    std::array<float, 128> none;
    none.fill(-1.0f);
    return none;
  }();
  std::unordered_map<char32_t, float> other;
  // Printable ASCII as the shaper lays it out: the width of a character shaped alone, and its
  // advance when another follows (kerning included), as the character's probe measures them:
  // the character between each printable character and after the last ("a a!a\"...a~a"), each
  // pair measured in the probe of whichever of its two characters came first. A character is
  // measured when it is first met, and a row's characters are all measured before it is asked.
  // The first characters met (a short text holds only those) are paired with one another only:
  // each such pair is cut from the probe it belongs to with the characters around it, the
  // contexts that ligatures and contextual forms look at, so that it measures what the whole
  // probe does. The later characters take their whole probes, and each of them completes one of
  // the first ones, so that a long text pays about what it always paid. A field of one short
  // line, drawn in the frame that opens it, shapes a few dozen characters for each of its
  // characters instead of about two hundred.
  std::array<bool, kPrintable> probed{};
  // Measured against every printable character.
  std::array<bool, kPrintable> complete{};
  size_t measured = 0, incomplete = 0;
  std::array<float, kPrintable> alone{};
  std::vector<float> followed; // [first * kPrintable + second], once either is measured whole
  // Every character is measured whole from now on (see `expect`).
  bool whole_from_now = false;
  // A measured pair advances otherwise than its first character alone.
  bool kerns = false;
  // True while every character is measured whole and every pair of them advances like its first
  // character alone: no kerning so far. Not while pairs with some character are unknown.
  bool kerning_free = false;
  // How far a run of three of a character shapes from what its pairs predict: contextual
  // alternates change some characters' widths in runs, and a window holding them keeps that
  // much more room per such character.
  std::array<float, kPrintable> contextual{};
  // Per byte, for a printable character already measured: the most it advances before any
  // measured character, with the room it keeps when contextual; a row of such characters takes
  // at most the sum of theirs. Others: -1.
  std::array<float, 256> at_most = [] {
    std::array<float, 256> none;
    none.fill(-1.0f);
    return none;
  }();
  // Characters past ASCII alone, and pairs with one, measured when first met; pairs are keyed
  // (first << 32 | second).
  std::unordered_map<char32_t, float> other_alone;
  std::unordered_map<uint64_t, float> other_pairs;

  // The advance of a character alone.
  float of(char32_t c, TextMeasurer& m) {
    if (c < 0x80) {
      if (ascii[c] < 0.0f)
        ascii[c] = m.advance(font, size, c).value;
      return ascii[c];
    }
    auto it = other.find(c);
    if (it == other.end())
      it = other.emplace(c, m.advance(font, size, c).value).first;
    return it->second;
  }

  static bool printable(char32_t c) { return c >= 0x20 && c < 0x7F; }

  // The width of a plain character shaped alone.
  float alone_of(char32_t c, TextMeasurer& m) {
    if (printable(c)) {
      probe(c, m);
      return alone[c - 0x20];
    }
    auto it = other_alone.find(c);
    if (it == other_alone.end()) {
      std::string one;
      utf8::append(one, c);
      it = other_alone.emplace(c, m.carets(font, size, one).back().second.value).first;
    }
    return it->second;
  }

  // Ideographs, kana, Hangul and fullwidth forms: square glyphs set without kerning.
  static bool wide(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF01 && c <= 0xFF60) ||
           (c >= 0x20000 && c <= 0x3FFFF);
  }

  // The advance of plain character `a` when plain character `b` follows it. Pairs with a wide
  // character are not measured: there are too many of them in a text of ideographs, and they
  // do not kern.
  float before(char32_t a, char32_t b, TextMeasurer& m) {
    if (printable(a) && printable(b)) {
      probe(a, m);
      probe(b, m);
      return followed[(a - 0x20) * kPrintable + (b - 0x20)];
    }
    if (wide(a) || wide(b))
      return alone_of(a, m);
    uint64_t key = static_cast<uint64_t>(a) << 32 | b;
    auto it = other_pairs.find(key);
    if (it == other_pairs.end()) {
      std::string pair;
      utf8::append(pair, a);
      size_t second = pair.size();
      utf8::append(pair, b);
      float x = 0;
      for (const auto& [at, px] : m.carets(font, size, pair))
        if (at == second)
          x = px.value;
      it = other_pairs.emplace(key, x).first;
    }
    return it->second;
  }

  // How much more room a run of plain character `c` takes than its pairs say.
  float contextual_of(char32_t c, TextMeasurer& m) {
    probe(c, m);
    return contextual[c - 0x20];
  }

  // Asked for at every character: the check stays inline, the measuring does not.
  void probe(char32_t c, TextMeasurer& m) {
    if (!probed[c - 0x20])
      measure(c - 0x20, m);
  }

  // Character `q` of character `c`'s probe.
  static char probe_char(size_t c, size_t q) {
    return static_cast<char>(0x20 + (q % 2 == 0 ? c : q / 2));
  }
  static constexpr size_t kProbeLen = 2 * kPrintable + 1;

  float& pair(size_t first, size_t second) { return followed[first * kPrintable + second]; }
  void note_pair(size_t first, size_t second) {
    kerns = kerns || std::fabs(pair(first, second) - alone[first]) >= 1e-3f;
  }
  // Raises the bound of measured character `c` to what it advances before `next`.
  void bound(size_t c, size_t next) {
    at_most[0x20 + c] = std::max(at_most[0x20 + c], pair(c, next) + contextual[c]);
  }

  void measure(size_t a, TextMeasurer& m) {
    if (followed.empty())
      followed.assign(kPrintable * kPrintable, 0.0f);
    const bool among_first =
        !whole_from_now && measured < text_wrapper::kFirstMeasuredAmongThemselves;
    // The pairs with the first characters not yet measured whole, cut from their probes around
    // `a`; on one of the first, also the end of its own probe, for it alone.
    std::string cuts;
    std::array<size_t, kPrintable> at{};
    constexpr size_t reach = 2 * text_wrapper::kProbeReach;
    for (size_t b = 0; b < kPrintable; ++b) {
      if (!probed[b] || complete[b])
        continue;
      const size_t from = 2 * a >= reach ? 2 * a - reach : 0;
      const size_t to = std::min(kProbeLen, 2 * a + 3 + reach);
      at[b] = cuts.size() + (2 * a - from);
      for (size_t q = from; q < to; ++q)
        cuts += probe_char(b, q);
    }
    if (among_first)
      for (size_t q = kProbeLen - std::min(kProbeLen, reach + 1); q < kProbeLen; ++q)
        cuts += probe_char(a, q);
    if (!cuts.empty()) {
      const std::vector<float> x = caret_xs(cuts, m);
      for (size_t b = 0; b < kPrintable; ++b) {
        if (!probed[b] || complete[b])
          continue;
        pair(b, a) = x[at[b] + 1] - x[at[b]];
        pair(a, b) = x[at[b] + 2] - x[at[b] + 1];
      }
      if (among_first)
        alone[a] = x[cuts.size()] - x[cuts.size() - 1];
    }
    if (!among_first)
      measure_whole(a, m);
    // A character before itself is measured on its own pair: in the probe its neighbours make
    // runs with it ("<====>") that contextual alternates would join.
    const std::string twice(2, static_cast<char>(0x20 + a));
    for (const auto& [at, px] : m.carets(font, size, twice))
      if (at == 1)
        pair(a, a) = px.value;
    std::string run(3, static_cast<char>(0x20 + a));
    float predicted = 2 * pair(a, a) + alone[a];
    float off = std::fabs(m.carets(font, size, run).back().second.value - predicted);
    contextual[a] = off > 1e-2f ? off : 0.0f;
    probed[a] = true;
    ++measured;
    if (!among_first) {
      complete[a] = true;
    } else {
      ++incomplete;
    }
    // Its bound: the most it advances before any measured character (every one when whole). The
    // characters measured before it take their pairs with it into theirs.
    float most = std::max(alone[a], 0.0f);
    for (size_t b = 0; b < kPrintable; ++b) {
      if (!complete[a] && !probed[b])
        continue;
      note_pair(a, b);
      most = std::max(most, pair(a, b));
      if (probed[b] && b != a && !complete[b]) {
        note_pair(b, a);
        bound(b, a);
      }
    }
    at_most[0x20 + a] = most + contextual[a];
    // A later character completes one of the first.
    if (!among_first && incomplete > 0)
      for (size_t b = 0; b < kPrintable; ++b)
        if (probed[b] && !complete[b]) {
          measure_whole(b, m);
          complete[b] = true;
          --incomplete;
          for (size_t q = 0; q < kPrintable; ++q) {
            note_pair(b, q);
            bound(b, q);
          }
          break;
        }
    kerning_free = !kerns && incomplete == 0;
  }

  // Before a wrap of `bytes`: when the characters in them not measured yet would take the
  // count past the first ones, every character is measured whole from now on. A text that
  // holds many characters needs their pairs with nearly every other, and cut pairs measured
  // first would only be measured again.
  void expect(std::string_view bytes) {
    std::array<bool, kPrintable> seen{};
    size_t count = measured;
    for (const char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      if (whole_from_now || !printable(c) || probed[c - 0x20] || seen[c - 0x20])
        continue;
      seen[c - 0x20] = true;
      whole_from_now = ++count > text_wrapper::kFirstMeasuredAmongThemselves;
    }
  }

  // The caret x at every byte of a probe of printable characters.
  std::vector<float> caret_xs(const std::string& probe, TextMeasurer& m) {
    std::vector<float> x(probe.size() + 1, 0.0f);
    for (const auto& [at, px] : m.carets(font, size, probe))
      if (at < x.size())
        x[at] = px.value;
    return x;
  }

  // Character `c`'s whole probe: its pairs with every character not measured yet, and, when it
  // has not been measured yet, it alone.
  void measure_whole(size_t c, TextMeasurer& m) {
    std::string probe;
    for (size_t q = 0; q < kProbeLen; ++q)
      probe += probe_char(c, q);
    const std::vector<float> x = caret_xs(probe, m);
    for (size_t b = 0; b < kPrintable; ++b) {
      if (probed[b])
        continue;
      pair(c, b) = x[2 * b + 1] - x[2 * b];
      pair(b, c) = x[2 * b + 2] - x[2 * b + 1];
    }
    if (!probed[c])
      alone[c] = x[probe.size()] - x[probe.size() - 1];
  }

  // Whether the bytes are all printable characters already measured and the sum of their
  // `at_most` stays within `room`.
  bool surely_within(std::string_view bytes, float room) const {
    float sum = 0;
    for (const char ch : bytes) {
      const float w = at_most[static_cast<unsigned char>(ch)];
      if (w < 0)
        return false;
      sum += w;
      if (sum > room)
        return false;
    }
    return true;
  }
};

namespace text_wrapper {

namespace {

// The text of one line as the wrapper reads it: the line's own bytes when they lie in one piece,
// else read from the rope a window at a time around where rows are being made. A line of
// megabytes spans many chunks, and copying it whole on every keystroke cost more than the few
// rows an edit re-wraps.
class LineText {
public:
  explicit LineText(std::string_view whole) : view_(whole), len_(whole.size()) {}
  // A line of the rope that is read only when a row is made (not at all without soft wrap).
  LineText(const rope::Rope& rope, size_t start, size_t len)
      : rope_(&rope), start_(start), len_(len) {}

  size_t size() const { return len_; }
  // The bytes [from, to) of the line (`to` at most its length) in one piece, in a view that
  // holds at least them and that starts at `view_start()`. It stays valid until the next call.
  std::string_view view(size_t from, size_t to) {
    if (!rope_)
      return view_;
    if (from >= view_from_ && to <= view_from_ + view_.size())
      return view_;
    // Rows are made front to back, and a row's sync point looks back some way: the window
    // starts before `from` and reaches well past `to`, so that the next rows read from it too.
    view_from_ = from > kKeptBehind ? from - kKeptBehind : 0;
    const size_t end = std::min(len_, std::max(to, from + kWindow));
    window_ = rope_->text_in({start_ + view_from_, start_ + end});
    view_ = window_;
    return view_;
  }
  size_t view_start() const { return view_from_; }

private:
  static constexpr size_t kKeptBehind = 4096;
  static constexpr size_t kWindow = 64 * 1024;
  const rope::Rope* rope_ = nullptr;
  size_t start_ = 0;
  std::string window_;
  std::string_view view_;
  size_t view_from_ = 0;
  size_t len_ = 0;
};

// The rows of one line of text, computed row by row. The row starting at O depends only on the
// text from O to `window_end(O)` (and, on a synced line, on the kSyncReach bytes before it), and
// window ends grow with O.
class LineRows {
public:
  struct Params {
    float width;
    bool wrapping_indent;
    const uifw::Font* font;
    Pixels size;
  };

  LineRows(LineText& text, const Params& p, AdvanceCache& advances, TextMeasurer& measurer)
      : text_(text), len_(text.size()), p_(p), adv_(advances), m_(measurer) {
    if (p.wrapping_indent && len_ > 0) {
      need(0, std::min<size_t>(len_, kMaxIndent));
      indent_ = leading_spaces(v_);
    }
    indent_width_ = static_cast<float>(indent_) * adv_.of(U' ', m_);
    slack_ = window_slack(p.width);
    synced_ = len_ > kSyncedLine;
  }

  uint32_t indent() const { return indent_; }
  bool synced() const { return synced_; }
  // The end of the text the row from `o` depends on; past the line's length when it depends on
  // where the line ends.
  size_t window_end(size_t o) {
    size_t end = scan(o).end;
    if (synced_)
      end = std::min(len_, end + kSyncHashed);
    return end == len_ ? end + 1 : end;
  }

  // The start of the row after the one starting at `o`; the line's length when that row is the
  // last. On a synced line a row ends early at a sync point.
  size_t next_row_start(size_t o) {
    const size_t next = greedy_row_start(o);
    if (!synced_)
      return next;
    return sync_in(o, std::min(next, len_ - 1)).value_or(next);
  }

private:
  // Makes the bytes [from, to) of the line readable through `v_`, which then starts at line
  // offset `v_from_`; views taken of it before are no longer valid.
  void need(size_t from, size_t to) {
    if (from >= v_from_ && to <= v_from_ + v_.size())
      return;
    v_ = text_.view(from, to);
    v_from_ = text_.view_start();
  }
  // Byte `i` of the line, read through the view that `need` made cover it.
  char at(size_t i) const { return v_[i - v_from_]; }

  // The row after the one starting at `o` as wide as the width allows.
  size_t greedy_row_start(size_t o) {
    // Nothing is left to break: an empty line, which no width is too narrow for (a field of no
    // width leaves no room even for it).
    if (o >= len_)
      return len_;
    float avail = o == 0 ? p_.width : p_.width - indent_width_;
    if (fits_by_bound(o, avail))
      return len_;
    Scan s = scan(o);
    // Plain widths are the measured pairs: exact for a font without kerning, and off only by
    // what the pairs miss (contextual alternates) for one with it.
    float margin = s.extra + (adv_.kerning_free ? 0.0f : kPairMargin);
    if (!s.over && s.plain && s.sum <= avail - margin)
      return len_;
    need(o, s.end);
    const std::string_view w = v_.substr(o - v_from_, s.end - o);
    // In a window of plain characters every character is a grapheme of its own, and the
    // opportunity before a candidate is looked up near it; otherwise the window is segmented.
    bool plain = s.plain;
    // Candidates end at or before `limit`, except that a row always holds its first grapheme.
    size_t limit = s.last - o;
    candidates_.clear();
    opportunities_.clear();
    if (plain) {
      for (size_t k = 0; k < limit;) {
        k += utf8::sequence_len(w[k]);
        candidates_.push_back(k);
      }
      limit = candidates_.back();
    } else {
      for (size_t e : unicode::grapheme_ends(w))
        if (e <= limit || candidates_.empty())
          candidates_.push_back(e);
      limit = std::max(limit, candidates_.front());
      size_t ci = 0;
      for (const unicode::LineBreak& b : unicode::line_breaks(w)) {
        if (b.offset > limit)
          break;
        while (ci < candidates_.size() && candidates_[ci] < b.offset)
          ++ci;
        if (ci < candidates_.size() && candidates_[ci] == b.offset)
          opportunities_.push_back(b.offset);
      }
    }
    auto opportunity = [&](size_t cand) -> std::optional<size_t> {
      if (plain)
        return unicode::last_line_break_at_or_before(w, cand);
      auto it = std::upper_bound(opportunities_.begin(), opportunities_.end(), cand);
      if (it == opportunities_.begin())
        return std::nullopt;
      return *std::prev(it);
    };

    size_t c;
    if (s.plain) {
      xs_.assign(limit + 1, 0.0f);
      Width width(adv_, m_);
      for (size_t i = 0; i < limit;) {
        width.add(utf8::decode(w, i), true);
        i += utf8::sequence_len(w[i]);
        xs_[std::min(i, limit)] = width.value();
      }
      c = furthest_fitting(avail);
      size_t end = row_end(o, c, opportunity);
      if (xs_[end] <= avail - margin)
        return o + end;
    } else {
      // The candidates measured on one shaping of the window.
      text_measurer::Carets carets = m_.carets(*p_.font, p_.size, w);
      xs_.assign(limit + 1, std::numeric_limits<float>::max());
      for (const auto& [at, x] : carets)
        if (at <= limit)
          xs_[at] = x.value;
      c = furthest_fitting(avail);
    }
    // The chosen row shaped on its own, moved back while it overflows.
    size_t tried = 0;
    while (true) {
      size_t end = row_end(o, c, opportunity);
      if (end != tried) {
        tried = end;
        text_measurer::Carets own = m_.carets(*p_.font, p_.size, w.substr(0, end));
        if (own.back().second.value <= avail || c == 0)
          return o + end;
      } else if (c == 0) {
        return o + end;
      }
      --c;
    }
  }

  // Whether the rest of the line from `o`, all of it measured printable ASCII, fits in `avail`
  // even if each character advanced as far as it does before any measured character and kept
  // its contextual room: then it is one row, as measuring it would find. Most lines of code are;
  // a file's first wrap measured every character of every one of them.
  bool fits_by_bound(size_t o, float avail) {
    // A hundredth of a pixel below the room: the sums of a font without kerning equal the
    // measured width but for the order of rounding.
    const float room = avail - (adv_.kerning_free ? 0.0f : kPairMargin) - 0.01f;
    // No printable character is narrower than a pixel at a size anyone reads: a line with more
    // characters than pixels is not looked at (nor read from the rope).
    if (room <= 0 || static_cast<float>(len_ - o) > room)
      return false;
    need(o, len_);
    return adv_.surely_within(v_.substr(o - v_from_, len_ - o), room);
  }

  // Whether a row may be made to start at `p`: after a space, before a printable character
  // (so at a grapheme boundary), where the hash of the bytes around it picks it. It depends only
  // on the text near it, so it moves with the text an edit shifts.
  // The bytes from kSyncReach before `p` to kSyncHashed after it must be readable.
  bool sync_candidate(size_t p) const {
    if (p == 0 || p >= len_ || at(p - 1) != ' ' || at(p) <= ' ' || at(p) >= 0x7F)
      return false;
    const size_t from = p >= kSyncHashed ? p - kSyncHashed : 0;
    const size_t to = std::min(len_, p + kSyncHashed);
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = from; i < to; ++i)
      h = (h ^ static_cast<unsigned char>(at(i))) * 0x100000001b3ull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 32;
    return h % kSyncOneIn == 0;
  }
  // A candidate with no other in the kSyncGap bytes before it.
  bool sync_point(size_t p) const {
    if (!sync_candidate(p))
      return false;
    const size_t from = p > kSyncGap ? p - kSyncGap : 0;
    for (size_t q = p - 1; q > from; --q)
      if (at(q - 1) == ' ' && sync_candidate(q))
        return false;
    return true;
  }
  // The first sync point in (o, until].
  std::optional<size_t> sync_in(size_t o, size_t until) {
    if (until <= o)
      return std::nullopt;
    need(o + 1 > kSyncReach ? o + 1 - kSyncReach : 0, std::min(len_, until + kSyncHashed));
    for (size_t q = o + 1; q <= until;) {
      const char* from = v_.data() + (q - 1 - v_from_);
      const void* space = std::memchr(from, ' ', until - q + 1);
      if (!space)
        return std::nullopt;
      q += static_cast<size_t>(static_cast<const char*>(space) - from);
      if (sync_point(q))
        return q;
      ++q;
    }
    return std::nullopt;
  }

  // The standalone width of a run of characters, grown one character at a time: plain
  // characters from their measured pairs, the others from their advances.
  class Width {
  public:
    Width(AdvanceCache& adv, TextMeasurer& m) : adv_(adv), m_(m) {}
    void add(char32_t c, bool plain) {
      if (!plain) {
        sum_ += adv_.of(c, m_);
        has_prev_ = false;
        return;
      }
      float alone = adv_.alone_of(c, m_);
      if (has_prev_)
        sum_ += adv_.before(prev_, c, m_) - prev_alone_;
      sum_ += alone;
      prev_ = c;
      prev_alone_ = alone;
      has_prev_ = true;
    }
    // The same for a printable ASCII character already probed, straight from the tables (the
    // same sums in the same order, so the same widths).
    void add_probed(unsigned char c) {
      const size_t k = c - 0x20;
      const float alone = adv_.alone[k];
      if (has_prev_)
        sum_ += (AdvanceCache::printable(prev_)
                     ? adv_.followed[(prev_ - 0x20) * kPrintable + k]
                     : adv_.before(prev_, c, m_)) -
                prev_alone_;
      sum_ += alone;
      prev_ = c;
      prev_alone_ = alone;
      has_prev_ = true;
    }
    float value() const { return sum_; }

  private:
    AdvanceCache& adv_;
    TextMeasurer& m_;
    float sum_ = 0;
    char32_t prev_ = 0;
    float prev_alone_ = 0;
    bool has_prev_ = false;
  };

  struct Scan {
    size_t last; // the furthest a row from o may reach
    size_t end;  // end of the text the row depends on
    float sum;   // width from o to `last`
    bool over;   // the width passes the row's before the line's end
    bool plain;  // every character in the window shapes plainly
    float extra; // room kept for the contextual characters in the window
  };

  Scan scan(size_t o) {
    Scan s{len_, len_, 0.0f, false, true, 0.0f};
    float limit = p_.width + slack_;
    Width width(adv_, m_);
    size_t i = o;
    auto note = [&](char32_t c) {
      bool plain = AdvanceCache::printable(c) || shapes_plainly(c);
      if (AdvanceCache::printable(c))
        s.extra += adv_.contextual_of(c, m_);
      s.plain = s.plain && plain;
      return plain;
    };
    // Each character is read whole: the view reaches at least a sequence's length past it.
    need(o, std::min(len_, o + 4));
    while (i < len_) {
      // Printable ASCII, the bulk of code, a byte at a time: a file's first wrap measures every
      // character of it.
      for (const size_t in_view = std::min(len_, v_from_ + v_.size()); i < in_view; ++i) {
        const auto b = static_cast<unsigned char>(v_[i - v_from_]);
        if (!AdvanceCache::printable(b))
          break;
        adv_.probe(b, m_);
        s.extra += adv_.contextual[b - 0x20];
        width.add_probed(b);
        if (width.value() > limit) {
          s.over = true;
          ++i;
          break;
        }
      }
      if (s.over || i >= len_)
        break;
      if (i + 4 > v_from_ + v_.size())
        need(i, std::min(len_, i + 4));
      const size_t k = i - v_from_;
      char32_t c = utf8::decode(v_, k);
      width.add(c, note(c));
      i += utf8::sequence_len(v_[k]);
      if (width.value() > limit) {
        s.over = true;
        break;
      }
    }
    s.last = i;
    s.sum = width.value();
    if (s.over) {
      size_t end = std::min(len_, i + kLookahead);
      need(i, std::min(len_, end + 4));
      while (end < len_ && utf8::is_continuation(at(end)))
        ++end;
      for (size_t k = i; k < end; k += utf8::sequence_len(at(k)))
        note(utf8::decode(v_, k - v_from_));
      s.end = end;
    }
    return s;
  }

  // Index of the furthest candidate whose x fits; the first when none does.
  size_t furthest_fitting(float avail) const {
    auto it = std::upper_bound(candidates_.begin(), candidates_.end(), avail,
                               [&](float a, size_t c) { return a < xs_[c]; });
    return it == candidates_.begin() ? 0 : static_cast<size_t>(it - candidates_.begin()) - 1;
  }

  // Where the row from o ends when candidate `c` is chosen (relative to o): at the last break
  // opportunity at or before it when there is one past o (and, on a line's first row, past its
  // leading spaces), else at the candidate.
  template <class Opportunity> size_t row_end(size_t o, size_t c, Opportunity& opportunity) const {
    size_t cand = candidates_[c];
    if (o + cand == len_)
      return cand;
    if (std::optional<size_t> f = opportunity(cand); f && *f > 0 && (o > 0 || *f > indent_))
      return *f;
    return cand;
  }

  LineText& text_;
  size_t len_ = 0;
  std::string_view v_; // the bytes of the line from v_from_ that `need` made readable
  size_t v_from_ = 0;
  Params p_;
  AdvanceCache& adv_;
  TextMeasurer& m_;
  uint32_t indent_ = 0;
  float indent_width_ = 0;
  float slack_ = 0;
  bool synced_ = false;
  std::vector<size_t> candidates_, opportunities_;
  std::vector<float> xs_;
};

// Calls fn(line, start, LineText&) for the lines of a rope from line `first`, which starts at
// offset `first_start`, through the line holding offset `until` (the first whose end is at or
// past it), reading its chunks in order. Returns that last line. A line inside one chunk is
// handed over as that chunk's bytes; one that spans chunks is read from the rope only where it
// is wrapped. Without `with_text` the text is not read at all, only the lengths.
template <class Fn>
size_t for_each_line(const rope::Rope& text, size_t first, size_t first_start, size_t until,
                     bool with_text, Fn&& fn) {
  // For a few lines their ends come from the rope's line index: a long line's bytes are not
  // even scanned for its end. The scan stays cheaper when many lines are read.
  if (const size_t last = text.offset_to_point(std::min(until, text.len())).row;
      last - first <= 64) {
    for (size_t line = first, start = first_start;; ++line) {
      const size_t end = text.line_end(line);
      std::optional<rope::Rope::ChunkAt> chunk;
      if (with_text)
        chunk = text.chunk_at(start);
      if (chunk && start >= chunk->start && end <= chunk->start + chunk->text.size()) {
        LineText whole(chunk->text.substr(start - chunk->start, end - start));
        fn(line, start, whole);
      } else {
        LineText read_in_place(text, start, end - start);
        fn(line, start, read_in_place);
      }
      if (line == last)
        return line;
      start = end + 1;
    }
  }
  size_t line = first;
  size_t line_start = first_start;
  size_t chunk_start = line_start;
  size_t pending_len = 0;
  bool spanning = false;
  for (std::string_view chunk : text.chunks(line_start)) {
    size_t i = 0;
    while (true) {
      size_t nl = chunk.find('\n', i);
      if (nl == std::string_view::npos) {
        pending_len += chunk.size() - i;
        spanning = true;
        break;
      }
      std::string_view piece = chunk.substr(i, nl - i);
      if (spanning) {
        LineText spanned(text, line_start, pending_len + piece.size());
        fn(line, line_start, spanned);
        pending_len = 0;
        spanning = false;
      } else {
        LineText whole(piece);
        fn(line, line_start, whole);
      }
      if (chunk_start + nl >= until)
        return line;
      ++line;
      line_start = chunk_start + nl + 1;
      i = nl + 1;
    }
    chunk_start += chunk.size();
  }
  LineText last(text, line_start, pending_len);
  fn(line, line_start, last);
  return line;
}

} // namespace

RowRanges::RowRanges(size_t len, const std::vector<size_t>& boundaries) : len_(len) {
  if (boundaries.empty())
    return;
  auto rows = std::make_shared<std::vector<ByteRange>>();
  rows->reserve(boundaries.size() + 1);
  size_t start = 0;
  for (size_t b : boundaries) {
    rows->push_back({start, b});
    start = b;
  }
  if (start < len)
    rows->push_back({start, len});
  many_ = std::move(rows);
}

bool RowRanges::operator==(const RowRanges& o) const {
  if (many_ == o.many_)
    return len_ == o.len_;
  if (size() != o.size())
    return false;
  for (size_t i = 0; i < size(); ++i)
    if ((*this)[i] != o[i])
      return false;
  return true;
}

LineSummary& LineSummary::operator+=(const LineSummary& o) {
  if (o.buffer_rows > 0 && (buffer_rows == 0 || o.longest_len > longest_len)) {
    longest_len = o.longest_len;
    longest_row = buffer_rows + o.longest_row;
  }
  buffer_rows += o.buffer_rows;
  wrap_rows += o.wrap_rows;
  bytes += o.bytes;
  return *this;
}

namespace {

// What an edited line can keep of the old lines around the edit.
struct Reuse {
  // An old line whose text equals the new line's before column `same_until`.
  const LineItem* head = nullptr;
  uint32_t head_indent = 0;
  size_t same_until = 0;
  // An old line whose text from `old_from` equals the new line's from `new_from`.
  const LineItem* tail = nullptr;
  uint32_t tail_indent = 0;
  size_t old_from = 0;
  size_t new_from = 0;
};

// Index of the first row whose end lies past `column` (the last row when none does).
size_t row_holding(const RowRanges& rows, size_t column) {
  size_t lo = 0, hi = rows.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (rows[mid].end > column)
      hi = mid;
    else
      lo = mid + 1;
  }
  return std::min(lo, rows.size() - 1);
}

// Index of the row that starts at `start`, if any.
std::optional<size_t> row_starting_at(const RowRanges& rows, size_t start) {
  size_t r = row_holding(rows, start);
  if (rows[r].start == start)
    return r;
  return std::nullopt;
}

struct Wrapping {
  bool soft_wrap;
  LineRows::Params params;
  const std::vector<InlineMetric>* metrics;
  AdvanceCache& advances;
  TextMeasurer& measurer;

  // The chips lying inside the line at `start` with ends on character boundaries, in order and
  // not overlapping.
  std::vector<InlineMetric> chips_in(LineText& text, size_t start) const {
    std::vector<InlineMetric> out;
    if (!metrics)
      return out;
    auto it = std::lower_bound(metrics->begin(), metrics->end(), start,
                               [](const InlineMetric& m, size_t s) { return m.range.start < s; });
    size_t end = start + text.size();
    if (it == metrics->end() || it->range.start > end)
      return out;
    const std::string_view t = text.view(0, text.size());
    size_t after_last = start;
    for (; it != metrics->end() && it->range.start <= end; ++it) {
      const ByteRange& r = it->range;
      if (r.end > end || r.end < r.start || r.start < after_last)
        continue;
      auto on_boundary = [&](size_t at) {
        return at - start == t.size() || !utf8::is_continuation(t[at - start]);
      };
      if (!on_boundary(r.start) || !on_boundary(r.end))
        continue;
      out.push_back(*it);
      after_last = r.end;
    }
    return out;
  }

  // The rows of the line at `start`; its text is read only with soft wrap.
  LineItem wrap(LineText& text, size_t start, const Reuse& reuse) {
    LineItem item;
    const size_t len = text.size();
    item.len = len;
    if (!soft_wrap) {
      item.rows = RowRanges(len, {});
      return item;
    }
    std::vector<size_t> boundaries;
    if (std::vector<InlineMetric> chips = chips_in(text, start); !chips.empty()) {
      const std::string_view t = text.view(0, len);
      std::vector<uifw::LineFragment> pieces;
      size_t at = 0;
      for (const InlineMetric& chip : chips) {
        if (chip.range.start - start > at)
          pieces.push_back(
              uifw::LineFragment::of_text(t.substr(at, chip.range.start - start - at)));
        pieces.push_back(uifw::LineFragment::element(chip.width, chip.range.len()));
        at = chip.range.end - start;
      }
      if (at < t.size())
        pieces.push_back(uifw::LineFragment::of_text(t.substr(at)));
      uint32_t indent = 0;
      for (const uifw::WrapBoundary& b :
           measurer.wrap_pieces(*params.font, params.size, pieces, Pixels(params.width))) {
        if (b.ix > (boundaries.empty() ? 0 : boundaries.back()) && b.ix < t.size()) {
          boundaries.push_back(b.ix);
          indent = b.next_indent;
        }
      }
      item.rows = RowRanges(t.size(), boundaries);
      item.indent = boundaries.empty() ? 0 : indent;
      item.from_pieces = true;
      return item;
    }

    LineRows rows(text, params, advances, measurer);
    // An edited line has about as many rows as before: one allocation instead of a dozen
    // doublings, whose copies of a long line's tens of thousands of rows are each fresh memory.
    if (const LineItem* old = reuse.tail ? reuse.tail : reuse.head)
      boundaries.reserve(old->rows.size() + old->rows.size() / 16 + 8);
    size_t o = 0;
    if (reuse.head && !reuse.head->from_pieces && reuse.head_indent == rows.indent()) {
      const RowRanges& old = reuse.head->rows;
      size_t j = row_holding(old, reuse.same_until);
      while (j > 0 && rows.window_end(old[j - 1].start) > reuse.same_until)
        --j;
      for (size_t i = 1; i <= j; ++i)
        boundaries.push_back(old[i].start);
      o = old[j].start;
    }
    bool converge = reuse.tail && !reuse.tail->from_pieces && reuse.tail_indent == rows.indent();
    while (true) {
      size_t next = rows.next_row_start(o);
      if (next >= len)
        break;
      boundaries.push_back(next);
      o = next;
      // A row the old line started at the same text; its first row was measured differently.
      // On a synced line the rows after it also depend on the text before it, which must lie
      // past the edit.
      if (converge && next >= reuse.new_from + (rows.synced() ? kSyncReach : 0) &&
          next - reuse.new_from + reuse.old_from > 0) {
        const RowRanges& old = reuse.tail->rows;
        if (std::optional<size_t> r =
                row_starting_at(old, next - reuse.new_from + reuse.old_from)) {
          for (size_t i = *r + 1; i < old.size(); ++i)
            boundaries.push_back(old[i].start - reuse.old_from + reuse.new_from);
          break;
        }
      }
    }
    item.rows = RowRanges(len, boundaries);
    item.indent = boundaries.empty() ? 0 : rows.indent();
    return item;
  }
};

} // namespace

TextWrapper::TextWrapper(uifw::Font font, std::optional<Pixels> wrap_width, Pixels font_size)
    : wrap_width_(wrap_width), font_(std::move(font)), font_size_(font_size) {}

void TextWrapper::set_font(uifw::Font font, Pixels font_size) {
  font_ = std::move(font);
  font_size_ = font_size;
}

namespace {

AdvanceCache& advance_cache(TextMeasurer& measurer, const uifw::Font& font, Pixels size) {
  std::shared_ptr<AdvanceCache>& cache = measurer.advance_cache(font, size);
  if (!cache) {
    cache = std::make_shared<AdvanceCache>();
    cache->font = font;
    cache->size = size;
  }
  return *cache;
}

} // namespace

void TextWrapper::update(const rope::Rope& new_text, ByteRange edited, ByteRange inserted,
                         TextMeasurer& measurer) {
  const TextEdit edit{edited, inserted};
  update(new_text, std::span(&edit, 1), measurer);
}

void TextWrapper::update(const rope::Rope& new_text, std::span<const TextEdit> edits,
                         TextMeasurer& measurer) {
  Wrapping wrapping{wrap_width_.has_value(),
                    {wrap_width_.value_or(Pixels{}).value, wrapping_indent_, &font_, font_size_},
                    inline_metrics_.get(),
                    advance_cache(measurer, font_, font_size_),
                    measurer};
  if (wrapping.soft_wrap) {
    size_t budget = kExpectedBytes;
    auto expect = [&](ByteRange r) {
      const size_t to = std::min({r.end, new_text.len(), r.start + budget});
      if (r.start >= to)
        return;
      wrapping.advances.expect(new_text.text_in({r.start, to}));
      budget -= to - r.start;
    };
    if (lines_.empty())
      expect({0, new_text.len()});
    else
      for (const TextEdit& e : edits)
        expect(e.inserted);
  }
  if (lines_.empty()) {
    LineTree::Builder builder;
    for_each_line(new_text, 0, 0, new_text.len(), wrapping.soft_wrap,
                  [&](size_t, size_t start, LineText& t) {
                    builder.push(wrapping.wrap(t, start, Reuse{}));
                  });
    lines_ = builder.finish();
    text_ = new_text;
    return;
  }

  const size_t old_lines = lines_.summary().buffer_rows;
  const size_t last_old = old_lines - 1;
  auto item_at = [&](size_t line) -> const LineItem& {
    return *lines_.find([&](const LineSummary& s) { return s.buffer_rows > line; }).item;
  };
  // The old lines [from, to), as they were: pushed one by one when few, else cut from the tree
  // (after what was pushed so far).
  LineTree out;
  LineTree::Builder builder;
  auto keep_old = [&](size_t from, size_t to) {
    if (from >= to)
      return;
    constexpr size_t kPushed = 32;
    if (to - from <= kPushed) {
      auto cursor = lines_.cursor<BufferRows>();
      cursor.seek(BufferRows{from}, Bias::Right);
      for (size_t i = from; i < to && cursor.item(); ++i, cursor.next())
        builder.push(*cursor.item());
      return;
    }
    out.append(builder.finish());
    auto cursor = lines_.cursor<BufferRows>();
    cursor.seek(BufferRows{to}, Bias::Right);
    LineTree before = cursor.prefix();
    auto inner = before.cursor<BufferRows>();
    inner.seek(BufferRows{from}, Bias::Right);
    out.append(inner.suffix());
  };

  // Edits on one old line are re-wrapped together: old lines a..b became new lines c..d. A
  // multi-caret edit brings many groups, so each group costs one walk down the old text (the
  // look-ahead that ends a group is the next group's start) and one down the new text (reading
  // its lines): the new line and offset of a group's start follow from the old ones and the
  // lines and bytes the groups before it added.
  size_t kept_until = 0; // old lines before this are in `out` or `builder`
  int64_t line_shift = 0;
  std::optional<std::pair<size_t, rope::Point>> known; // the last point looked up in the old text
  auto old_point = [&](size_t offset) {
    if (!known || known->first != offset)
      known = std::pair(offset, text_.offset_to_point(offset));
    return known->second;
  };
  for (size_t i = 0; i < edits.size();) {
    const TextEdit& first = edits[i];
    const rope::Point pa = old_point(first.edited.start);
    const size_t a = std::min(pa.row, last_old);
    size_t j = i;
    auto old_end = [&](size_t k) { return std::min(edits[k].edited.end, text_.len()); };
    rope::Point pb = old_point(old_end(j));
    size_t b = std::min(pb.row, last_old);
    while (j + 1 < edits.size() &&
           std::min(old_point(edits[j + 1].edited.start).row, last_old) <= b) {
      ++j;
      pb = old_point(old_end(j));
      b = std::min(pb.row, last_old);
    }
    const TextEdit& last = edits[j];
    i = j + 1;

    const size_t a_start = pa.row == a ? first.edited.start - pa.column : text_.line_start(a);
    const size_t b_start = pb.row == b ? old_end(j) - pb.column : text_.line_start(b);
    // Line a's text up to the first edit is line c's, at the same column.
    const size_t same = first.edited.start - a_start;
    const size_t c = static_cast<size_t>(static_cast<int64_t>(a) + line_shift);
    const size_t c_start = first.inserted.start - same;

    const LineItem& head = item_at(a);
    const LineItem& tail = b == a ? head : item_at(b);
    // An old line's indent matters to the reuse only when it has several rows, and then its
    // item holds it.
    Reuse first_reuse;
    first_reuse.head = &head;
    first_reuse.head_indent = head.indent;
    first_reuse.same_until = same;

    keep_old(kept_until, a);
    const size_t d = for_each_line(new_text, c, c_start, last.inserted.end, wrapping.soft_wrap,
                                   [&](size_t line, size_t start, LineText& t) {
                                     const size_t len = t.size();
                                     Reuse reuse;
                                     if (line == c)
                                       reuse = first_reuse;
                                     if (start + len >= last.inserted.end) {
                                       reuse.tail = &tail;
                                       reuse.tail_indent = tail.indent;
                                       reuse.old_from = old_end(j) - b_start;
                                       reuse.new_from = last.inserted.end - start;
                                     }
                                     builder.push(wrapping.wrap(t, start, reuse));
                                   });
    line_shift += static_cast<int64_t>(d - c) - static_cast<int64_t>(b - a);
    kept_until = b + 1;
  }
  keep_old(kept_until, old_lines);
  out.append(builder.finish());
  lines_ = std::move(out);
  text_ = new_text;
}

void TextWrapper::rewrap_all(TextMeasurer& measurer) {
  lines_ = LineTree{};
  update(text_, {0, text_.len()}, {0, text_.len()}, measurer);
}

void TextWrapper::rewrap_line(size_t line, TextMeasurer& measurer) {
  if (line >= lines_.summary().buffer_rows)
    return;
  ByteRange range{text_.line_start(line), text_.line_end(line)};
  update(text_, range, range, measurer);
}

namespace {

// The first row of `rows` that holds `column`: upstream takes a row that ends at the column
// before the row that starts there. The row count for a column past the last row.
size_t row_with_affinity(const RowRanges& rows, size_t column, bool upstream) {
  size_t lo = 0, hi = rows.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (upstream ? rows[mid].end >= column : rows[mid].end > column)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

} // namespace

namespace {

// The two counts a seek by buffer line needs, and the target that compares with them.
struct RowsBefore {
  size_t buffer = 0;
  size_t wrap = 0;
  void add_summary(const LineSummary& s) {
    buffer += s.buffer_rows;
    wrap += s.wrap_rows;
  }
};
struct LineTarget {
  size_t line = 0;
  std::weak_ordering operator<=>(const RowsBefore& r) const { return line <=> r.buffer; }
};

} // namespace

LineAt line_at(const LineTree& lines, size_t line) {
  line = std::min(line, lines.summary().buffer_rows - 1);
  LineTree::Cursor<RowsBefore> cursor(lines);
  cursor.seek(LineTarget{line}, sum_tree::Bias::Right);
  return {cursor.item(), cursor.start().wrap};
}

DisplayPoint display_point_in_line(const LineAt& at, size_t column, bool upstream) {
  const RowRanges& rows = at.item->rows;
  size_t lo = row_with_affinity(rows, column, upstream);
  if (lo < rows.size() && rows[lo].start <= column)
    return {at.first_wrap_row + lo, lo, column - rows[lo].start};
  size_t last = rows.size() - 1;
  return {at.first_wrap_row + last, last, rows[last].len()};
}

DisplayPoint TextWrapper::offset_to_display_point_with_affinity(size_t offset,
                                                                bool upstream) const {
  if (lines_.empty())
    return {wrap_row_count(), 0, 0};
  rope::Point point = text_.offset_to_point(offset);
  return display_point_in_line(line_at(lines_, point.row), point.column, upstream);
}

std::optional<TextWrapper::LineRow> TextWrapper::row_in_line(size_t line, size_t column,
                                                             bool upstream) const {
  if (lines_.empty())
    return std::nullopt;
  const LineItem& item = *line_at(lines_, line).item;
  size_t k = std::min(row_with_affinity(item.rows, column, upstream), item.rows.size() - 1);
  return LineRow{item.rows[k], item.len};
}

size_t TextWrapper::display_point_to_offset(DisplayPoint point) const {
  if (point.row >= wrap_row_count())
    return text_.len();
  auto found = lines_.find([&](const LineSummary& s) { return s.wrap_rows > point.row; });
  size_t line_start = found.before.bytes + found.before.buffer_rows;
  const LineItem& item = *found.item;
  size_t k = point.row - found.before.wrap_rows;
  if (k >= item.rows.size())
    return line_start + item.len;
  ByteRange row = item.rows[k];
  return line_start + std::min(row.end, row.start + point.column);
}

RowRange TextWrapper::line_wrap_rows(size_t line) const {
  size_t total = wrap_row_count();
  if (line >= lines_.summary().buffer_rows)
    return {total, total};
  LineAt at = line_at(lines_, line);
  return {at.first_wrap_row, at.first_wrap_row + at.item->rows.size()};
}

size_t TextWrapper::wrap_row_to_line(size_t row) const {
  size_t lines = lines_.summary().buffer_rows;
  if (lines == 0)
    return 0;
  if (row >= wrap_row_count())
    return lines - 1;
  return lines_.find([&](const LineSummary& s) { return s.wrap_rows > row; }).before.buffer_rows;
}

} // namespace text_wrapper
} // namespace plume_base::input::display_map
