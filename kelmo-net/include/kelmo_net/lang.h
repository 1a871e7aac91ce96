// The agent-language flag: every text meant for an agent exists in Chinese and English,
// and this process-wide switch picks one when the text is built. Chinese until first set.
#pragma once

#include <string_view>

namespace kelmo_net {

// true: English; false: Chinese.
void set_english(bool english);
bool is_english();

// The English text when the flag is set, else the Chinese one.
std::string_view tr(std::string_view zh, std::string_view en);

} // namespace kelmo_net
