// Which syntax-highlighting language a file is written in, judged from its name alone.
#pragma once

#include <optional>
#include <string_view>

namespace kelmo::syntax {

// The language name the code editor knows ("rust", "cpp", "make", ...) for the file name
// after the last "/": "Makefile" and "Dockerfile" by name, others by the case-sensitive
// extension after the name's last "."; none for an unknown extension or a name without ".".
std::optional<std::string_view> language_of(std::string_view path);

} // namespace kelmo::syntax
