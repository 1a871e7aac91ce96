// The terms every message table writes the same way: the English word and how Japanese and Chinese
// write it. git operations are katakana in Japanese and stay Latin in Chinese, except a commit
// (the noun) and a branch.
#pragma once

#include <array>
#include <string_view>

namespace kelmo::i18n {

struct Term {
  std::string_view en, ja, zh;
};

inline constexpr std::array<Term, 13> kGlossary{{
    {"push", "プッシュ", "push"},
    {"pull", "プル", "pull"},
    {"fetch", "フェッチ", "fetch"},
    {"rebase", "リベース", "rebase"},
    {"merge", "マージ", "merge"},
    {"stash", "スタッシュ", "stash"},
    {"cherry-pick", "チェリーピック", "cherry-pick"},
    {"tag", "タグ", "tag"},
    {"commit", "コミット", "提交"},
    {"branch", "ブランチ", "分支"},
    {"conflict", "コンフリクト", "冲突"},
    {"worktree", "worktree", "worktree"},
    {"terminal", "ターミナル", "终端"},
}};

} // namespace kelmo::i18n
