// A terminal fed with bytes, with the events it reported and readers for its screen text and
// attributes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plume_term/vt/processor.h"
#include "plume_term/vt/term.h"

namespace vt_test {

using namespace plume_term::vt;

// The terminal owns its listener, so the log is shared: the fixture can go on reading it after
// handing the collector over.
class Collector : public EventListener {
public:
  explicit Collector(std::shared_ptr<std::vector<Event>> log) : log_(std::move(log)) {}
  void send_event(Event e) override { log_->push_back(std::move(e)); }

private:
  std::shared_ptr<std::vector<Event>> log_;
};

// Encodes one code point in one to four bytes, the lead byte holding the top bits and each later
// byte six more. U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9. The value is not validated,
// so it must be a real code point.
inline std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
  } else if (c < 0x10000) {
    s += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
  } else {
    s += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
          char(0x80 | (c & 0x3F))};
  }
  return s;
}

// Text of one row: wide characters once, combining marks after their character, trailing
// blanks dropped.
inline std::string row_text(const Row& row) {
  std::string s;
  for (size_t c = 0; c < row.size(); ++c) {
    const Cell& cell = row.cells()[c];
    if (cell.wide_spacer())
      continue;
    s += utf8(cell.ch);
    for (char32_t m : row.extras(c))
      s += utf8(m);
  }
  // Blanks go whatever their style, so a coloured blank at the end of a row shows only in
  // styles().
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

// The prefix keeps named colour 1 ("n1") apart from palette entry 1 ("i1"), so a test sees which
// kind the cell stores.
inline std::string color_name(Color c) {
  switch (c.kind()) {
  case Color::Kind::Named:
    return "n" + std::to_string(c.named_index());
  case Color::Kind::Indexed:
    return "i" + std::to_string(c.index());
  case Color::Kind::Rgb: {
    // Seven characters of "#rrggbb" and the terminating null.
    char buf[8];
    snprintf(buf, sizeof buf, "#%02x%02x%02x", c.rgb_value().r, c.rgb_value().g, c.rgb_value().b);
    return buf;
  }
  }
  return "?";
}

// "fg=n1 bold ul=curly" for a cell's colours and attributes; empty for the defaults.
inline std::string style_of(const Cell& cell) {
  std::string s;
  auto add = [&](const std::string& part) { s += (s.empty() ? "" : " ") + part; };
  if (cell.fg != kDefaultForeground)
    add("fg=" + color_name(cell.fg));
  if (cell.bg != kDefaultBackground)
    add("bg=" + color_name(cell.bg));
  const std::pair<uint16_t, const char*> names[] = {
      {flags::kBold, "bold"},       {flags::kDim, "dim"},       {flags::kItalic, "italic"},
      {flags::kInverse, "inverse"}, {flags::kHidden, "hidden"}, {flags::kStrike, "strike"}};
  for (auto [bit, name] : names)
    if (cell.flags & bit)
      add(name);
  // Indexed by the value of UnderlineKind, so the order here must follow that enum.
  static const char* const kUnderlines[] = {"", "single", "double", "curly", "dotted", "dashed"};
  if (cell.underline() != UnderlineKind::None)
    add(std::string("ul=") + kUnderlines[int(cell.underline())]);
  return s;
}

// A terminal with a processor on a clock the test moves.
struct Vt {
  // The `history` argument replaces any scrollback set in `config`. The processor's clock function
  // captures `this`, so a Vt must stay where it was built: a copy or a moved one would go on
  // reading the first object's clock.
  explicit Vt(uint16_t columns = 80, uint16_t lines = 24, size_t history = 10000,
              Config config = {})
      : term(with_history(config, history), Dimensions{columns, lines},
             std::make_unique<Collector>(log)),
        processor([this] { return clock; }) {}

  static Config with_history(Config c, size_t history) {
    c.scrollback = history;
    return c;
  }

  // Returns the fixture so that feeds can be chained. Time does not pass by feeding; a test moves
  // `clock` itself.
  Vt& feed(std::string_view bytes) {
    processor.advance(term, bytes);
    return *this;
  }

  // Screen rows joined with "\n", trailing empty rows dropped.
  std::string screen() const {
    std::string s;
    // The number of rows up to the last one with text. Empty rows between others stay: "a", "",
    // "b", "" gives keep = 3 and "a\n\nb".
    size_t keep = 0;
    std::vector<std::string> rows;
    for (int i = 0; i < term.screen_lines(); ++i) {
      rows.push_back(row_text(term.grid().row(i)));
      if (!rows.back().empty())
        keep = rows.size();
    }
    for (size_t i = 0; i < keep; ++i)
      s += (i ? "\n" : "") + rows[i];
    return s;
  }
  std::string line(int32_t l) const { return row_text(term.grid().row(l)); }
  // History lines, oldest first, then the screen rows.
  std::vector<std::string> all_lines() const {
    std::vector<std::string> out;
    const Grid& g = term.grid();
    for (int32_t l = -int32_t(g.history_size()); l < g.screen_lines(); ++l)
      out.push_back(row_text(g.row(l)));
    return out;
  }

  // Runs of styled cells on screen: "row:first-last style", one per run, joined by " | ".
  std::string styles() const {
    std::string s;
    for (int r = 0; r < term.screen_lines(); ++r) {
      const Row& row = term.grid().row(r);
      // No step in the loop header: `c = e` jumps to the cell after the run. Runs end with their
      // row and last columns are inclusive, so bold cells 2 to 4 of row 0 give "0:2-4 bold".
      // Unstyled runs are passed over without output.
      for (size_t c = 0; c < row.size();) {
        const std::string st = style_of(row.cells()[c]);
        size_t e = c + 1;
        while (e < row.size() && style_of(row.cells()[e]) == st)
          ++e;
        if (!st.empty())
          s += (s.empty() ? "" : " | ") + std::to_string(r) + ":" + std::to_string(c) + "-" +
               std::to_string(e - 1) + " " + st;
        c = e;
      }
    }
    return s;
  }

  const std::vector<Event>& events() const { return *log; }
  // Copies the events of one type in the order they were reported, so the result outlives
  // clear_events().
  template <class T> std::vector<T> events_of() const {
    std::vector<T> out;
    for (const Event& e : events())
      if (const T* t = std::get_if<T>(&e))
        out.push_back(*t);
    return out;
  }
  // Bytes the terminal wrote back to the program.
  std::string replies() const {
    // Joined without separators, so a test does not depend on how replies were split into events.
    std::string s;
    for (const auto& w : events_of<event::PtyWrite>())
      s += w.text;
    return s;
  }
  void clear_events() { log->clear(); }

  // Members are built in this order: `log` must come before `term`, whose collector takes a share
  // of it in the constructor.
  std::shared_ptr<std::vector<Event>> log = std::make_shared<std::vector<Event>>();
  Processor::Clock::time_point clock{};
  Term term;
  Processor processor;
};

} // namespace vt_test
