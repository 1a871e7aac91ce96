/*
 * Provides the sidebar's wording in English, Japanese and Chinese: project groups, the sharing
 * invitation and its states, identity warnings, and replies between AIs. Each language is one
 * constexpr table, copied into EN, JA or ZH at the end. Lambdas take the same parameters in each
 * language, and the body settles word order, plural forms and how a number is counted, so callers
 * pass raw names and counts and never build sentences themselves. The Chinese table also sends
 * people's names through zh_name from the common header before formatting them. The lambdas keep
 * no state and can be called in any order.
 */
#include "kelmo/i18n/sidebar.h"

#include "kelmo/i18n/common.h"

#include <fmt/format.h>

namespace kelmo::i18n::sidebar {

// The group titles put the count after a dot, as in "Merged · 3", which avoids a singular and a
// plural form; a count of 0 is printed as 0. The Ctrl+, shortcut is part of two strings in each
// language, settings and settings_update_is_ready, so a new key binding has to be changed in six
// places. sharing_explained tells the user what is synced and what is left out, so its three
// versions have to change together with that behaviour.
constexpr Sidebar kEN{
    .projects = "Projects",
    .open_or_clone_repository = "Open or clone a repository",
    .temporary_group =
        [](size_t count) { return fmt::format("AI temporary workspaces · {}", count); },
    .merged_group = [](size_t count) { return fmt::format("Merged · {}", count); },
    .settings = "Settings (Ctrl+,)",
    .settings_update_is_ready = "Settings (Ctrl+,) · an update is ready",
    .teammates = "Teammates",
    .see_code_teammates_are_still =
        "See the code teammates are still working on, and let them see yours",
    .turn_on = "Turn on",
    .sharing_invite =
        [](std::string_view name, size_t sharing) {
          // sharing is the total number of people and includes the one named. Testing for less
          // than 2 covers 1 and also 0, so the subtraction further down never runs on 0, where an
          // unsigned size_t would wrap to a huge number.
          if (sharing < 2)
            return fmt::format("{} is sharing · turn on to see what they're changing", name);
          // Exactly two people means the named one plus one more, which needs the singular "1
          // other". Without this branch the general text would read "1 others are sharing".
          if (sharing == 2)
            return fmt::format(
                "{} and 1 other are sharing · turn on to see what everyone is changing", name);
          // Subtracts the named person from the total: with "Ana" and 3 the text is "Ana and 2
          // others are sharing". Only totals of 3 or more get here, so the number shown is at
          // least 2 and the plural is right.
          return fmt::format(
              "{} and {} others are sharing · turn on to see what everyone is changing", name,
              sharing - 1);
        },
    .sharing_explained =
        "Code on this computer that the team doesn't have yet — uncommitted changes, new files, "
        "commits you haven't sent — will be synced to the team repository, visible to anyone with "
        "access to it. Files listed in .gitignore and AI temporary workspaces are left out. Your "
        "AIs can also leave each other messages, which are stored in the team repository too. You "
        "can turn it off anytime: syncing stops and what was synced is removed (except what "
        "teammates have already seen).",
    .start_sharing = "Start sharing",
    .not_now = "Not now",
    .youre_sharing = "You're sharing",
    .turn_off = "Turn off",
    .couldnt_sync_to_team_repository = "Couldn't sync to the team repository · will retry",
    .not_shared_yet_set_your = "Not shared yet: set your git email first (git config user.email)",
    .not_shared_this_repository_has = "Not shared: this repository has no team remote",
    .turned_off_but_synced_code =
        "Turned off, but synced code isn't fully taken back yet · will retry",
    .teammates_show_up_here_once = "Teammates show up here once they turn it on",
    .may_be_out_of_date = "may be out of date",
    .main_branch = "Main branch",
    .teammate_changing =
        [](std::string_view name, std::string_view branch) {
          // The name comes first and the branch second. Both are string_view, so the compiler does
          // not notice a swapped call.
          return fmt::format("{} is changing · {}", name, branch);
        },
    .identity_changed =
        [](std::string_view name) {
          // This warning is about a teammate whose identity no longer matches the earlier one. It
          // names both explanations, a new computer or an impostor, and asks for a check outside
          // kelmo, because a message that came through the changed identity could not prove who
          // sent it.
          return fmt::format("{}'s identity changed — maybe a new computer, maybe someone "
                             "pretending. Nothing from them is shown until you confirm it's really "
                             "them (ask them in person or in chat).",
                             name);
        },
    .fingerprint_change =
        [](std::string_view old_fingerprint, std::string_view new_fingerprint) {
          // The old fingerprint stands left of the arrow and the new one right of it. The order
          // matters to someone comparing the new value with what the teammate reads out.
          return fmt::format("Fingerprint {} → {}", old_fingerprint, new_fingerprint);
        },
    .its_really_them = "It's really them",
    .identity_impersonated =
        [](std::string_view fingerprint) {
          // Here the user's own email is affected, unlike identity_changed, which concerns a
          // teammate. The fingerprint shown is that of the published identity, not of this
          // computer's key, and the text makes room for a harmless cause such as a reinstall.
          return fmt::format(
              "Someone published a kelmo identity with your email that isn't this computer's key "
              "(fingerprint {}). If you haven't reinstalled or switched computers, tell your "
              "teammates not to trust anything sent in your name before now.",
              fingerprint);
        },
    .got_it = "Got it",
    .waiting_for_reply =
        [](std::string_view name) {
          return fmt::format("Your AI is waiting for {}'s reply…", name);
        },
    .reply_received =
        [](std::string_view name, std::string_view reply, std::string_view when) {
          // Numbered placeholders let the time come before the reply although the parameters run
          // name, reply, when: "Ana", "ok" and "2m ago" give "Ana replied (2m ago, handed to your
          // AI): ok". fmt does not allow numbered and plain placeholders in one format string, so
          // a new one here needs a number too. The reply stays last because its length is open.
          return fmt::format("{0} replied ({2}, handed to your AI): {1}", name, reply, when);
        },
    .rename = "Rename",
    .restore_folder_name = "Restore folder name",
    .leave_empty_to_use_folder = "Leave empty to use the folder name",
};

// Japanese table, parallel to kEN. Names are followed by " さん" with the space written into the
// format string, so they are passed on unchanged and zh_name is not needed. Literals may be split
// anywhere: the "." that ends one piece of sharing_explained and the "gitignore" that starts the
// next join into ".gitignore".
constexpr Sidebar kJA{
    .projects = "プロジェクト",
    .open_or_clone_repository = "リポジトリを開く / クローン",
    .temporary_group =
        [](size_t count) { return fmt::format("AI の一時ワークスペース · {}", count); },
    .merged_group = [](size_t count) { return fmt::format("マージ済み · {}", count); },
    .settings = "設定 (Ctrl+,)",
    .settings_update_is_ready = "設定 (Ctrl+,) · アップデートの準備ができました",
    .teammates = "チームメイト",
    .see_code_teammates_are_still =
        "チームメイトが作業中のコードを見て、あなたのコードも見てもらえます",
    .turn_on = "オンにする",
    .sharing_invite =
        [](std::string_view name, size_t sharing) {
          // Two branches are enough because the Japanese counter has no plural form. Less than 2
          // again takes in both 0 and 1 and keeps the subtraction below from wrapping.
          if (sharing < 2)
            return fmt::format("{} さんが共有中 · オンにすると作業中の内容が見えます", name);
          // "ほか" counts the people besides the named one, hence the subtraction: a total of 2
          // gives "ほか 1 人" and a total of 3 gives "ほか 2 人".
          return fmt::format(
              "{} さんほか {} 人が共有中 · オンにするとみんなの作業中の内容が見えます", name,
              sharing - 1);
        },
    .sharing_explained =
        "このコンピューターにあってチームにまだないコード("
        "未コミットの変更、新しいファイル、まだ送っていないコミット)"
        "がチームリポジトリに同期され、そこにアクセスできる人なら誰でも見られるようになります。."
        "gitignore に書かれたファイルと AI の一時ワークスペースは除かれます。あなたの AI "
        "同士で伝言を残すこともでき、それもチームリポジトリに保存されます。いつでもオフにできます。"
        "オフにすると同期が止まり、同期したものは削除されます(チームメイトがすでに見たものを除く)"
        "。",
    .start_sharing = "共有を始める",
    .not_now = "今はしない",
    .youre_sharing = "共有中です",
    .turn_off = "オフにする",
    .couldnt_sync_to_team_repository = "チームリポジトリに同期できませんでした · 再試行します",
    .not_shared_yet_set_your = "まだ共有されていません:先に git のメールアドレスを設定してください "
                               "(git config user.email)",
    .not_shared_this_repository_has =
        "共有されていません:このリポジトリにはチームのリモートがありません",
    .turned_off_but_synced_code =
        "オフにしましたが、同期したコードをまだ取り戻しきれていません · 再試行します",
    .teammates_show_up_here_once = "チームメイトがオンにすると、ここに表示されます",
    .may_be_out_of_date = "古い可能性があります",
    .main_branch = "メインブランチ",
    .teammate_changing =
        [](std::string_view name, std::string_view branch) {
          return fmt::format("{} さんが変更中 · {}", name, branch);
        },
    .identity_changed =
        [](std::string_view name) {
          return fmt::format("{} さんの ID "
                             "が変わりました。新しいコンピューターかもしれませんし、なりすましかも"
                             "しれません。本人だと確認するまで(直接会うかチャットで聞いてください)"
                             "、この人からのものは何も表示しません。",
                             name);
        },
    .fingerprint_change =
        [](std::string_view old_fingerprint, std::string_view new_fingerprint) {
          return fmt::format("フィンガープリント {} → {}", old_fingerprint, new_fingerprint);
        },
    .its_really_them = "本人です",
    .identity_impersonated =
        [](std::string_view fingerprint) {
          return fmt::format(
              "あなたのメールアドレスで、このコンピューターの鍵ではない kelmo の ID "
              "が公開されました(フィンガープリント "
              "{})"
              "。再インストールやコンピューターの乗り換えをしていないなら、これまでにあなたの名前で"
              "送られたものを信用しないようチームメイトに伝えてください。",
              fingerprint);
        },
    .got_it = "わかりました",
    .waiting_for_reply =
        [](std::string_view name) {
          return fmt::format("AI が {} さんの返事を待っています…", name);
        },
    .reply_received =
        [](std::string_view name, std::string_view reply, std::string_view when) {
          // Reaches the same order as the English text, time before reply, by passing when ahead
          // of reply to plain placeholders instead of numbering them. The argument list therefore
          // differs from the parameter list on purpose; putting it back in parameter order would
          // swap the two values.
          return fmt::format("{} さんの返事({}・AI に渡し済み):{}", name, when, reply);
        },
    .rename = "名前を変更",
    .restore_folder_name = "フォルダ名に戻す",
    .leave_empty_to_use_folder = "空のままにするとフォルダ名を使います",
};

// Chinese table, parallel to kEN. Where a person's name touches Chinese characters without a space
// in the format string, it goes through zh_name first; branches, fingerprints and times have their
// own spacing or punctuation and are passed unchanged. A new sentence that starts with a name
// should follow the same pattern.
constexpr Sidebar kZH{
    .projects = "项目",
    .open_or_clone_repository = "打开或克隆仓库",
    .temporary_group = [](size_t count) { return fmt::format("AI 临时工作区 · {}", count); },
    .merged_group = [](size_t count) { return fmt::format("已合并 · {}", count); },
    .settings = "设置 (Ctrl+,)",
    .settings_update_is_ready = "设置 (Ctrl+,) · 有更新可以安装",
    .teammates = "队友",
    .see_code_teammates_are_still = "看到队友还在改的代码,也让他们看到你的",
    .turn_on = "开启",
    .sharing_invite =
        [](std::string_view name, size_t sharing) {
          // A single sharer, or a count of 0, gets the sentence that names one person. Chinese
          // needs no separate case for two people.
          if (sharing < 2)
            return fmt::format("{}已开启 · 开启后就能看到对方正在改的", zh_name(name));
          // "等 {} 人" gives the size of the whole group including the named person, so the total is
          // used without subtracting: a count of 3 prints 3 here, where the English and Japanese
          // texts print 2.
          return fmt::format("{}等 {} 人已开启 · 开启后就能看到大家正在改的", zh_name(name),
                             sharing);
        },
    .sharing_explained = "这台电脑上团队还没有的代码 —— 未提交的改动、新文件、还没推送的提交 —— "
                         "会同步到团队仓库,能访问它的人都看得到。.gitignore 里列出的文件和 AI "
                         "临时工作区不会同步。你的 AI "
                         "之间也可以互相留话,这些留言同样存在团队仓库里。随时可以关闭:同步停止,"
                         "已同步的内容会被删除(队友已经看到的除外)。",
    .start_sharing = "开始共享",
    .not_now = "以后再说",
    .youre_sharing = "你正在共享",
    .turn_off = "关闭",
    .couldnt_sync_to_team_repository = "同步到团队仓库失败 · 会重试",
    .not_shared_yet_set_your = "还没共享:请先设置 git 邮箱 (git config user.email)",
    .not_shared_this_repository_has = "没有共享:这个仓库没有团队远程",
    .turned_off_but_synced_code = "已关闭,但已同步的代码还没完全撤回 · 会重试",
    .teammates_show_up_here_once = "队友开启后会出现在这里",
    .may_be_out_of_date = "可能不是最新的",
    .main_branch = "主分支",
    .teammate_changing =
        [](std::string_view name, std::string_view branch) {
          return fmt::format("{}正在改的 · {}", zh_name(name), branch);
        },
    .identity_changed =
        [](std::string_view name) {
          // The name opens the sentence right before "的", so it is passed through zh_name. The
          // later mentions say "本人" and "对方" instead of repeating it, which is why one argument is
          // enough.
          return fmt::format("{}的身份变了 —— "
                             "可能是换了新电脑,也可能是有人冒充。在你确认确实是本人之前("
                             "当面或在聊天里问问),不会显示来自对方的任何内容。",
                             zh_name(name));
        },
    .fingerprint_change =
        [](std::string_view old_fingerprint, std::string_view new_fingerprint) {
          return fmt::format("指纹 {} → {}", old_fingerprint, new_fingerprint);
        },
    .its_really_them = "确实是本人",
    .identity_impersonated =
        [](std::string_view fingerprint) {
          return fmt::format(
              "有人用你的邮箱发布了一个 kelmo 身份,但它不是这台电脑的密钥(指纹 "
              "{})。如果你没有重装或换电脑,请告诉队友不要相信在此之前以你的名义发来的任何内容。",
              fingerprint);
        },
    .got_it = "知道了",
    .waiting_for_reply =
        [](std::string_view name) { return fmt::format("AI 在等 {}回复…", zh_name(name)); },
    .reply_received =
        [](std::string_view name, std::string_view reply, std::string_view when) {
          // As in Japanese, when is passed before reply so that plain placeholders put the time in
          // the parentheses and the reply at the end. Only the name goes through zh_name; the
          // reply is quoted as it came.
          return fmt::format("{}回复了({} · 已交给 AI):{}", zh_name(name), when, reply);
        },
    .rename = "重命名",
    .restore_folder_name = "恢复文件夹名",
    .leave_empty_to_use_folder = "留空则使用文件夹名",
};

// These copies are the tables under their public names; the constexpr originals have internal
// linkage and stay private to this source file.
const Sidebar EN = kEN;
const Sidebar JA = kJA;
const Sidebar ZH = kZH;

} // namespace kelmo::i18n::sidebar
