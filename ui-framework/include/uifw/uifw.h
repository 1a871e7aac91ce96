// uifw: the UI framework the kit and the application draw with — entities, elements built
// anew every frame, flexbox layout, a scene and its renderers. Qt appears only inside its
// backend.
#pragma once

namespace uifw {}
