// The message tables: their shape, the value rules of their formatting entries, the texts of
// git operations, the translation of core texts and the switch of language.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_home.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/glossary.h"
#include "kelmo/i18n/translate.h"
#include "keel/json.h"

namespace {

using kelmo::Lang;
using kelmo::i18n::Messages;
using kelmo_core::GitOp;
namespace i18n = kelmo::i18n;

// Holds the message tables of three languages against each other and against fixed texts. areas()
// describes each area as an AreaShape, whose functions walk the area's entries through the three
// tables, and the MessageTables tests near the top run these to find gaps, lost arguments and
// stray wording. Later tests call single entries with chosen values, compare the questions asked
// before git operations, and end with the translation of core texts and the switch of language.
// Position 0, 1, 2 means English, Japanese, Chinese throughout. The current language is shared by
// the whole process, so tests that change it set it back to English.
const std::array<const Messages*, 3> kTables{&i18n::EN, &i18n::JA, &i18n::ZH};
// In the order of kTables, as one index is used for both. Loops that start at 1 leave English out.
const std::array<std::string_view, 3> kLangNames{"en", "ja", "zh"};

// The shape of one area and the walk over its entries in the three tables.
struct AreaShape {
  // A view and not a copy: areas() passes string literals, which outlive the functions that keep
  // it.
  std::string_view name;
  // The numbers typed in areas(), as opposed to the counted ones below. Adding or removing an
  // entry means changing them there.
  size_t entries, texts, functions;
  size_t counted_texts = 0, counted_functions = 0; // by walking the area's entries
  // Empty texts of the three tables, and entries of Japanese or Chinese still in English.
  std::function<std::vector<std::string>()> empty_texts;
  std::function<std::vector<std::string>()> untranslated;
  // Faults of the formatting entries called with sample arguments in the three tables.
  std::function<std::vector<std::string>()> argument_faults;
  // Every text of the area in the three tables, the texts of its functions called with sample
  // arguments included, as (entry, en, ja, zh).
  std::function<std::vector<std::array<std::string, 4>>()> all_texts;
  // The area's rows for review: area, entry, English, Japanese, Chinese, sample arguments.
  std::function<void(std::ostream&)> write_rows;
};

// A cell of the review file: tabs and line breaks written out so that a row stays one line.
std::string cell(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Builds the AreaShape of one area. `entry_table` lists the entries, each able to read its text or
// make sample calls on an `Area`, and `area` picks that part out of a language's messages. This
// way one set of walks serves areas of different types.
template <class Area>
AreaShape shape(std::string_view name, size_t entries, size_t texts, size_t functions,
                const auto& entry_table, const Area& (*area)(const Messages&)) {
  // Filled by position: four given values, two counts at zero and five functions assigned below. A
  // member added to AreaShape has to be added here in the same place.
  AreaShape s{name, entries, texts, functions, 0, 0, {}, {}, {}, {}, {}};
  // The counting happens right here, while the functions below do their walk when a test calls
  // them.
  for (const auto& e : entry_table)
    ++(e.is_text ? s.counted_texts : s.counted_functions);
  // The function outlives this call, so it keeps `name` and `area` by value. The entry table is
  // held by reference, which works because the kEntries tables exist for the whole run. The same
  // goes for the four functions that follow.
  s.empty_texts = [=, &entry_table] {
    std::vector<std::string> out;
    for (size_t l = 0; l < 3; ++l)
      for (const auto& e : entry_table)
        if (e.is_text && e.text(area(*kTables[l])).empty())
          out.push_back(std::string(kLangNames[l]) + " " + std::string(name) + "." +
                        std::string(e.name));
    return out;
  };
  s.untranslated = [=, &entry_table] {
    std::vector<std::string> out;
    // Starts at 1, since English compared with itself would report each entry.
    for (size_t l = 1; l < 3; ++l)
      for (const auto& e : entry_table)
        if (e.same(area(*kTables[l]), area(i18n::EN)))
          out.push_back(std::string(kLangNames[l]) + " " + std::string(name) + "." +
                        std::string(e.name));
    return out;
  };
  s.argument_faults = [=, &entry_table] {
    std::vector<std::string> out;
    for (const auto& e : entry_table) {
      if (e.is_text)
        continue;
      // calls[l][r] is sample call r in language l. The loops below take their length from
      // English, so samples() has to make the same calls in the same order for each table.
      std::array<std::vector<i18n::Sample>, 3> calls;
      for (size_t l = 0; l < 3; ++l)
        calls[l] = e.samples(area(*kTables[l]));
      const std::string where = std::string(name) + "." + std::string(e.name);
      for (size_t r = 0; r < calls[0].size(); ++r) {
        const i18n::Sample& en = calls[0][r];
        for (size_t l = 0; l < 3; ++l) {
          const std::string& got = calls[l][r].result;
          const std::string at =
              std::string(kLangNames[l]) + " " + where + "(" + calls[l][r].args + ")";
          // A "{}" left in the result is a place that wasn't filled, as in "{} files". For this to
          // hold, no sample argument may contain "{}" itself.
          if (got.find("{}") != std::string::npos)
            out.push_back(at + " leaves {}: " + got);
          // Only what the English result shows is demanded of the others. If English leaves an
          // argument out for some count, the translations may do so too; if it shows a name and
          // the Japanese result doesn't, that is reported as dropped.
          for (const std::string_view text : en.texts)
            if (en.result.find(text) != std::string::npos && got.find(text) == std::string::npos)
              out.push_back(at + " drops " + std::string(text) + ": " + got);
        }
      }
    }
    return out;
  };
  // A plain text gives one row and a formatting entry one row per sample call, so the same entry
  // name can appear in several rows.
  s.all_texts = [=, &entry_table] {
    std::vector<std::array<std::string, 4>> out;
    for (const auto& e : entry_table) {
      const std::string where = std::string(name) + "." + std::string(e.name);
      if (e.is_text) {
        out.push_back({where, std::string(e.text(area(i18n::EN))),
                       std::string(e.text(area(i18n::JA))), std::string(e.text(area(i18n::ZH)))});
        continue;
      }
      const auto en = e.samples(area(i18n::EN)), ja = e.samples(area(i18n::JA)),
                 zh = e.samples(area(i18n::ZH));
      for (size_t r = 0; r < en.size(); ++r)
        out.push_back({where, en[r].result, ja[r].result, zh[r].result});
    }
    return out;
  };
  s.write_rows = [=, &entry_table](std::ostream& out) {
    for (const auto& e : entry_table) {
      const std::string head = std::string(name) + "\t" + std::string(e.name);
      if (e.is_text) {
        out << head;
        for (size_t l = 0; l < 3; ++l)
          out << "\t" << cell(e.text(area(*kTables[l])));
        // The tab before the line break keeps the arguments column, empty for a plain text, so
        // that each row has six cells.
        out << "\t\n";
        continue;
      }
      std::array<std::vector<i18n::Sample>, 3> calls;
      for (size_t l = 0; l < 3; ++l)
        calls[l] = e.samples(area(*kTables[l]));
      for (size_t r = 0; r < calls[0].size(); ++r) {
        out << head;
        for (size_t l = 0; l < 3; ++l)
          out << "\t" << cell(calls[l][r].result);
        // The arguments are taken from the English samples, as the calls are the same in each
        // language.
        out << "\t" << cell(calls[0][r].args) << "\n";
      }
    }
  };
  return s;
}

// Makes the descriptions anew on each call. The three numbers are entries, texts and functions,
// where the first is the sum of the others: 32 = 23 + 9 for `common`. The plus sign before each
// lambda turns it into a plain function pointer; without it the compiler couldn't deduce `Area`
// from shape()'s last parameter.
std::vector<AreaShape> areas() {
  return {
      shape(
          "common", 32, 23, 9, i18n::common::kEntries,
          +[](const Messages& m) -> const i18n::common::Common& { return m.common; }),
      shape(
          "menu", 23, 22, 1, i18n::menu::kEntries,
          +[](const Messages& m) -> const i18n::menu::Menu& { return m.menu; }),
      shape(
          "sidebar", 33, 24, 9, i18n::sidebar::kEntries,
          +[](const Messages& m) -> const i18n::sidebar::Sidebar& { return m.sidebar; }),
      shape(
          "settings", 52, 45, 7, i18n::settings::kEntries,
          +[](const Messages& m) -> const i18n::settings::Settings& { return m.settings; }),
      shape(
          "claude", 111, 88, 23, i18n::claude::kEntries,
          +[](const Messages& m) -> const i18n::claude::Claude& { return m.claude; }),
      shape(
          "workspace", 24, 11, 13, i18n::workspace::kEntries,
          +[](const Messages& m) -> const i18n::workspace::Workspace& { return m.workspace; }),
      shape(
          "cards", 32, 24, 8, i18n::cards::kEntries,
          +[](const Messages& m) -> const i18n::cards::Cards& { return m.cards; }),
      shape(
          "root", 38, 34, 4, i18n::root::kEntries,
          +[](const Messages& m) -> const i18n::root::Root& { return m.root; }),
      shape(
          "overview", 64, 47, 17, i18n::overview::kEntries,
          +[](const Messages& m) -> const i18n::overview::Overview& { return m.overview; }),
      shape(
          "graph", 56, 50, 6, i18n::graph::kEntries,
          +[](const Messages& m) -> const i18n::graph::Graph& { return m.graph; }),
      shape(
          "diff", 29, 22, 7, i18n::diff::kEntries,
          +[](const Messages& m) -> const i18n::diff::Diff& { return m.diff; }),
      shape(
          "file", 29, 24, 5, i18n::file::kEntries,
          +[](const Messages& m) -> const i18n::file::File& { return m.file; }),
      shape(
          "ai", 72, 56, 16, i18n::ai::kEntries,
          +[](const Messages& m) -> const i18n::ai::Ai& { return m.ai; }),
      shape(
          "timeline", 38, 26, 12, i18n::timeline::kEntries,
          +[](const Messages& m) -> const i18n::timeline::Timeline& { return m.timeline; }),
      shape(
          "network", 77, 45, 32, i18n::network::kEntries,
          +[](const Messages& m) -> const i18n::network::Network& { return m.network; }),
      shape(
          "find", 21, 17, 4, i18n::find::kEntries,
          +[](const Messages& m) -> const i18n::find::Find& { return m.find; }),
      shape(
          "status", 33, 30, 3, i18n::status::kEntries,
          +[](const Messages& m) -> const i18n::status::Status& { return m.status; }),
  };
}

TEST(MessageTables, AreasHaveTheirEntriesAndNoEmptyText) {
  for (const AreaShape& a : areas()) {
    SCOPED_TRACE(a.name);
    // Three checks tie the typed numbers to the counted ones and, through the sum, to each other.
    EXPECT_EQ(a.counted_texts + a.counted_functions, a.entries);
    EXPECT_EQ(a.counted_texts, a.texts);
    EXPECT_EQ(a.counted_functions, a.functions);
    // Comparing with an empty list, not a count of 0, makes a failure print the names of the
    // entries.
    EXPECT_EQ(a.empty_texts(), std::vector<std::string>{});
  }
}

TEST(MessageTables, TablesHoldEveryArea) {
  size_t texts = 0, functions = 0;
  const std::vector<AreaShape> all = areas();
  for (const AreaShape& a : all) {
    texts += a.counted_texts;
    functions += a.counted_functions;
  }
  // The test above sees just the areas that are listed, so one dropped from areas() would go
  // unnoticed there. These totals catch it: 17 areas with 588 + 176 = 764 entries. A new entry
  // changes them as well as its area's numbers.
  EXPECT_EQ(all.size(), size_t{17});
  EXPECT_EQ(texts + functions, size_t{764});
  EXPECT_EQ(texts, size_t{588});
  EXPECT_EQ(functions, size_t{176});
}

// Entries that read the same in every language, each with its reason.
const std::vector<std::pair<std::string, std::string>> kSameInEveryLanguage{
    {"ja common.ai", "AI stays AI"},
    {"zh common.ai", "AI stays AI"},
    {"ja status.pid", "PID and a number"},
    {"zh status.pid", "PID and a number"},
    {"ja ai.mr_badge", "MR, its reference and its state, as the Japanese badge shows them"},
    {"ja root.ok", "OK is the Japanese button word too"},
    {"ja claude.codex", "Codex is a product name"},
    {"zh claude.codex", "Codex is a product name"},
};

// The Japanese and Chinese entries still holding the English wording are listed, and only those
// that read the same in every language may do so.
TEST(MessageTables, EveryEntryIsTranslated) {
  std::vector<std::string> english;
  for (const AreaShape& a : areas())
    for (const std::string& line : a.untranslated()) {
      // Printed for permitted entries too, so the test's output shows what still reads as English.
      // The line has the form "ja common.ai".
      std::printf("untranslated %s\n", line.c_str());
      // The whole line is compared, language included: an entry permitted in Japanese is still
      // reported in Chinese. Renaming an entry means renaming it in the list.
      const bool allowed = std::any_of(kSameInEveryLanguage.begin(), kSameInEveryLanguage.end(),
                                       [&](const auto& same) { return same.first == line; });
      if (!allowed)
        english.push_back(line);
    }
  std::printf("untranslated entries: %zu\n", english.size());
  EXPECT_EQ(english, std::vector<std::string>{});
}

// Every formatting entry, called with distinctive texts and the counts 0, 1 and 2, fills all its
// places and keeps in Japanese and Chinese every text argument that the English result shows.
TEST(MessageTables, FormattingEntriesKeepTheirArguments) {
  for (const AreaShape& a : areas())
    EXPECT_EQ(a.argument_faults(), std::vector<std::string>{}) << a.name;
}

// Whether `text` holds `word` as a word of its own (any case), alone or with a plural ending.
bool holds_word(std::string_view text, std::string_view word) {
  // Works byte by byte, which changes ASCII letters and, in the C locale, leaves the bytes of
  // Japanese and Chinese text alone. The cast is needed because tolower is undefined for negative
  // values, which a plain char can have.
  const auto lower = [](std::string_view t) {
    std::string out(t);
    for (char& c : out)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string t = lower(text), w = lower(word);
  // In the C locale the bytes of Japanese and Chinese characters aren't letters, so a Latin word
  // directly next to them still counts as a word of its own.
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  // Goes on one byte after each rejected place, so "unpushed, push" is found at its second "push".
  for (size_t at = t.find(w); at != std::string::npos; at = t.find(w, at + 1)) {
    // A letter in front means the match is the tail of a longer word, such as "stash" in
    // "unstash".
    if (at > 0 && letter(t[at - 1]))
      continue;
    size_t end = at + w.size();
    // Skips a plural ending before looking at what follows: "branches" holds "branch" and
    // "commits" holds "commit", but "committed" doesn't, as a "t" comes next. Comparing at the
    // very end of the text is allowed and simply finds nothing.
    if (t.compare(end, 2, "es") == 0)
      end += 2;
    else if (t.compare(end, 1, "s") == 0)
      ++end;
    // Anything but a letter ends the word, so digits and hyphens do as well.
    if (end >= t.size() || !letter(t[end]))
      return true;
  }
  return false;
}

// Entries whose Japanese or Chinese rephrase a glossary term, each with its reason.
const std::vector<std::pair<std::string, std::string>> kRephrased{
    {"zh workspace.op_label push", "the labels of force push and push tag say 推送"},
    {"zh workspace.op_label commit",
     "the label of commit staged says 提交 and of commit says commit"},
    {"zh workspace.op_label stash", "the label of stash changes says 暂存改动"},
    {"ja workspace.op_label rebase", "pull --rebase names the option, not the operation"},
    {"ja workspace.op_hint commit", "the reset hints keep the placeholder <commit>"},
    {"zh workspace.op_hint commit", "the reset hints keep the placeholder <commit>"},
    {"zh workspace.op_confirm push", "the default question of push tag names its label 推送 tag"},
    {"zh workspace.op_confirm commit", "the default question of commit names its label commit"},
    {"zh workspace.op_confirm stash", "the default question of stash changes names its label"},
    {"ja workspace.op_confirm rebase", "pull --rebase names the option, not the operation"},
    {"zh workspace.confirm_force_push push", "the button repeats the label 强制推送"},
    {"zh overview.force_push_force_with_lease push", "the menu item repeats the label 强制推送"},
    {"ja overview.pull_rebase rebase", "pull --rebase names the option, not the operation"},
    {"ja graph.changes_you_set_aside_without stash", "names the command git stash"},
};

// A row whose English holds a glossary term holds the term's Japanese and Chinese.
TEST(MessageTables, TermsFollowTheGlossary) {
  std::vector<std::string> faults;
  for (const AreaShape& a : areas())
    for (const auto& [where, en, ja, zh] : a.all_texts())
      for (const i18n::Term& term : i18n::kGlossary) {
        // Rows whose English doesn't use the term are passed over; a term that appears in a
        // translation alone isn't judged.
        if (!holds_word(en, term.en))
          continue;
        // Pairs each translation with the wording that the glossary wants for it. The texts are
        // passed as pointers to avoid copying them.
        for (const auto& [lang, text, want] :
             {std::tuple{"ja", &ja, term.ja}, std::tuple{"zh", &zh, term.zh}}) {
          // For example "zh workspace.op_label push": language, entry and English term. There is
          // no sample call in it, so one line of kRephrased covers each row of that entry.
          const std::string key = std::string(lang) + " " + where + " " + std::string(term.en);
          const bool allowed = std::any_of(kRephrased.begin(), kRephrased.end(),
                                           [&](const auto& r) { return r.first == key; });
          // The term may be found in two ways: holds_word forgives case and a plural ending, and
          // the plain search accepts it inside a longer run of letters. The last condition keeps a
          // key from being listed again, since an entry can have many rows.
          if (!allowed && !holds_word(*text, want) && text->find(want) == std::string::npos &&
              std::find(faults.begin(), faults.end(), key) == faults.end())
            faults.push_back(key);
        }
      }
  EXPECT_EQ(faults, std::vector<std::string>{});
}

// Japanese and Chinese write "?", ":", "(", ")" and "," as ASCII characters; the full-width forms
// creep in when typing those languages.
TEST(MessageTables, JapaneseAndChineseUseAsciiPunctuation) {
  // Each mark takes three bytes in UTF-8, so it is searched for as a string and not as a
  // character. The marks "、" and "。" aren't listed: they belong to these languages, and the
  // Japanese line ranges use "、" themselves.
  const std::array<std::string_view, 5> full_width{"？", "：", "（", "）", "，"};
  std::vector<std::string> faults;
  for (const AreaShape& a : areas())
    for (const auto& [where, en, ja, zh] : a.all_texts())
      for (const auto& [lang, text] : {std::pair{"ja", &ja}, std::pair{"zh", &zh}})
        for (const std::string_view mark : full_width)
          if (text->find(mark) != std::string::npos)
            faults.push_back(std::string(lang) + " " + where + " " + std::string(mark));
  EXPECT_EQ(faults, std::vector<std::string>{});
}

// Writes the three tables side by side into the build folder for review.
TEST(MessageTables, WriteReviewFile) {
  // A relative path, so the file lands in the folder that the test is started in.
  const char* path = "message_tables.tsv";
  {
    // The inner block closes the file, and so writes out what is still buffered, before it is read
    // back.
    std::ofstream out(path);
    out << "area\tentry\ten\tja\tzh\targuments\n";
    for (const AreaShape& a : areas())
      a.write_rows(out);
  }
  std::ifstream in(path);
  size_t rows = 0;
  for (std::string line; std::getline(in, line);)
    ++rows;
  // The heading and the 588 plain texts make 589 lines, so more than 700 also needs rows from the
  // formatting entries. It works as a count of rows because cell() keeps line breaks out of them.
  EXPECT_GT(rows, size_t{700});
}

// One value rule: the text each language gives for one call.
struct Rule {
  std::string what;
  // Takes the table as an argument, so one rule can be called in three languages without changing
  // the current one.
  std::function<std::string(const Messages&)> call;
  // A rule that gives a single text checks English alone, as the rest of the array stays empty. An
  // entry that should return an empty text can't be checked this way.
  std::array<std::string, 3> want; // en, ja, zh; empty: not checked
};

void expect_rules(const std::vector<Rule>& rules) {
  for (const Rule& r : rules)
    for (size_t l = 0; l < 3; ++l) {
      if (r.want[l].empty())
        continue;
      // Names the rule and the language in a failure, as the call itself is hidden in a function.
      SCOPED_TRACE(r.what + " " + std::string(kLangNames[l]));
      EXPECT_EQ(r.call(*kTables[l]), r.want[l]);
    }
}

// The rules pick values where the wording turns: 0, 1, 2 and more, empty texts, and names in Latin
// or Chinese letters. Dependency labels arrive in Chinese and via() translates those it knows; one
// it doesn't know comes back unchanged, braces included.
TEST(MessageTables, FormattingEntriesFollowTheirValueRules) {
  // Zero takes the plural in English. Who is counted differs by language: sharing_invite("张三", 2)
  // says "1 other" in English and "ほか 1 人" in Japanese, both without the person named, while
  // Chinese says "等 2 人" with that person. In the same way, files_overlap with 3 reads "x.rs and 2
  // more files" in English but names all 3 in the other two. Since English subtracts one, a count
  // of 0 needs a case of its own.
  expect_rules({
      {"no files", [](const Messages& m) { return m.common.file_count(0); }, {"0 files"}},
      {"one file", [](const Messages& m) { return m.common.file_count(1); }, {"1 file"}},
      {"two files", [](const Messages& m) { return m.common.file_count(2); }, {"2 files"}},
      {"uncommitted, all parts",
       [](const Messages& m) { return m.common.uncommitted_summary(3, 2, "+5 −1"); },
       {"3 uncommitted files (2 new) · +5 −1 lines"}},
      {"uncommitted, one file, nothing new, no lines",
       [](const Messages& m) { return m.common.uncommitted_summary(1, 0, ""); },
       {"1 uncommitted file"}},
      {"uncommitted, none",
       [](const Messages& m) { return m.common.uncommitted_summary(0, 0, "+1"); },
       {"0 uncommitted files · +1 lines"}},
      {"one conflict",
       [](const Messages& m) { return m.common.conflict_summary("merge", 1); },
       {"merge conflict: 1 file — resolve it in your editor"}},
      {"two conflicts",
       [](const Messages& m) { return m.common.conflict_summary("rebase", 2); },
       {"rebase conflict: 2 files — resolve them in your editor"}},
      {"one session",
       [](const Messages& m) { return m.menu.quit_sessions_running(1); },
       {"1 Claude session is still running"}},
      {"no sessions",
       [](const Messages& m) { return m.menu.quit_sessions_running(0); },
       {"0 Claude sessions are still running"}},
      {"one sharing",
       [](const Messages& m) { return m.sidebar.sharing_invite("Ann", 1); },
       {"Ann is sharing · turn on to see what they're changing",
        "Ann さんが共有中 · オンにすると作業中の内容が見えます",
        "Ann 已开启 · 开启后就能看到对方正在改的"}},
      {"two sharing",
       [](const Messages& m) { return m.sidebar.sharing_invite("张三", 2); },
       {"张三 and 1 other are sharing · turn on to see what everyone is changing",
        "张三 さんほか 1 人が共有中 · オンにするとみんなの作業中の内容が見えます",
        "张三等 2 人已开启 · 开启后就能看到大家正在改的"}},
      {"three sharing",
       [](const Messages& m) { return m.sidebar.sharing_invite("Ann", 3); },
       {"Ann and 2 others are sharing · turn on to see what everyone is changing",
        "Ann さんほか 2 人が共有中 · オンにするとみんなの作業中の内容が見えます",
        "Ann 等 3 人已开启 · 开启后就能看到大家正在改的"}},
      {"reply",
       [](const Messages& m) { return m.sidebar.reply_received("Bo", "ok", "2m"); },
       {"Bo replied (2m, handed to your AI): ok", "Bo さんの返事(2m・AI に渡し済み):ok",
        "Bo 回复了(2m · 已交给 AI):ok"}},
      {"one restored",
       [](const Messages& m) { return m.workspace.turn_restored(1); },
       {"Restored 1 file to how it was at the end of this turn"}},
      {"rolled back, no singular",
       [](const Messages& m) { return m.workspace.rolled_back(4, 1); },
       {"Rolled back to round 4 (1 files)"}},
      {"rolled back one file",
       [](const Messages& m) { return m.workspace.file_rolled_back("a.rs", 2); },
       {"Rolled \"a.rs\" back to round 2"}},
      {"also editing, alone, one file",
       [](const Messages& m) { return m.overview.also_editing("wt-a", 0, 1); },
       {"wt-a is also editing this file", "wt-a でもこの 1 件のファイルを変更中",
        "wt-a 也在改这 1 个文件"}},
      {"also editing, with others",
       [](const Messages& m) { return m.overview.also_editing("wt-a", 2, 3); },
       {"wt-a and 2 more is also editing these 3 files",
        "wt-a ほか 2 個 でもこの 3 件のファイルを変更中",
        "wt-a 等 3 个 worktree 也在改这 3 个文件"}},
      {"matches, cut off",
       [](const Messages& m) { return m.find.match_summary(1, true, 1, false); },
       {"1+ match · 1 file", "1+ 件 · 1 ファイル", "1+ 处 · 1 个文件"}},
      {"matches, files cut off",
       [](const Messages& m) { return m.find.match_summary(200, false, 12, true); },
       {"200 matches · 12+ files", "200 件 · 12+ ファイル", "200 处 · 12+ 个文件"}},
      {"agents elsewhere",
       [](const Messages& m) { return m.status.agents_elsewhere("Term", 2); },
       {"2 AI open in Term", "Term で AI が 2 件開いています", "Term 里开着 2 个 AI"}},
      {"merge request badge",
       [](const Messages& m) { return m.ai.mr_badge("!12", "open"); },
       {"MR !12 · open", "", "MR !12 open"}},
      {"one commit behind",
       [](const Messages& m) { return m.ai.commits_behind(1, "main"); },
       {"1 commit behind main", "main より 1 コミット遅れています", "比 main 落后 1 个提交"}},
      {"commits behind",
       [](const Messages& m) { return m.ai.commits_behind(5, "dev"); },
       {"5 commits behind dev", "dev より 5 コミット遅れています", "比 dev 落后 5 个提交"}},
      {"bare stash", [](const Messages& m) { return m.graph.stash_count(0); }, {"Stash"}},
      {"stashes", [](const Messages& m) { return m.graph.stash_count(2); }, {"Stash · 2"}},
      {"one unchanged line",
       [](const Messages& m) { return m.diff.unchanged_lines(1); },
       {"⋯ 1 unchanged line"}},
      {"no unchanged lines",
       [](const Messages& m) { return m.diff.unchanged_lines(0); },
       {"⋯ 0 unchanged lines"}},
      {"waiting, nothing named",
       [](const Messages& m) { return m.network.agent_waiting_for("wt-a", ""); },
       {"wt-a is waiting for you", "wt-a があなたを待っています", "wt-a 在等你"}},
      {"waiting for something",
       [](const Messages& m) { return m.network.agent_waiting_for("wt-a", "permission"); },
       {"wt-a: permission", "wt-a:permission", "wt-a permission"}},
      {"one file overlaps",
       [](const Messages& m) { return m.network.files_overlap("a, b", "x.rs", 1, "both dirty"); },
       {"x.rs was changed in a, b (both dirty)", "a, b がどれも x.rs を変更(both dirty)",
        "a, b 都改了 x.rs(both dirty)"}},
      // A count of 0 reads as the one file named, never as a wrapped number.
      {"no count",
       [](const Messages& m) { return m.network.files_overlap("a, b", "x.rs", 0, "k"); },
       {"x.rs was changed in a, b (k)", "a, b がどれも x.rs を変更(k)", "a, b 都改了 x.rs(k)"}},
      {"three files overlap",
       [](const Messages& m) { return m.network.files_overlap("a, b", "x.rs", 3, "k"); },
       {"x.rs and 2 more files were changed in a, b (k)",
        "a, b がどれも x.rs など 3 ファイルを変更(k)", "a, b 都改了 x.rs 等 3 个文件(k)"}},
      {"task without a name",
       [](const Messages& m) { return m.timeline.background_task_finished(""); },
       {"Background task finished", "バックグラウンドタスク完了", "后台任务结束"}},
      {"task",
       [](const Messages& m) { return m.timeline.background_task_finished("build"); },
       {"Background task finished: build"}},
      {"one turn file",
       [](const Messages& m) { return m.timeline.turn_files(1, "a.rs"); },
       {"1 file · a.rs"}},
      {"turn files",
       [](const Messages& m) { return m.timeline.turn_files(4, "a.rs"); },
       {"4 files · a.rs and more"}},
      {"manual dependency",
       [](const Messages& m) { return m.network.via("手动声明"); },
       {"marked by you", "あなたが付けた", "你标记的"}},
      {"npm dependency",
       [](const Messages& m) { return m.network.via("npm 依赖 left-pad"); },
       {"npm dependency left-pad", "", "npm 依赖 left-pad"}},
      {"cargo path alone",
       [](const Messages& m) { return m.network.via("Cargo path 依赖"); },
       {"Cargo path dependency", "", "Cargo path 依赖"}},
      {"unknown label",
       [](const Messages& m) { return m.network.via("手动 {}"); },
       {"手动 {}", "手动 {}", "手动 {}"}},
      {"Chinese names join",
       [](const Messages& m) { return m.network.left_message_short("Ann"); },
       {"Ann left you a message", "", "Ann 给你留话"}},
      // Arguments are inserted as they are, never read as formats.
      {"braces in an argument",
       [](const Messages& m) { return m.sidebar.teammate_changing("{} %s", "{0}"); },
       {"{} %s is changing · {0}", "", "{} %s 正在改的 · {0}"}},
  });
}

TEST(MessageTables, LineRangesAsPeopleReadThem) {
  using R = std::pair<uint32_t, uint32_t>;
  const std::vector<R> none, fresh{R{0, 0}}, four{R{1, 1}, R{3, 9}, R{20, 20}, R{40, 41}},
      mixed{R{0, 0}, R{5, 7}};
  struct Case {
    // Points at the vectors above, which live until the end of the test.
    const std::vector<R>* ranges;
    std::array<std::string, 3> want;
  };
  for (const Case& c : {
           Case{&none, {"new file", "新しいファイル", "新文件"}},
           Case{&fresh, {"new file", "新しいファイル", "新文件"}},
           Case{&four,
                {"line 1, lines 3–9, line 20, …", "1 行目、3–9 行目、20 行目、…",
                 "第 1 行、第 3–9 行、第 20 行、…"}},
           Case{&mixed, {"line 0, lines 5–7", "0 行目、5–7 行目", "第 0 行、第 5–7 行"}},
       })
    for (size_t l = 0; l < 3; ++l)
      EXPECT_EQ(kTables[l]->network.line_ranges(*c.ranges), c.want[l]);
}

TEST(MessageTables, NamesJoinChineseTextAfterLatinEnds) {
  struct Case {
    std::string name, want;
  };
  // A blank follows a name that ends in a Latin letter or a digit, and none follows a Chinese
  // character or a full stop. The empty name has no last character to look at and must stay empty.
  for (const Case& c : {Case{"Ann", "Ann "}, Case{"v2", "v2 "}, Case{"张三", "张三"},
                        Case{"Ann.", "Ann."}, Case{"", ""}})
    EXPECT_EQ(i18n::zh_name(c.name), c.want) << c.name;
}

TEST(MessageTables, RelativeTimeSteps) {
  // The texts read the clock themselves: ask again when it ticked during the call, so that the
  // one-second boundaries below don't flip.
  auto at = [](size_t lang, int64_t age) {
    // If the second is the same before and after the call, the text was made within it and the age
    // is exact. Otherwise an age of 59 could have become 60 and read "1m ago" instead of "just
    // now".
    for (;;) {
      const int64_t now = std::time(nullptr);
      std::string text = kTables[lang]->common.relative_time(now - age);
      if (std::time(nullptr) == now)
        return text;
    }
  };
  struct Case {
    int64_t age;
    std::array<std::string, 3> want;
  };
  // The ages lie on both sides of each step, and units are rounded down: 3599 s are 59 full
  // minutes and 86399 s are 23 full hours. A time one hour ahead, as a wrong clock can give, reads
  // as just now.
  for (const Case& c : {
           Case{59, {"just now", "", ""}},
           Case{60, {"1m ago", "1 分前", "1 分钟前"}},
           Case{3599, {"59m ago", "59 分前", "59 分钟前"}},
           Case{3600, {"1h ago", "1 時間前", "1 小时前"}},
           Case{86399, {"23h ago", "23 時間前", "23 小时前"}},
           Case{86400, {"1d ago", "1 日前", "1 天前"}},
           Case{-3600, {"just now", "", ""}},
       })
    for (size_t l = 0; l < 3; ++l) {
      if (!c.want[l].empty()) {
        EXPECT_EQ(at(l, c.age), c.want[l]) << c.age << " " << kLangNames[l];
      }
    }
}

TEST(GitOpTexts, EveryCodeHasALabelAndTheRightHints) {
  // The codes of the operations that ask for typed input with a hint. They are the numeric values
  // of GitOp, so renumbering it changes this list.
  const std::array<uint8_t, 12> with_hint{8, 11, 13, 16, 17, 18, 19, 20, 21, 22, 29, 30};
  // Goes through the codes from 0 up to the count, which covers the operations as long as their
  // values have no gaps.
  for (uint8_t code = 0; code < kelmo_core::kGitOpCount; ++code) {
    const auto op = static_cast<GitOp>(code);
    const bool hinted = std::find(with_hint.begin(), with_hint.end(), code) != with_hint.end();
    for (size_t l = 0; l < 3; ++l) {
      const auto& w = kTables[l]->workspace;
      SCOPED_TRACE(testing::Message() << int(code) << " " << kLangNames[l]);
      EXPECT_FALSE(w.op_label(op).empty());
      // Checks both directions: a hint that is missing and a hint where none belongs both fail.
      EXPECT_EQ(!w.op_hint(op).empty(), hinted);
      EXPECT_FALSE(w.op_confirm(op, "x").empty());
    }
  }
  // The loop only tells empty from filled. These samples pin the exact wording, and show that a
  // text belongs to its own code and isn't shifted by one.
  EXPECT_EQ(i18n::workspace::label_zh(GitOp::Push), "push");
  EXPECT_EQ(i18n::workspace::hint_ja(GitOp::CommitAmend),
            "新しいコミットメッセージ(空のまま Return で元のメッセージを維持)");
  EXPECT_EQ(i18n::workspace::label_ja(GitOp::CherryPickContinue), "チェリーピックを続行");
  EXPECT_EQ(i18n::workspace::hint_en(GitOp::TagCreate), "Tag name, e.g. v1.2.0");
}

TEST(GitOpTexts, Confirmations) {
  // Push has no question of its own, so the default one is asked with its label, and the target
  // "main" doesn't appear.
  EXPECT_EQ(i18n::workspace::confirm_en(GitOp::Push, "main"), "Run \"Push\"?");
  EXPECT_EQ(i18n::workspace::confirm_ja(GitOp::Push, "main"), "「プッシュ」を実行しますか?");
  EXPECT_EQ(i18n::workspace::confirm_zh(GitOp::Push, "main"), "确认执行 push?");
  EXPECT_EQ(i18n::workspace::confirm_en(GitOp::BranchDeleteBoth, "feat/x"),
            "Delete local branch \"feat/x\" and its remote \"origin/feat/x\"?");
  // A branch name with braces comes out as it went in, so the target isn't read as a format.
  EXPECT_EQ(i18n::workspace::confirm_en(GitOp::Rebase, "{} {0}"),
            "Rebase the current branch onto \"{} {0}\"? This rewrites commit history.");
  // These questions don't name their target, in any of the three languages: two different targets
  // give the same text.
  for (const GitOp op : {GitOp::DiscardAll, GitOp::WorktreeRemove, GitOp::StashDrop,
                         GitOp::MergeAbort, GitOp::RebaseAbort, GitOp::CherryPickAbort})
    for (const auto confirm :
         {i18n::workspace::confirm_en, i18n::workspace::confirm_ja, i18n::workspace::confirm_zh})
      EXPECT_EQ(confirm(op, "a"), confirm(op, "something else")) << int(op);
}

// Every code asks its own question in Japanese and Chinese exactly where English does, naming the
// target as often and keeping the warning sign; the other codes ask the default question about
// their own label.
TEST(GitOpTexts, ConfirmationsFollowTheEnglishCodeByCode) {
  // Counts how often `part` occurs. Naming the target counts per mention: deleting a branch with
  // its remote names it twice, the second time within "origin/feat/q7".
  const auto count = [](const std::string& text, std::string_view part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  };
  struct Lang3 {
    // Plain function pointers, so the three languages can be handled in one loop. A question is
    // put together on each call and returned as a string; a label is returned as a view.
    std::string (*confirm)(GitOp, std::string_view);
    std::string_view (*label)(GitOp);
    std::string_view before, after; // around the label in the default question
  };
  const std::array<Lang3, 3> langs{{
      {i18n::workspace::confirm_en, i18n::workspace::label_en, "Run \"", "\"?"},
      {i18n::workspace::confirm_ja, i18n::workspace::label_ja, "「", "」を実行しますか?"},
      {i18n::workspace::confirm_zh, i18n::workspace::label_zh, "确认执行 ", "?"},
  }};
  // Rebuilds the default question from its parts, for example `Run "` + `Push` + `"?`, and
  // compares the whole text. A question of its own that merely contains the label isn't taken for
  // the default.
  const auto is_default = [](const Lang3& l, GitOp op, const std::string& text) {
    return text == std::string(l.before) + std::string(l.label(op)) + std::string(l.after);
  };
  for (uint8_t code = 0; code < kelmo_core::kGitOpCount; ++code) {
    const auto op = static_cast<GitOp>(code);
    // The English question is the measure for this code; the loop compares the other two with it.
    const std::string en = langs[0].confirm(op, "feat/q7");
    for (size_t l = 1; l < 3; ++l) {
      SCOPED_TRACE(testing::Message() << int(code) << " " << kLangNames[l]);
      const std::string got = langs[l].confirm(op, "feat/q7");
      // Compares two yes-or-no answers, so a translation fails both when it falls back to the
      // default question and when it asks its own where English doesn't.
      EXPECT_EQ(is_default(langs[l], op, got), is_default(langs[0], op, en)) << got;
      EXPECT_EQ(count(got, "feat/q7"), count(en, "feat/q7")) << got;
      EXPECT_EQ(count(got, "⚠"), count(en, "⚠")) << got;
    }
  }
}

// The current language for the length of a test, in a home of its own.
struct WithLanguage {
  // Created before the constructor's body runs and removed after the destructor's, so both changes
  // of language are saved in this temporary home and not in the user's own settings.
  kelmo_test::TempHome home;
  explicit WithLanguage(Lang l) { i18n::set_language(l); }
  // Back to English, because the language stays set for the tests that come later in the same
  // process.
  ~WithLanguage() { i18n::set_language(Lang::En); }
};

TEST(CoreTexts, CoreMessagesAndAgentDetailsInEachLanguage) {
  struct Case {
    std::string what;
    // A function and not a finished text: the translation has to be made after the loop below has
    // switched the language.
    std::function<std::string()> call;
    std::array<std::string, 3> want;
  };
  // Each returned function holds its own copy of the text, as the parameter is gone by the time it
  // is called.
  const auto core = [](std::string m) { return [m] { return i18n::core_message(m); }; };
  const auto detail = [](std::string d) { return [d] { return i18n::agent_detail(d); }; };
  // Texts arrive in Chinese, or in English from the agent, and are matched as a whole. "工作区 " with
  // its final blank, and the push failure without a line break after the colon, fit nothing and
  // come back unchanged. The rest of a message is kept as it is, even when it contains "{}". "a.rs
  // 等 3 个文件" counts the named file, so English says 2 more.
  const std::vector<Case> cases{
      {"exact", core("文件不存在"), {"File not found", "ファイルが存在しません", "文件不存在"}},
      {"trailing space", core("工作区 "), {"工作区 ", "工作区 ", "工作区 "}},
      {"pattern with an empty part",
       core("「」就是主分支,请在特性分支上创建 MR"),
       {"\"\" is the main branch — create the MR from a feature branch",
        "「」はメインブランチです。フィーチャーブランチで MR を作成してください", ""}},
      {"prefix pattern",
       core("git grep 失败: boom {}"),
       {"git grep failed: boom {}", "git grep に失敗しました:boom {}", "git grep 失败: boom {}"}},
      {"option refused",
       core("参数不能以 \"-\" 开头: --exec=x"),
       {"An argument can't begin with \"-\": --exec=x",
        "引数を「-」で始めることはできません:--exec=x", "参数不能以 \"-\" 开头: --exec=x"}},
      {"path outside",
       core("路径不在工作区内: ../x"),
       {"The path is outside the working tree: ../x", "パスがワーキングツリーの外にあります:../x",
        "路径不在工作区内: ../x"}},
      {"push",
       core("push 分支「main」失败:\nrejected"),
       {"Pushing branch \"main\" failed:\nrejected",
        "ブランチ「main」のプッシュに失敗しました:\nrejected", ""}},
      {"push without a line break",
       core("push 分支「main」失败:rejected"),
       {"push 分支「main」失败:rejected", "push 分支「main」失败:rejected", ""}},
      {"empty", core(""), {"", "", ""}},
      {"waiting",
       detail("Claude is waiting for your input"),
       {"Waiting for your reply", "返信を待っています", "答完了,等你回复"}},
      {"permission",
       detail("Claude needs your permission to use Bash"),
       {"Needs your permission to use Bash", "Bash の使用許可を待っています",
        "要用 Bash,等你授权"}},
      {"shell", detail("$ ls -la"), {"Run command", "コマンドを実行", "执行命令"}},
      {"several files",
       detail("编辑 a.rs 等 3 个文件"),
       {"Edit a.rs and 2 more files", "a.rs 等 3 个文件 を編集", "编辑 a.rs 等 3 个文件"}},
      {"read", detail("读 a.txt"), {"Read a.txt", "a.txt を読む", "读 a.txt"}},
      {"no space", detail("读"), {"读", "读", "读"}},
      {"empty detail", detail(""), {"", "", ""}},
  };
  // The language also serves as the index into `want` and kLangNames, so its values have to follow
  // the order en, ja, zh.
  for (const Lang l : {Lang::En, Lang::Ja, Lang::Zh}) {
    WithLanguage current(l);
    for (const Case& c : cases) {
      // An empty Chinese text means that none is given for the case, which is then skipped. The
      // two cases named here are the exception: for them, empty is the expected result.
      if (c.want[l].empty() && l == Lang::Zh && c.what != "empty" && c.what != "empty detail")
        continue;
      EXPECT_EQ(c.call(), c.want[l]) << c.what << " " << kLangNames[l];
    }
  }
}

TEST(Language, SwitchIsSavedWinsOverTheEnvironmentAndRunsTheHooks) {
  // Comes first, so that the settings are written to this home and not to the user's own.
  kelmo_test::TempHome home;
  // The environment asks for English throughout, so reading Japanese below proves that the choice
  // made in the program goes first.
  kelmo_test::ScopedEnv env("KELMO_LANG", "en");
  int ran = 0;
  i18n::on_language_changed([&] { ++ran; });
  i18n::set_language(Lang::Ja);
  EXPECT_EQ(i18n::lang(), Lang::Ja);
  // The count is right as soon as set_language returns, so hooks run within the call and not
  // later.
  EXPECT_EQ(ran, 1);
  // The file is read straight after the switch, so saving has to be finished by then too.
  std::ifstream in(home.data() / "settings.json");
  const auto saved = keel::json::Json::parse(in);
  EXPECT_EQ(saved.at("language"), "ja");
  // Runs the hook a second time and leaves English behind for later tests.
  i18n::set_language(Lang::En);
  EXPECT_EQ(ran, 2);
}

} // namespace
