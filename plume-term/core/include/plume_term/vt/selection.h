// The selection of a terminal: its kind and its two ends, each a cell and the half of it the
// pointer was on.
#pragma once

#include <cstdint>

#include "plume_term/vt/grid.h"

namespace plume_term::vt {

enum class Side : uint8_t { Left, Right };

enum class SelectionKind : uint8_t {
  Simple,   // character by character, rows joined
  Block,    // the same columns on every row
  Semantic, // whole words
  Lines,    // whole logical lines
};

struct Anchor {
  Point point;
  Side side = Side::Left;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

struct Selection {
  SelectionKind kind = SelectionKind::Simple;
  Anchor anchor; // where it started; stays while the end moves
  Anchor end;
  friend bool operator==(const Selection&, const Selection&) = default;
};

} // namespace plume_term::vt
