// The precompiled header of the screens, the programs and their tests: the
// core's headers and Qt Widgets.
#pragma once

#include "coeur.h"

#include <QtWidgets/QtWidgets>
