/*
 * Holds the wording of the settings screen in English, Japanese and Chinese, as three tables of
 * the same struct type. Fixed text is a plain literal, while text that carries a run-time value is
 * a captureless lambda that passes its arguments to fmt::format and returns the finished string.
 * Each table is built as a constexpr object and then copied into EN, JA or ZH at the end of the
 * namespace. Nothing here chooses a language: the caller takes one table and reads or calls its
 * fields. There is no mutable state, so the calls can come in any order.
 */
#include "kelmo/i18n/settings.h"

#include <fmt/format.h>

namespace kelmo::i18n::settings {

// Designated initializers must follow the order in which the struct declares its fields, so moving
// an entry here without moving the declaration does not compile. Leaving an entry out is not an
// error in the language: the field silently takes its default or empty value. A new field
// therefore has to be added to all three tables by hand. Only the strings inside fmt::format are
// parsed for braces; a literal brace there must be doubled, while the plain literals are taken as
// they are.
constexpr Settings kEN{
    .settings = "Settings",
    .general = "General",
    .language = "Language",
    .interface_language_takes_effect_immediately = "Interface language. Takes effect immediately.",
    .updates = "Updates",
    .current_version =
        [](std::string_view version) { return fmt::format("Current version {}", version); },
    .latest_version =
        [](std::string_view version) { return fmt::format("{} is the latest version", version); },
    .update_available =
        [](std::string_view version, std::string_view current) {
          // The placeholders are filled in argument order, the new version first and the running
          // one second: "2.1.0" and "2.0.3" give "kelmo 2.1.0 is available (current 2.0.3)." Both
          // parameters have the same type, so a swapped call still compiles and reports the
          // versions the wrong way round. The restart warning belongs in this text because
          // updating closes the embedded terminals.
          return fmt::format("kelmo {} is available (current {}). Updating restarts kelmo and "
                             "closes embedded terminals.",
                             version, current);
        },
    .checking_for_updates = "Checking for updates…",
    .check_for_updates = "Check for updates",
    .update_check_failed =
        [](std::string_view error) { return fmt::format("Couldn't check for updates: {}", error); },
    .updating = "Updating…",
    .notifications = "Notifications",
    .when_ai_stops_and_waits = "When an AI stops and waits for you (permission, a question), you "
                               "get a notification — but not while you're already looking at it.",
    .allow_notifications = "Allow notifications",
    .on = "On",
    .send_test = "Send a test",
    .notifications_are_turned_off_they =
        "Notifications are turned off. They can only be turned back on in System Settings.",
    .open_system_settings = "Open System Settings",
    .no_notification_service =
        "No notification service answers on this desktop, so kelmo can't send system "
        "notifications.",
    .kelmo_notifications_are_on = "kelmo notifications are on",
    .this_is_how_youll_hear = "This is how you'll hear when an AI is waiting for you.",
    .welcome_tour = "Welcome tour",
    .walk_through_kelmos_main_features = "Walk through kelmo's main features again.",
    .replay = "Replay",
    .privacy = "Privacy",
    .confirm_before_closing_ai_session = "Confirm before closing an AI session",
    .ask_before_w_closes_terminal = "Ask before Ctrl+W closes a terminal tab where an AI is "
                                    "running — closing ends the session.",
    .anonymous_usage_statistics = "Anonymous usage statistics",
    .usage_statistics_explained =
        "Only counts how many people use kelmo and which version — nothing that identifies you. No "
        "code, files, repository info or conversations are collected.",
    .turned_off_by_launch_environment = "Turned off by the launch environment.",
    .team_plan = "Team plan",
    .in_development = "In development",
    .team_plan_explained =
        "Everything here stays free for you. The Team plan adds what needs a server: team diffs "
        "and annotations, real-time sync with teammates (no waiting on git), deciding together "
        "when two people collide, and team messages in seconds. Our relay only forwards sync "
        "messages — it doesn't store your data.",
    .no_price_yet_want_it =
        "No price yet. Want it for your team, or need self-hosting? Tell us what you need.",
    .contact_us = "Contact us",
    .remove_kelmo = "Remove kelmo",
    .remove_kelmo_from_this_mac = "Remove kelmo from this Mac",
    .disconnects_claude_code_deletes_all = "Disconnects Claude Code, deletes all of kelmo's "
                                           "settings and data, and moves the app to the Trash.",
    .remove_kelmo_2 = "Remove kelmo…",
    .this_will_remove = "This will remove:",
    .connection_to_claude_code_only = "The connection to Claude Code (only what kelmo added; other "
                                      "tools' settings are left alone)",
    .kelmos_settings_preferences_and_saved = "kelmo's settings, preferences and saved window state",
    .collaboration_records_recent_projects_and =
        "Collaboration records, recent projects, and the agent status and timeline checkpoints "
        "kelmo keeps inside each repository",
    .remove_app_itself =
        [](std::string_view path) {
          // The path goes into the sentence unchanged, without shortening or quoting, so
          // "/Applications/kelmo.app" appears in full. The entry after this one words a different
          // case, where macOS runs the app from a temporary location and the user has to drag the
          // original to the Trash; a promise to move the app would not hold there.
          return fmt::format("The app itself — {} is moved to the Trash", path);
        },
    .this_copy_was_opened_straight =
        "This copy was opened straight from Downloads, so macOS runs it from a temporary location. "
        "After kelmo quits, drag kelmo.app from Downloads to the Trash yourself.",
    .keep_collaboration_records_and_timeline =
        "Keep collaboration records and timeline checkpoints (for reinstalling)",
    .kelmo_quits_when_done_sessions =
        "kelmo quits when done. Sessions in embedded terminals end with it; Claude Code's own "
        "conversation history is not touched.",
    .remove_and_quit = "Remove and quit",
    .removing = "Removing…",
    .nothing_removed =
        [](std::string_view error) { return fmt::format("Nothing was removed: {}", error); },
    .removed_but_not_scheduled =
        [](std::string_view error) {
          // The two failure texts are not interchangeable. nothing_removed tells the user that
          // everything is still in place, whereas this one says that integrations and repository
          // data are already gone and only kelmo's own files remain. Code that reports a failure
          // has to pick by how far the removal got. In both, the error comes last, so an empty one
          // leaves the sentence ending in a bare colon.
          return fmt::format("Integrations and repository data were removed, but kelmo's own files "
                             "could not be scheduled for removal: {}",
                             error);
        },
};

// Japanese table, with the same fields in the same order as kEN. Adjacent literals are joined by
// the compiler with nothing in between, so a break may fall inside a word: "フ" followed by "ァイル"
// becomes "ファイル". When rewrapping, keep the spaces at the literal edges, since those next to Latin
// words such as kelmo are part of the text. The source has to be read as UTF-8 for these
// characters to survive.
constexpr Settings kJA{
    .settings = "設定",
    .general = "一般",
    .language = "言語",
    .interface_language_takes_effect_immediately = "表示言語。すぐに反映されます。",
    .updates = "アップデート",
    .current_version =
        [](std::string_view version) { return fmt::format("現在のバージョン {}", version); },
    .latest_version =
        [](std::string_view version) { return fmt::format("{} は最新バージョンです", version); },
    .update_available =
        [](std::string_view version, std::string_view current) {
          // Keeps the English argument order, new version and then current one, so the plain
          // placeholders still match. A translation that needed the current version first would
          // have to use numbered placeholders or reorder the arguments, because the parameter
          // order is shared by the three languages.
          return fmt::format("kelmo {} が利用できます(現在 {})。アップデートすると kelmo "
                             "が再起動し、埋め込みターミナルは閉じます。",
                             version, current);
        },
    .checking_for_updates = "アップデートを確認中…",
    .check_for_updates = "アップデートを確認",
    .update_check_failed =
        [](std::string_view error) {
          // The error text is inserted as it arrives and is not translated here, so an English
          // message shows up inside the Japanese sentence. Braces within it are harmless: fmt
          // parses only the format string, and an error containing "{}" is printed literally.
          return fmt::format("アップデートを確認できませんでした:{}", error);
        },
    .updating = "アップデート中…",
    .notifications = "通知",
    .when_ai_stops_and_waits =
        "AI が止まってあなたを待っているとき(許可や質問)に通知が届きます。ただし、すでにその AI "
        "を見ているときは届きません。",
    .allow_notifications = "通知を許可",
    .on = "オン",
    .send_test = "テスト通知を送る",
    .notifications_are_turned_off_they =
        "通知はオフになっています。オンに戻せるのはシステム設定からだけです。",
    .open_system_settings = "システム設定を開く",
    .no_notification_service =
        "このデスクトップでは通知サービスが応答しないため、kelmo はシステム通知を送れません。",
    .kelmo_notifications_are_on = "kelmo の通知はオンです",
    .this_is_how_youll_hear = "AI があなたを待っているときは、このように知らせます。",
    .welcome_tour = "ウェルカムツアー",
    .walk_through_kelmos_main_features = "kelmo の主な機能をもう一度ひと通り紹介します。",
    .replay = "もう一度見る",
    .privacy = "プライバシー",
    .confirm_before_closing_ai_session = "AI セッションを閉じる前に確認する",
    .ask_before_w_closes_terminal = "AI が動いているターミナルタブを Ctrl+W "
                                    "で閉じる前に確認します。閉じるとセッションは終了します。",
    .anonymous_usage_statistics = "匿名の利用統計",
    .usage_statistics_explained =
        "kelmo "
        "を使っている人数とバージョンだけを数えます。あなたを特定できる情報は含みません。コード、フ"
        "ァイル、リポジトリの情報、会話は一切収集しません。",
    .turned_off_by_launch_environment = "起動環境によってオフになっています。",
    .team_plan = "チームプラン",
    .in_development = "開発中",
    .team_plan_explained =
        "ここにある機能はすべて無料のままです。チームプランでは、サーバーが必要な機能が加わります:"
        "チームの差分と注釈、チームメイトとのリアルタイム同期(git "
        "を待たずに)"
        "、二人がぶつかったときに一緒に決める仕組み、数秒で届くチームメッセージ。中継サーバーは同期"
        "メッセージを転送するだけで、あなたのデータは保存しません。",
    .no_price_yet_want_it = "価格はまだ決まっていません。チームで使いたい、またはセルフホストが必要"
                            "ですか?必要なことをお知らせください。",
    .contact_us = "お問い合わせ",
    .remove_kelmo = "kelmo を削除",
    .remove_kelmo_from_this_mac = "この Mac から kelmo を削除",
    .disconnects_claude_code_deletes_all =
        "Claude Code との接続を解除し、kelmo "
        "の設定とデータをすべて削除して、アプリをゴミ箱に移します。",
    .remove_kelmo_2 = "kelmo を削除…",
    .this_will_remove = "削除されるもの:",
    .connection_to_claude_code_only =
        "Claude Code との接続(kelmo が追加した部分だけ。ほかのツールの設定はそのままです)",
    .kelmos_settings_preferences_and_saved = "kelmo の設定、環境設定、保存されたウインドウの状態",
    .collaboration_records_recent_projects_and =
        "共同作業の記録、最近のプロジェクト、kelmo "
        "が各リポジトリ内に保存しているエージェントの状態とタイムラインのチェックポイント",
    .remove_app_itself =
        [](std::string_view path) {
          // The path sits between literal spaces in the format string, which keep it apart from
          // the Japanese text on both sides. The string_view is only read during the call; the
          // returned string holds its own copy of the characters.
          return fmt::format("アプリ本体 —— {} をゴミ箱に移します", path);
        },
    .this_copy_was_opened_straight =
        "このコピーはダウンロードフォルダから直接開かれたため、macOS "
        "が一時的な場所から実行しています。kelmo の終了後、ダウンロードフォルダの kelmo.app "
        "をご自身でゴミ箱へドラッグしてください。",
    .keep_collaboration_records_and_timeline =
        "共同作業の記録とタイムラインのチェックポイントを残す(再インストール用)",
    .kelmo_quits_when_done_sessions =
        "完了すると kelmo は終了します。埋め込みターミナルのセッションも一緒に終了します。Claude "
        "Code 自身の会話履歴には手を付けません。",
    .remove_and_quit = "削除して終了",
    .removing = "削除中…",
    .nothing_removed =
        [](std::string_view error) { return fmt::format("何も削除されませんでした:{}", error); },
    .removed_but_not_scheduled =
        [](std::string_view error) {
          // Says the same as the English text about how far the removal got: integration and
          // repository data are deleted, and scheduling the deletion of kelmo's own files failed.
          // A rewording must keep that split, or the user can't tell what is left on the machine.
          return fmt::format("連携とリポジトリのデータは削除しましたが、kelmo "
                             "自身のファイルの削除を予約できませんでした:{}",
                             error);
        },
};

// Chinese table, again parallel to kEN. Translations follow the role of a text and not its literal
// words: the on field reads "已开启", a state that is already in effect, so it suits a status label
// and not a button that turns something on. The Ctrl+W shortcut is written into the sentence in
// each language, so a changed key binding means editing all three tables.
constexpr Settings kZH{
    .settings = "设置",
    .general = "通用",
    .language = "语言",
    .interface_language_takes_effect_immediately = "界面语言,立即生效。",
    .updates = "更新",
    .current_version = [](std::string_view version) { return fmt::format("当前版本 {}", version); },
    .latest_version =
        [](std::string_view version) { return fmt::format("{} 已是最新版本", version); },
    .update_available =
        [](std::string_view version, std::string_view current) {
          // One literal covers the whole message, with the new version first and the current one
          // in the parentheses: "2.1.0" and "2.0.3" give "kelmo 2.1.0 可以更新了(当前 2.0.3)". Both
          // warnings, the restart and the closing of embedded terminals, are kept from the English
          // text.
          return fmt::format("kelmo {} 可以更新了(当前 {})。更新会重启 kelmo,并关闭内嵌终端。",
                             version, current);
        },
    .checking_for_updates = "正在检查更新…",
    .check_for_updates = "检查更新",
    .update_check_failed =
        [](std::string_view error) { return fmt::format("检查更新失败:{}", error); },
    .updating = "正在更新…",
    .notifications = "通知",
    .when_ai_stops_and_waits = "AI 停下来等你(要授权、有问题)时会通知你 —— 但你正看着它时不会。",
    .allow_notifications = "允许通知",
    .on = "已开启",
    .send_test = "发一条测试通知",
    .notifications_are_turned_off_they = "通知已关闭,只能在系统设置里重新打开。",
    .open_system_settings = "打开系统设置",
    .no_notification_service = "这个桌面上没有通知服务应答,kelmo 没法发系统通知。",
    .kelmo_notifications_are_on = "kelmo 通知已开启",
    .this_is_how_youll_hear = "AI 在等你时,你会这样收到提醒。",
    .welcome_tour = "新手导览",
    .walk_through_kelmos_main_features = "再带你看一遍 kelmo 的主要功能。",
    .replay = "重新播放",
    .privacy = "隐私",
    .confirm_before_closing_ai_session = "关闭 AI 会话前先确认",
    .ask_before_w_closes_terminal =
        "用 Ctrl+W 关闭正在运行 AI 的终端标签前先问一下 —— 关闭会结束会话。",
    .anonymous_usage_statistics = "匿名使用统计",
    .usage_statistics_explained = "只统计有多少人在用 kelmo、用的是哪个版本 —— "
                                  "不含任何能识别你的信息。不收集代码、文件、仓库信息或对话。",
    .turned_off_by_launch_environment = "已被启动环境关闭。",
    .team_plan = "团队版",
    .in_development = "开发中",
    .team_plan_explained =
        "这里的一切对你一直免费。团队版加上需要服务器的功能:团队 diff "
        "和批注、与队友实时同步(不用等 "
        "git)、两个人撞车时一起决定,以及秒级送达的团队消息。我们的中转服务只转发同步消息 —— "
        "不存储你的数据。",
    .no_price_yet_want_it = "还没定价。想给团队用,或者需要自己部署?告诉我们你的需求。",
    .contact_us = "联系我们",
    .remove_kelmo = "移除 kelmo",
    .remove_kelmo_from_this_mac = "从这台 Mac 上移除 kelmo",
    .disconnects_claude_code_deletes_all =
        "断开与 Claude Code 的连接,删除 kelmo 的所有设置和数据,并把应用移到废纸篓。",
    .remove_kelmo_2 = "移除 kelmo…",
    .this_will_remove = "将会移除:",
    .connection_to_claude_code_only =
        "与 Claude Code 的连接(只移除 kelmo 加的部分,其他工具的设置不动)",
    .kelmos_settings_preferences_and_saved = "kelmo 的设置、偏好和保存的窗口状态",
    .collaboration_records_recent_projects_and =
        "协作记录、最近的项目,以及 kelmo 在每个仓库里保存的 agent 状态和时间线检查点",
    .remove_app_itself =
        [](std::string_view path) { return fmt::format("应用本身 —— {} 会被移到废纸篓", path); },
    .this_copy_was_opened_straight =
        "这个副本是直接从「下载」里打开的,所以 macOS 在一个临时位置运行它。kelmo "
        "退出后,请自己把「下载」里的 kelmo.app 拖到废纸篓。",
    .keep_collaboration_records_and_timeline = "保留协作记录和时间线检查点(方便重新安装)",
    .kelmo_quits_when_done_sessions =
        "完成后 kelmo 会退出。内嵌终端里的会话随之结束,Claude Code 自己的对话历史不受影响。",
    .remove_and_quit = "移除并退出",
    .removing = "正在移除…",
    .nothing_removed =
        [](std::string_view error) { return fmt::format("什么都没有移除:{}", error); },
    .removed_but_not_scheduled =
        [](std::string_view error) {
          // The error closes the sentence directly after the colon, without the space that the
          // English version has. As there, this text is only true once integrations and repository
          // data have been removed.
          return fmt::format("集成和仓库数据已经移除,但没能安排移除 kelmo 自己的文件:{}", error);
        },
};

// The copy reads a constexpr object, so it does not depend on the run-time initialization of
// another source file. A const object at namespace scope has internal linkage unless an earlier
// declaration marks it extern, so the name is reachable from other source files only through such
// a declaration.
const Settings EN = kEN;
const Settings JA = kJA;
const Settings ZH = kZH;

} // namespace kelmo::i18n::settings
