// The rich text view's state on the test scheduler: which texts show at once and which after the
// background result, stale results that must change nothing, queued appends folded into few
// parses, appends that re-parse only the last block, parse errors that keep the last document,
// and the view's own select-all and copy.
#include "plume_base/text/state.h"

#include "uifw/app.h"
#include "uifw/test_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace text_view_state_test {

namespace {

using plume_base::text::view;
using plume_base::text::node::Paragraph;
using plume_base::text::state::ParsedContent;
using plume_base::text::state::ParsedUpdate;
using plume_base::text::state::TextViewState;
using uifw::Context;
using uifw::Entity;

struct Fixture {
  uifw::TestApp t;
  Entity<TextViewState> state;

  explicit Fixture(std::string text, bool html = false)
      : state(t.app().new_entity<TextViewState>([&](Context<TextViewState>& cx) {
          return TextViewState(html, std::move(text), cx);
        })) {}

  const TextViewState& read() { return state.read(t.app()); }
  std::string shown() { return std::string(view(read().parsed().document.source)); }
  void set_text(const std::string& text) {
    state.update(t.app(),
                 [&](TextViewState& s, Context<TextViewState>& cx) { s.set_text(text, cx); });
  }
  template <class F> void update(F f) { state.update(t.app(), f); }
};

std::string paragraph_of(size_t bytes) {
  return std::string(bytes, 'a');
}

// The plain text of `markdown` parsed whole.
std::string plain_text_of(const std::string& markdown) {
  auto outcome = plume_base::text::state::parse_content(false, {}, {markdown, nullptr, 1, false});
  return std::get<ParsedContent>(outcome).document.text();
}

TEST(TextViewState, ShortReplacementsShowAtOnceAndLongOnesAfterTheBackgroundResult) {
  for (const size_t bytes : {size_t{4096}, size_t{4097}}) {
    SCOPED_TRACE(bytes);
    Fixture f("start");
    f.t.run_until_parked();
    const std::string text = paragraph_of(bytes);
    f.set_text(text);
    EXPECT_EQ(f.shown() == text, bytes <= 4096) << "before the background ran";
    f.t.run_until_parked();
    EXPECT_EQ(f.shown(), text);
    EXPECT_EQ(f.read().applied_seq(), f.read().update_seq());
  }
}

TEST(TextViewState, SettingTheSameTextIssuesNoUpdate) {
  Fixture f("same");
  f.t.run_until_parked();
  const auto seq = f.read().update_seq();
  f.set_text("same");
  EXPECT_EQ(f.read().update_seq(), seq);
}

TEST(TextViewState, OnlyADifferentStyleStartsANewGeneration) {
  using plume_base::text::style::TextViewStyle;
  Fixture f("text");
  const auto generation = f.read().generation();
  f.update([](TextViewState& s, Context<TextViewState>&) {
    s.set_style(std::make_shared<const TextViewStyle>(TextViewStyle::defaults()));
  });
  EXPECT_EQ(f.read().generation(), generation);
  f.update([](TextViewState& s, Context<TextViewState>&) {
    s.set_style(std::make_shared<const TextViewStyle>(
        TextViewStyle::from_colors(plume_base::theme_tokens::ColorTokens::light(), true)));
  });
  EXPECT_EQ(f.read().generation(), generation + 1);
  EXPECT_TRUE(f.read().style()->is_dark);
}

TEST(TextViewState, StaleResultsChangeNothing) {
  // A long replacement still in flight when a short one is set: its result is older than the
  // newest replacement and must not replace what shows.
  Fixture f("start");
  f.t.run_until_parked();
  f.set_text(paragraph_of(5000));
  f.set_text("short");
  EXPECT_EQ(f.shown(), "short");
  f.t.run_until_parked();
  EXPECT_EQ(f.shown(), "short");

  // Results handed straight to the state: only one newer than both the newest replacement and
  // the content shown is applied.
  const auto applied = f.read().applied_seq();
  const struct {
    const char* name;
    uint64_t seq;
    bool parsed_on_ui;
    bool applies;
  } cases[] = {
      {"older than what shows", applied - 1, false, false},
      {"what shows", applied, false, false},
      {"already parsed on the UI thread", applied + 1, true, false},
      {"newer", applied + 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedContent content;
    content.document.source = plume_base::text::share("other");
    f.update([&](TextViewState& s, Context<TextViewState>& cx) {
      s.apply_result(ParsedUpdate{c.seq, content, false, true, c.parsed_on_ui}, cx);
    });
    EXPECT_EQ(f.shown() == "other", c.applies);
  }
}

TEST(TextViewState, QueuedAppendsFoldIntoFewParses) {
  const struct {
    size_t appends;
    uint64_t max_parses;
  } cases[] = {{64, 1}, {1000, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appends);
    Fixture f("# Log\n\nline");
    f.t.run_until_parked();
    const auto before = f.read().background_results();
    std::string text = "# Log\n\nline";
    for (size_t i = 0; i < c.appends; ++i) {
      text += (i % 10 == 9) ? "\n\nnext" : " word";
      f.set_text(text);
    }
    f.t.run_until_parked();
    EXPECT_LE(f.read().background_results() - before, c.max_parses);
    EXPECT_EQ(f.shown(), text);
    // The blocks kept from earlier parses plus the re-parsed tails read as the whole text does.
    EXPECT_EQ(f.read().parsed().document.text(), plain_text_of(text));
    EXPECT_EQ(f.read().list().item_count(), f.read().parsed().document.blocks->size());
  }
}

TEST(TextViewState, AnAppendReparsesOnlyTheLastBlock) {
  // The first append comes back from the background task, whose blocks the next append reuses.
  Fixture f("First paragraph.\n\nh");
  f.t.run_until_parked();
  f.set_text("First paragraph.\n\nhel");
  f.t.run_until_parked();
  const auto before = f.read().parsed().document.blocks;
  ASSERT_EQ(before->size(), 2u);
  f.set_text("First paragraph.\n\nhello world");
  f.t.run_until_parked();
  const auto& after = *f.read().parsed().document.blocks;
  ASSERT_EQ(after.size(), 2u);
  // The first block is the one parsed before (its shared state is the same object); the last
  // is new.
  EXPECT_EQ(std::get<Paragraph>(after[0].value).state,
            std::get<Paragraph>((*before)[0].value).state);
  EXPECT_NE(std::get<Paragraph>(after[1].value).state,
            std::get<Paragraph>((*before)[1].value).state);
  EXPECT_EQ(std::get<Paragraph>(after[1].value).text(), "hello world");
  EXPECT_TRUE(f.read().resize_expected());
}

TEST(TextViewState, AReferenceDefinedInALaterAppendResolves) {
  Fixture f("See [the docs][d].\n\n");
  f.t.run_until_parked();
  EXPECT_FALSE(f.read().parsed().context.links.contains("d"));
  f.set_text("See [the docs][d].\n\n[d]: https://example.com/docs\n");
  f.t.run_until_parked();
  const auto& links = f.read().parsed().context.links;
  ASSERT_TRUE(links.contains("d"));
  EXPECT_EQ(view(links.at("d").url), "https://example.com/docs");
}

TEST(TextViewState, AnHtmlViewNeverAppends) {
  Fixture f("<p>one</p>", true);
  f.t.run_until_parked();
  f.set_text("<p>one</p><p>two</p>");
  EXPECT_EQ(f.read().replace_seq(), f.read().update_seq());
  EXPECT_NE(f.read().parsed().document.text().find("two"), std::string::npos);
}

TEST(TextViewState, AParseErrorKeepsTheDocumentAndTheNextTextReplaces) {
  Fixture f("kept");
  f.t.run_until_parked();
  auto mdx = std::make_shared<plume_base::text::node::MarkdownExtensions>();
  mdx->id = 7;
  mdx->mdx = true;
  f.update(
      [&](TextViewState& s, Context<TextViewState>& cx) { s.set_markdown_extensions(mdx, cx); });
  ASSERT_TRUE(f.read().parse_error().has_value());
  EXPECT_EQ(view(*f.read().parse_error()), "MDX is not supported");
  EXPECT_EQ(f.shown(), "kept");
  // Extending the text while the error shows replaces rather than appends.
  f.set_text("kept and more");
  EXPECT_EQ(f.read().replace_seq(), f.read().update_seq());
  EXPECT_TRUE(f.read().parse_error().has_value());
  f.update([&](TextViewState& s, Context<TextViewState>& cx) {
    s.set_markdown_extensions(std::make_shared<plume_base::text::node::MarkdownExtensions>(), cx);
  });
  EXPECT_FALSE(f.read().parse_error().has_value());
  EXPECT_EQ(f.shown(), "kept and more");
}

TEST(TextViewState, AResultForAReleasedViewIsDropped) {
  auto f = std::make_unique<Fixture>("start");
  f->set_text(paragraph_of(6000));
  f->state = Entity<TextViewState>(f->t.app().new_entity<TextViewState>(
      [](Context<TextViewState>& cx) { return TextViewState(false, "other", cx); }));
  f->t.run_until_parked();
  EXPECT_EQ(f->shown(), "other");
}

TEST(TextViewState, SelectAllCopiesPlainTextOrSource) {
  const struct {
    bool markdown;
    std::string expected;
  } cases[] = {{false, "Title\nSome bold text.\n"}, {true, "# Title\n\nSome **bold** text.\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    Fixture f("# Title\n\nSome **bold** text.\n");
    f.update([&](TextViewState& s, Context<TextViewState>& cx) {
      s.copy_as_markdown = c.markdown;
      s.selectable = true;
      EXPECT_TRUE(s.on_action_select_all(cx));
    });
    EXPECT_TRUE(f.read().all_selected());
    EXPECT_EQ(f.read().selected_text_in(std::nullopt), c.expected);
  }
  Fixture unselectable("text");
  unselectable.update([&](TextViewState& s, Context<TextViewState>& cx) {
    EXPECT_FALSE(s.on_action_select_all(cx));
  });
  EXPECT_FALSE(unselectable.read().all_selected());
}

TEST(TextViewState, ASelectionInEarlierBlocksSurvivesTheFirstAppend) {
  // Parsed at once on the UI thread; the append then comes back from the background task.
  Fixture f("First paragraph.\n\nSecond");
  f.t.run_until_parked();
  // As drawing leaves it: the run's text with the part the user selected.
  const auto& first = std::get<Paragraph>((*f.read().parsed().document.blocks)[0].value);
  first.state->with([](auto& st) {
    st.text = plume_base::text::share("First paragraph.");
    st.selection = plume_base::ByteRange{0, 5};
  });
  f.set_text("First paragraph.\n\nSecond and more");
  f.t.run_until_parked();
  ASSERT_EQ(f.shown(), "First paragraph.\n\nSecond and more");
  EXPECT_EQ(f.read().parsed().document.selected_text(false), "First\n");
}

TEST(TextViewState, ABlockRangeCopiesBlocksThatHoldNoSelection) {
  // A window selection over blocks never drawn: no block holds a selection of its own.
  Fixture f("# Title\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nLast.\n");
  const auto& doc = f.read().parsed().document;
  EXPECT_EQ(doc.selected_text(false, std::pair{size_t{1}, size_t{2}}), "one\ntwo\na b\n1 2\n\n");
  EXPECT_EQ(doc.selected_text(true, std::pair{size_t{0}, size_t{2}}),
            "# Title\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |");
  EXPECT_EQ(doc.selected_text(false), "") << "no range, no selection";
}

TEST(TextViewState, AMultiClickSelectionCopiesItsTextUntilAReset) {
  Fixture f("one two three");
  f.update([&](TextViewState& s, Context<TextViewState>& cx) {
    s.set_multi_click_selection(2, std::string("two"), {uifw::px(40), uifw::px(8)}, cx);
  });
  EXPECT_EQ(f.read().selected_text_in(std::nullopt), "two");
  ASSERT_TRUE(f.read().multi_click);
  EXPECT_EQ(f.read().multi_click->granularity, 2u);
  f.set_text("another text");
  EXPECT_FALSE(f.read().multi_click_text);
  EXPECT_FALSE(f.read().multi_click);
}

TEST(BlockList, AGrownListSharesTheBlocksItKeepsAndStaysInFewRuns) {
  using plume_base::text::document::BlockList;
  // A stream of appends, each re-parsing the last block: keep all but the last, add two.
  BlockList list(BlockList::Blocks{Paragraph("p0")});
  std::vector<std::string> expected = {"p0"};
  for (int i = 1; i <= 2000; ++i) {
    const BlockList before = list;
    list =
        BlockList::grown(before, before.size() - 1,
                         {Paragraph("q" + std::to_string(i)), Paragraph("p" + std::to_string(i))});
    expected.back() = "q" + std::to_string(i);
    expected.push_back("p" + std::to_string(i));
    // The kept blocks are the very objects of the list it grew from, unless runs were merged.
    if (list.runs() > 1) {
      EXPECT_EQ(&list[0], &before[0]);
    }
    // What the two lists are said to share is the same objects, and never the re-parsed block.
    const size_t shared = BlockList::shared_prefix(before, list);
    ASSERT_LT(shared, before.size());
    for (size_t b = 0; b < shared; ++b)
      ASSERT_EQ(&list[b], &before[b]) << i << " " << b;
    if (list.runs() > 1) {
      EXPECT_GT(shared, 0u);
    }
  }
  EXPECT_EQ(BlockList::shared_prefix(list, list), list.size());
  EXPECT_EQ(BlockList::shared_prefix(list, BlockList(BlockList::Blocks{Paragraph("p0")})), 0u);
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(std::get<Paragraph>(list[i].value).text(), expected[i]) << i;
  EXPECT_LE(list.runs(), 12u) << "runs shrink geometrically";
  size_t n = 0;
  for (auto it = list.rbegin(); it != list.rend(); ++it, ++n)
    EXPECT_EQ(std::get<Paragraph>(it->value).text(), expected[expected.size() - 1 - n]);
}

} // namespace

} // namespace text_view_state_test
