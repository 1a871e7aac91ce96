// "highlight": a short sample per language family (Rust, TypeScript, HTML with a script,
// markdown with a fence and Japanese prose, PHP, a diff), highlighted with its injected
// languages and drawn in the current highlight theme, light or dark.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_component/highlighter/highlighter.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_component::highlighter::highlighter::SyntaxHighlighter;
using plume_component::theme::Theme;

// One sample box; the strings are literals, so the pointers stay valid for the whole run.
struct HighlightSample {
  // Names the box, and with "-code" added the text inside it, so it must be unique in the list.
  const char* id;
  const char* title;
  // The name given to SyntaxHighlighter::make for the outer language; code in other languages
  // inside the sample has no entry of its own.
  const char* language;
  const char* code;
};

// The size is written out: a seventh sample needs the 6 raised, and with fewer entries the rest
// would hold null pointers that the code below turns into strings.
constexpr std::array<HighlightSample, 6> kHighlightSamples = {{
    {"highlight-rust", "Rust", "rust",
     "fn main() {\n"
     "    let names = vec![\"kelmo\", \"plume\"];\n"
     "    for (i, n) in names.iter().enumerate() {\n"
     "        println!(\"{i}: {n}\\n\");\n"
     "    }\n"
     "}\n"},
    {"highlight-typescript", "TypeScript", "typescript",
     "interface Row { id: number; name?: string }\n"
     "const cache = new Map<string, Row[]>();\n"
     "export async function load(url: string) {\n"
     "  const res = await fetch(`${url}/rows`);\n"
     "  // 404 reads as no rows\n"
     "  return res.ok ? res.json() : [];\n"
     "}\n"},
    {"highlight-html", "HTML + script", "html",
     "<!-- the page -->\n"
     "<p class=\"note\">Hi &amp; bye</p>\n"
     "<script>\n"
     "  const n = 2 * 21;\n"
     "  console.log(`n = ${n}`);\n"
     "</script>\n"},
    {"highlight-markdown", "Markdown", "markdown",
     "# 構文の色分け\n"
     "\n"
     "*強調* と **太字**、`コード`。\n"
     "[リンク](https://example.com) も色分けされる。\n"
     "\n"
     "```rust\n"
     "let x: u8 = 42; // 答え\n"
     "```\n"},
    {"highlight-php", "PHP", "php",
     "<ul>\n"
     "<?php foreach ($items as $i): ?>\n"
     "  <li><?= htmlspecialchars($i->name) ?></li>\n"
     "<?php endforeach; ?>\n"
     "</ul>\n"},
    {"highlight-diff", "Diff", "diff",
     "diff --git a/src/main.rs b/src/main.rs\n"
     "--- a/src/main.rs\n"
     "+++ b/src/main.rs\n"
     "@@ -1,3 +1,3 @@\n"
     " fn main() {\n"
     "-    println!(\"old\");\n"
     "+    println!(\"new\");\n"},
}};

struct HighlightPage {
  // Parallel to kHighlightSamples: entry i holds the text of sample i. render indexes both with
  // the same i and without a bounds check, so the lengths must agree.
  std::vector<std::shared_ptr<SyntaxHighlighter>> highlighters;

  AnyElement render(Window&, Context<HighlightPage>& cx) {
    const Theme& theme = Theme::global(cx);
    // Looked up on each render and not stored with the highlighters, so a change of theme
    // recolours the samples without feeding them their text again.
    const auto& resolver = *theme.highlight_theme;
    // Three boxes of 384 px with two gaps of 16 take 1184 px, which fits beside the 24 px of left
    // padding; a fourth would need 1584. The six samples therefore wrap into two rows of three.
    Div grid = div().flex().flex_wrap().gap(px(16)).pt(px(16)).pl(px(24)).w(px(1240));
    for (size_t i = 0; i < kHighlightSamples.size(); ++i) {
      const HighlightSample& sample = kHighlightSamples[i];
      const SyntaxHighlighter& h = *highlighters[i];
      std::vector<Highlight> highlights;
      // Asks for the styles of the whole text, from 0 to its length. Stretches with the default
      // style are dropped, as they would change nothing and the box's own text colour already
      // covers them.
      for (auto& [range, style] : h.styles({0, h.text().len()}, resolver))
        if (!(style == HighlightStyle{}))
          highlights.push_back({range.start, range.end, style});
      const auto& editor = theme.highlight_theme->highlight;
      // The highlight theme may leave its editor colours unset; the general background and
      // foreground then stand in. The drawn string is taken from the highlighter's own text, the
      // one the ranges were measured on, so ranges and characters line up.
      grid.child(
          div()
              .flex_col()
              .gap(px(6))
              .child(caption(theme, sample.title))
              .child(div()
                         .id(std::string(sample.id))
                         .w(px(384))
                         .h(px(164))
                         .p(px(10))
                         .border_1()
                         .border_color(theme.colors.border)
                         .rounded(px(theme.radius))
                         .bg(editor.editor_background.value_or(theme.colors.background))
                         .text_color(editor.editor_foreground.value_or(theme.colors.foreground))
                         .font_family(theme.mono_font_family)
                         .text_size(px(13))
                         .child(div()
                                    .id(std::string(sample.id) + "-code")
                                    .child(StyledText(h.text().to_string())
                                               .with_highlights(std::move(highlights))))));
    }
    return surface(theme, "highlight-page")
        .child(heading(theme, "Syntax highlighting",
                       "six languages with their injected ones, in the highlight theme"))
        .child(std::move(grid));
  }
};

} // namespace

Page highlight() {
  return Page{
      .name = "highlight",
      .description = "syntax highlighting of six language families with injected languages",
      .size = {px(1280), px(500)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // The highlighters are filled here, once per built page, so that render has just the
        // styles to look up.
        return cx.new_entity<HighlightPage>([](Context<HighlightPage>&) {
          HighlightPage p;
          // Walking the samples in order is what keeps highlighters parallel to kHighlightSamples.
          for (const HighlightSample& sample : kHighlightSamples) {
            auto h = std::make_shared<SyntaxHighlighter>(SyntaxHighlighter::make(sample.language));
            // A highlighter is made from a language name alone, so it has to be given its text
            // before render asks for styles. No edit is described; the whole sample is handed over
            // as the new text.
            h->update_edits({}, plume_base::rope::Rope(sample.code));
            p.highlighters.push_back(std::move(h));
          }
          return p;
        });
      },
      .script = nullptr,
      .probes = {{"highlight-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
