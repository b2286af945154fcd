// The precompiled header of the core's tests: the core's headers and QtTest.
#pragma once

#include "coeur.h"

#include <QtTest/QtTest>
