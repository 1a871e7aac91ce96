// The tests' name for the kit's plain field drawing (plume_base/input/plain_field.h).
#pragma once

#include "plume_base/input/plain_field.h"

namespace plume_base::input::testing {

template <class M> using PlainFieldView = plain_field::PlainFieldView<M>;

} // namespace plume_base::input::testing
