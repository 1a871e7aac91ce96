// The screen text and cursor agree with an independent emulator (libvterm) for real program
// output and for generated full-screen updates.
#include <gtest/gtest.h>

#include <random>

#include <vterm.h>

#include "keel/process.h"
#include "kelmo_test/fixture.h"
#include "vt_fixture.h"

namespace {

using namespace plume_term::vt;
using vt_test::Vt;

constexpr int kRows = 24;
constexpr int kColumns = 80;

struct Reference {
  Reference() : vt(vterm_new(kRows, kColumns)) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
  }
  ~Reference() { vterm_free(vt); }

  void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }

  std::string line(int row) const {
    std::string s;
    for (int col = 0; col < kColumns; ++col) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      if (cell.chars[0] == 0)
        s += ' ';
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
        s += vt_test::utf8(cell.chars[i]);
      if (cell.width == 2)
        ++col;
    }
    while (!s.empty() && s.back() == ' ')
      s.pop_back();
    return s;
  }
  Point cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return Point{pos.row, uint16_t(pos.col)};
  }

  VTerm* vt;
  VTermScreen* screen;
};

// A pipe does not turn "\n" into "\r\n" as a terminal does; do it here.
std::string as_terminal_output(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// Feeds both emulators in uneven pieces, as reads from a terminal arrive, and compares the
// screens after every piece; reports the first difference.
void expect_same_screen(const std::string& bytes) {
  Vt ours(kColumns, kRows);
  Reference ref;
  for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 7 % 4093 + 1) {
    const std::string piece = bytes.substr(at, step);
    ours.feed(piece);
    ref.feed(piece);
    for (int row = 0; row < kRows; ++row)
      ASSERT_EQ(ours.line(row), ref.line(row)) << "row " << row << " after byte " << at + step;
    ASSERT_EQ(ours.term.cursor(), ref.cursor()) << "after byte " << at + step;
  }
}

std::string run(std::vector<std::string> argv) {
  keel::process::Command cmd;
  cmd.program = argv[0];
  cmd.args.assign(argv.begin() + 1, argv.end());
  cmd.env_set = {{"LC_ALL", "C.UTF-8"}, {"TZ", "UTC"}};
  auto out = keel::process::run(cmd);
  if (!out || !out->success())
    throw std::runtime_error(argv[0] + " failed");
  return out->out;
}

TEST(Reference, LsWithColours) {
  kelmo_test::TempDir dir;
  for (const std::string& name : std::vector<std::string>{
           "README.md", "build", "a file with spaces.txt", "archive.tar.gz", "image.png",
           "中文文件名.txt", "very-long-name-" + std::string(50, 'x')})
    kelmo_test::write_file(dir / name, "x");
  std::filesystem::create_directories(dir / "src" / "deep");
  kelmo_test::write_file(dir / "run.sh", "#!/bin/sh\n");
  std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  std::filesystem::create_symlink("README.md", dir / "link");
  std::filesystem::create_symlink("missing", dir / "broken");

  const std::string listing = run({"ls", "--color=always", "-C", "-w", "80", dir.str()}) +
                              run({"ls", "--color=always", "-l", "-R", dir.str()}) +
                              run({"ls", "--color=always", "-C", "-w", "80", "/usr/bin"});
  expect_same_screen(as_terminal_output(listing));
}

TEST(Reference, GitLogGraphWithColours) {
  kelmo_test::TempDir dir;
  kelmo_test::init_repo(dir.path());
  using kelmo_test::git;
  for (int round = 0; round < 6; ++round) {
    const std::string branch = "topic-" + std::to_string(round);
    git(dir.path(), {"checkout", "-q", "-b", branch});
    for (int i = 0; i < 3; ++i) {
      kelmo_test::write_file(dir / (branch + std::to_string(i)), "x");
      git(dir.path(), {"add", "-A"});
      git(dir.path(), {"commit", "-q", "-m", "work on " + branch + " part " + std::to_string(i)});
    }
    git(dir.path(), {"checkout", "-q", "main"});
    kelmo_test::write_file(dir / ("main" + std::to_string(round)), "y");
    git(dir.path(), {"add", "-A"});
    git(dir.path(), {"commit", "-q", "-m", "提交 main " + std::to_string(round)});
    if (round % 2 == 0)
      git(dir.path(), {"merge", "-q", "--no-ff", "-m", "merge " + branch, branch});
  }
  const std::string log =
      git(dir.path(), {"log", "--graph", "--color=always", "--decorate", "--all"}) +
      git(dir.path(), {"log", "--graph", "--color=always", "--oneline", "--decorate", "--all"});
  expect_same_screen(as_terminal_output(log));
}

// Frames as full-screen programs draw them: rows redrawn from their first column, boxes in
// line drawing, parts scrolled with scroll regions. (Overwriting half of a wide character is
// left out: this terminal blanks the whole character, as xterm does, the reference keeps half.)
TEST(Reference, GeneratedFullScreenUpdates) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto num = [](int n) { return std::to_string(n); };
  struct Word {
    const char* text;
    int width; // a tab counts as the most it can move
  };
  static const Word kWords[] = {{"alpha", 5},  {"beta ", 5},      {"中文", 4},
                                {"γράμμα", 6}, {"x", 1},          {"  ", 2},
                                {"----", 4},   {"|", 1},          {"日本語テキスト", 14},
                                {"\t", 8},     {"0123456789", 10}};
  std::string stream = "\x1b[?1049h";
  for (int frame = 0; frame < 400; ++frame) {
    switch (pick(8)) {
    case 0:
      stream += "\x1b[H\x1b[2J";
      break;
    case 1: { // a box on cleared rows
      const int top = 1 + pick(kRows - 3), width = 2 + pick(kColumns - 2);
      stream += "\x1b[" + num(top) + ";1H\x1b[2K\x1b(0l" + std::string(size_t(width - 2), 'q') +
                "k\r\n\x1b[2Kx\x1b[" + num(width - 2) + "Cx\r\n\x1b[2Km" +
                std::string(size_t(width - 2), 'q') + "j\x1b(B";
      break;
    }
    case 2: { // scroll part of the screen up and draw the new rows
      const int top = 1 + pick(kRows / 2), bottom = top + 2 + pick(kRows / 2 - 2);
      const int n = 1 + pick(3);
      stream += "\x1b[" + num(top) + ";" + num(bottom) + "r\x1b[" + num(bottom) + "H";
      for (int i = 0; i < n; ++i)
        stream += "\n\x1b[2Knew " + num(i);
      stream += "\x1b[r";
      break;
    }
    case 3: { // scroll part of the screen down
      const int top = 1 + pick(kRows / 2), bottom = top + 2 + pick(kRows / 2 - 2);
      stream += "\x1b[" + num(top) + ";" + num(bottom) + "r\x1b[" + num(top) + "H";
      for (int i = pick(4); i >= 0; --i)
        stream += "\x1bM";
      stream += "\x1b[r";
      break;
    }
    case 4: // insert or delete lines, then go back to the first column
      stream += "\x1b[" + num(1 + pick(kRows)) + "H\x1b[" + num(1 + pick(3)) +
                (pick(2) ? "L" : "M") + "\r";
      break;
    default:
      break;
    }
    for (int update = pick(12); update >= 0; --update) {
      // A row is cleared, then drawn within the screen's width.
      stream += "\x1b[" + num(1 + pick(kRows)) + ";1H\x1b[2K";
      stream += "\x1b[" + num(pick(2)) + ";3" + num(pick(8)) + ";4" + num(pick(8)) + "m";
      int width = 0;
      for (int w = pick(14); w > 0; --w) {
        const Word& word = kWords[pick(11)];
        if (width + word.width > kColumns)
          break;
        stream += word.text;
        width += word.width;
      }
      stream += "\x1b[0m";
      stream += pick(4) ? "\x1b[K" : "\x1b[J";
    }
    stream += "\x1b[" + num(1 + pick(kRows)) + ";" + num(1 + pick(kColumns)) + "H";
  }
  expect_same_screen(stream);
}

} // namespace
