// uifw: the UI framework the kit and the application draw with — entities, executors, elements
// built anew every frame, flexbox layout, a scene and its renderers. Qt appears only inside its
// backend.
#pragma once

#include "uifw/accessibility.h"
#include "uifw/action.h"
#include "uifw/app.h"
#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/elements/img.h"
#include "uifw/elements/svg.h"
#include "uifw/elements/text.h"
#include "uifw/executor.h"
#include "uifw/focus.h"
#include "uifw/geometry.h"
#include "uifw/input.h"
#include "uifw/interactive.h"
#include "uifw/keymap.h"
#include "uifw/layout.h"
#include "uifw/renderer.h"
#include "uifw/scene.h"
#include "uifw/scroll_handle.h"
#include "uifw/style.h"
#include "uifw/text.h"
#include "uifw/window.h"
