// The escape-sequence processor: parses a terminal program's output into a Term, answers the
// queries the core answers itself and reports the rest as events. It is separate from any
// reader, so a display-only terminal runs it on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plume_term/vt/parser.h"
#include "plume_term/vt/term.h"

namespace plume_term::vt {

// Longest synchronized update kept before it is shown anyway.
inline constexpr size_t kSyncBufferLimit = 2 * 1024 * 1024;
// How long after its start a synchronized update is shown at the latest.
inline constexpr std::chrono::milliseconds kSyncTimeout{150};
// Longest title kept, in bytes.
inline constexpr size_t kMaxTitleLength = 4 * 1024;
// Longest clipboard text a program can store.
inline constexpr size_t kMaxClipboardLength = 1024 * 1024;

class Processor {
public:
  using Clock = std::chrono::steady_clock;

  explicit Processor(std::function<Clock::time_point()> now = &Clock::now);

  // Parses `bytes` into `term` and sends at most one wake-up. Between the start and the end of
  // a synchronized update the bytes are kept and parsed together at its end, when its buffer is
  // full or once its deadline has passed (checked on every call, also with no bytes); no
  // wake-up is sent while bytes are kept.
  void advance(Term& term, std::span<const uint8_t> bytes);
  void advance(Term& term, std::string_view bytes) {
    advance(term, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }

  // When the pending synchronized update must be shown; absent while none is pending. The
  // reader waits for output at most until then, then calls advance.
  std::optional<Clock::time_point> sync_deadline() const;

private:
  struct Performer;
  // Parses bytes that are not held back, returning the unparsed rest when a synchronized update
  // starts.
  std::span<const uint8_t> parse(Term& term, std::span<const uint8_t> bytes);
  void flush_sync(Term& term);
  size_t find_sync_end(std::span<const uint8_t> bytes) const;

  std::function<Clock::time_point()> now_;
  Parser parser_;
  bool syncing_ = false;
  Clock::time_point deadline_{};
  std::string sync_buffer_;
};

} // namespace plume_term::vt
