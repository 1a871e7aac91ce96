/*
 * Picks between a Chinese and an English text by one process-wide flag, which stands at Chinese
 * until set_english(true).
 */
#include "kelmo_net/lang.h"

#include <atomic>

namespace kelmo_net {
namespace {
std::atomic<bool> g_english{false};
}

void set_english(bool english) { g_english.store(english, std::memory_order_relaxed); }

bool is_english() { return g_english.load(std::memory_order_relaxed); }

std::string_view tr(std::string_view zh, std::string_view en) { return is_english() ? en : zh; }

} // namespace kelmo_net
