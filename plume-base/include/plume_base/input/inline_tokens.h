// Inline tokens: atomic chips inside a field's text. A token covers a byte range of the text
// (the text stays in the buffer); edits move the tokens behind them, drop the tokens they touch,
// and say what they dropped and added as a `TokenDelta`, so that undo can put them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plume_base/byte_range.h"

namespace plume_base::input::inline_tokens {

// Three immutable strings shared between copies. The third is what the chip shows; the kit
// gives the first two no meaning of its own.
class InlineToken {
public:
  InlineToken(std::string first, std::string second, std::string label);

  const std::string& first() const { return *first_; }
  const std::string& second() const { return *second_; }
  const std::string& label() const { return *label_; }

  // All three strings equal, compared in order.
  bool operator==(const InlineToken& other) const;
  size_t hash() const;

private:
  std::shared_ptr<const std::string> first_, second_, label_;
};

// A token placed in a text; range.start < range.end.
struct InlineTokenSpan {
  InlineToken token;
  ByteRange range;
  bool operator==(const InlineTokenSpan&) const = default;
};

// A token with a range relative to an edit's start; the start is negative when the token
// began before the edit.
struct RelativeTokenSpan {
  InlineToken token;
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const RelativeTokenSpan&) const = default;
};

// The tokens one edit took out and put in, relative to the edit's start.
struct TokenDelta {
  std::vector<RelativeTokenSpan> removed;
  std::vector<RelativeTokenSpan> inserted;
  bool operator==(const TokenDelta&) const = default;
};

// A value handed to a field: text with the tokens placed in it (ranges relative to the text).
struct InputContent {
  std::shared_ptr<const std::string> text;
  std::vector<InlineTokenSpan> tokens;

  InputContent(std::string plain); // NOLINT: plain text converts implicitly, with no tokens
  InputContent(const char* plain); // NOLINT
  InputContent(std::string text, std::vector<InlineTokenSpan> tokens);
};

// A field's tokens, sorted by range start and never overlapping (so ends are sorted too).
class InlineTokenStore {
public:
  const std::vector<InlineTokenSpan>& spans() const { return spans_; }

  // Updates the store for the replacement of `edit` (a range of the text before the edit) by
  // `inserted_len` bytes: spans before the edit stay, spans overlapping it are removed (an
  // insertion strictly inside a token removes it; one at its start shifts it, at its end
  // leaves it), spans after it shift; then `new_spans` (relative to the edit's start) are
  // placed. Gives what was removed and placed, or none when neither happened.
  std::optional<TokenDelta> replace(ByteRange edit, size_t inserted_len,
                                    const std::vector<InlineTokenSpan>& new_spans);

private:
  std::vector<InlineTokenSpan> spans_;
};

// Snaps a range out of tokens: an empty (or reversed) range becomes a caret at its start, moved
// to a token's end when it lies strictly inside the token; a non-empty range widens to cover
// every token it cuts. Without a store only the first rule's caret-at-start applies.
ByteRange normalize_token_range(const InlineTokenStore* store, ByteRange range);

} // namespace plume_base::input::inline_tokens
