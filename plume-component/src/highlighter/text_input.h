// The document text as tree-sitter reads it while parsing: the rope chunk by chunk, optionally
// up to a deadline or until a cancel flag is raised.
//
// A deadline or a flag read here is how a parse is given up, rather than the runtime's own
// timeout or cancellation flag: when the runtime halts a parse at its periodic check while it
// stands on no lookahead token (as in grammars whose comments have inner structure), it releases
// that missing token and crashes. Past the deadline, or once the flag is up, the reader answers as
// at the end of the text, so the parse runs to a quick end over a cut text; the caller throws that
// tree away. Every parse so ends, so the parser never holds a halted one that a later call could
// resume.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include <tree_sitter/api.h>

#include "plume_base/rope.h"

namespace plume_component::highlighter::text_input {

// Reads `text` from a byte offset to the end of the chunk holding it; nothing at the end. The
// reader must outlive the parse it serves.
class RopeInput {
public:
  using Clock = std::chrono::steady_clock;

  explicit RopeInput(const plume_base::rope::Rope& text,
                     std::optional<Clock::time_point> deadline = std::nullopt)
      : text_(text), deadline_(deadline) {}
  // Reads until `cancel` (which must outlive the parse) is raised, from any thread.
  RopeInput(const plume_base::rope::Rope& text, const std::atomic<bool>& cancel)
      : text_(text), cancel_(&cancel) {}
  explicit RopeInput(const plume_base::rope::Rope&&,
                     std::optional<Clock::time_point> = std::nullopt) = delete; // kept by reference
  RopeInput(const plume_base::rope::Rope&&, const std::atomic<bool>&) = delete;
  RopeInput(const RopeInput&) = delete;
  RopeInput& operator=(const RopeInput&) = delete;

  TSInput input() { return TSInput{this, &RopeInput::read, TSInputEncodingUTF8}; }
  // Whether the deadline passed or the flag went up while the parser was reading: its tree is
  // not of the text.
  bool ran_out() const { return ran_out_; }

private:
  static const char* read(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
    auto& self = *static_cast<RopeInput*>(payload);
    if (self.ran_out_ || (self.deadline_ && Clock::now() > *self.deadline_) ||
        (self.cancel_ && self.cancel_->load(std::memory_order_relaxed))) {
      self.ran_out_ = true;
      *bytes_read = 0;
      return "";
    }
    // The parser reads forwards mostly; the last chunk answers most calls.
    if (byte < self.chunk_start_ || byte >= self.chunk_start_ + self.chunk_.size()) {
      if (byte >= self.text_.len()) {
        *bytes_read = 0;
        return "";
      }
      const auto at = self.text_.chunk_at(byte);
      self.chunk_start_ = at.start;
      self.chunk_ = at.text;
      if (byte >= at.start + at.text.size()) { // the chunk ending there
        self.chunk_start_ = byte;
        self.chunk_ = *self.text_.chunks(byte).begin();
      }
    }
    const size_t skip = byte - self.chunk_start_;
    *bytes_read = static_cast<uint32_t>(self.chunk_.size() - skip);
    return self.chunk_.data() + skip;
  }

  const plume_base::rope::Rope& text_;
  std::optional<Clock::time_point> deadline_;
  const std::atomic<bool>* cancel_ = nullptr;
  bool ran_out_ = false;
  size_t chunk_start_ = 0;
  std::string_view chunk_;
};

} // namespace plume_component::highlighter::text_input
