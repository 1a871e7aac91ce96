/*
 * Turns an icon without end, one eased revolution per duration, by default a loader icon every 800
 * ms.
 */
#include "plume_component/spinner.h"

#include "plume_base/animation.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/div.h"

#include <numbers>

namespace plume_component::spinner {

Spinner::Spinner()
    : icon_(icon::Icon::build(icon::IconName::Loader)), duration_(std::chrono::milliseconds(800)),
      easing_(plume_base::animation::ease_in_out_quad) {}

uifw::AnyElement Spinner::render(uifw::Window&, uifw::App&) && {
  icon::Icon turning = std::move(icon_).with_size(size_);
  if (color_)
    turning.text_color(*color_);
  uifw::Animation animation{duration_, uifw::AnimationRepeat::Forever, std::move(easing_)};
  return uifw::div().child(uifw::with_animation(
      std::move(turning), "circle", std::move(animation), [](icon::Icon i, float delta) {
        // A delta of 0.25 is a quarter turn. A delta of 1 is a full turn, which looks the same as
        // 0, so the repeat shows no jump.
        return std::move(i).transform(
            uifw::Transformation{.rotation = delta * 2 * std::numbers::pi_v<float>});
      }));
}

} // namespace plume_component::spinner
