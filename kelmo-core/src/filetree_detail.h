// What the file texts' tests reach inside kelmo_core::filetree.
#pragma once

#include <functional>

namespace kelmo_core::filetree::detail {

// Called by write_text_if_unchanged after the new content is in its temporary file and before
// the file is compared again and replaced: where another program's write would fall between
// the first comparison and the rename. Empty outside tests.
extern std::function<void()> before_replace;

} // namespace kelmo_core::filetree::detail
