#include "plume_base/input/language.h"

namespace plume_base::input::language {

EditorLanguage::EditorLanguage() : name_(std::make_shared<const std::string>()) {}

void EditorLanguage::set_name(std::string name) {
  name_ = std::make_shared<const std::string>(std::move(name));
}

} // namespace plume_base::input::language
