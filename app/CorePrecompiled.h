// Headers that most of the core library's sources parse: the standard library,
// Qt's object and container classes, and the QML engine headers that every ahead-
// of-time compiled QML document includes (those documents are more than half of
// the sources). Precompiled once for the core library.
//
// Heavy headers that only some sources need (Eigen, JSON, logging, Qt's GUI,
// OpenGL and Quick modules) stay out: every source loads the whole precompiled
// header, so each of them would make all the others slower than it makes its own
// users faster.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QtCore/QAbstractListModel>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <QtQml/qjsengine.h>
#include <QtQml/qjsprimitivevalue.h>
#include <QtQml/qjsvalue.h>
#include <QtQml/qqmlcomponent.h>
#include <QtQml/qqmlcontext.h>
#include <QtQml/qqmlengine.h>
#include <QtQml/qqmlprivate.h>
#include <QtQml/qqmlregistration.h>
