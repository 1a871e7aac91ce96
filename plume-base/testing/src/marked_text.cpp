/*
 * Turns marked strings into plain text with selections and back. Parsing is one pass in which
 * offsets count the bytes of the text gathered so far, without the marks. Formatting does the
 * reverse by sorting all marks by offset and weaving them into the text.
 */
#include "plume_base_testing/marked_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace plume_base_testing {

using plume_base::input::cursor::CursorSelection;

namespace {

[[noreturn]] void malformed(std::string_view marked) {
  // The length is passed along because a string_view need not end in a null byte.
  std::fprintf(stderr, "malformed marked text: %.*s\n", static_cast<int>(marked.size()),
               marked.data());
  std::abort();
}

} // namespace

MarkedText parse_marked(std::string_view marked) {
  MarkedText out;
  std::optional<size_t> open;  // offset of an unclosed "["
  std::optional<size_t> caret; // offset of the "|" inside it
  for (char c : marked) {
    // For "a[bc|]" the "[" is met at 1 and both "|" and "]" at 3, which gives the range 1 to 3.
    size_t at = out.text.size();
    if (c == '[') {
      if (open)
        malformed(marked);
      open = at;
      caret.reset();
    } else if (c == '|') {
      if (open) {
        caret = at;
        continue;
      }
      CursorSelection s;
      s.id = out.selections.size();
      s.range = {at, at};
      out.selections.push_back(s);
    } else if (c == ']') {
      // The caret must stand at one end of the selection, so "[a|b]" is malformed.
      if (!open || !caret || (*caret != *open && *caret != at))
        malformed(marked);
      CursorSelection s;
      s.id = out.selections.size();
      s.range = {*open, at};
      // In "[|]" both ends coincide. That counts as not reversed, and it is written back as a
      // plain "|".
      s.reversed = *caret == *open && *open != at;
      out.selections.push_back(s);
      open.reset();
    } else {
      out.text += c;
    }
  }
  if (open)
    malformed(marked);
  return out;
}

std::string format_marked(std::string_view text, const std::vector<CursorSelection>& selections) {
  struct Mark {
    size_t at;
    // With "a" and "b" selected separately, the closer of the first sorts before the opener of the
    // second at offset 1, giving "[a|][b|]".
    int order; // at one offset: closers, then carets, then openers
    std::string_view mark;
  };
  std::vector<Mark> marks;
  for (const CursorSelection& s : selections) {
    if (s.empty())
      marks.push_back({s.range.start, 1, "|"});
    else {
      marks.push_back({s.range.start, 2, s.reversed ? "[|" : "["});
      marks.push_back({s.range.end, 0, s.reversed ? "]" : "|]"});
    }
  }
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    return a.at != b.at ? a.at < b.at : a.order < b.order;
  });
  std::string out;
  size_t from = 0;
  for (const Mark& m : marks) {
    // A mark past the end of the text is written at its end.
    size_t at = std::min(m.at, text.size());
    out.append(text.substr(from, at - from));
    out.append(m.mark);
    from = at;
  }
  out.append(text.substr(std::min(from, text.size())));
  return out;
}

} // namespace plume_base_testing
