/*
 * Puts into words, in English, Japanese and Chinese, what goes on across projects, worktrees, AIs
 * and teammates: who is waiting, who changes the same file, who left a message. Each language is
 * one filled Network struct whose lambdas build sentences from the caller's values.
 * describe_ranges, with a RangeWords set per language, turns changed line ranges into a phrase;
 * the caller gets it from line_ranges and passes it to collision_notice of the same table.
 * Network::via works on finished text instead: it recognises a Chinese dependency label and swaps
 * its beginning for the wording of the chosen language.
 */
#include "kelmo/i18n/network.h"

#include "kelmo/i18n/common.h"

#include <fmt/format.h>

namespace kelmo::i18n::network {

namespace {

// "第 3 行", "lines 4–9": the ranges text shared by the collision notices.
struct RangeWords {
  // Used in place of line numbers when the ranges mark the file as new.
  std::string_view new_file;
  // Called for a range of one line. Captureless lambdas convert to this plain function pointer, so
  // the wording can depend on the number alone.
  std::string (*single)(uint32_t);
  // Receives both ends, and both belong to the range: 4 and 9 mean six lines, 4 to 9.
  std::string (*span)(uint32_t, uint32_t);
  // Goes between two ranges and before the closing ellipsis, and brings its own spacing: the
  // English one ends in a space, the Japanese and Chinese ones do not.
  std::string_view separator;
};

std::string describe_ranges(LineRanges ranges, const RangeWords& words) {
  // Starts true and can only be cleared, so an empty list also yields the new-file phrase.
  bool all_new = true;
  // A start of 0 stands for a new file and not for a line number. A single range with another
  // start is enough to switch to the numbered form.
  for (const auto& r : ranges)
    all_new = all_new && r.first == 0;
  if (all_new)
    return std::string(words.new_file);
  std::string out;
  size_t shown = 0;
  for (const auto& [start, end] : ranges) {
    // Keeps the phrase short for a heavily edited file. The 3 here and the 3 in the size test
    // below must change together, or the ellipsis would no longer match what was left out.
    if (shown == 3)
      break;
    // shown is 0 on the first pass, so the phrase does not begin with a separator.
    if (shown)
      out += words.separator;
    out += start == end ? words.single(start) : words.span(start, end);
    ++shown;
  }
  // Tests the number of ranges passed in, because shown stops at 3 and could not tell three ranges
  // from four.
  if (ranges.size() > 3) {
    out += words.separator;
    out += "…";
  }
  return out;
}

// Values are given by position, so they must follow the member order of RangeWords: new file,
// single line, span, separator. The line_ranges lambdas capture nothing but can still use these
// sets, because they are at namespace scope.
const RangeWords kRangesEn{"new file", [](uint32_t l) { return fmt::format("line {}", l); },
                           [](uint32_t a, uint32_t b) { return fmt::format("lines {}–{}", a, b); },
                           ", "};
// The counter follows the number, so 3 gives "3 行目" and 4 to 9 gives "4–9 行目".
const RangeWords kRangesJa{"新しいファイル", [](uint32_t l) { return fmt::format("{} 行目", l); },
                           [](uint32_t a, uint32_t b) { return fmt::format("{}–{} 行目", a, b); },
                           "、"};
// The number sits between two words, which is why a whole format per language is kept and not just
// a prefix: 3 gives "第 3 行".
const RangeWords kRangesZh{"新文件", [](uint32_t l) { return fmt::format("第 {} 行", l); },
                           [](uint32_t a, uint32_t b) { return fmt::format("第 {}–{} 行", a, b); },
                           "、"};

} // namespace

// Two pairs, project_map with project_map_2 and take_look with take_look_2, hold the same words in
// each language but are separate fields, so a rewording meant for both must be made twice. Members
// stand in declaration order, as designated initialisers require, and a new one belongs in the
// three tables.
constexpr Network kEN{
    .you = "You",
    .map_summary =
        [](size_t projects, size_t worktrees) {
          // Projects come first and worktrees second; both are size_t, so the compiler would not
          // notice them swapped.
          return fmt::format("{} projects · {} worktrees", projects, worktrees);
        },
    .ais_working =
        [](size_t count) {
          // The leading " · " makes this a tail for map_summary: "2 projects · 3 worktrees" and
          // then " · 1 AI working". There is no special case for 0, so a caller that wants nothing
          // shown leaves the tail off.
          return count == 1 ? std::string(" · 1 AI working")
                            : fmt::format(" · {} AIs working", count);
        },
    .inbox = "Inbox",
    .things_waiting =
        [](size_t count) {
          // Noun and verb both change with the number: "1 thing is waiting" but "4 things are
          // waiting".
          return count == 1 ? std::string("1 thing is waiting for you")
                            : fmt::format("{} things are waiting for you", count);
        },
    .worth_look = "Worth a look",
    .agent_waiting_for =
        [](std::string_view place, std::string_view what) {
          // what may be empty when the reason for waiting is not known in words. Then a full
          // sentence is used, so the text does not end in a bare colon; otherwise "api" and "run
          // tests?" give "api: run tests?".
          return what.empty() ? fmt::format("{} is waiting for you", place)
                              : fmt::format("{}: {}", place, what);
        },
    .last_turn_ended_with_error =
        [](std::string_view text) {
          return fmt::format("{}: the last turn ended with an error", text);
        },
    .agent_idle =
        [](std::string_view place, int64_t minutes) {
          // The minutes are printed as passed and not turned into hours, so 90 reads "90 min".
          return fmt::format("{} hasn't done anything for {} min", place, minutes);
        },
    .files_overlap =
        [](std::string_view worktrees, std::string_view first, size_t count,
           std::string_view kind) {
          // Covers 0 as well as 1, which also protects the subtraction below: count is unsigned,
          // and 0 - 1 would wrap to a huge number.
          if (count <= 1) // a group names at least its first file
            return fmt::format("{} was changed in {} ({})", first, worktrees, kind);
          // count includes the file already named, so one is taken off: "a.rs" with count 3 gives
          // "a.rs and 2 more files". worktrees arrives as one joined text and is inserted as it
          // is.
          return fmt::format("{} and {} more files were changed in {} ({})", first, count - 1,
                             worktrees, kind);
        },
    .collision_notice =
        [](std::string_view name, std::string_view path, std::string_view ranges) {
          return fmt::format(
              "{} is also changing {} ({}) — the same place you're changing, not pushed yet", name,
              path, ranges);
        },
    .teammate_changing_elsewhere =
        [](std::string_view name, std::string_view path) {
          // The counterpart to collision_notice for changes that do not meet. It takes no ranges,
          // and the caller decides which of the two applies.
          return fmt::format("{} is also changing {} — a different part from yours, not pushed yet",
                             name, path);
        },
    .line_ranges = [](LineRanges ranges) { return describe_ranges(ranges, kRangesEn); },
    .see_their_changes = "See their changes",
    .left_message =
        [](std::string_view name, std::string_view preview) {
          // preview is shown as passed, without shortening; left_message_short is the form for
          // when no preview should appear.
          return fmt::format("{} left you a message: {}", name, preview);
        },
    .left_message_short =
        [](std::string_view name) { return fmt::format("{} left you a message", name); },
    .hand_to_my_ai = "Hand to my AI",
    .message_preview =
        [](std::string_view name, std::string_view email, size_t chars, std::string_view head) {
          // chars is printed separately and is not measured from head, so the caller passes the
          // length of the whole message together with just its opening. The closing words tell the
          // user that the AI needs permission to see the rest; that rule has to be kept by the
          // caller, as nothing here checks it.
          return fmt::format("{} <{}> left you {} characters: \"{}\" — your AI sees the full "
                             "text only if you allow",
                             name, email, chars, head);
        },
    .typed_into_ai_in =
        [](std::string_view text) { return fmt::format("Typed into the AI in {}", text); },
    .ai_in_will_see_it =
        [](std::string_view text) {
          // This one, typed_into_ai_in and started_new_ai_in_with describe three different ways a
          // message reached an AI, so the caller must choose by what really happened.
          return fmt::format("The AI in {} will see it at its next step", text);
        },
    .started_new_ai_in_with =
        [](std::string_view text) { return fmt::format("Started a new AI in {} with it", text); },
    .couldnt_queue_for_ai_in =
        [](std::string_view text, std::string_view error) {
          // The place comes first and the error second, and both are string_view, so a swap would
          // compile.
          return fmt::format("Couldn't leave it for the AI in {}: {}", text, error);
        },
    .more = [](size_t count) { return fmt::format("{} more", count); },
    .is_waiting_for_you =
        [](std::string_view text) { return fmt::format("{} is waiting for you", text); },
    .ai_stopped_and_is_waiting = "The AI stopped and is waiting for you",
    .compare = "Compare",
    .got_it = "Got it",
    .working_now = "Working now",
    .all_good = "All good",
    .ais_are_working_nothing_is =
        [](size_t count) {
          // For 0 the caller should use no_ai_is_working_right; this lambda would say "0 AIs are
          // working".
          return count == 1 ? std::string("1 AI is working, nothing is waiting for you")
                            : fmt::format("{} AIs are working, nothing is waiting for you", count);
        },
    .no_ai_is_working_right = "No AI is working right now",
    .when_ai_is_waiting_for =
        "When an AI is waiting for you or two lines of work change the same file, it shows up here",
    .start_one_on_ai_page = "Start one on the AI page →",
    .cant_see_what_your_ais = "Can't see what your AIs are doing yet",
    .connect_claude_code_and_anything = "Connect Claude Code and anything waiting for you — or two "
                                        "worktrees changing the same file — shows up here",
    .project_map = "Project map",
    .project_map_2 = "Project map",
    .worktrees =
        [](size_t count) {
          // Used where the number stands alone; more_worktrees is the form for those left out of a
          // shortened list.
          return count == 1 ? std::string("1 worktree") : fmt::format("{} worktrees", count);
        },
    .this_folder_is_gone = "This folder is gone",
    .changes =
        [](size_t count) {
          return count == 1 ? std::string("1 change") : fmt::format("{} changes", count);
        },
    .take_look = "Take a look",
    .start_here = "Start here",
    .collapse = "Collapse",
    .more_worktrees =
        [](size_t count) {
          // count is the number hidden, not the total, so 5 worktrees with 3 shown should pass 2
          // and give "2 more worktrees".
          return count == 1 ? std::string("1 more worktree")
                            : fmt::format("{} more worktrees", count);
        },
    .depends_on =
        [](std::string_view text, std::string_view text2) {
          // The first argument is the project and the second goes in brackets: "core" and "npm
          // dependency" give "Depends on core (npm dependency)". used_by is built the same way for
          // the opposite direction.
          return fmt::format("Depends on {} ({})", text, text2);
        },
    .used_by = [](std::string_view text,
                  std::string_view text2) { return fmt::format("Used by {} ({})", text, text2); },
    .write_down_question_to_ask = "Write down a question to ask or a task to hand off first",
    .asking_it_answers_in_background = "Asking… it answers in the background without stopping its "
                                       "work; the answer appears on the right",
    .new_session_ask_ai_here = "↩ new session · Ctrl+↩ ask the AI here (it answers in the "
                               "background without stopping its work)",
    .new_session_no_ai_is = "↩ new session — no AI is running here yet",
    .start_working_in =
        [](std::string_view text) { return fmt::format("Start working in {}", text); },
    .ask_ai_here = "Ask the AI here",
    .new_session = "New session",
    .no_ai_is_running_on = "No AI is running on this worktree, so there's no one to ask. Start a "
                           "new session to put it to work",
    .depends_on_arrow_project_used = "Depends on (arrow → project used)",
    .go_reply = "Go reply",
    .take_look_2 = "Take a look",
    .asking = [](std::string_view text,
                 std::string_view text2) { return fmt::format("Asking {}: {}", text, text2); },
    .waited_for_answer =
        [](std::string_view asker, std::string_view asked, int64_t minutes) {
          // English names the minutes before the one being asked, while the parameters come as
          // asker, asked, minutes, so the placeholders are numbered. "api", "web" and 5 give "api
          // has waited 5 min for web to answer". Numbered and plain placeholders cannot be mixed,
          // so the three must stay numbered.
          return fmt::format("{0} has waited {2} min for {1} to answer", asker, asked, minutes);
        },
    .left_it_message_not_delivered =
        [](std::string_view text, std::string_view text2) {
          // text is the sender and text2 the message. The receiver is just "it", so this suits a
          // place where the receiving AI is already on view.
          return fmt::format("{} left it a message, not delivered yet: {}", text, text2);
        },
    .left_it_message =
        [](std::string_view text, std::string_view text2) {
          return fmt::format("{} left it a message: {}", text, text2);
        },
    .ai_in_answered_your_question =
        [](std::string_view text) {
          return fmt::format("The AI in {} answered your question", text);
        },
    .ais_talking_now = "AIs talking now",
    .left_message_not_delivered_yet =
        [](std::string_view text, std::string_view text2, std::string_view text3) {
          // Names both ends, in the order sender, receiver, message. All three are string_view, so
          // the order is up to the caller to keep.
          return fmt::format("{} left {} a message, not delivered yet: {}", text, text2, text3);
        },
    .loading_projects = "Loading projects…",
    .no_projects_yet_open_one = "No projects yet — open one under Projects in the sidebar",
    .answered_in_background_its_work = "Answered in the background — its work wasn't interrupted",
    .copy_answer = "Copy answer",
    .zoom_in_pinch = "Zoom in (Ctrl+= · pinch)",
    .zoom_out_pinch = "Zoom out (Ctrl+- · pinch)",
    .fit_0_double_click = "Fit (Ctrl+0 · double-click)",
    .via_cargo_path = "Cargo path dependency",
    .via_cargo_git = "Cargo git dependency",
    .via_npm_local = "npm local dependency",
    .via_npm_git = "npm git dependency",
    .via_npm = "npm dependency",
    .via_marked_by_you = "marked by you",
};

// Templates about people add さん after the name, so callers pass the bare name. Those about
// messages between AIs, such as left_it_message, leave it out. The counting lambdas have no branch
// for 1, because the counters 個 and 件 do not change.
constexpr Network kJA{
    .you = "あなた",
    .map_summary =
        [](size_t projects, size_t worktrees) {
          return fmt::format("{} プロジェクト · {} 個の worktree", projects, worktrees);
        },
    .ais_working = [](size_t count) { return fmt::format(" · {} 個の AI が作業中", count); },
    .inbox = "受信箱",
    .things_waiting =
        [](size_t count) { return fmt::format("{} 件があなたを待っています", count); },
    .worth_look = "見ておきたいもの",
    .agent_waiting_for =
        [](std::string_view place, std::string_view what) {
          // Makes the same choice as English: an empty what gives the full sentence instead of a
          // place followed by nothing.
          return what.empty() ? fmt::format("{} があなたを待っています", place)
                              : fmt::format("{}:{}", place, what);
        },
    .last_turn_ended_with_error =
        [](std::string_view text) {
          return fmt::format("{}:前回のターンはエラーで終わりました", text);
        },
    .agent_idle =
        [](std::string_view place, int64_t minutes) {
          return fmt::format("{} は {} 分間何もしていません", place, minutes);
        },
    .files_overlap =
        [](std::string_view worktrees, std::string_view first, size_t count,
           std::string_view kind) {
          // The worktrees come first in Japanese and the file second, which matches the parameter
          // order and needs no numbering.
          if (count <= 1)
            return fmt::format("{} がどれも {} を変更({})", worktrees, first, kind);
          // など takes in the named file, so the total is printed and nothing is subtracted: count 3
          // shows 3 here where English shows 2 more.
          return fmt::format("{} がどれも {} など {} ファイルを変更({})", worktrees, first, count,
                             kind);
        },
    .collision_notice =
        [](std::string_view name, std::string_view path, std::string_view ranges) {
          // No space surrounds the third placeholder, so the phrase from describe_ranges joins the
          // particles directly, as in "の4–9 行目を変更中".
          return fmt::format(
              "{} さんも {} の{}を変更中 —— あなたの変更と同じ箇所です(まだプッシュされていません)",
              name, path, ranges);
        },
    .teammate_changing_elsewhere =
        [](std::string_view name, std::string_view path) {
          return fmt::format(
              "{} さんも {} を変更中 —— あなたとは別の箇所です(まだプッシュされていません)", name,
              path);
        },
    .line_ranges = [](LineRanges ranges) { return describe_ranges(ranges, kRangesJa); },
    .see_their_changes = "相手の変更を見る",
    .left_message =
        [](std::string_view name, std::string_view preview) {
          return fmt::format("{} さんから伝言:{}", name, preview);
        },
    .left_message_short =
        [](std::string_view name) { return fmt::format("{} さんから伝言があります", name); },
    .hand_to_my_ai = "自分の AI に渡す",
    .message_preview =
        [](std::string_view name, std::string_view email, size_t chars, std::string_view head) {
          // Name, email, length and opening keep the parameter order, as in English, so plain
          // placeholders suffice.
          return fmt::format(
              "{} <{}> さんから {} 文字の伝言:「{}」—— 許可すると AI が全文を読みます", name, email,
              chars, head);
        },
    .typed_into_ai_in =
        [](std::string_view text) { return fmt::format("{} の AI に入力しました", text); },
    .ai_in_will_see_it =
        [](std::string_view text) {
          return fmt::format("{} の AI が次のステップで読みます", text);
        },
    .started_new_ai_in_with =
        [](std::string_view text) {
          return fmt::format("{} で新しい AI を始めて渡しました", text);
        },
    .couldnt_queue_for_ai_in =
        [](std::string_view text, std::string_view error) {
          return fmt::format("{} の AI に渡せませんでした:{}", text, error);
        },
    .more = [](size_t count) { return fmt::format("ほか {} 件", count); },
    .is_waiting_for_you =
        [](std::string_view text) { return fmt::format("{} があなたを待っています", text); },
    .ai_stopped_and_is_waiting = "AI が止まってあなたを待っています",
    .compare = "比較",
    .got_it = "わかりました",
    .working_now = "作業中",
    .all_good = "問題なし",
    .ais_are_working_nothing_is =
        [](size_t count) {
          return fmt::format("{} 個の AI が作業中で、あなたを待っているものはありません", count);
        },
    .no_ai_is_working_right = "今作業中の AI はありません",
    .when_ai_is_waiting_for = "AI があなたを待っているときや、2 "
                              "つの作業が同じファイルを変更しているときは、ここに表示されます",
    .start_one_on_ai_page = "AI ページで始める →",
    .cant_see_what_your_ais = "AI が何をしているかまだ見えません",
    .connect_claude_code_and_anything =
        "Claude Code を接続すると、あなたを待っているもの(または同じファイルを変更している 2 つの "
        "worktree)がここに表示されます",
    .project_map = "プロジェクトマップ",
    .project_map_2 = "プロジェクトマップ",
    .worktrees = [](size_t count) { return fmt::format("{} 個の worktree", count); },
    .this_folder_is_gone = "このフォルダはもうありません",
    .changes = [](size_t count) { return fmt::format("{} 件の変更", count); },
    .take_look = "見てみる",
    .start_here = "ここで始める",
    .collapse = "折りたたむ",
    .more_worktrees = [](size_t count) { return fmt::format("ほか {} 個の worktree", count); },
    .depends_on = [](std::string_view text,
                     std::string_view text2) { return fmt::format("{} に依存({})", text, text2); },
    .used_by =
        [](std::string_view text, std::string_view text2) {
          return fmt::format("{} から使われています({})", text, text2);
        },
    .write_down_question_to_ask = "先に、聞きたいことか任せたい作業を書いてください",
    .asking_it_answers_in_background =
        "質問中… 作業を止めずにバックグラウンドで答えます。答えは右側に表示されます",
    .new_session_ask_ai_here =
        "↩ 新しいセッション · Ctrl+↩ ここの AI に聞く(作業を止めずにバックグラウンドで答えます)",
    .new_session_no_ai_is = "↩ 新しいセッション —— ここではまだ AI が動いていません",
    .start_working_in =
        [](std::string_view text) { return fmt::format("{} で作業を始める", text); },
    .ask_ai_here = "ここの AI に聞く",
    .new_session = "新しいセッション",
    .no_ai_is_running_on =
        "この worktree では AI "
        "が動いていないので、聞く相手がいません。新しいセッションを始めて作業させましょう",
    .depends_on_arrow_project_used = "依存関係(矢印 → 使われる側のプロジェクト)",
    .go_reply = "返事をしに行く",
    .take_look_2 = "見てみる",
    .asking = [](std::string_view text,
                 std::string_view text2) { return fmt::format("{} に質問中:{}", text, text2); },
    .waited_for_answer =
        [](std::string_view asker, std::string_view asked, int64_t minutes) {
          // Japanese word order matches the parameters, so the numbering used in English is not
          // needed here.
          return fmt::format("{} は {} の回答を {} 分待っています", asker, asked, minutes);
        },
    .left_it_message_not_delivered =
        [](std::string_view text, std::string_view text2) {
          return fmt::format("{} から伝言(まだ届いていません):{}", text, text2);
        },
    .left_it_message =
        [](std::string_view text, std::string_view text2) {
          return fmt::format("{} から伝言:{}", text, text2);
        },
    .ai_in_answered_your_question =
        [](std::string_view text) {
          return fmt::format("{} の AI があなたの質問に答えました", text);
        },
    .ais_talking_now = "今話している AI",
    .left_message_not_delivered_yet =
        [](std::string_view text, std::string_view text2, std::string_view text3) {
          // Sender and receiver are told apart by から and へ, so a translation has to keep each
          // particle beside its own placeholder.
          return fmt::format("{} から {} への伝言(まだ届いていません):{}", text, text2, text3);
        },
    .loading_projects = "プロジェクトを読み込み中…",
    .no_projects_yet_open_one =
        "まだプロジェクトがありません —— サイドバーの「プロジェクト」から開いてください",
    .answered_in_background_its_work = "バックグラウンドで回答しました —— 作業は中断されていません",
    .copy_answer = "回答をコピー",
    .zoom_in_pinch = "拡大 (Ctrl+= · ピンチ)",
    .zoom_out_pinch = "縮小 (Ctrl+- · ピンチ)",
    .fit_0_double_click = "全体を表示 (Ctrl+0 · ダブルクリック)",
    .via_cargo_path = "Cargo の path 依存",
    .via_cargo_git = "Cargo の git 依存",
    .via_npm_local = "npm のローカル依存",
    .via_npm_git = "npm の git 依存",
    .via_npm = "npm の依存",
    .via_marked_by_you = "あなたが付けた",
};

// Where a name is followed directly by Chinese text, it goes through zh_name and the template has
// no space after the placeholder, so any gap has to come from zh_name. Other templates write the
// spaces themselves and pass the name as it is. Using both at once could double the gap, and using
// neither would leave none.
constexpr Network kZH{
    .you = "你",
    .map_summary =
        [](size_t projects, size_t worktrees) {
          return fmt::format("{} 个项目 · {} 个 worktree", projects, worktrees);
        },
    .ais_working = [](size_t count) { return fmt::format(" · {} 个 AI 在干活", count); },
    .inbox = "收件箱",
    .things_waiting = [](size_t count) { return fmt::format("有 {} 件事在等你", count); },
    .worth_look = "值得看看",
    .agent_waiting_for =
        [](std::string_view place, std::string_view what) {
          // Place and reason are separated by a space here and not by a colon. The spaces are in
          // the templates, so place is not passed through zh_name.
          return what.empty() ? fmt::format("{} 在等你", place) : fmt::format("{} {}", place, what);
        },
    .last_turn_ended_with_error =
        [](std::string_view text) { return fmt::format("{}:上一轮出错结束了", text); },
    .agent_idle =
        [](std::string_view place, int64_t minutes) {
          // The placeholder touches the next character, which is why place goes through zh_name
          // first.
          return fmt::format("{}已经 {} 分钟没动静了", zh_name(place), minutes);
        },
    .files_overlap =
        [](std::string_view worktrees, std::string_view first, size_t count,
           std::string_view kind) {
          // Also catches 0, so the three languages treat a missing count as one file.
          if (count <= 1)
            return fmt::format("{} 都改了 {}({})", worktrees, first, kind);
          // 等 includes the file just named, so the total is printed as it is: 3 files show as 3,
          // unlike the English wording with count - 1.
          return fmt::format("{} 都改了 {} 等 {} 个文件({})", worktrees, first, count, kind);
        },
    .collision_notice =
        [](std::string_view name, std::string_view path, std::string_view ranges) {
          // Only name goes through zh_name. The path has spaces around it in the template, and
          // ranges follows 的 directly, giving for instance "的第 4–9 行".
          return fmt::format("{}也在改 {} 的{} —— 和你改的是同一处(还没推送)", zh_name(name), path,
                             ranges);
        },
    .teammate_changing_elsewhere =
        [](std::string_view name, std::string_view path) {
          return fmt::format("{}也在改 {} —— 和你改的不是同一处(还没推送)", zh_name(name), path);
        },
    .line_ranges = [](LineRanges ranges) { return describe_ranges(ranges, kRangesZh); },
    .see_their_changes = "看对方的改动",
    .left_message =
        [](std::string_view name, std::string_view preview) {
          return fmt::format("{}给你留话:{}", zh_name(name), preview);
        },
    .left_message_short =
        [](std::string_view name) { return fmt::format("{}给你留话", zh_name(name)); },
    .hand_to_my_ai = "交给我的 AI",
    .message_preview =
        [](std::string_view name, std::string_view email, size_t chars, std::string_view head) {
          // The name runs straight into the < of the email address, so here too the spacing is
          // left to zh_name.
          return fmt::format("{}<{}> 给你留了 {} 字:「{}」—— 允许后 AI 才看得到原文", zh_name(name),
                             email, chars, head);
        },
    .typed_into_ai_in =
        [](std::string_view text) { return fmt::format("已输入到 {} 的 AI", text); },
    .ai_in_will_see_it =
        [](std::string_view text) { return fmt::format("{} 的 AI 下一步就会看到", text); },
    .started_new_ai_in_with =
        [](std::string_view text) { return fmt::format("已在 {} 新开一个 AI 处理它", text); },
    .couldnt_queue_for_ai_in =
        [](std::string_view text, std::string_view error) {
          return fmt::format("没能留给 {} 的 AI:{}", text, error);
        },
    .more = [](size_t count) { return fmt::format("还有 {} 个", count); },
    .is_waiting_for_you =
        [](std::string_view text) { return fmt::format("{}在等你", zh_name(text)); },
    .ai_stopped_and_is_waiting = "AI 停下来在等你",
    .compare = "对比",
    .got_it = "知道了",
    .working_now = "正在干活",
    .all_good = "一切正常",
    .ais_are_working_nothing_is =
        [](size_t count) { return fmt::format("{} 个 AI 在干活,没有在等你的", count); },
    .no_ai_is_working_right = "现在没有 AI 在干活",
    .when_ai_is_waiting_for = "有 AI 在等你,或两条线改了同一个文件时,会显示在这里",
    .start_one_on_ai_page = "去 AI 页面开一个 →",
    .cant_see_what_your_ais = "还看不到你的 AI 在做什么",
    .connect_claude_code_and_anything =
        "连接 Claude Code 后,在等你的事 —— 或两个 worktree 改了同一个文件 —— 都会显示在这里",
    .project_map = "项目地图",
    .project_map_2 = "项目地图",
    .worktrees = [](size_t count) { return fmt::format("{} 个 worktree", count); },
    .this_folder_is_gone = "这个文件夹已经不在了",
    .changes = [](size_t count) { return fmt::format("{} 处改动", count); },
    .take_look = "看一看",
    .start_here = "从这里开始",
    .collapse = "收起",
    .more_worktrees = [](size_t count) { return fmt::format("还有 {} 个 worktree", count); },
    .depends_on = [](std::string_view text,
                     std::string_view text2) { return fmt::format("依赖 {}({})", text, text2); },
    .used_by = [](std::string_view text,
                  std::string_view text2) { return fmt::format("被 {} 使用({})", text, text2); },
    .write_down_question_to_ask = "先写下要问的问题或要交出去的任务",
    .asking_it_answers_in_background = "正在问… 它在后台回答,不会停下手上的活,答案显示在右侧",
    .new_session_ask_ai_here = "↩ 新会话 · Ctrl+↩ 问这里的 AI(它在后台回答,不会停下手上的活)",
    .new_session_no_ai_is = "↩ 新会话 —— 这里还没有 AI 在运行",
    .start_working_in = [](std::string_view text) { return fmt::format("在 {} 开始干活", text); },
    .ask_ai_here = "问这里的 AI",
    .new_session = "新会话",
    .no_ai_is_running_on = "这个 worktree 上没有 AI 在运行,没人可问。开一个新会话让它干活吧",
    .depends_on_arrow_project_used = "依赖(箭头 → 被使用的项目)",
    .go_reply = "去回复",
    .take_look_2 = "看一看",
    .asking = [](std::string_view text,
                 std::string_view text2) { return fmt::format("正在问 {}:{}", text, text2); },
    .waited_for_answer =
        [](std::string_view asker, std::string_view asked, int64_t minutes) {
          // Both names have their spaces in the template, so neither is passed through zh_name.
          return fmt::format("{} 在等 {} 回答,{} 分钟了", asker, asked, minutes);
        },
    .left_it_message_not_delivered =
        [](std::string_view text, std::string_view text2) {
          return fmt::format("{}给它留了话,还没送到:{}", zh_name(text), text2);
        },
    .left_it_message =
        [](std::string_view text, std::string_view text2) {
          return fmt::format("{}给它留了话:{}", zh_name(text), text2);
        },
    .ai_in_answered_your_question =
        [](std::string_view text) { return fmt::format("{} 的 AI 回答了你的问题", text); },
    .ais_talking_now = "正在对话的 AI",
    .left_message_not_delivered_yet =
        [](std::string_view text, std::string_view text2, std::string_view text3) {
          // Just the sender goes through zh_name, since the receiver already has a space on each
          // side.
          return fmt::format("{}给 {} 留了话,还没送到:{}", zh_name(text), text2, text3);
        },
    .loading_projects = "正在加载项目…",
    .no_projects_yet_open_one = "还没有项目 —— 在侧边栏的「项目」里打开一个",
    .answered_in_background_its_work = "已在后台回答 —— 它手上的活没有被打断",
    .copy_answer = "复制答案",
    .zoom_in_pinch = "放大 (Ctrl+= · 双指捏合)",
    .zoom_out_pinch = "缩小 (Ctrl+- · 双指捏合)",
    .fit_0_double_click = "适应窗口 (Ctrl+0 · 双击)",
    .via_cargo_path = "Cargo path 依赖",
    .via_cargo_git = "Cargo git 依赖",
    .via_npm_local = "npm 本地依赖",
    .via_npm_git = "npm git 依赖",
    .via_npm = "npm 依赖",
    .via_marked_by_you = "你标记的",
};

// Translates a dependency label that arrives in Chinese into the language of this table. It reads
// only the object's own fields, so one body serves the three languages. A label that matches
// nothing, an empty one included, comes back unchanged.
std::string Network::via(std::string_view label) const {
  // Compared as a whole, unlike the labels below, so this text with something added after it is
  // not recognised and is returned as it came.
  if (label == "手动声明")
    return std::string(via_marked_by_you);
  // The left column is matched against incoming labels and is not display text: translating or
  // rewording it would stop the match, while the via_ fields on the right can be reworded freely.
  // The array is rebuilt on each call because its right column depends on the table in use.
  const std::pair<std::string_view, std::string_view> known[] = {
      {"Cargo path 依赖", via_cargo_path},
      {"Cargo git 依赖", via_cargo_git},
      {"npm 本地依赖", via_npm_local},
      {"npm git 依赖", via_npm_git},
      {"npm 依赖", via_npm},
  };
  // Just the beginning has to match, and whatever follows is kept: with the English table, "npm 依赖
  // x" becomes "npm dependency x". The first hit wins. None of the present entries begins with
  // another, so their order does not matter, but a longer entry that extends one of them would
  // have to come before it.
  for (const auto& [stored, text] : known)
    if (label.starts_with(stored))
      return std::string(text) + std::string(label.substr(stored.size()));
  // The fallback shows an unknown label in its original wording, so a new kind of dependency still
  // appears, just untranslated.
  return std::string(label);
}

// via is a member, so calling it on one of these three objects is what selects the target
// language.
const Network EN = kEN;
const Network JA = kJA;
const Network ZH = kZH;

} // namespace kelmo::i18n::network
