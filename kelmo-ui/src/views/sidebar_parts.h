// What the sidebar's drawing shares between its files: its three reveals and how they wrap
// their rows, and the attention dot.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "kelmo/views/root.h"
#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"

namespace kelmo::views::root::sidebar_view {

// The reveals of the active project's section, the merged group and the agents' group.
inline constexpr size_t kProjectReveal = 0, kMergedReveal = 1, kAiTempReveal = 2;
ListReveal& project_reveal(RootView& v);
ListReveal& merged_reveal(RootView& v);
ListReveal& ai_temp_reveal(RootView& v);

// Whether a reveal's content is built: while it is open or still folding.
bool unfolded(const ListReveal& reveal);

// The rows unfolding by the reveal's value and fading in one after another by its cell;
// nothing once it has folded away.
std::optional<uifw::AnyElement> reveal_rows(const ListReveal& reveal,
                                            std::vector<uifw::AnyElement> rows);

// The rename field standing in for the name of the project being renamed.
uifw::AnyElement rename_field(RootView& view, uifw::Context<RootView>& cx);

// A round dot of 0.375 rem in `colour`, not shrinking.
uifw::Div attention_dot(uifw::Hsla colour);

} // namespace kelmo::views::root::sidebar_view
