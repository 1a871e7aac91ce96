// Actions: typed values that key bindings and code dispatch to elements. An action type is a
// copyable struct with
//
//   static constexpr std::string_view kName = "ns::Name";   // its registered name
//   bool operator==(const A&) const;                        // (defaulted is typical)
//
// and, unless it is empty, a way to be built from a keymap's JSON parameters:
//
//   static std::optional<A> from_json(const nlohmann::json& value, std::string& error);
//
// Empty (unit) actions ignore the value given with them. Types are registered by name once,
// process-wide, before key bindings name them.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace uifw {

template <class A>
concept ActionType = std::copyable<A> && std::equality_comparable<A> && requires {
  { A::kName } -> std::convertible_to<std::string_view>;
};

template <class A>
concept JsonBuildable = requires(const nlohmann::json& value, std::string& error) {
  { A::from_json(value, error) } -> std::same_as<std::optional<A>>;
};

// A type-erased action value: copyable, comparable, downcast to its type.
class AnyAction {
public:
  template <ActionType A>
  AnyAction(A action) : model_(std::make_shared<Model<A>>(std::move(action))) {}

  std::string_view name() const { return model_->name(); }
  std::type_index type() const { return model_->type(); }
  // Same action type with an equal value.
  bool operator==(const AnyAction& o) const { return model_->equals(*o.model_); }
  template <ActionType A> const A* downcast() const {
    return type() == typeid(A) ? &static_cast<const Model<A>&>(*model_).value : nullptr;
  }

private:
  struct Concept {
    virtual ~Concept() = default;
    virtual std::string_view name() const = 0;
    virtual std::type_index type() const = 0;
    virtual bool equals(const Concept& o) const = 0;
  };
  template <class A> struct Model final : Concept {
    explicit Model(A v) : value(std::move(v)) {}
    std::string_view name() const override { return A::kName; }
    std::type_index type() const override { return typeid(A); }
    bool equals(const Concept& o) const override {
      return o.type() == type() && static_cast<const Model&>(o).value == value;
    }
    A value;
  };
  // Values are immutable once made, so copies share them.
  std::shared_ptr<const Concept> model_;
};

// Builds an action of a registered type from its JSON parameters; nullopt with `error` set
// when they do not fit.
using ActionBuilder = std::optional<AnyAction> (*)(const nlohmann::json& value, std::string& error);

namespace detail {
void register_action_erased(std::string_view name, std::type_index type, ActionBuilder build);
template <ActionType A>
std::optional<AnyAction> build_action_of(const nlohmann::json& value, std::string& error) {
  if constexpr (JsonBuildable<A>) {
    std::optional<A> a = A::from_json(value, error);
    return a ? std::optional<AnyAction>(std::move(*a)) : std::nullopt;
  } else {
    static_assert(std::is_empty_v<A>, "an action with fields needs from_json");
    return AnyAction(A{});
  }
}
} // namespace detail

// Registers A under A::kName. Registering a type again changes nothing; another type under a
// taken name stops the program.
template <ActionType A> void register_action() {
  detail::register_action_erased(A::kName, typeid(A), &detail::build_action_of<A>);
}

// Builds the action registered as `name` from its parameters. Errors: the name is not
// registered ("unknown action \"x::Y\""), or the action's own message.
std::optional<AnyAction> build_action(std::string_view name, const nlohmann::json& value,
                                      std::string& error);
bool is_action_registered(std::string_view name);
// Every registered name, sorted.
std::vector<std::string> registered_action_names();

} // namespace uifw
