// What the inbox keeps of each row it shows, so that its keys act on exactly the rows on
// screen, and the one short human line an agent's prompt or message is shown as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelmo::views::network {

// One visible inbox row, in display order; copied whole when the key handler takes a snapshot.
struct NetRow {
  std::optional<int64_t> toggle{};      // the link whose answer Enter opens or closes under the row
  std::string key{};                    // the row's item key (selection, dismissal)
  std::optional<std::string> workdir{}; // where Enter goes
  std::optional<std::string> session{}; // the agent session Enter goes to, with `workdir`
  // The open project's index and the teammate message's id, for dismissing it.
  std::optional<std::pair<size_t, std::string>> team_message{};
  bool dismissable = false; // Delete and Backspace act on the row
  bool operator==(const NetRow&) const = default;
};

// The first line of `text` that has words once attachment markers ("[Image #…]", "[Image:…]",
// "[Pasted text…]", each up to its "]") are taken out, its words joined by one space; empty when
// that line opens with a markup tag ("<" and a letter) or no line has words.
std::string human_line(std::string_view text);

} // namespace kelmo::views::network
