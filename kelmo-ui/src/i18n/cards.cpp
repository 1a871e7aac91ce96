/*
 * Supplies the wording for cards about updating kelmo, moving it into Applications and its
 * anonymous usage statistics, in three languages. The update texts follow the process from the
 * offer through download and replacement, with separate failure texts for steps such as reading
 * the manifest, comparing the checksum, unpacking, swapping versions and restarting. Every
 * language fills the same struct, using lambdas where a version, path or error has to be inserted.
 * The finished tables are copied into EN, JA and ZH at the end.
 */
#include "kelmo/i18n/cards.h"

#include <fmt/format.h>

namespace kelmo::i18n::cards {

// Some texts state an outcome and fit only once it has happened: couldnt_put_new_version_in says
// the old version was restored, and two package errors say the update was aborted. The failure
// reasons end without a full stop, so they can be placed in update_failed: "Couldn't run curl"
// gives "Update failed: Couldn't run curl". The statistics text tells the user what is collected,
// so a change in collection has to reach all three tables.
constexpr Cards kEN{
    .kelmo_is_available =
        [](std::string_view text) { return fmt::format("kelmo {} is available", text); },
    .current_updating_restarts_kelmo_and =
        [](std::string_view text) {
          // Expects the version now running, while kelmo_is_available expects the offered one.
          // Both are plain text, so mixing them up would compile. "1.2.0" gives "Current 1.2.0 ·
          // updating restarts kelmo…".
          return fmt::format("Current {} · updating restarts kelmo and closes embedded terminals",
                             text);
        },
    .update_and_restart = "Update and restart",
    .downloading_and_replacing_kelmo_will =
        "Downloading and replacing — kelmo will restart when done…",
    .update_failed = [](std::string_view text) { return fmt::format("Update failed: {}", text); },
    .retry = "Retry",
    .cant_read_from_info_plist =
        [](std::string_view text) { return fmt::format("Can't read {} from Info.plist", text); },
    .couldnt_run_curl = "Couldn't run curl",
    .download_failed =
        [](std::string_view text) { return fmt::format("Download failed: {}", text); },
    .update_manifest_is_malformed = "The update manifest is malformed",
    .couldnt_compute_checksum = "Couldn't compute the checksum",
    .this_version_has_no_package =
        [](std::string_view text) {
          // The value is inserted untranslated at the end of the sentence; "arm64" gives "This
          // version has no package for arm64".
          return fmt::format("This version has no package for {}", text);
        },
    .unexpected_app_bundle_path = "Unexpected app bundle path",
    .isnt_writable_reinstall_kelmo_into =
        [](std::string_view text) {
          // The location opens the sentence, while ~/Applications is fixed advice that doesn't
          // depend on it. The entry after the next lambda-free one covers another cause, where
          // macOS runs a freshly downloaded app from a read-only copy; there the user is told to
          // move the app in Finder instead.
          return fmt::format(
              "{} isn't writable — reinstall kelmo into ~/Applications to enable automatic updates",
              text);
        },
    .macos_is_running_kelmo_from =
        "macOS is running kelmo from a temporary read-only copy (it was opened straight from where "
        "it was downloaded), so it can't update itself. Move kelmo.app into Applications in Finder "
        "(skip if already there), quit kelmo, open it again, then update",
    .couldnt_copy_kelmo_app = "Couldn't copy kelmo.app",
    .package_checksum_mismatch_update_aborted = "Package checksum mismatch — update aborted",
    .couldnt_unpack_package = "Couldn't unpack the package",
    .package_contains_no_app = "The package contains no .app",
    .package_doesnt_match_version_manifest =
        "The package doesn't match the version manifest — update aborted",
    .couldnt_move_old_version_aside = "Couldn't move the old version aside",
    .couldnt_put_new_version_in = "Couldn't put the new version in place — restored the old one",
    .couldnt_schedule_restart = "Couldn't schedule the restart",
    .move_to_applications = "Move to Applications",
    .kelmo_was_opened_straight_from =
        "kelmo was opened straight from where it was downloaded, so macOS runs it from a read-only "
        "copy and it can't update itself. Move it once and kelmo restarts from Applications.",
    .move_and_restart = "Move and restart",
    .copying_kelmo_will_restart_when = "Copying — kelmo will restart when done…",
    .move_failed = [](std::string_view text) { return fmt::format("Move failed: {}", text); },
    .anonymous_usage_statistics = "Anonymous usage statistics",
    .only_counts_how_many_people =
        "Only counts how many people use kelmo and which version — nothing that identifies you. No "
        "code, files, repository info or conversations are collected.",
    .got_it = "Got it",
    .you_can_turn_this_off = "You can turn this off anytime in Settings (Ctrl+,)",
};

// Neighbouring string literals are joined with nothing between them, and some breaks here fall
// inside a word: "kelm" and "o は" together form "kelmo は". Spaces that belong to the text sit
// inside the quotes, so re-wrapping these lines must neither add nor drop one.
constexpr Cards kJA{
    .kelmo_is_available =
        [](std::string_view text) { return fmt::format("kelmo {} が利用できます", text); },
    .current_updating_restarts_kelmo_and =
        [](std::string_view text) {
          return fmt::format(
              "現在 {} · アップデートすると kelmo が再起動し、埋め込みターミナルは閉じます", text);
        },
    .update_and_restart = "アップデートして再起動",
    .downloading_and_replacing_kelmo_will =
        "ダウンロードして置き換え中 —— 完了すると kelmo が再起動します…",
    .update_failed =
        [](std::string_view text) { return fmt::format("アップデートに失敗しました:{}", text); },
    .retry = "再試行",
    .cant_read_from_info_plist =
        [](std::string_view text) {
          // The file name moves ahead of the value, the reverse of English. With a single
          // placeholder only the fixed text has to move: "CFBundleVersion" gives "Info.plist から
          // CFBundleVersion を読み取れません".
          return fmt::format("Info.plist から {} を読み取れません", text);
        },
    .couldnt_run_curl = "curl を実行できませんでした",
    .download_failed =
        [](std::string_view text) { return fmt::format("ダウンロードに失敗しました:{}", text); },
    .update_manifest_is_malformed = "アップデートのマニフェストが壊れています",
    .couldnt_compute_checksum = "チェックサムを計算できませんでした",
    .this_version_has_no_package =
        [](std::string_view text) {
          // The inserted name stands directly before 向け ("for"), in the middle of the sentence, so
          // it should be a bare name without punctuation of its own.
          return fmt::format("このバージョンには {} 向けのパッケージがありません", text);
        },
    .unexpected_app_bundle_path = "アプリバンドルのパスが想定外です",
    .isnt_writable_reinstall_kelmo_into =
        [](std::string_view text) {
          // The two literals join into one format string before fmt sees them, so the placeholder
          // in the first and the folder in the second belong to the same sentence. The space that
          // ends the first literal separates を from nothing but the path.
          return fmt::format("{} に書き込めません —— 自動アップデートを使うには kelmo を "
                             "~/Applications に入れ直してください",
                             text);
        },
    .macos_is_running_kelmo_from =
        "macOS は kelmo "
        "を一時的な読み取り専用のコピーから実行しています(ダウンロードした場所から直接開いたため)"
        "。そのため自分でアップデートできません。Finder で kelmo.app "
        "をアプリケーションフォルダに移し(すでにあれば不要)、kelmo "
        "を終了して開き直してから、アップデートしてください",
    .couldnt_copy_kelmo_app = "kelmo.app をコピーできませんでした",
    .package_checksum_mismatch_update_aborted =
        "パッケージのチェックサムが一致しません —— アップデートを中止しました",
    .couldnt_unpack_package = "パッケージを展開できませんでした",
    .package_contains_no_app = "パッケージに .app が含まれていません",
    .package_doesnt_match_version_manifest =
        "パッケージがバージョンのマニフェストと一致しません —— アップデートを中止しました",
    .couldnt_move_old_version_aside = "古いバージョンを退避できませんでした",
    .couldnt_put_new_version_in =
        "新しいバージョンを配置できませんでした —— 古いバージョンを元に戻しました",
    .couldnt_schedule_restart = "再起動を予約できませんでした",
    .move_to_applications = "アプリケーションフォルダに移動",
    .kelmo_was_opened_straight_from =
        "kelmo はダウンロードした場所から直接開かれたため、macOS "
        "が読み取り専用のコピーから実行しており、自分でアップデートできません。一度移動すれば、kelm"
        "o はアプリケーションフォルダから再起動します。",
    .move_and_restart = "移動して再起動",
    .copying_kelmo_will_restart_when = "コピー中 —— 完了すると kelmo が再起動します…",
    .move_failed = [](std::string_view text) { return fmt::format("移動に失敗しました:{}", text); },
    .anonymous_usage_statistics = "匿名の利用統計",
    .only_counts_how_many_people =
        "kelmo "
        "を使っている人数とバージョンだけを数えます。あなたを特定できる情報は含みません。コード、フ"
        "ァイル、リポジトリの情報、会話は一切収集しません。",
    .got_it = "わかりました",
    .you_can_turn_this_off = "設定 (Ctrl+,) でいつでもオフにできます",
};

// 「应用程序」 is the name Finder shows for the Applications folder on a Chinese system. It is quoted in
// the move button, in the text explaining the read-only copy and in the manual instructions, so
// the three have to agree.
constexpr Cards kZH{
    .kelmo_is_available =
        [](std::string_view text) { return fmt::format("kelmo {} 可以更新了", text); },
    .current_updating_restarts_kelmo_and =
        [](std::string_view text) {
          return fmt::format("当前 {} · 更新会重启 kelmo,并关闭内嵌终端", text);
        },
    .update_and_restart = "更新并重启",
    .downloading_and_replacing_kelmo_will = "正在下载并替换 —— 完成后 kelmo 会重启…",
    .update_failed = [](std::string_view text) { return fmt::format("更新失败:{}", text); },
    .retry = "重试",
    .cant_read_from_info_plist =
        [](std::string_view text) { return fmt::format("无法从 Info.plist 读取 {}", text); },
    .couldnt_run_curl = "无法运行 curl",
    .download_failed = [](std::string_view text) { return fmt::format("下载失败:{}", text); },
    .update_manifest_is_malformed = "更新清单格式不对",
    .couldnt_compute_checksum = "无法计算校验和",
    .this_version_has_no_package =
        [](std::string_view text) { return fmt::format("这个版本没有 {} 的安装包", text); },
    .unexpected_app_bundle_path = "应用包路径不对",
    .isnt_writable_reinstall_kelmo_into =
        [](std::string_view text) {
          // The folder is written as the path ~/Applications here, not under its translated name,
          // because the name on disk stays English whatever language Finder displays.
          return fmt::format("{} 不可写 —— 把 kelmo 重新安装到 ~/Applications 才能自动更新", text);
        },
    .macos_is_running_kelmo_from =
        "macOS 正从一个临时的只读副本运行 kelmo(它是直接从下载的位置打开的),所以没法自己更新。请在 "
        "Finder 里把 kelmo.app 移到「应用程序」(已经在那里就跳过),退出 kelmo,重新打开,再更新",
    .couldnt_copy_kelmo_app = "无法复制 kelmo.app",
    .package_checksum_mismatch_update_aborted = "安装包校验和不一致 —— 已中止更新",
    .couldnt_unpack_package = "无法解压安装包",
    .package_contains_no_app = "安装包里没有 .app",
    .package_doesnt_match_version_manifest = "安装包与版本清单不符 —— 已中止更新",
    .couldnt_move_old_version_aside = "无法把旧版本移开",
    .couldnt_put_new_version_in = "无法放入新版本 —— 已恢复旧版本",
    .couldnt_schedule_restart = "无法安排重启",
    .move_to_applications = "移到「应用程序」",
    .kelmo_was_opened_straight_from =
        "kelmo 是直接从下载的位置打开的,所以 macOS 从只读副本运行它,它没法自己更新。移动一次,kelmo "
        "就会从「应用程序」重新启动。",
    .move_and_restart = "移动并重启",
    .copying_kelmo_will_restart_when = "正在复制 —— 完成后 kelmo 会重启…",
    .move_failed = [](std::string_view text) { return fmt::format("移动失败:{}", text); },
    .anonymous_usage_statistics = "匿名使用统计",
    .only_counts_how_many_people = "只统计有多少人在用 kelmo、用的是哪个版本 —— "
                                   "不含任何能识别你的信息。不收集代码、文件、仓库信息或对话。",
    .got_it = "知道了",
    .you_can_turn_this_off = "随时可以在设置 (Ctrl+,) 里关闭",
};

// The tables above are constexpr at namespace scope and therefore private to this translation
// unit; these copies are the objects a header can declare extern. They read the finished tables,
// so they have to stay below them.
const Cards EN = kEN;
const Cards JA = kJA;
const Cards ZH = kZH;

} // namespace kelmo::i18n::cards
