// A syntax context provider for tests of the code editor's language rules: everything after "//"
// on a line is a comment, everything between two double quotes a string.
#pragma once

#include <algorithm>
#include <string>

#include "plume_base/input/highlighting.h"
#include "plume_base/rope.h"

namespace plume_base_testing {

class CommentsAndStrings final : public plume_base::input::highlighting::SyntaxContextProvider {
public:
  plume_base::input::highlighting::SyntaxContext context_at(const plume_base::rope::Rope& text,
                                                            size_t offset) const override {
    using plume_base::input::highlighting::SyntaxContext;
    std::string line = text.text_in({text.line_start(text.offset_to_point(offset).row), offset});
    if (line.find("//") != std::string::npos)
      return SyntaxContext::Comment;
    return std::count(line.begin(), line.end(), '"') % 2 ? SyntaxContext::String
                                                         : SyntaxContext::Code;
  }
};

} // namespace plume_base_testing
