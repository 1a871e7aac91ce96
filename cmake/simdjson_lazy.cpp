// What the simdjson header's inline parsers need from the library: the implementation
// (SIMD kernel) chosen for this CPU, and two character-class tables. Defining them here
// lets kelmo use the header without linking the shared library; the library is loaded at
// the first parse.
#include <dlfcn.h>

#include <cstdio>

#include <simdjson.h>

namespace simdjson {
namespace {

using ActiveFn = internal::atomic_ptr<const implementation>& (*)();

// Stands in when the library cannot be loaded: every parse fails, so callers that read
// tolerantly see unreadable input instead of crashing.
class Missing final : public implementation {
public:
  Missing() : implementation("missing", "libsimdjson.so.14 could not be loaded", 0) {}
  error_code create_dom_parser_implementation(
      size_t, size_t,
      std::unique_ptr<internal::dom_parser_implementation>&) const noexcept override {
    return UNSUPPORTED_ARCHITECTURE;
  }
  error_code minify(const uint8_t*, size_t, uint8_t*, size_t&) const noexcept override {
    return UNSUPPORTED_ARCHITECTURE;
  }
  bool validate_utf8(const char*, size_t) const noexcept override { return false; }
};

ActiveFn load() {
  void* lib = ::dlopen("libsimdjson.so.14", RTLD_NOW | RTLD_LOCAL);
  void* fn = lib ? ::dlsym(lib, "_ZN8simdjson25get_active_implementationEv") : nullptr;
  if (!fn) {
    std::fprintf(stderr, "kelmo: %s\n", ::dlerror());
    return nullptr;
  }
  return reinterpret_cast<ActiveFn>(fn);
}

constexpr bool structural_or_white(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':' || c == '[' ||
         c == ']' || c == '{' || c == '}';
}
constexpr bool other_char(int c) {
  return !structural_or_white(c);
}

} // namespace

internal::atomic_ptr<const implementation>& get_active_implementation() {
  static const ActiveFn real = load();
  if (real)
    return real();
  static const Missing missing;
  static internal::atomic_ptr<const implementation> fallback{&missing};
  return fallback;
}

// Looked up after a literal (true, false, null) to see that it ends there.
#define KELMO_T1(f, c) f(c)
#define KELMO_T4(f, c) KELMO_T1(f, c), KELMO_T1(f, c + 1), KELMO_T1(f, c + 2), KELMO_T1(f, c + 3)
#define KELMO_T16(f, c) KELMO_T4(f, c), KELMO_T4(f, c + 4), KELMO_T4(f, c + 8), KELMO_T4(f, c + 12)
#define KELMO_T64(f, c)                                                                            \
  KELMO_T16(f, c), KELMO_T16(f, c + 16), KELMO_T16(f, c + 32), KELMO_T16(f, c + 48)
#define KELMO_T256(f) KELMO_T64(f, 0), KELMO_T64(f, 64), KELMO_T64(f, 128), KELMO_T64(f, 192)
const bool internal::structural_or_whitespace[256] = {KELMO_T256(structural_or_white)};
const bool internal::structural_or_whitespace_negated[256] = {KELMO_T256(other_char)};

} // namespace simdjson
