// Shaping the short lines of a window's labels, each once, as a view does when every line-cache
// lookup misses (a language switch, a window's first frame): 300 English, 300 Japanese and 300
// Chinese labels, in Inter at 12 and 14 px, through the framework's text system (glyphs,
// advances and carets of each line). Beside it, in the same run and in turns, QTextLayout laying
// out the same lines with one QFont kept for each size, reading their glyph runs, as a widget
// label does. Prints the medians of both, wall and processor time, and their ratio.
//
//   build/bench/text_shaping [passes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include "paired.h"
#include "uifw/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Labels of a settings panel's length, built from words of each language, none twice.
std::vector<std::string> labels() {
  const std::vector<std::vector<std::string>> words = {
      {"Connect", "the", "session", "worktree", "changes", "kelmo", "terminal", "agent", "commit",
       "before", "closing", "notifications", "desktop", "history", "project"},
      {"接続", "セッション", "変更", "通知", "履歴", "確認", "ターミナル", "閉じる", "前に",
       "作業中", "プロジェクト", "設定", "受信箱", "チーム", "無料"},
      {"连接", "会话", "改动", "通知", "历史", "确认", "终端", "关闭", "之前", "在干活", "项目",
       "设置", "收件箱", "团队", "免费"}};
  std::vector<std::string> out;
  for (const auto& language : words)
    for (size_t i = 0; i < 300; ++i) {
      std::string label;
      for (size_t w = 0; w < 3 + i % 6; ++w) {
        if (!label.empty() && &language == &words.front())
          label += ' ';
        label += language[(i * 7 + w * 3 + i / 15) % language.size()];
      }
      out.push_back(label + " " + std::to_string(i));
    }
  return out;
}

constexpr float kSizes[] = {12.0f, 14.0f};

double ours(uifw::TextSystem& system, const std::vector<std::string>& lines) {
  double sink = 0;
  for (float size : kSizes)
    for (const std::string& line : lines) {
      uifw::TextRun run;
      run.len = line.size();
      sink += system.layout_line(line, uifw::px(size), {&run, 1})->width.value;
    }
  return sink;
}

double theirs(const std::vector<QFont>& fonts, const std::vector<QString>& lines) {
  double sink = 0;
  for (const QFont& font : fonts)
    for (const QString& line : lines) {
      QTextLayout layout(line, font);
      QTextOption option;
      option.setWrapMode(QTextOption::NoWrap);
      option.setUseDesignMetrics(true);
      layout.setTextOption(option);
      layout.beginLayout();
      QTextLine l = layout.createLine();
      l.setLineWidth(1e7);
      layout.endLayout();
      sink += l.naturalTextWidth() + static_cast<double>(l.glyphRuns().size());
    }
  return sink;
}

template <typename F> paired::Sample timed(F&& work) {
  const double cpu = paired::own_cpu_ms();
  const Clock::time_point start = Clock::now();
  work();
  return {paired::ms_since(start), paired::own_cpu_ms() - cpu};
}

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const int passes = argc > 1 ? std::atoi(argv[1]) : 15;
  int qargc = 1;
  char name[] = "text_shaping";
  char* qargv[] = {name, nullptr};
  QGuiApplication app(qargc, qargv);
  std::printf("load average before: %s\n", paired::load_average().c_str());

  const std::vector<std::string> lines = labels();
  std::vector<QString> qlines;
  for (const std::string& l : lines)
    qlines.push_back(QString::fromStdString(l));
  uifw::TextSystem system;
  std::vector<QFont> fonts;
  for (float size : kSizes) {
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(static_cast<int>(size));
    fonts.push_back(f);
  }
  // Faces and fallbacks loaded, glyphs rasterised: what a running window has.
  double sink = ours(system, lines) + theirs(fonts, qlines);
  paired::Times mine, peer;
  for (int i = 0; i < passes; ++i) {
    mine.add(timed([&] { sink += ours(system, lines); }));
    peer.add(timed([&] { sink += theirs(fonts, qlines); }));
  }
  std::printf("%zu lines at %zu sizes a pass, %d passes (checksum %.0f)\n", lines.size(),
              std::size(kSizes), passes, sink);
  paired::print_pair("text system layout_line", mine, "QTextLayout, one QFont a size", peer);
  std::printf("load average after: %s\n", paired::load_average().c_str());
  return 0;
}
