/*
 * Maps action names to builder functions in one process-wide table, so that an action given as a
 * name and JSON arguments becomes a typed one. Registration fills the table; building looks the
 * name up and hands the value to its builder. Each access holds the registry's mutex.
 */
#include "uifw/action.h"

#include "uifw/check.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace uifw {
namespace {

struct Entry {
  std::type_index type;
  ActionBuilder build;
};

// Action types are known to the whole process, like the types themselves.
struct Registry {
  std::mutex mu;
  std::map<std::string, Entry, std::less<>> by_name;
};

Registry& registry() {
  // Made on first use, so static initializers elsewhere can register whatever order they run in.
  static Registry r;
  return r;
}

} // namespace

namespace detail {

void register_action_erased(std::string_view name, std::type_index type, ActionBuilder build) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.by_name.find(name);
  if (it != r.by_name.end()) {
    // The same type again under its name changes nothing: the first builder stays.
    check(it->second.type == type, "two action types registered under one name");
    return;
  }
  r.by_name.emplace(std::string(name), Entry{type, build});
}

} // namespace detail

std::optional<AnyAction> build_action(std::string_view name, const nlohmann::json& value,
                                      std::string& error) {
  // Copied out so the builder runs after the lock is released and may use the registry itself.
  ActionBuilder build = nullptr;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    auto it = r.by_name.find(name);
    if (it != r.by_name.end())
      build = it->second.build;
  }
  if (!build) {
    error = "unknown action \"" + std::string(name) + "\"";
    return std::nullopt;
  }
  return build(value, error);
}

bool is_action_registered(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  return r.by_name.find(name) != r.by_name.end();
}

std::vector<std::string> registered_action_names() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  std::vector<std::string> names;
  for (auto& [name, entry] : r.by_name)
    names.push_back(name);
  return names;
}

} // namespace uifw
