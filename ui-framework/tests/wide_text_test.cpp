// Lines with Chinese and Japanese in them, laid out by the text system, against the same lines
// laid out whole by QTextLayout in a font of the same families, weight and size: the same glyphs
// in the same faces at the same places, the same width and the same height.
#include "../src/qt/qt_text_system.h"
#include "uifw/text.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// A glyph as a reader compares it: its face's family and style, its id and its pen x.
struct Placed {
  std::string face;
  uint32_t id = 0;
  float x = 0;
};

std::vector<Placed> by_qt(const std::string& text, int size, int weight, float& width,
                          float& ascent, float& descent) {
  QFont font;
  font.setFamilies({"Inter", "Noto Sans CJK SC", "Noto Sans CJK JP", "DejaVu Sans"});
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setPixelSize(size);
  font.setKerning(true);
  QTextLayout layout(QString::fromStdString(text), font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e7);
  layout.endLayout();
  width = static_cast<float>(line.naturalTextWidth());
  // A line is at least as high as its own face.
  QFont own("Inter");
  own.setWeight(static_cast<QFont::Weight>(weight));
  own.setPixelSize(size);
  const QRawFont face = QRawFont::fromFont(own);
  ascent = static_cast<float>(std::max(line.ascent(), face.ascent()));
  descent = static_cast<float>(std::max(line.descent(), face.descent()));
  std::vector<Placed> out;
  for (const QGlyphRun& run : line.glyphRuns()) {
    const std::string face =
        (run.rawFont().familyName() + u'|' + run.rawFont().styleName()).toStdString();
    for (qsizetype g = 0; g < run.glyphIndexes().size(); ++g)
      out.push_back({face, run.glyphIndexes()[g], static_cast<float>(run.positions()[g].x())});
  }
  return out;
}

const std::string kLines[] = {
      "设置", // the line alone in a CJK face
      "接続済み",
      "コミットメッセージ",
      "ターミナル・プロジェクト（設定）",
      "改动、历史。确认：终端！关闭？",
      "「受信箱」『チーム』【無料】〈連携〉",
      "3 件の変更", // the line's own face around it
      "Claude Code に接続",
      "kelmo 依赖 app（你标记的）",
      "履歴 — 1 commit · 2 files…",
      "作業中 ", // ending in a space
      " 前に",
      "AVATAR 設定 To, Ty. 123",  // kerned Latin beside the CJK
      "ｋｅｌｍｏ，１２３％＃＠", // full-width forms
      "ひらがな カタカナ ゝゞヽヾー",
      "てすと、かなー。ください」チーム』", // kerned kana before punctuation
      "変更を確認してからコミットする（3件）",
      "設定を保存", // a lone kana between ideographs, at either end, before a space
      "を閉じる",
      "変更は 3 件です",
      "タブ「設定」を閉じる",
      "Gitのブランチを削除", // kana shaped apart from the Latin beside them
      "未コミットの変更があります。",
      "はい、いいえ", // kana alone
      "を",
      "ファイル → 設定 │ の", // beside a character only a fallback has
      "ファイル│設定のタブ",
      "できませんでした:Download failed", // after kana, a colon kerned apart from the Latin
      "設定を:Download",
      "です (3件) Tab",
      "检查更新失败:Download failed", // and after ideographs
      "このバージョンを削除",         // kerned kana, hiragana beside katakana, before an ideograph
      "ターミナルのタブとセッションを閉じる",
      "ーの設定、メッセージ」を送信",
      "あソとアとすク設定", // pairs kerned in the face but not across hiragana and katakana
};
constexpr int kSizes[] = {11, 12, 13, 14, 16, 20};
constexpr int kWeights[] = {400, 500, 600, 700};

uifw::TextRun run_of(const std::string& text, int weight) {
  uifw::TextRun run;
  run.len = text.size();
  run.font.weight = uifw::FontWeight{static_cast<float>(weight)};
  return run;
}

void expect_lines_match_the_shaper(uifw::TextSystem& system) {
  auto& qt = dynamic_cast<uifw::qt::QtTextSystem&>(system.platform());
  for (int size : kSizes)
    for (int weight : kWeights)
      for (const std::string& text : kLines) {
        SCOPED_TRACE(testing::Message() << text << " at " << size << " px, weight " << weight);
        const uifw::TextRun run = run_of(text, weight);
        const auto ours = system.layout_line(text, uifw::px(static_cast<float>(size)), {&run, 1});
        float width = 0, ascent = 0, descent = 0;
        const std::vector<Placed> theirs = by_qt(text, size, weight, width, ascent, descent);
        std::vector<Placed> mine;
        for (const uifw::ShapedRun& r : ours->runs) {
          const QRawFont raw = qt.raw_font(r.font_id, uifw::px(static_cast<float>(size)));
          const std::string face = (raw.familyName() + u'|' + raw.styleName()).toStdString();
          for (const uifw::ShapedGlyph& g : r.glyphs)
            mine.push_back({face, g.id, g.position.x.value});
        }
        ASSERT_EQ(mine.size(), theirs.size());
        // Pens and the line's width are the shaper's exactly: 1/64 px more or less moves what is
        // centred or laid out beside the line, and another pixel is drawn.
        for (std::size_t g = 0; g < mine.size(); ++g) {
          SCOPED_TRACE(testing::Message() << "glyph " << g);
          EXPECT_EQ(mine[g].face, theirs[g].face);
          EXPECT_EQ(mine[g].id, theirs[g].id);
          EXPECT_EQ(mine[g].x, theirs[g].x);
        }
        EXPECT_EQ(ours->width.value, width);
        EXPECT_NEAR(ours->ascent.value, ascent, 0.02f);
        EXPECT_NEAR(ours->descent.value, descent, 0.02f);
      }
}

TEST(WideText, LinesWithChineseAndJapaneseMatchTheShaperGlyphForGlyph) {
  uifw::TextSystem system;
  expect_lines_match_the_shaper(system);
}

// The font engines made ahead of the lines, while a window waits for input, are the ones those
// lines are laid out with: the same glyphs at the same places. Preparing ends, and begins again
// for a size not laid out before.
TEST(WideText, LinesLaidOutInFontsMadeAheadAreTheSame) {
  uifw::TextSystem system;
  auto& qt = dynamic_cast<uifw::qt::QtTextSystem&>(system.platform());
  const auto prepare_all = [&] {
    int made = 0;
    while (made < 1000 && qt.prepare_next_font(uifw::px(16.0f)))
      ++made;
    EXPECT_LT(made, 1000);
    return made;
  };
  EXPECT_EQ(prepare_all(), 0); // nothing laid out yet
  // Latin in each weight at one size: every weight at every size laid out and the default one.
  const std::string latin = "Settings";
  for (int weight : kWeights) {
    const uifw::TextRun run = run_of(latin, weight);
    system.layout_line(latin, uifw::px(12.0f), {&run, 1});
  }
  for (int size : kSizes) {
    const uifw::TextRun run = run_of(latin, 400);
    system.layout_line(latin, uifw::px(static_cast<float>(size)), {&run, 1});
  }
  EXPECT_GT(prepare_all(), 0);
  EXPECT_FALSE(qt.prepare_next_font(uifw::px(16.0f)));
  expect_lines_match_the_shaper(system);
  EXPECT_EQ(prepare_all(), 0);
  const uifw::TextRun run = run_of(latin, 700);
  system.layout_line(latin, uifw::px(18.0f), {&run, 1});
  EXPECT_GT(prepare_all(), 0);
}

// Fonts named as coming are made ahead of every other preparation, a window's first frame's
// when it is shown, the others one a call in the order named, each once; their sizes count as
// used, so the faces' other weights are prepared there once the windows are still. Lines laid out
// in them are the shaper's.
TEST(WideText, FontsNamedAsComingAreMadeFirstAndLayLinesOutTheSame) {
  uifw::TextSystem system;
  auto& qt = dynamic_cast<uifw::qt::QtTextSystem&>(system.platform());
  const auto font = [](int weight) {
    uifw::Font f;
    f.weight = uifw::FontWeight{static_cast<float>(weight)};
    return f;
  };
  qt.expect(font(400), uifw::px(12.0f), true);
  qt.expect(font(600), uifw::px(20.0f), false);
  qt.expect(font(400), uifw::px(12.0f), false); // made in the first frame's already
  qt.expect(font(500), uifw::px(11.4f), false); // at 11 px
  qt.expect(font(700), uifw::px(12.0f), true);
  qt.prepare_first_frame_fonts();
  EXPECT_TRUE(qt.expecting());
  int made = 0;
  while (made < 10 && qt.prepare_expected_font())
    ++made;
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(qt.expecting());
  // Nothing was laid out: what the windows prepare once still is the faces at those sizes.
  made = 0;
  while (made < 1000 && qt.prepare_next_font(uifw::px(12.0f)))
    ++made;
  EXPECT_GT(made, 0);
  EXPECT_LT(made, 1000);
  expect_lines_match_the_shaper(system);
}

TEST(WideText, TheAdvancesOfCjkCharactersAreTheFaceOwn) {
  std::shared_ptr<uifw::TextSystem> system = std::make_shared<uifw::TextSystem>();
  for (int size : {11, 12, 13, 14, 16, 20})
    for (int weight : {400, 700}) {
      uifw::Font font;
      font.weight = uifw::FontWeight{static_cast<float>(weight)};
      const uifw::FontId id = system->font_id(font);
      QFont qfont("Noto Sans CJK SC");
      qfont.setWeight(static_cast<QFont::Weight>(weight));
      qfont.setPixelSize(size);
      const QRawFont raw = QRawFont::fromFont(qfont);
      for (char32_t c : {U'设', U'接', U'の', U'ー', U'、', U'（', U'「', U'！'}) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<uint32_t>(c) << " at " << size << " px, weight " << weight);
        const QList<QPointF> advance =
            raw.advancesForGlyphIndexes(raw.glyphIndexesForString(QString::fromUcs4(&c, 1)));
        ASSERT_EQ(advance.size(), 1);
        EXPECT_NEAR(system->advance(id, uifw::px(static_cast<float>(size)), c).value,
                    advance[0].x(), 0.001);
      }
    }
}

} // namespace
