// The text-mode framework, all of it.
#pragma once

#include "platform/tv/app.h"
#include "platform/tv/collect.h"
#include "platform/tv/dialogs.h"
#include "platform/tv/format.h"
#include "platform/tv/menus.h"
#include "platform/tv/views.h"
