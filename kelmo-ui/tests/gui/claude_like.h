// The shell text of a stand-in `claude` that behaves as Claude Code does towards kelmo in a
// terminal tab: it sets its idle title, reports its start through the real hook subcommand
// (session id from STAND_IN_SESSION, else "s-stand"), turns bracketed paste on and shows its
// prompt; then each line it reads is noted in "$d/lines" and may set a title: "w" a spinner
// glyph, "i" the idle one. For kelmo_test::ClaudeStandIn.
#pragma once

#include <string>

namespace claude_like {

inline std::string script() {
  return std::string("printf '\\033]0;\\342\\234\\263 Fix the build\\007'\n"
                     "printf '{\"session_id\":\"%s\",\"hook_event_name\":\"SessionStart\","
                     "\"cwd\":\"%s\"}' \"${STAND_IN_SESSION:-s-stand}\" \"$(pwd -P)\" | '") +
         KELMO_EXE +
         "' agent-event\n"
         "printf '\\033[?2004h\\342\\235\\257 '\n"
         "while read line; do\n"
         "  printf '%s\\n' \"$line\" >> \"$d/lines\"\n"
         "  case \"$line\" in\n"
         "    w) printf '\\033]0;\\342\\240\\202 Fix the build\\007' ;;\n"
         "    i) printf '\\033]0;\\342\\234\\263 Fix the build\\007' ;;\n"
         "  esac\n"
         "done\n";
}

} // namespace claude_like
