// "rich-document" and "rich-document-ja": a README-like markdown document in a text view, in
// English and in Japanese: two heading levels, nested ordered lists (1., A., a.), task items, a
// quote, a rule, a Rust and a JSON code block coloured by the syntax highlighter in the highlight
// theme, a plain table, one wide enough to scroll sideways, and a link. The look is the theme's,
// installed for every text view.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/text/text_view.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <memory>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::text::text_view::TextView;
using plume_component::theme::Theme;

constexpr const char* kCode =
    "```rust\n"
    "fn main() {\n"
    "    let names = vec![\"kelmo\", \"plume\"];\n"
    "    println!(\"{}\", names.len());\n"
    "}\n"
    "```\n\n"
    "```json\n"
    "{ \"worktrees\": 3, \"agents\": [\"claude\", \"codex\"], \"quiet\": false }\n"
    "```\n\n";

// More columns than the view holds at their least width: this table scrolls sideways.
constexpr const char* kWide =
    "| worktree | branch | agent | status | changes | ahead | behind | last event | session | "
    "model | tokens | cost |\n"
    "|---|---|---|---|---|---|---|---|---|---|---|---|\n"
    "| main | main | claude | idle | 0 | 0 | 0 | Stop | 4f2a-91c0 | opus | 12k | 0.40 |\n"
    "| feature-x | feature/x | codex | running | 12 | 3 | 1 | PreToolUse | 77de-02b4 | gpt | 3k | "
    "0.08 |\n";

std::string english() {
  return std::string("# kelmo\n\n"
                     "A workbench for your repositories, their worktrees and the "
                     "[agents](https://example.org/agents) working in them.\n\n"
                     "## Getting started\n\n"
                     "1. Open a repository\n"
                     "   1. Pick its folder\n"
                     "      1. Or clone it\n"
                     "      2. From its remote\n"
                     "   2. Choose a worktree\n"
                     "2. Start an agent\n\n"
                     "- [x] Install the hooks\n"
                     "- [ ] Connect Codex\n\n"
                     "> Two sessions editing one file are warned about it.\n\n"
                     "---\n\n") +
         kCode +
         "| Command | What it does |\n|---|---|\n| `kelmo` | opens the window |\n"
         "| `kelmo hook` | records an agent event |\n\n" +
         kWide;
}

std::string japanese() {
  return std::string("# kelmo\n\n"
                     "リポジトリと worktree、そこで動く[エージェント](https://example.org/agents)"
                     "を一つのウィンドウにまとめる作業台です。\n\n"
                     "## はじめに\n\n"
                     "1. リポジトリを開く\n"
                     "   1. フォルダを選ぶ\n"
                     "      1. またはクローンする\n"
                     "      2. リモートから\n"
                     "   2. worktree を選ぶ\n"
                     "2. エージェントを起動する\n\n"
                     "- [x] フックを入れる\n"
                     "- [ ] Codex をつなぐ\n\n"
                     "> 同じファイルを二つのセッションが編集すると警告が出ます。\n\n"
                     "---\n\n") +
         kCode +
         "| コマンド | 働き |\n|---|---|\n| `kelmo` | ウィンドウを開く |\n"
         "| `kelmo hook` | エージェントのイベントを記録する |\n\n" +
         kWide;
}

struct RichDocumentPage {
  plume_base::text::SharedString text;

  AnyElement render(Window&, Context<RichDocumentPage>& cx) {
    const Theme& theme = Theme::global(cx);
    // The look, code colours included, comes from the theme through the app-wide defaults.
    return surface(theme, "rich-document-page")
        .child(heading(theme, "Rich text document", "markdown in a text view"))
        .child(div().pt(px(16)).pl(px(24)).child(
            div()
                .id("rich-document")
                .w(px(640))
                .p(px(12))
                .border_1()
                .border_color(theme.colors.border)
                .rounded(px(theme.radius))
                .child(TextView::markdown("rich-document-view", text))))
        .child(div().id("rich-document-margin").w(px(40)).h(px(40)));
  }
};

Page document_page(std::string name, std::string (*text)()) {
  return Page{
      .name = name,
      .description = "a README-like markdown document drawn by a text view",
      .size = {px(720), px(920)},
      .build = [text](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        return cx.new_entity<RichDocumentPage>([&](Context<RichDocumentPage>&) {
          return RichDocumentPage{plume_base::text::share(text())};
        });
      },
      // A sideways turn of the wheel over the wide table shows it scrolled.
      .script =
          [text](TestWindow& window) {
            const std::string source = text();
            const ElementId table("table", source.find("| worktree"));
            const auto over = window.update(
                [&](Window& w, App&) { return w.element_bounds_by_id(table)->center(); });
            window.simulate_scroll_wheel(over, ScrollDelta::of_pixels({px(-120), px(0)}));
          },
      .probes = {{"rich-document-margin", "background"}},
  };
}

} // namespace

Page kit_rich_document() {
  return document_page("rich-document", english);
}

Page kit_rich_document_ja() {
  return document_page("rich-document-ja", japanese);
}

} // namespace kelmo_gallery::page
