// The DEC/ANSI escape-sequence state machine over a UTF-8 byte stream.
//
// Bytes are handed to a handler with these members (the parser is a template so that the
// handler's calls inline on the hot path):
//   void print_ascii(const char* s, size_t n);  // a run of printable ASCII (0x20-0x7E)
//   void print(const char32_t* cs, size_t n);   // other characters (U+FFFD for bad UTF-8)
//   void execute(uint8_t c);                    // a C0 control
//   void esc_dispatch(const Intermediates&, uint8_t final);
//   bool csi_dispatch(const Params&, const Intermediates&, uint8_t final);
//                                               // true: stop advancing after this sequence
//   size_t osc_limit(uint32_t number);          // bytes of this OSC to keep; 0 skips it
//   void osc_dispatch(std::string_view data, bool bell_terminated);
//
// Raw bytes 0x80-0x9F are never C1 controls: in text they are bad UTF-8. The core answers no
// device control string, so DCS strings are skipped like SOS, PM and APC strings.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plume_term::vt {

inline constexpr size_t kMaxParams = 32;
inline constexpr uint16_t kMaxParamValue = 65535;
inline constexpr size_t kMaxOscLength = 64 * 1024;
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Numeric parameters of a control sequence; an empty parameter reads as 0.
struct Params {
  std::array<uint16_t, kMaxParams> values{};
  // Bit i is set when parameter i followed a ':' (a sub-parameter of the one before it).
  uint32_t subparam_mask = 0;
  uint8_t count = 0;

  uint16_t operator[](size_t i) const { return i < count ? values[i] : 0; }
  // Parameter i, with 0 and absent meaning `fallback`.
  uint16_t get(size_t i, uint16_t fallback) const {
    return i < count && values[i] ? values[i] : fallback;
  }
  bool is_subparam(size_t i) const { return i < count && i > 0 && (subparam_mask >> i) & 1; }
};

// The private marker and intermediate bytes of an escape or control sequence.
struct Intermediates {
  char prefix = 0; // '?', '>', '<' or '=' at the start of a control sequence
  std::array<char, 2> bytes{};
  uint8_t count = 0;

  bool is(char p, std::string_view inter = {}) const {
    return prefix == p && inter == std::string_view(bytes.data(), count);
  }
};

// Streaming UTF-8 decoder: each maximal invalid subpart becomes one U+FFFD.
class Utf8Decoder {
public:
  enum class Step { Pending, Char, Invalid, InvalidReprocess };

  // Feeds one byte. Char: `c` holds a character. Invalid: the byte ends a bad sequence.
  // InvalidReprocess: a bad sequence ended before this byte, which must be fed again.
  Step feed(uint8_t b, char32_t& c) {
    if (need_ == 0) {
      if (b < 0x80) {
        c = b;
        return Step::Char;
      }
      lower_ = 0x80;
      upper_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1;
        cp_ = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        cp_ = b & 0x0F;
        lower_ = b == 0xE0 ? 0xA0 : 0x80;
        upper_ = b == 0xED ? 0x9F : 0xBF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        cp_ = b & 0x07;
        lower_ = b == 0xF0 ? 0x90 : 0x80;
        upper_ = b == 0xF4 ? 0x8F : 0xBF;
      } else {
        return Step::Invalid;
      }
      return Step::Pending;
    }
    if (b < lower_ || b > upper_) {
      need_ = 0;
      return Step::InvalidReprocess;
    }
    cp_ = (cp_ << 6) | (b & 0x3F);
    lower_ = 0x80;
    upper_ = 0xBF;
    if (--need_)
      return Step::Pending;
    c = cp_;
    return Step::Char;
  }
  bool pending() const { return need_ != 0; }
  void reset() { need_ = 0; }

private:
  char32_t cp_ = 0;
  uint8_t need_ = 0, lower_ = 0x80, upper_ = 0xBF;
};

// The bytes as valid UTF-8, each bad sequence replaced by U+FFFD.
std::string utf8_sanitize(std::string_view bytes);

namespace detail {

// Length of the run of printable ASCII (0x20-0x7E) that [p, end) starts with.
inline size_t printable_ascii_run(const uint8_t* p, const uint8_t* end) {
  const uint8_t* q = p;
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x1F), above = _mm_set1_epi8(0x7F);
  while (end - q >= 16) {
    // Bytes from 0x80 are negative as signed, so they fail the first comparison.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const int ok =
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above)));
    if (ok != 0xFFFF)
      return size_t(q - p) + size_t(__builtin_ctz(unsigned(~ok)));
    q += 16;
  }
#endif
  while (q < end && uint8_t(*q - 0x20) < 0x5F)
    ++q;
  return size_t(q - p);
}

// Decodes the complete and valid multi-byte UTF-8 sequence at p; 0 when there is none.
[[gnu::always_inline]] inline size_t decode_utf8(const uint8_t* p, const uint8_t* end, char32_t& c) {
  const uint8_t b = p[0];
  const auto cont = [&](size_t i, uint8_t lo, uint8_t hi) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF) {
    if (!cont(1, 0x80, 0xBF))
      return 0;
    c = char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF) {
    if (!cont(1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) || !cont(2, 0x80, 0xBF))
      return 0;
    c = char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!cont(1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) || !cont(2, 0x80, 0xBF) ||
        !cont(3, 0x80, 0xBF))
      return 0;
    c = char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
        (p[3] & 0x3F);
    return 4;
  }
  return 0;
}

} // namespace detail

class Parser {
public:
  // Runs the bytes through the state machine; returns how many were consumed, which is all of
  // them unless csi_dispatch asked to stop.
  template <class Handler> size_t advance(Handler& h, const uint8_t* data, size_t len);

  // Back to the ground state, dropping any partial sequence.
  void reset() {
    state_ = State::Ground;
    utf8_.reset();
    osc_.clear();
  }

private:
  enum class State : uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    OscString,
    StringSkip, // DCS, SOS, PM and APC strings
  };
  enum class OscMode : uint8_t { Number, Keep, Skip };

  void clear_sequence() {
    inter_ = {};
    params_.count = 0;
    params_.subparam_mask = 0;
    param_ = 0;
    param_seen_ = false;
    next_is_sub_ = false;
    inter_overflow_ = false;
  }
  bool collect(uint8_t b) {
    if (inter_.count == inter_.bytes.size()) {
      inter_overflow_ = true;
      return false;
    }
    inter_.bytes[inter_.count++] = char(b);
    return true;
  }
  void push_param() {
    if (params_.count < kMaxParams) {
      if (next_is_sub_)
        params_.subparam_mask |= 1u << params_.count;
      params_.values[params_.count++] = uint16_t(param_);
    }
    param_ = 0;
  }
  void param_byte(uint8_t b) {
    param_seen_ = true;
    if (b <= '9') {
      param_ = std::min<uint32_t>(param_ * 10 + (b - '0'), kMaxParamValue);
    } else {
      push_param();
      next_is_sub_ = b == ':';
    }
  }
  template <class Handler> void enter_escape(Handler& h);
  template <class Handler> void finish_osc(Handler& h, bool bell);
  template <class Handler> void osc_byte(Handler& h, uint8_t b);
  template <class Handler> void ground_byte(Handler& h, uint8_t b);
  template <class Handler> bool step(Handler& h, uint8_t b);

  State state_ = State::Ground;
  Utf8Decoder utf8_;
  Params params_;
  Intermediates inter_;
  uint32_t param_ = 0;
  bool param_seen_ = false;
  bool next_is_sub_ = false;
  bool inter_overflow_ = false;
  // The OSC being read: its number, then its bytes up to the handler's limit.
  std::string osc_;
  OscMode osc_mode_ = OscMode::Number;
  uint32_t osc_number_ = 0;
  bool osc_digits_ = false;
  size_t osc_limit_ = 0;
};

template <class Handler> size_t Parser::advance(Handler& h, const uint8_t* data, size_t len) {
  const uint8_t* p = data;
  const uint8_t* const end = data + len;
  while (p < end) {
    if (state_ == State::Ground) {
      if (!utf8_.pending()) {
        if (const size_t n = detail::printable_ascii_run(p, end)) {
          h.print_ascii(reinterpret_cast<const char*>(p), n);
          p += n;
          continue;
        }
        // A run of complete characters goes out in one call; anything else, byte by byte.
        char32_t run[256];
        size_t count = 0;
        for (size_t n = 0; p < end && count < std::size(run) && *p >= 0x80 &&
                           (n = detail::decode_utf8(p, end, run[count])) != 0;
             p += n)
          ++count;
        if (count) {
          h.print(run, count);
          continue;
        }
      }
      ground_byte(h, *p++);
      continue;
    }
    if (state_ == State::CsiParam || (state_ == State::CsiEntry && *p <= ';' && *p >= '0')) {
      // Parameters, the bulk of a control sequence, in a tight loop.
      state_ = State::CsiParam;
      for (; p < end && *p >= '0' && *p <= ';'; ++p)
        param_byte(*p);
      if (p == end)
        break;
    } else if (state_ == State::OscString && osc_mode_ != OscMode::Number) {
      // Bulk copy of the string's text up to its terminator or a control.
      const uint8_t* q = p;
      while (q < end && *q >= 0x20 && *q != 0x7F)
        ++q;
      if (q != p) {
        if (osc_mode_ == OscMode::Keep && osc_.size() < osc_limit_)
          osc_.append(reinterpret_cast<const char*>(p),
                      std::min(size_t(q - p), osc_limit_ - osc_.size()));
        p = q;
        continue;
      }
    } else if (state_ == State::StringSkip) {
      while (p < end && *p != 0x1B && *p != 0x18 && *p != 0x1A)
        ++p;
      if (p == end)
        break;
    }
    if (step(h, *p++))
      return size_t(p - data);
  }
  return len;
}

template <class Handler> void Parser::ground_byte(Handler& h, uint8_t b) {
  if (b >= 0x80 || utf8_.pending()) {
    char32_t c = 0;
    switch (utf8_.feed(b, c)) {
    case Utf8Decoder::Step::Pending:
      return;
    case Utf8Decoder::Step::Char:
      if (c >= 0x80) {
        h.print(&c, 1);
        return;
      }
      break; // an ASCII byte with nothing pending: handled below
    case Utf8Decoder::Step::Invalid:
      h.print(&kReplacementCharacter, 1);
      return;
    case Utf8Decoder::Step::InvalidReprocess:
      h.print(&kReplacementCharacter, 1);
      ground_byte(h, b);
      return;
    }
  }
  if (b >= 0x20 && b < 0x7F) {
    const char ch = char(b);
    h.print_ascii(&ch, 1);
  } else if (b == 0x1B) {
    enter_escape(h);
  } else if (b < 0x20 && b != 0x18 && b != 0x1A) {
    h.execute(b);
  }
}

template <class Handler> void Parser::enter_escape(Handler&) {
  state_ = State::Escape;
  clear_sequence();
}

template <class Handler> void Parser::finish_osc(Handler& h, bool bell) {
  if (osc_mode_ == OscMode::Number) {
    osc_limit_ = osc_digits_ ? h.osc_limit(osc_number_) : 0;
    osc_mode_ = osc_limit_ ? OscMode::Keep : OscMode::Skip;
  }
  if (osc_mode_ == OscMode::Keep)
    h.osc_dispatch(std::string_view(osc_).substr(0, osc_limit_), bell);
  if (osc_.capacity() > kMaxOscLength)
    std::string().swap(osc_);
  osc_.clear();
}

template <class Handler> void Parser::osc_byte(Handler& h, uint8_t b) {
  switch (osc_mode_) {
  case OscMode::Number:
    if (b >= '0' && b <= '9') {
      osc_number_ = std::min<uint32_t>(osc_number_ * 10 + (b - '0'), 1u << 20);
      osc_digits_ = true;
      osc_.push_back(char(b));
    } else if (b == ';' && osc_digits_) {
      osc_limit_ = h.osc_limit(osc_number_);
      osc_mode_ = osc_limit_ ? OscMode::Keep : OscMode::Skip;
      if (osc_.size() < osc_limit_)
        osc_.push_back(';');
    } else {
      osc_mode_ = OscMode::Skip;
    }
    break;
  case OscMode::Keep:
    if (osc_.size() < osc_limit_)
      osc_.push_back(char(b));
    break;
  case OscMode::Skip:
    break;
  }
}

template <class Handler> bool Parser::step(Handler& h, uint8_t b) {
  // Transitions from any state.
  if (b == 0x18 || b == 0x1A) {
    osc_.clear();
    state_ = State::Ground;
    return false;
  }
  if (b == 0x1B) {
    if (state_ == State::OscString)
      finish_osc(h, false);
    enter_escape(h);
    return false;
  }
  switch (state_) {
  case State::Ground:
    ground_byte(h, b);
    return false;

  case State::Escape:
    if (b < 0x20) {
      h.execute(b);
    } else if (b < 0x30) {
      collect(b);
      state_ = State::EscapeIntermediate;
    } else if (b == '[') {
      state_ = State::CsiEntry;
    } else if (b == ']') {
      osc_.clear();
      osc_mode_ = OscMode::Number;
      osc_number_ = 0;
      osc_digits_ = false;
      state_ = State::OscString;
    } else if (b == 'P' || b == 'X' || b == '^' || b == '_') {
      state_ = State::StringSkip;
    } else if (b < 0x7F) {
      state_ = State::Ground;
      h.esc_dispatch(inter_, b);
    }
    return false;

  case State::EscapeIntermediate:
    if (b < 0x20) {
      h.execute(b);
    } else if (b < 0x30) {
      collect(b);
    } else if (b < 0x7F) {
      state_ = State::Ground;
      if (!inter_overflow_)
        h.esc_dispatch(inter_, b);
    }
    return false;

  case State::CsiEntry:
  case State::CsiParam:
    if (b < 0x20) {
      h.execute(b);
    } else if (b >= 0x30 && b <= 0x3B) {
      param_byte(b);
      state_ = State::CsiParam;
    } else if (b >= 0x3C && b <= 0x3F) {
      if (state_ == State::CsiEntry) {
        inter_.prefix = char(b);
        state_ = State::CsiParam;
      } else {
        state_ = State::CsiIgnore;
      }
    } else if (b < 0x30) {
      if (param_seen_)
        push_param();
      collect(b);
      state_ = State::CsiIntermediate;
    } else if (b < 0x7F) {
      if (param_seen_)
        push_param();
      state_ = State::Ground;
      return h.csi_dispatch(params_, inter_, b);
    }
    return false;

  case State::CsiIntermediate:
    if (b < 0x20) {
      h.execute(b);
    } else if (b < 0x30) {
      collect(b);
    } else if (b < 0x40) {
      state_ = State::CsiIgnore;
    } else if (b < 0x7F) {
      state_ = State::Ground;
      if (!inter_overflow_)
        return h.csi_dispatch(params_, inter_, b);
    }
    return false;

  case State::CsiIgnore:
    if (b < 0x20)
      h.execute(b);
    else if (b >= 0x40 && b < 0x7F)
      state_ = State::Ground;
    return false;

  case State::OscString:
    if (b == 0x07) {
      finish_osc(h, true);
      state_ = State::Ground;
    } else if (b >= 0x20 && b != 0x7F) {
      osc_byte(h, b);
    }
    return false;

  case State::StringSkip:
    return false;
  }
  return false;
}

} // namespace plume_term::vt
