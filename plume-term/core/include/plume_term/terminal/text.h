// Texts the terminal builds from user input and program output: search terms made literal,
// URLs without trailing punctuation, dropped files as a shell line.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace plume_term::terminal {

// The term with a backslash before each of \ . + * ? ( ) | [ ] { } ^ $ # & - ~, so that it
// matches only itself.
std::string escape_regex(std::string_view term);

// The URL without trailing , . ! " ' : ; ? and without a closing parenthesis that has no
// opening one, repeated until nothing changes.
std::string_view trim_url(std::string_view url);

// One line naming the paths for a shell: every ASCII character but letters, digits and
// "_-./,:@+%=~" gets a backslash, invalid UTF-8 becomes U+FFFD, a space after every path.
std::string dropped_paths_text(std::span<const std::filesystem::path> paths);

} // namespace plume_term::terminal
