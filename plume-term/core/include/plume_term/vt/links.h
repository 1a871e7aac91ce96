// The link under a cell of a terminal: a hyperlink the program attached (OSC 8), a URL a
// program broke over several rows, or a URL found on the soft-wrapped line.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "plume_term/vt/term.h"

namespace re2 {
class RE2;
}

namespace plume_term::vt {

struct Link {
  std::string uri;
  Point start; // first cell
  Point end;   // last cell, inclusive
  friend bool operator==(const Link&, const Link&) = default;
};

// One per terminal: it keeps the URL pattern, compiled on first use. The lookup runs on every
// pointer move under the terminal's lock, so every walk is bounded: 4096 cells each way for
// a hyperlink, 32 rows each way for a broken URL, one logical line for the pattern.
class LinkFinder {
public:
  LinkFinder();
  ~LinkFinder();
  LinkFinder(const LinkFinder&) = delete;
  LinkFinder& operator=(const LinkFinder&) = delete;

  // The link under the viewport cell (clamped as for a selection); none when there is none.
  std::optional<Link> link_at(const Term& term, size_t row, size_t column);

private:
  std::unique_ptr<re2::RE2> url_;
};

} // namespace plume_term::vt
