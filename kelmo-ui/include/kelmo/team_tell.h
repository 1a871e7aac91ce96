// The `team-tell` subcommand and the message lines of `team-sync`: leaving a teammate a short
// text from the command line, and seeing what waits in my inbox and how my messages went.
#pragma once

#include <cstdio>
#include <filesystem>

#include "kelmo/main.h"

namespace kelmo {

// `kelmo team-tell <repo> <who> <words…>`: sends the words joined by blanks and prints
// "已发出 <id>" or "没发出去: <error>"; 0 either way, 2 without a folder and an addressee.
int run_team_tell(Args args);

// The unread messages of the inbox ("留言(未处理): …") and one "链路 <id>: …" line per run of
// one id in the message log, with every stage it reached and when.
void print_message_lines(const std::filesystem::path& folder);

} // namespace kelmo
