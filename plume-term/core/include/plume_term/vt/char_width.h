// Display width of a character in terminal cells, as glibc's wcwidth gives it in a UTF-8
// locale (the widths the shell and most programs in the terminal assume).
#pragma once

namespace plume_term::vt {

// 0 for combining and zero-width characters, 2 for wide ones, 1 otherwise (unassigned and
// private-use characters included). Controls are never printed and read as 0. Safe from any
// thread; the widths of a block of 256 characters are read from wcwidth when one of them is
// first asked for.
int char_width(char32_t c);

} // namespace plume_term::vt
