// The texts the repository core and the agent records produce in Chinese, shown in the current
// language: known texts are replaced by that language's wording, every other text (git's own
// output, file names, system errors) passes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace kelmo::i18n {

// A message of the repository core; unchanged in Chinese.
std::string core_message(std::string_view message);

// An agent's stored activity detail. The agent hook's own English messages about permission
// and waiting are reworded in every language, Chinese included.
std::string agent_detail(std::string_view detail);

} // namespace kelmo::i18n
