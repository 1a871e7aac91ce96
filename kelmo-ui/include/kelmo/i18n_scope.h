// A language for what the calling thread renders for a while, without making it current.
#pragma once

#include <cstdint>

#include "kelmo/i18n.h"

namespace kelmo::i18n {

// While it lives, `lang()` and `messages()` answer `lang` on the thread that made it: a view
// laid out ahead in another language. Nothing is saved and no hook runs; other threads keep
// the current language. Nests; ends in the order made.
class ScopedLanguage {
public:
  explicit ScopedLanguage(Lang lang);
  ~ScopedLanguage();
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;

  // Whether one lives on the calling thread: what renders now is laid out ahead and never
  // shown, so views change none of their state (their fields' placeholders, the notices they
  // post) and keep nothing they made for another language than the window's.
  static bool in_force();

private:
  uint8_t outer_;
};

} // namespace kelmo::i18n
