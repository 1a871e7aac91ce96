// The root view's own actions. Three carry data from context menus: a git operation on a
// worktree (the sidebar's git menu), on a branch or tag (a reference chip in the graph) and on
// a commit (a commit row in the graph). Six are commands bound to global keys: quick open, the
// graph search, find in files and its next and previous match, and copying the diff selection.
// None is ever built from a key map's parameters: they are dispatched from code only.
#pragma once

#include "kelmo_core/git_op.h"
#include "uifw/action.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::views::root::actions {

// A key map that names one of these gets this error and no binding.
#define KELMO_ROOT_ACTION_FROM_JSON(Type)                                                          \
  static std::optional<Type> from_json(const nlohmann::json&, std::string& error) {                \
    error = "kelmo::" #Type " cannot be built from JSON";                                          \
    return std::nullopt;                                                                           \
  }

// A git operation on the worktree at `index` of the active project, without its argument.
struct GitMenu {
  static constexpr std::string_view kName = "kelmo::GitMenu";
  size_t index = 0;
  kelmo_core::GitOp op{};
  bool operator==(const GitMenu&) const = default;
  KELMO_ROOT_ACTION_FROM_JSON(GitMenu)
};

// An operation on a branch or tag chip.
struct RefMenu {
  static constexpr std::string_view kName = "kelmo::RefMenu";
  static constexpr std::string_view kDocumentation =
      "对某个分支/tag 标签的右键操作。`name` 已是裸名(远程分支已去掉 origin/ 前缀)。";
  std::string name{}; // the bare name: a remote branch without its remote's prefix
  size_t index = 0;
  kelmo_core::GitOp op{};
  bool operator==(const RefMenu&) const = default;
  KELMO_ROOT_ACTION_FROM_JSON(RefMenu)
};

// An item of a commit row's menu, in the menu's order: copy the id, a branch here, a tag
// here, cherry-pick, revert, reset soft, mixed and hard; any other value rebases onto it.
struct CommitMenu {
  static constexpr std::string_view kName = "kelmo::CommitMenu";
  std::string sha{}; // the full commit id
  size_t index = 0;
  uint8_t item = 0;
  bool operator==(const CommitMenu&) const = default;
  KELMO_ROOT_ACTION_FROM_JSON(CommitMenu)
};

#define KELMO_ROOT_ACTIONS(X)                                                                      \
  X(QuickOpen)                                                                                     \
  X(FocusGraphSearch)                                                                              \
  X(GlobalFind)                                                                                    \
  X(FindNext)                                                                                      \
  X(FindPrev)                                                                                      \
  X(CopyDiffSelection)

#define KELMO_ROOT_ACTION(Type)                                                                    \
  struct Type {                                                                                    \
    static constexpr std::string_view kName = "kelmo::" #Type;                                     \
    bool operator==(const Type&) const = default;                                                  \
    KELMO_ROOT_ACTION_FROM_JSON(Type)                                                              \
  };

KELMO_ROOT_ACTIONS(KELMO_ROOT_ACTION)

// Every one of the nine, for registering them.
#define KELMO_ALL_ROOT_ACTIONS(X)                                                                  \
  X(GitMenu)                                                                                       \
  X(RefMenu)                                                                                       \
  X(CommitMenu)                                                                                    \
  KELMO_ROOT_ACTIONS(X)

} // namespace kelmo::views::root::actions
