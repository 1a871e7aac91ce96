// A field's find-and-replace session: whether find is active and the matcher that follows the
// field's text, its occurrences and the current one. The query comes with the find panel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/rope.h"

namespace plume_base::input::search {

class SearchMatcher {
public:
  // Takes the field's text after an edit (a shared copy).
  void update(const rope::Rope& text) {
    text_ = text;
    ++revision_;
  }
  const rope::Rope& text() const { return text_; }
  // Times the matcher took a text.
  uint64_t revision() const { return revision_; }

private:
  rope::Rope text_;
  uint64_t revision_ = 0;
};

struct SearchSession {
  bool active = false;  // find is open on the field
  bool replace = false; // with its replace row
  SearchMatcher matcher;
  // The occurrences in text order, and which of them is the current one.
  std::shared_ptr<const std::vector<ByteRange>> matches;
  std::optional<size_t> current;
};

} // namespace plume_base::input::search
