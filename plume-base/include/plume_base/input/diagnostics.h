// The diagnostics of a code editor's text, bound to the text they describe. Every change of the
// text re-bases the set on the new text and drops every diagnostic: a diagnostic never outlives
// an edit, so its owner supplies them again for the new text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/input/lsp/protocol.h"
#include "plume_base/rope.h"
#include "plume_base/sum_tree.h"

namespace plume_base::input::diagnostics {

// The severity as the set keeps it, one byte.
enum class Severity : uint8_t { Hint = 0, Error = 1, Warning = 2, Information = 3 };

// The set's severity of a protocol severity (1 error .. 4 hint); a diagnostic that names none is
// an error, as clients of the protocol commonly read it.
Severity severity_from_protocol(std::optional<lsp::protocol::DiagnosticSeverity> severity);

// One reported problem. Equal when every member is (the data compared as its JSON text).
struct Diagnostic {
  lsp::protocol::Range range;
  Severity severity = Severity::Error;
  std::shared_ptr<const std::string> code; // a number code as its decimal text
  std::optional<lsp::protocol::CodeDescription> code_description;
  std::shared_ptr<const std::string> source;
  std::shared_ptr<const std::string> message = std::make_shared<const std::string>();
  std::optional<std::vector<lsp::protocol::DiagnosticRelatedInformation>> related_information;
  std::optional<std::vector<lsp::protocol::DiagnosticTag>> tags;
  std::optional<std::string> data; // compact JSON text, kept for the provider

  static Diagnostic from_protocol(const lsp::protocol::Diagnostic& d);
  bool eq(const Diagnostic& other) const;
  bool operator==(const Diagnostic& other) const { return eq(other); }
};

// A diagnostic and its byte range in the set's text.
struct DiagnosticEntry {
  ByteRange range;
  Diagnostic diagnostic;
  bool operator==(const DiagnosticEntry&) const = default;
};

// What a subtree of entries sums to: how many, the furthest end among them and the last one's
// byte range.
struct DiagnosticSummary {
  size_t count = 0;
  size_t max_end = 0;
  ByteRange last{0, 0};
  DiagnosticSummary& operator+=(const DiagnosticSummary& o);
};

class DiagnosticSet {
public:
  using Entry = std::shared_ptr<const DiagnosticEntry>;

  DiagnosticSet() = default;
  // No diagnostics, for `text` (a copy sharing its storage).
  explicit DiagnosticSet(const rope::Rope& text) : text_(text) {}

  // Takes the new text and removes every diagnostic.
  void reset(const rope::Rope& text);
  // Adds diagnostics of the set's text, their ranges converted to byte offsets of it (positions
  // past a line or the text are clamped); entries stay ordered by start, the given order kept
  // among equal starts.
  void extend(const std::vector<Diagnostic>& diagnostics);

  // The first entry, in start order, whose range holds the offset; its end counts as inside.
  const Entry* for_offset(size_t offset) const;
  // The entries, in start order, that end at or after range.start and start before range.end.
  std::vector<Entry> entries_in(ByteRange range) const;
  size_t size() const { return entries_.summary().count; }
  bool empty() const { return size() == 0; }
  const rope::Rope& text() const { return text_; }

private:
  struct Item {
    using Summary = DiagnosticSummary;
    Entry entry;
    DiagnosticSummary summary() const;
  };
  rope::Rope text_;
  sum_tree::SumTree<Item> entries_;
};

} // namespace plume_base::input::diagnostics
