/*
 * Turns terminal options into what the child process and its pty are started with: program,
 * directory, environment and window size.
 */
#include "plume_term/terminal/options.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace plume_term::terminal {
namespace {

uint16_t clamp_u16(float value) {
  if (!(value > 0)) // also NaN
    return 0;
  // Cut off, not rounded, so 8.9 gives 8; converting a float outside the range would be undefined.
  return value >= 65535.0f ? uint16_t(65535) : uint16_t(value);
}

} // namespace

std::string default_lang() {
  // newlocale succeeds only if the system has the locale, so this is a probe and the object is
  // freed at once.
  if (locale_t l = ::newlocale(LC_ALL_MASK, "en_US.UTF-8", locale_t(0))) {
    ::freelocale(l);
    return "en_US.UTF-8";
  }
  return "C.UTF-8";
}

std::map<std::string, std::string> child_environment(const TerminalOptions& options) {
  std::map<std::string, std::string> env{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}};
  if (!std::getenv("LANG"))
    env["LANG"] = default_lang();
  // Applied last, so the caller's entries replace TERM, COLORTERM and LANG above.
  for (const auto& [name, value] : options.env)
    env[name] = value;
  return env;
}

pty::Options pty_options(const TerminalOptions& options) {
  pty::Options out;
  if (options.program) {
    out.program = options.program;
    out.args = options.args;
  }
  out.working_directory = options.working_directory;
  out.env = child_environment(options);
  return out;
}

vt::WindowSize window_size(const TermSize& size) {
  return vt::WindowSize{uint16_t(size.screen_lines), uint16_t(size.columns),
                        clamp_u16(size.cell_width), clamp_u16(size.cell_height)};
}

} // namespace plume_term::terminal
