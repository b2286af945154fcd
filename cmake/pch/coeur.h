// Headers that nearly every file of the suite includes, compiled once per build
// (precompiled header of the targets that link no Qt Widgets). System headers
// only: a header of the suite here would rebuild everything at each change.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QtCore/QtCore>
#include <QtGui/QtGui>
#include <QtNetwork/QtNetwork>
#include <QtXml/QtXml>
