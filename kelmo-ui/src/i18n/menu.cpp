/*
 * Supplies the titles of an application menu in English, Japanese and Chinese, together with the
 * text shown when quitting while sessions still run. Menu titles are fixed strings, and
 * quit_sessions_running is the one entry built on demand, from a count. The caller joins that
 * line, quit_sessions_message and quit into one question.
 */
#include "kelmo/i18n/menu.h"

#include <fmt/format.h>

namespace kelmo::i18n::menu {

// quit_sessions_message tells the user that sessions end but transcripts are kept, so it has to be
// reworded if quitting ever treats them differently.
constexpr Menu kEN{
    .about_kelmo = "About kelmo",
    .settings = "Settings…",
    .services = "Services",
    .hide_kelmo = "Hide kelmo",
    .hide_others = "Hide Others",
    .show_all = "Show All",
    .quit_kelmo = "Quit kelmo",
    .file = "File",
    .open_repository = "Open Repository…",
    .clone_repository = "Clone Repository…",
    .close = "Close",
    .view = "View",
    .show_hide_sidebar = "Show / Hide Sidebar",
    .show_hide_files = "Show / Hide Files",
    .back = "Back",
    .forward = "Forward",
    .window = "Window",
    .minimize = "Minimize",
    .zoom = "Zoom",
    .close_window = "Close Window",
    .quit_sessions_running =
        [](size_t count) {
          // The verb changes along with the noun, so the whole sentence is written twice. A count
          // of 0 would read "0 ... sessions are still running"; the caller should ask only when
          // something runs.
          return count == 1 ? std::string("1 Claude session is still running")
                            : fmt::format("{} Claude sessions are still running", count);
        },
    .quit_sessions_message =
        "Quitting will end them. The transcripts are kept — you can pick up from History later.",
    .quit = "Quit",
};

// Japanese refers to the history view as 「履歴」, which should match the label that view carries.
constexpr Menu kJA{
    .about_kelmo = "kelmo について",
    .settings = "設定…",
    .services = "サービス",
    .hide_kelmo = "kelmo を隠す",
    .hide_others = "ほかを隠す",
    .show_all = "すべてを表示",
    .quit_kelmo = "kelmo を終了",
    .file = "ファイル",
    .open_repository = "リポジトリを開く…",
    .clone_repository = "リポジトリをクローン…",
    .close = "閉じる",
    .view = "表示",
    .show_hide_sidebar = "サイドバーを表示 / 非表示",
    .show_hide_files = "ファイルを表示 / 非表示",
    .back = "戻る",
    .forward = "進む",
    .window = "ウインドウ",
    .minimize = "最小化",
    .zoom = "拡大 / 縮小",
    .close_window = "ウインドウを閉じる",
    .quit_sessions_running =
        [](size_t count) {
          // One sentence fits 1 and 5 alike, as the counter 件 does not change.
          return fmt::format("{} 件の Claude セッションがまだ実行中です", count);
        },
    .quit_sessions_message = "終了するとセッションも終わります。会話記録は残るので、あとで「履歴」"
                             "から続きを始められます。",
    .quit = "終了",
};

constexpr Menu kZH{
    .about_kelmo = "关于 kelmo",
    .settings = "设置…",
    .services = "服务",
    .hide_kelmo = "隐藏 kelmo",
    .hide_others = "隐藏其他",
    .show_all = "全部显示",
    .quit_kelmo = "退出 kelmo",
    .file = "文件",
    .open_repository = "打开仓库…",
    .clone_repository = "克隆仓库…",
    .close = "关闭",
    .view = "显示",
    .show_hide_sidebar = "显示 / 隐藏侧边栏",
    .show_hide_files = "显示 / 隐藏文件",
    .back = "后退",
    .forward = "前进",
    .window = "窗口",
    .minimize = "最小化",
    .zoom = "缩放",
    .close_window = "关闭窗口",
    .quit_sessions_running =
        [](size_t count) { return fmt::format("还有 {} 个 Claude 会话在运行", count); },
    .quit_sessions_message = "退出会结束它们。对话记录会保留,之后可以在「历史」里接着做。",
    .quit = "退出",
};

// Callers use these constant copies; the text is not meant to change while running.
const Menu EN = kEN;
const Menu JA = kJA;
const Menu ZH = kZH;

} // namespace kelmo::i18n::menu
