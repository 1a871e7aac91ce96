// Sets the agent language for the rest of a scope and goes back to Chinese, the language
// of a process that never set it, at its end.
#pragma once

#include "kelmo_net/lang.h"

class AgentLanguage {
public:
  explicit AgentLanguage(bool english) { kelmo_net::set_english(english); }
  ~AgentLanguage() { kelmo_net::set_english(false); }
  AgentLanguage(const AgentLanguage&) = delete;
  AgentLanguage& operator=(const AgentLanguage&) = delete;
};
