// The document text as tree-sitter reads it while parsing: the rope chunk by chunk, optionally
// up to a deadline.
//
// A deadline is how a parse is given up here, rather than the runtime's own timeout or
// cancellation flag: when the runtime halts a parse at its periodic check while it stands on
// no lookahead token (as in grammars whose comments have inner structure), it releases that
// missing token and crashes. Past the deadline the reader answers as at the end of the text,
// so the parse runs to a quick end over a cut text; the caller throws that tree away. Every
// parse so ends, so the parser never holds a halted one that a later call could resume.
#pragma once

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
  explicit RopeInput(const plume_base::rope::Rope&&,
                     std::optional<Clock::time_point> = std::nullopt) = delete; // kept by reference
  RopeInput(const RopeInput&) = delete;
  RopeInput& operator=(const RopeInput&) = delete;

  TSInput input() { return TSInput{this, &RopeInput::read, TSInputEncodingUTF8}; }
  // Whether the deadline passed while the parser was reading: its tree is not of the text.
  bool ran_out() const { return ran_out_; }

private:
  static const char* read(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
    auto& self = *static_cast<RopeInput*>(payload);
    if (self.deadline_ && (self.ran_out_ || Clock::now() > *self.deadline_)) {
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
  bool ran_out_ = false;
  size_t chunk_start_ = 0;
  std::string_view chunk_;
};

} // namespace plume_component::highlighter::text_input
