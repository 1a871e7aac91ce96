/*
 * Turns protocol diagnostics into an internal form with shared, immutable text and keeps them in a
 * set that can be asked by byte offset. Entries sit in a sum tree ordered by start, and lookups
 * seek by the largest end so far, since the ends themselves are not ordered. `reset` fixes the
 * text that `extend` then uses to turn positions into offsets, so it has to come first.
 */
#include "plume_base/input/diagnostics.h"

#include <algorithm>

#include "plume_base/input/rope_ext.h"

namespace plume_base::input::diagnostics {

namespace {

using lsp::protocol::DiagnosticSeverity;

// An absent string becomes null, which `same_text` keeps apart from an empty one.
std::shared_ptr<const std::string> shared(std::optional<std::string> s) {
  return s ? std::make_shared<const std::string>(std::move(*s)) : nullptr;
}

bool same_text(const std::shared_ptr<const std::string>& a,
               const std::shared_ptr<const std::string>& b) {
  return a == b || (a && b && *a == *b);
}

// The furthest end among the entries seen so far: entries are ordered by start only, so ends
// only grow as this running maximum.
struct MaxEnd {
  size_t value = 0;
  void add_summary(const DiagnosticSummary& s) { value = std::max(value, s.max_end); }
};
std::weak_ordering operator<=>(size_t target, const MaxEnd& d) {
  return target <=> d.value;
}

} // namespace

// A missing severity counts as an error, as does a value outside the enum.
Severity severity_from_protocol(std::optional<DiagnosticSeverity> severity) {
  switch (severity.value_or(DiagnosticSeverity::Error)) {
  case DiagnosticSeverity::Error:
    return Severity::Error;
  case DiagnosticSeverity::Warning:
    return Severity::Warning;
  case DiagnosticSeverity::Information:
    return Severity::Information;
  case DiagnosticSeverity::Hint:
    return Severity::Hint;
  }
  return Severity::Error;
}

Diagnostic Diagnostic::from_protocol(const lsp::protocol::Diagnostic& d) {
  Diagnostic out;
  out.range = d.range;
  out.severity = severity_from_protocol(d.severity);
  // A numeric code is kept as its decimal text, so 42 and "42" compare equal in `eq`.
  if (d.code)
    out.code = std::make_shared<const std::string>(std::visit(
        [](const auto& c) -> std::string {
          if constexpr (std::is_same_v<std::decay_t<decltype(c)>, std::string>)
            return c;
          else
            return std::to_string(c);
        },
        *d.code));
  out.code_description = d.code_description;
  out.source = shared(d.source);
  out.message = std::make_shared<const std::string>(d.message);
  out.related_information = d.related_information;
  out.tags = d.tags;
  out.data = d.data;
  return out;
}

bool Diagnostic::eq(const Diagnostic& o) const {
  return range == o.range && severity == o.severity && same_text(code, o.code) &&
         code_description == o.code_description && same_text(source, o.source) &&
         same_text(message, o.message) && related_information == o.related_information &&
         tags == o.tags && data == o.data;
}

// `o` must be the part that follows, since `last` is taken from it; an empty `o` must not
// overwrite `last`.
DiagnosticSummary& DiagnosticSummary::operator+=(const DiagnosticSummary& o) {
  if (o.count == 0)
    return *this;
  max_end = count == 0 ? o.max_end : std::max(max_end, o.max_end);
  count += o.count;
  last = o.last;
  return *this;
}

DiagnosticSummary DiagnosticSet::Item::summary() const {
  return entry ? DiagnosticSummary{1, entry->range.end, entry->range} : DiagnosticSummary{};
}

void DiagnosticSet::reset(const rope::Rope& text) {
  text_ = text;
  entries_ = {};
}

void DiagnosticSet::extend(const std::vector<Diagnostic>& diagnostics) {
  std::vector<Item> items;
  items.reserve(size() + diagnostics.size());
  for (auto cursor = entries_.cursor<MaxEnd>(); cursor.item(); cursor.next())
    items.push_back(*cursor.item());
  for (const Diagnostic& d : diagnostics) {
    const size_t start = rope_ext::position_to_offset(text_, d.range.start);
    // A reversed range becomes empty at its start.
    const size_t end = std::max(start, rope_ext::position_to_offset(text_, d.range.end));
    items.push_back({std::make_shared<const DiagnosticEntry>(DiagnosticEntry{{start, end}, d})});
  }
  // Stable, so at equal starts the older entries stay ahead of the new ones.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.entry->range.start < b.entry->range.start;
  });
  entries_ = sum_tree::SumTree<Item>::from_items(std::move(items));
}

// The entry that first lifts the running maximum to `offset` has its own end there or beyond, so
// just its start is left to check. The result points into the set, so don't hold it across `reset`
// or `extend`.
const DiagnosticSet::Entry* DiagnosticSet::for_offset(size_t offset) const {
  auto cursor = entries_.cursor<MaxEnd>();
  cursor.seek(offset, sum_tree::Bias::Left);
  const Item* item = cursor.item();
  if (!item || item->entry->range.start > offset)
    return nullptr;
  return &item->entry;
}

std::vector<DiagnosticSet::Entry> DiagnosticSet::entries_in(ByteRange range) const {
  std::vector<Entry> out;
  auto cursor = entries_.cursor<MaxEnd>();
  cursor.seek(range.start, sum_tree::Bias::Left);
  for (; cursor.item(); cursor.next()) {
    const Entry& e = cursor.item()->entry;
    if (e->range.start >= range.end)
      break;
    // The seek skips leading entries that end too early, but a short one can follow a long one:
    // for 30..35 with 0..50, 10..12 and 20..40, the middle one is dropped here.
    if (e->range.end >= range.start)
      out.push_back(e);
  }
  return out;
}

} // namespace plume_base::input::diagnostics
