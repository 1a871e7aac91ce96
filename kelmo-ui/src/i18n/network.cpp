#include "kelmo/i18n/network.h"

#include "kelmo/i18n/common.h"

#include <fmt/format.h>

namespace kelmo::i18n::network {

namespace {

// "第 3 行", "lines 4–9": the ranges text shared by the collision notices.
struct RangeWords {
  std::string_view new_file;
  std::string (*single)(uint32_t);
  std::string (*span)(uint32_t, uint32_t);
  std::string_view separator;
};

std::string describe_ranges(LineRanges ranges, const RangeWords& words) {
  bool all_new = true;
  for (const auto& r : ranges)
    all_new = all_new && r.first == 0;
  if (all_new)
    return std::string(words.new_file);
  std::string out;
  size_t shown = 0;
  for (const auto& [start, end] : ranges) {
    if (shown == 3)
      break;
    if (shown)
      out += words.separator;
    out += start == end ? words.single(start) : words.span(start, end);
    ++shown;
  }
  if (ranges.size() > 3) {
    out += words.separator;
    out += "…";
  }
  return out;
}

const RangeWords kRangesEn{"new file", [](uint32_t l) { return fmt::format("line {}", l); },
                           [](uint32_t a, uint32_t b) { return fmt::format("lines {}–{}", a, b); },
                           ", "};
const RangeWords kRangesJa{"新しいファイル", [](uint32_t l) { return fmt::format("{} 行目", l); },
                           [](uint32_t a, uint32_t b) { return fmt::format("{}–{} 行目", a, b); },
                           "、"};
const RangeWords kRangesZh{"新文件", [](uint32_t l) { return fmt::format("第 {} 行", l); },
                           [](uint32_t a, uint32_t b) { return fmt::format("第 {}–{} 行", a, b); },
                           "、"};

} // namespace

constexpr Network kEN{
    .you = "You",
    .map_summary =
        [](size_t projects, size_t worktrees) {
          return fmt::format("{} projects · {} worktrees", projects, worktrees);
        },
    .ais_working =
        [](size_t count) {
          return count == 1 ? std::string(" · 1 AI working")
                            : fmt::format(" · {} AIs working", count);
        },
    .inbox = "Inbox",
    .things_waiting =
        [](size_t count) {
          return count == 1 ? std::string("1 thing is waiting for you")
                            : fmt::format("{} things are waiting for you", count);
        },
    .worth_look = "Worth a look",
    .agent_waiting_for =
        [](std::string_view place, std::string_view what) {
          return what.empty() ? fmt::format("{} is waiting for you", place)
                              : fmt::format("{}: {}", place, what);
        },
    .last_turn_ended_with_error =
        [](std::string_view text) {
          return fmt::format("{}: the last turn ended with an error", text);
        },
    .agent_idle =
        [](std::string_view place, int64_t minutes) {
          return fmt::format("{} hasn't done anything for {} min", place, minutes);
        },
    .files_overlap =
        [](std::string_view worktrees, std::string_view first, size_t count,
           std::string_view kind) {
          if (count == 1)
            return fmt::format("{} was changed in {} ({})", first, worktrees, kind);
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
          return fmt::format("{} is also changing {} — a different part from yours, not pushed yet",
                             name, path);
        },
    .line_ranges = [](LineRanges ranges) { return describe_ranges(ranges, kRangesEn); },
    .see_their_changes = "See their changes",
    .left_message =
        [](std::string_view name, std::string_view preview) {
          return fmt::format("{} left you a message: {}", name, preview);
        },
    .left_message_short =
        [](std::string_view name) { return fmt::format("{} left you a message", name); },
    .hand_to_my_ai = "Hand to my AI",
    .message_preview =
        [](std::string_view name, std::string_view email, size_t chars, std::string_view head) {
          return fmt::format("{} <{}> left you {} characters: \"{}\" — your AI sees the full "
                             "text only if you allow",
                             name, email, chars, head);
        },
    .typed_into_ai_in =
        [](std::string_view text) { return fmt::format("Typed into the AI in {}", text); },
    .ai_in_will_see_it =
        [](std::string_view text) {
          return fmt::format("The AI in {} will see it at its next step", text);
        },
    .started_new_ai_in_with =
        [](std::string_view text) { return fmt::format("Started a new AI in {} with it", text); },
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
          return count == 1 ? std::string("1 more worktree")
                            : fmt::format("{} more worktrees", count);
        },
    .depends_on =
        [](std::string_view text, std::string_view text2) {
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
          return fmt::format("{0} has waited {2} min for {1} to answer", asker, asked, minutes);
        },
    .left_it_message_not_delivered =
        [](std::string_view text, std::string_view text2) {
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

constexpr Network kJA{
    .you = kEN.you,
    .map_summary = kEN.map_summary,
    .ais_working = kEN.ais_working,
    .inbox = kEN.inbox,
    .things_waiting = kEN.things_waiting,
    .worth_look = kEN.worth_look,
    .agent_waiting_for =
        [](std::string_view place, std::string_view what) {
          return what.empty() ? fmt::format("{} があなたを待っています", place)
                              : fmt::format("{}:{}", place, what);
        },
    .last_turn_ended_with_error = kEN.last_turn_ended_with_error,
    .agent_idle = kEN.agent_idle,
    .files_overlap =
        [](std::string_view worktrees, std::string_view first, size_t count,
           std::string_view kind) {
          if (count == 1)
            return fmt::format("{} がどれも {} を変更({})", worktrees, first, kind);
          return fmt::format("{} がどれも {} など {} ファイルを変更({})", worktrees, first, count,
                             kind);
        },
    .collision_notice =
        [](std::string_view name, std::string_view path, std::string_view ranges) {
          return fmt::format(
              "{} さんも {} の{}を変更中 —— あなたの変更と同じ箇所です(まだプッシュされていません)",
              name, path, ranges);
        },
    .teammate_changing_elsewhere = kEN.teammate_changing_elsewhere,
    .line_ranges = [](LineRanges ranges) { return describe_ranges(ranges, kRangesJa); },
    .see_their_changes = kEN.see_their_changes,
    .left_message = kEN.left_message,
    .left_message_short = kEN.left_message_short,
    .hand_to_my_ai = kEN.hand_to_my_ai,
    .message_preview =
        [](std::string_view name, std::string_view email, size_t chars, std::string_view head) {
          return fmt::format(
              "{} <{}> さんから {} 文字の伝言:「{}」—— 許可すると AI が全文を読みます", name, email,
              chars, head);
        },
    .typed_into_ai_in = kEN.typed_into_ai_in,
    .ai_in_will_see_it = kEN.ai_in_will_see_it,
    .started_new_ai_in_with = kEN.started_new_ai_in_with,
    .more = kEN.more,
    .is_waiting_for_you = kEN.is_waiting_for_you,
    .ai_stopped_and_is_waiting = kEN.ai_stopped_and_is_waiting,
    .compare = kEN.compare,
    .got_it = kEN.got_it,
    .working_now = kEN.working_now,
    .all_good = kEN.all_good,
    .ais_are_working_nothing_is = kEN.ais_are_working_nothing_is,
    .no_ai_is_working_right = kEN.no_ai_is_working_right,
    .when_ai_is_waiting_for = kEN.when_ai_is_waiting_for,
    .start_one_on_ai_page = kEN.start_one_on_ai_page,
    .cant_see_what_your_ais = kEN.cant_see_what_your_ais,
    .connect_claude_code_and_anything = kEN.connect_claude_code_and_anything,
    .project_map = kEN.project_map,
    .project_map_2 = kEN.project_map_2,
    .worktrees = kEN.worktrees,
    .this_folder_is_gone = kEN.this_folder_is_gone,
    .changes = kEN.changes,
    .take_look = kEN.take_look,
    .start_here = kEN.start_here,
    .collapse = kEN.collapse,
    .more_worktrees = kEN.more_worktrees,
    .depends_on = kEN.depends_on,
    .used_by = kEN.used_by,
    .write_down_question_to_ask = kEN.write_down_question_to_ask,
    .asking_it_answers_in_background = kEN.asking_it_answers_in_background,
    .new_session_ask_ai_here = kEN.new_session_ask_ai_here,
    .new_session_no_ai_is = kEN.new_session_no_ai_is,
    .start_working_in = kEN.start_working_in,
    .ask_ai_here = kEN.ask_ai_here,
    .new_session = kEN.new_session,
    .no_ai_is_running_on = kEN.no_ai_is_running_on,
    .depends_on_arrow_project_used = kEN.depends_on_arrow_project_used,
    .go_reply = kEN.go_reply,
    .take_look_2 = kEN.take_look_2,
    .asking = kEN.asking,
    .waited_for_answer =
        [](std::string_view asker, std::string_view asked, int64_t minutes) {
          return fmt::format("{} は {} の回答を {} 分待っています", asker, asked, minutes);
        },
    .left_it_message_not_delivered = kEN.left_it_message_not_delivered,
    .left_it_message = kEN.left_it_message,
    .ai_in_answered_your_question = kEN.ai_in_answered_your_question,
    .ais_talking_now = kEN.ais_talking_now,
    .left_message_not_delivered_yet = kEN.left_message_not_delivered_yet,
    .loading_projects = kEN.loading_projects,
    .no_projects_yet_open_one = kEN.no_projects_yet_open_one,
    .answered_in_background_its_work = kEN.answered_in_background_its_work,
    .copy_answer = kEN.copy_answer,
    .zoom_in_pinch = kEN.zoom_in_pinch,
    .zoom_out_pinch = kEN.zoom_out_pinch,
    .fit_0_double_click = kEN.fit_0_double_click,
    .via_cargo_path = kEN.via_cargo_path,
    .via_cargo_git = kEN.via_cargo_git,
    .via_npm_local = kEN.via_npm_local,
    .via_npm_git = kEN.via_npm_git,
    .via_npm = kEN.via_npm,
    .via_marked_by_you = "あなたが付けた",
};

constexpr Network kZH{
    .you = kEN.you,
    .map_summary = kEN.map_summary,
    .ais_working = kEN.ais_working,
    .inbox = kEN.inbox,
    .things_waiting = kEN.things_waiting,
    .worth_look = kEN.worth_look,
    .agent_waiting_for =
        [](std::string_view place, std::string_view what) {
          return what.empty() ? fmt::format("{} 在等你", place) : fmt::format("{} {}", place, what);
        },
    .last_turn_ended_with_error = kEN.last_turn_ended_with_error,
    .agent_idle = kEN.agent_idle,
    .files_overlap =
        [](std::string_view worktrees, std::string_view first, size_t count,
           std::string_view kind) {
          if (count == 1)
            return fmt::format("{} 都改了 {}({})", worktrees, first, kind);
          return fmt::format("{} 都改了 {} 等 {} 个文件({})", worktrees, first, count, kind);
        },
    .collision_notice =
        [](std::string_view name, std::string_view path, std::string_view ranges) {
          return fmt::format("{}也在改 {} 的{} —— 和你改的是同一处(还没推送)", zh_name(name), path,
                             ranges);
        },
    .teammate_changing_elsewhere =
        [](std::string_view name, std::string_view path) {
          return fmt::format("{}也在改 {} —— 和你改的不是同一处(还没推送)", zh_name(name), path);
        },
    .line_ranges = [](LineRanges ranges) { return describe_ranges(ranges, kRangesZh); },
    .see_their_changes = kEN.see_their_changes,
    .left_message =
        [](std::string_view name, std::string_view preview) {
          return fmt::format("{}给你留话:{}", zh_name(name), preview);
        },
    .left_message_short =
        [](std::string_view name) { return fmt::format("{}给你留话", zh_name(name)); },
    .hand_to_my_ai = kEN.hand_to_my_ai,
    .message_preview =
        [](std::string_view name, std::string_view email, size_t chars, std::string_view head) {
          return fmt::format("{}<{}> 给你留了 {} 字:「{}」—— 允许后 AI 才看得到原文", zh_name(name),
                             email, chars, head);
        },
    .typed_into_ai_in = kEN.typed_into_ai_in,
    .ai_in_will_see_it = kEN.ai_in_will_see_it,
    .started_new_ai_in_with = kEN.started_new_ai_in_with,
    .more = kEN.more,
    .is_waiting_for_you = kEN.is_waiting_for_you,
    .ai_stopped_and_is_waiting = kEN.ai_stopped_and_is_waiting,
    .compare = kEN.compare,
    .got_it = kEN.got_it,
    .working_now = kEN.working_now,
    .all_good = kEN.all_good,
    .ais_are_working_nothing_is = kEN.ais_are_working_nothing_is,
    .no_ai_is_working_right = kEN.no_ai_is_working_right,
    .when_ai_is_waiting_for = kEN.when_ai_is_waiting_for,
    .start_one_on_ai_page = kEN.start_one_on_ai_page,
    .cant_see_what_your_ais = kEN.cant_see_what_your_ais,
    .connect_claude_code_and_anything = kEN.connect_claude_code_and_anything,
    .project_map = kEN.project_map,
    .project_map_2 = kEN.project_map_2,
    .worktrees = kEN.worktrees,
    .this_folder_is_gone = kEN.this_folder_is_gone,
    .changes = kEN.changes,
    .take_look = kEN.take_look,
    .start_here = kEN.start_here,
    .collapse = kEN.collapse,
    .more_worktrees = kEN.more_worktrees,
    .depends_on = kEN.depends_on,
    .used_by = kEN.used_by,
    .write_down_question_to_ask = kEN.write_down_question_to_ask,
    .asking_it_answers_in_background = kEN.asking_it_answers_in_background,
    .new_session_ask_ai_here = kEN.new_session_ask_ai_here,
    .new_session_no_ai_is = kEN.new_session_no_ai_is,
    .start_working_in = kEN.start_working_in,
    .ask_ai_here = kEN.ask_ai_here,
    .new_session = kEN.new_session,
    .no_ai_is_running_on = kEN.no_ai_is_running_on,
    .depends_on_arrow_project_used = kEN.depends_on_arrow_project_used,
    .go_reply = kEN.go_reply,
    .take_look_2 = kEN.take_look_2,
    .asking = kEN.asking,
    .waited_for_answer =
        [](std::string_view asker, std::string_view asked, int64_t minutes) {
          return fmt::format("{} 在等 {} 回答,{} 分钟了", asker, asked, minutes);
        },
    .left_it_message_not_delivered = kEN.left_it_message_not_delivered,
    .left_it_message = kEN.left_it_message,
    .ai_in_answered_your_question = kEN.ai_in_answered_your_question,
    .ais_talking_now = kEN.ais_talking_now,
    .left_message_not_delivered_yet = kEN.left_message_not_delivered_yet,
    .loading_projects = kEN.loading_projects,
    .no_projects_yet_open_one = kEN.no_projects_yet_open_one,
    .answered_in_background_its_work = kEN.answered_in_background_its_work,
    .copy_answer = kEN.copy_answer,
    .zoom_in_pinch = kEN.zoom_in_pinch,
    .zoom_out_pinch = kEN.zoom_out_pinch,
    .fit_0_double_click = kEN.fit_0_double_click,
    .via_cargo_path = "Cargo path 依赖",
    .via_cargo_git = "Cargo git 依赖",
    .via_npm_local = "npm 本地依赖",
    .via_npm_git = "npm git 依赖",
    .via_npm = "npm 依赖",
    .via_marked_by_you = "你标记的",
};

std::string Network::via(std::string_view label) const {
  if (label == "手动声明")
    return std::string(via_marked_by_you);
  const std::pair<std::string_view, std::string_view> known[] = {
      {"Cargo path 依赖", via_cargo_path},
      {"Cargo git 依赖", via_cargo_git},
      {"npm 本地依赖", via_npm_local},
      {"npm git 依赖", via_npm_git},
      {"npm 依赖", via_npm},
  };
  for (const auto& [stored, text] : known)
    if (label.starts_with(stored))
      return std::string(text) + std::string(label.substr(stored.size()));
  return std::string(label);
}

const Network EN = kEN;
const Network JA = kJA;
const Network ZH = kZH;

} // namespace kelmo::i18n::network
