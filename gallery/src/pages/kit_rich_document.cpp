// "rich-document" and "rich-document-ja": a README-like markdown document in a text view, in
// English and in Japanese: two heading levels, nested ordered lists (1., A., a.), task items, a
// quote, a rule, a Rust and a JSON code block coloured by the syntax highlighter in the highlight
// theme, a plain table and a link.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/text/block.h"
#include "plume_base/text/state.h"
#include "plume_base/text/style.h"
#include "plume_base/theme.h"
#include "plume_base_testing/text_view_host.h"
#include "plume_component/highlighter/highlighter.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <memory>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::text::state::TextViewState;
using plume_base_testing::TextViewHost;
using plume_component::highlighter::highlighter::SyntaxHighlighter;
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
         "| `kelmo hook` | records an agent event |\n";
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
         "| `kelmo hook` | エージェントのイベントを記録する |\n";
}

// Code blocks coloured by the syntax highlighter of their language in the theme's colours.
std::shared_ptr<const plume_base::text::block::CodeBlockHighlighter> highlighter(App& cx) {
  return std::make_shared<const plume_base::text::block::CodeBlockHighlighter>(
      [&cx](const plume_base::text::node::CodeBlock& block) {
        plume_base::text::node::CodeHighlightRuns runs;
        const auto lang = block.lang();
        if (!lang)
          return runs;
        SyntaxHighlighter h = SyntaxHighlighter::make(*lang);
        const std::string code = block.code();
        h.update_edits({}, plume_base::rope::Rope(code));
        for (auto& [range, style] : h.styles({0, code.size()}, *Theme::global(cx).highlight_theme))
          if (!(style == HighlightStyle{}))
            runs.emplace_back(plume_base::ByteRange{range.start, range.end}, style);
        return runs;
      });
}

struct RichDocumentPage {
  Entity<TextViewHost> view;

  AnyElement render(Window&, Context<RichDocumentPage>& cx) {
    const Theme& theme = Theme::global(cx);
    return surface(theme, "rich-document-page")
        .child(heading(theme, "Rich text document", "markdown in a text view"))
        .child(div().pt(px(16)).pl(px(24)).child(div()
                                                     .id("rich-document")
                                                     .w(px(640))
                                                     .h(px(660))
                                                     .p(px(12))
                                                     .border_1()
                                                     .border_color(theme.colors.border)
                                                     .rounded(px(theme.radius))
                                                     .child(view)))
        .child(div().id("rich-document-margin").w(px(40)).h(px(40)));
  }
};

Page document_page(std::string name, std::string (*text)()) {
  return Page{
      .name = name,
      .description = "a README-like markdown document drawn by a text view",
      .size = {px(720), px(780)},
      .build = [text](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        return cx.new_entity<RichDocumentPage>([&](Context<RichDocumentPage>& pcx) {
          auto state = pcx.new_entity<TextViewState>(
              [&](Context<TextViewState>& scx) { return TextViewState(false, text(), scx); });
          // The look of the kit's theme, light or dark.
          const auto kit = plume_base::theme::Theme::global(cx);
          state.update(pcx, [&](TextViewState& s, Context<TextViewState>&) {
            s.selectable = true;
            s.code_block_highlighter = highlighter(cx);
            s.set_style(std::make_shared<const plume_base::text::style::TextViewStyle>(
                plume_base::text::style::TextViewStyle::from_colors(kit.tokens.colors,
                                                                     kit.mode == 1)));
          });
          return RichDocumentPage{pcx.new_entity<TextViewHost>(
              [&](Context<TextViewHost>&) { return TextViewHost(state); })};
        });
      },
      .script = nullptr,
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
