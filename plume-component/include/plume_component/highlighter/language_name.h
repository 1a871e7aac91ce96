// The language name a code editor asks the registry for, from a name a user or a file gave.
#pragma once

#include <string_view>

#include "plume_base/text/shared.h"

namespace plume_component::highlighter::language_name {

// The name lower-cased (Unicode lower case), then the common short and alternative names
// mapped to one name each ("JS" -> "javascript", "cs" -> "csharp", "Protobuf" -> "proto");
// any other name is returned lower-cased. Never fails; the result need not be registered.
plume_base::text::SharedString language_name(std::string_view name);

} // namespace plume_component::highlighter::language_name
