#include "plume_base/text/format/markdown.h"

#include "plume_base/utf8.h"

#include <algorithm>
#include <array>
#include <cmark-gfm/houdini.h>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace plume_base::text::format::markdown {
namespace {

// Longer than the longest name of the standard's table, so a run of letters is read once.
constexpr size_t kMaxReferenceName = 40;

bool is_boundary(std::string_view s, size_t i) {
  return i == s.size() || (i < s.size() && !utf8::is_continuation(s[i]));
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int digit(char c, bool hex) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (hex && c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The index key of one character; a sequence cut short by the end of broken UTF-8 gets a key
// of its own past the Unicode range rather than being read beyond its text.
char32_t char_key(std::string_view c) {
  if (c.size() < utf8::sequence_len(c[0]))
    return 0x110000 + static_cast<unsigned char>(c[0]);
  return utf8::decode(c, 0);
}

struct Reference {
  size_t length = 0;   // source bytes, from "&" to ";"
  std::string decoded; // the characters it stands for
};

// "&#" digits ";" or "&#x" hex digits ";" (a "+" may lead the digits) at `s`, if it names a
// Unicode scalar value.
std::optional<Reference> numeric_reference(std::string_view source, size_t s) {
  size_t i = s + 2;
  bool hex = i < source.size() && (source[i] == 'x' || source[i] == 'X');
  if (hex)
    ++i;
  if (i < source.size() && source[i] == '+')
    ++i;
  uint32_t value = 0;
  size_t digits = 0;
  for (int d; i < source.size() && (d = digit(source[i], hex)) >= 0; ++i, ++digits) {
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    if (value > 0x10FFFF)
      return std::nullopt;
  }
  if (digits == 0 || i >= source.size() || source[i] != ';' || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  Reference r{i + 1 - s, {}};
  utf8::append(r.decoded, static_cast<char32_t>(value));
  return r;
}

// "&" name ";" at `s`, where name and ";" are in the standard's table of named references.
std::optional<Reference> named_reference(std::string_view source, size_t s) {
  size_t i = s + 1;
  while (i < source.size() && i - s <= kMaxReferenceName && is_ascii_alnum(source[i]))
    ++i;
  if (i == s + 1 || i >= source.size() || source[i] != ';')
    return std::nullopt;
  std::string name(source.substr(s + 1, i - s)); // with its ";"
  cmark_strbuf out;
  cmark_strbuf_init(cmark_get_default_mem_allocator(), &out, 0);
  bufsize_t used = houdini_unescape_ent(&out, reinterpret_cast<const uint8_t*>(name.data()),
                                        static_cast<bufsize_t>(name.size()));
  std::optional<Reference> r;
  if (used == static_cast<bufsize_t>(name.size()))
    r = Reference{i + 1 - s, std::string(reinterpret_cast<const char*>(out.ptr),
                                         static_cast<size_t>(out.size))};
  cmark_strbuf_free(&out);
  return r;
}

// The increasing positions of one character, and where the last search ended: the cursor
// only moves forward, so a search gallops from there (logarithmic in the distance, and
// touching little memory).
struct Positions {
  std::vector<size_t> at;
  size_t next = 0;

  // The first position not before `s`, or npos.
  size_t first_from(size_t s) {
    size_t lo = next, step = 1;
    while (lo + step < at.size() && at[lo + step - 1] < s) {
      lo += step;
      step *= 2;
    }
    auto it = std::lower_bound(
        at.begin() + static_cast<std::ptrdiff_t>(lo),
        at.begin() + static_cast<std::ptrdiff_t>(std::min(lo + step, at.size())), s);
    next = static_cast<size_t>(it - at.begin());
    return next < at.size() ? at[next] : std::string_view::npos;
  }
};

class Aligner {
public:
  Aligner(std::string_view source, std::string_view shown, size_t start, bool references,
          bool escapes)
      : source_(source), shown_(shown), start_(start), references_(references), escapes_(escapes) {
    if (!source.empty() && source.back() == '\n') {
      size_t prev =
          source.size() >= 2 ? source.rfind('\n', source.size() - 2) : std::string_view::npos;
      final_line_ = prev == std::string_view::npos ? 0 : prev + 1;
    }
  }

  SourceSegments run() {
    size_t t = 0;
    while (t < shown_.size()) {
      if (const size_t k = plain_run(t); k > 0) {
        record(t, t + k, s_, s_ + k, true, false);
        s_ += k;
        t += k;
        continue;
      }
      size_t len = std::min(utf8::sequence_len(shown_[t]), shown_.size() - t);
      std::string_view c = shown_.substr(t, len);
      if (references_ && at('&')) {
        if (const auto& ref = reference(); ref && shown_.substr(t).starts_with(ref->decoded)) {
          record(t, t + ref->decoded.size(), s_, s_ + ref->length, false, true);
          s_ += ref->length;
          t += ref->decoded.size();
          continue;
        }
      }
      if (!map_one(t, c))
        search(t, c);
      t += len;
    }
    return std::move(segments_);
  }

private:
  bool at(char ch) const { return s_ < source_.size() && source_[s_] == ch; }

  // The length of the stretch from `t` and the cursor where both hold the same ASCII bytes
  // that no rule reads otherwise (references, escapes, line endings, spaces before a line
  // ending): most text maps in such stretches, not byte by byte.
  size_t plain_run(size_t t) const {
    if (s_ >= source_.size())
      return 0;
    const char* a = shown_.data() + t;
    const char* b = source_.data() + s_;
    const size_t n = std::min(shown_.size() - t, source_.size() - s_);
    size_t k = 0;
    while (k < n && a[k] == b[k] && kPlain[static_cast<unsigned char>(a[k])])
      ++k;
    // A space whose blanks run on to a line ending stands for that ending, and the stretch
    // stops before it. The stretch holds no line ending, so only its closing blanks can: the
    // first space among them decides for all.
    size_t blanks = k;
    while (blanks > 0 && (a[blanks - 1] == ' ' || a[blanks - 1] == '\t'))
      --blanks;
    const size_t space = std::string_view(a + blanks, k - blanks).find(' ');
    if (space != std::string_view::npos) {
      size_t w = s_ + k;
      while (w < source_.size() && (source_[w] == ' ' || source_[w] == '\t'))
        ++w;
      if (w < source_.size() && (source_[w] == '\n' || source_[w] == '\r'))
        return blanks + space;
    }
    return k;
  }

  // The bytes a plain stretch may hold.
  static constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (size_t c = 0; c < 0x80; ++c)
      plain[c] = c != '&' && c != '\\' && c != '\n' && c != '\r';
    return plain;
  }();

  // The rules that map `c` at the cursor or just past it; false when none applies.
  bool map_one(size_t t, std::string_view c) {
    size_t end = source_.size();
    if (c == "\n" && final_line_ && s_ < end && s_ >= *final_line_) {
      record(t, t + 1, s_, end, end - s_ == 1, false);
      s_ = end;
      return true;
    }
    if (c == " ") {
      size_t w = blank_end();
      if (w < end && (source_[w] == '\r' || source_[w] == '\n')) {
        size_t eol = source_[w] == '\r' && w + 1 < end && source_[w + 1] == '\n' ? 2 : 1;
        record(t, t + 1, w, w + eol, eol == 1, false);
        s_ = w + eol;
        return true;
      }
    }
    if (escapes_ && at('\\') && source_.substr(s_ + 1).starts_with(c)) {
      record(t, t + c.size(), s_, s_ + c.size() + 1, false, false);
      s_ += c.size() + 1;
      return true;
    }
    if (source_.substr(s_).starts_with(c)) {
      record(t, t + c.size(), s_, s_ + c.size(), true, false);
      s_ += c.size();
      return true;
    }
    return false;
  }

  void search(size_t t, std::string_view c) {
    size_t p = std::string_view::npos;
    if (!index_) {
      p = source_.find(c, s_);
      if (p == std::string_view::npos)
        build_index();
    } else if (Positions* positions = index_->positions_of(char_key(c))) {
      p = positions->first_from(s_);
    }
    if (p == std::string_view::npos)
      return;
    record(t, t + c.size(), p, p + c.size(), true, false);
    s_ = p + c.size();
  }

  // Every character's positions from the cursor on, so later misses cost a binary search.
  // ASCII characters, the common case, have flat lists counted first.
  void build_index() {
    index_ = std::make_unique<Index>();
    std::array<size_t, 128> counts{};
    for (size_t i = s_; i < source_.size(); ++i)
      if (static_cast<unsigned char>(source_[i]) < 128)
        ++counts[static_cast<unsigned char>(source_[i])];
    for (size_t c = 0; c < 128; ++c)
      index_->ascii[c].at.reserve(counts[c]);
    for (size_t i = s_; i < source_.size();) {
      auto lead = static_cast<unsigned char>(source_[i]);
      if (lead < 128) {
        index_->ascii[lead].at.push_back(i++);
        continue;
      }
      size_t len = std::min(utf8::sequence_len(source_[i]), source_.size() - i);
      index_->other[char_key(source_.substr(i, len))].at.push_back(i);
      i += len;
    }
  }

  // The end of the spaces and tabs from the cursor, kept until the cursor passes it.
  size_t blank_end() {
    if (!blank_ || s_ > *blank_ || blank_from_ > s_) {
      size_t w = s_;
      while (w < source_.size() && (source_[w] == ' ' || source_[w] == '\t'))
        ++w;
      blank_ = w;
      blank_from_ = s_;
    }
    return *blank_;
  }

  // The reference at the cursor, decoded once per position.
  const std::optional<Reference>& reference() {
    if (ref_at_ != s_) {
      ref_at_ = s_;
      ref_ = s_ + 1 < source_.size() && source_[s_ + 1] == '#' ? numeric_reference(source_, s_)
                                                               : named_reference(source_, s_);
    }
    return ref_;
  }

  void record(size_t t0, size_t t1, size_t a, size_t b, bool exact, bool append) {
    ByteRange text{t0, t1}, src{start_ + a, start_ + b};
    if (!append && exact && !segments_.empty()) {
      SourceSegment& last = segments_.back();
      if (last.exact && last.text_range.end == t0 && last.source_range.end == src.start) {
        last.text_range.end = t1;
        last.source_range.end = src.end;
        return;
      }
    }
    segments_.push_back({text, src, exact});
  }

  std::string_view source_, shown_;
  size_t start_;
  bool references_, escapes_;
  std::optional<size_t> final_line_;
  size_t s_ = 0;
  SourceSegments segments_;
  // Built on the first miss only: most runs map without searching, and the index is large.
  struct Index {
    std::array<Positions, 128> ascii;
    std::unordered_map<char32_t, Positions> other;

    Positions* positions_of(char32_t c) {
      if (c < 128)
        return &ascii[c];
      auto it = other.find(c);
      return it == other.end() ? nullptr : &it->second;
    }
  };
  std::unique_ptr<Index> index_;
  std::optional<size_t> blank_;
  size_t blank_from_ = 0;
  size_t ref_at_ = std::string_view::npos;
  std::optional<Reference> ref_;
};

// The span as bounds within the parsed piece: each floored at the piece's start; none when
// they run backwards, pass the piece or fall inside a character.
std::optional<ByteRange> local_bounds(std::string_view text, std::optional<Span> span,
                                      size_t base) {
  if (!span)
    return std::nullopt;
  size_t a = span->start > base ? span->start - base : 0;
  size_t b = span->end > base ? span->end - base : 0;
  if (a > b || b > text.size() || !is_boundary(text, a) || !is_boundary(text, b))
    return std::nullopt;
  return ByteRange{a, b};
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

SourceSegments aligned_source_segments(std::string_view source, std::string_view shown,
                                       size_t start, bool references, bool escapes) {
  if (shown.empty())
    return {};
  return Aligner(source, shown, start, references, escapes).run();
}

SourceSegments source_segments(std::string_view text, std::string_view shown,
                               std::optional<Span> span, size_t base, bool text_node) {
  auto bounds = local_bounds(text, span, base);
  if (!bounds)
    return {};
  auto segments = aligned_source_segments(text.substr(bounds->start, bounds->len()), shown,
                                          base + bounds->start, true, true);
  // A text node split off after a backslash escape takes the backslash into its first piece.
  if (text_node && span->start > base && bounds->start > 0 && text[bounds->start - 1] == '\\' &&
      !segments.empty()) {
    SourceSegment& first = segments.front();
    size_t len = utf8::sequence_len(shown[first.text_range.start]);
    if (first.exact && first.text_range.len() > len) {
      SourceSegment rest{{first.text_range.start + len, first.text_range.end},
                         {first.source_range.start + len, first.source_range.end},
                         true};
      first.text_range.end = rest.text_range.start;
      first.source_range.end = rest.source_range.start;
      segments.insert(segments.begin() + 1, rest);
    }
    segments.front().source_range.start -= 1;
    segments.front().exact = false;
  }
  return segments;
}

SourceSegments code_source_segments(std::string_view text, std::string_view code,
                                    std::optional<Span> span, size_t base) {
  auto bounds = local_bounds(text, span, base);
  if (!bounds)
    return {};
  std::string_view slice = text.substr(bounds->start, bounds->len());
  size_t first = 0;
  while (first < slice.size() && is_blank(slice[first]))
    ++first;
  size_t from = 0, to = slice.size();
  char fence = first < slice.size() ? slice[first] : '\0';
  size_t n = 0;
  while (first + n < slice.size() && slice[first + n] == fence)
    ++n;
  if ((fence == '`' || fence == '~') && n >= 3) {
    size_t nl = slice.find('\n');
    from = nl == std::string_view::npos ? slice.size() : nl + 1;
    size_t last_nl = slice.rfind('\n');
    if (last_nl != std::string_view::npos && last_nl + 1 >= from) {
      std::string_view last = slice.substr(last_nl + 1);
      while (!last.empty() && is_blank(last.front()))
        last.remove_prefix(1);
      while (!last.empty() && is_blank(last.back()))
        last.remove_suffix(1);
      if (last.size() >= n && last.find_first_not_of(fence) == std::string_view::npos)
        to = last_nl + 1;
    }
  }
  return aligned_source_segments(slice.substr(from, to - from), code, base + bounds->start + from,
                                 false, false);
}

} // namespace plume_base::text::format::markdown
