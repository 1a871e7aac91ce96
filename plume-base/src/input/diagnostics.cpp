/*
 * Finds the first stored diagnostic whose half-open range covers an offset; an empty range never
 * matches.
 */
#include "plume_base/input/diagnostics.h"

namespace plume_base::input::diagnostics {

std::optional<DiagnosticEntry> DiagnosticSet::for_offset(size_t offset) const {
  for (const DiagnosticEntry& e : entries_)
    if (e.range.start <= offset && offset < e.range.end)
      return e;
  return std::nullopt;
}

} // namespace plume_base::input::diagnostics
