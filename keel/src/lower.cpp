// Unicode lower-casing through ICU, loaded with dlopen on first use: linking ICU would bring
// the shared C++ runtime into every hook process (see cmake/StaticDeps.cmake).
#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include "keel/text.h"

namespace keel::text {

namespace {

// Two levels are needed because # does not expand its argument: the outer macro first turns
// u_strToLower into its versioned name, and the inner one quotes that.
#define KELMO_STR2(x) #x
#define KELMO_STR(x) KELMO_STR2(x)

// ICU renames its functions per version (u_strToLower_72); the header's macros give the names.
using ToLower = decltype(&u_strToLower);
using FromUtf8 = decltype(&u_strFromUTF8WithSub);
using ToUtf8 = decltype(&u_strToUTF8WithSub);
using HasProperty = decltype(&u_hasBinaryProperty);

struct Icu {
  ToLower to_lower = nullptr;
  FromUtf8 from_utf8 = nullptr;
  ToUtf8 to_utf8 = nullptr;
  HasProperty has_property = nullptr;
};

const Icu& icu() {
  static Icu loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    // The handle is never closed, since the stored pointers must stay valid for the life of the
    // process. A failed load is not retried: call_once has then completed.
    void* lib = ::dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
      return;
    auto to_lower = reinterpret_cast<ToLower>(::dlsym(lib, KELMO_STR(u_strToLower)));
    auto from = reinterpret_cast<FromUtf8>(::dlsym(lib, KELMO_STR(u_strFromUTF8WithSub)));
    auto to = reinterpret_cast<ToUtf8>(::dlsym(lib, KELMO_STR(u_strToUTF8WithSub)));
    auto has = reinterpret_cast<HasProperty>(::dlsym(lib, KELMO_STR(u_hasBinaryProperty)));
    // The four pointers are set together or not at all, so callers need to test only the one they
    // use.
    if (to_lower && from && to && has)
      loaded = {to_lower, from, to, has};
  });
  return loaded;
}

} // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return out;
}

std::string to_lower(std::string_view s) {
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
  // Pure ASCII text, the empty string included, gets an empty table here and so never triggers the
  // dlopen. The conditional yields a temporary copy, which the const reference keeps alive until
  // the function returns.
  const Icu& lib = ascii ? Icu{} : icu();
  if (!lib.to_lower)
    return ascii_lower(utf8_lossy(s));

  UErrorCode err = U_ZERO_ERROR;
  int32_t len16 = 0;
  // UTF-16 never needs more units than UTF-8 has bytes: up to three bytes make one unit and four
  // make two. The extra slot is for the terminator.
  std::vector<UChar> in(s.size() + 1);
  lib.from_utf8(in.data(), int32_t(in.size()), &len16, s.data(), int32_t(s.size()), 0xFFFD, nullptr,
                &err);
  if (U_FAILURE(err))
    return ascii_lower(utf8_lossy(s));
  // Lower-casing can lengthen the text (İ becomes i and a combining dot): ask for the size.
  std::vector<UChar> lowered(in.size() * 2 + 4);
  // ICU functions return at once when err already holds a failure, so it is reset before each
  // call.
  err = U_ZERO_ERROR;
  int32_t out16 = lib.to_lower(lowered.data(), int32_t(lowered.size()), in.data(), len16, "", &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    // On overflow ICU returns the length it needs. A buffer of exactly that size leaves no room
    // for a terminator, which is only a warning and passes U_FAILURE.
    lowered.resize(size_t(out16));
    err = U_ZERO_ERROR;
    out16 = lib.to_lower(lowered.data(), int32_t(lowered.size()), in.data(), len16, "", &err);
  }
  if (U_FAILURE(err))
    return ascii_lower(utf8_lossy(s));
  // One UTF-16 unit becomes at most three bytes, and a surrogate pair four, so this cannot
  // overflow.
  std::string out(size_t(out16) * 3, '\0');
  int32_t out8 = 0;
  err = U_ZERO_ERROR;
  lib.to_utf8(out.data(), int32_t(out.size()), &out8, lowered.data(), out16, 0xFFFD, nullptr, &err);
  if (U_FAILURE(err))
    return ascii_lower(utf8_lossy(s));
  out.resize(size_t(out8));
  return out;
}

bool is_lowercase(char32_t c) {
  if (c < 0x80)
    return c >= 'a' && c <= 'z';
  const Icu& lib = icu();
  // Without ICU no character beyond ASCII counts as lower case.
  return lib.has_property && lib.has_property(UChar32(c), UCHAR_LOWERCASE);
}

bool is_uppercase(char32_t c) {
  if (c < 0x80)
    return c >= 'A' && c <= 'Z';
  const Icu& lib = icu();
  return lib.has_property && lib.has_property(UChar32(c), UCHAR_UPPERCASE);
}

} // namespace keel::text
