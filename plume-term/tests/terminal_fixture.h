// Terminals on the test scheduler: a theme, live children whose events reach the UI thread from
// their reader threads, and waits that run the scheduler until what a user would see is there.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "plume_term/terminal.h"
#include "uifw/platform.h"
#include "uifw/test_app.h"

namespace term_test {

using namespace plume_term;
using terminal::Terminal;
using terminal::TerminalEvent;
using terminal::TerminalOptions;

inline theme::TerminalTheme test_theme() {
  theme::TerminalTheme t;
  for (uint8_t i = 0; i < 16; ++i)
    t.ansi[i] = vt::Rgb{uint8_t(i * 16), uint8_t(i * 8), uint8_t(255 - i * 16)};
  t.ansi[1] = {205, 49, 49};
  t.foreground = {220, 221, 222};
  t.background = {10, 11, 12};
  t.cursor = {1, 2, 3};
  t.selection = uifw::hsla(0.6f, 0.5f, 0.5f, 0.4f);
  t.search_match = uifw::hsla(0.15f, 0.9f, 0.5f, 0.5f);
  t.search_active = uifw::hsla(0.08f, 0.9f, 0.5f, 0.8f);
  return t;
}

inline TerminalOptions sh(std::string script) {
  return {.program = "sh", .args = {"-c", std::move(script)}};
}

// A child that, once its terminal is raw, says READY (after printing `before`, which may hold
// escape sequences for the terminal) and then shows the hex of the next `count` bytes it gets
// between "R:" and ":E".
inline TerminalOptions hex_reader(size_t count, const std::string& before = "") {
  return sh("stty raw -echo; printf '" + before + "READY\\r\\n'; printf 'R:'; dd bs=1 count=" +
            std::to_string(count) + " 2>/dev/null | od -An -tx1 | tr -d ' \\n'; printf ':E'; " +
            "sleep 100");
}

inline std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes)
    out += fmt::format("{:02x}", c);
  return out;
}

// What a hex_reader showed; "(none)" before it did.
inline std::string hex_shown(const std::string& text) {
  const size_t a = text.find("R:");
  const size_t b = text.find(":E", a == std::string::npos ? 0 : a);
  if (a == std::string::npos || b == std::string::npos)
    return "(none)";
  return text.substr(a + 2, b - a - 2);
}

// Runs the scheduler, giving the reader threads time, until `done()` or about 30 s have passed
// (a bound for a broken build, not a measure).
template <class F> bool wait_until(uifw::TestApp& t, F&& done) {
  for (int i = 0; i < 6000; ++i) {
    t.run_until_parked();
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The buffer's text, as the user could select it.
inline std::string text_of(uifw::TestApp& t, const uifw::Entity<Terminal>& term) {
  return term.read(t.app()).text();
}

inline bool wait_text(uifw::TestApp& t, const uifw::Entity<Terminal>& term,
                      const std::string& part) {
  return wait_until(t, [&] { return text_of(t, term).find(part) != std::string::npos; });
}

// The events a terminal emitted, in order.
struct EventLog {
  std::vector<TerminalEvent> events;
  uifw::Subscription subscription;
  EventLog(uifw::App& cx, const uifw::Entity<Terminal>& term)
      : subscription(cx.subscribe<TerminalEvent>(
            term, [this](uifw::Entity<Terminal>, const TerminalEvent& e, uifw::App&) {
              events.push_back(e);
            })) {}
  template <class E> size_t count() const {
    size_t n = 0;
    for (const auto& e : events)
      n += std::holds_alternative<E>(e);
    return n;
  }
};

} // namespace term_test
