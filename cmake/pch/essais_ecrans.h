// The precompiled header of the screens' and programs' tests.
#pragma once

#include "ecrans.h"

#include <QtTest/QtTest>
