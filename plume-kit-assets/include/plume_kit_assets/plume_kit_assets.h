// The UI kit's embedded icon files.
#pragma once

namespace plume_kit_assets {}
