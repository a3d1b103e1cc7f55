#pragma once

// Generated damaged configuration input shared by the loader tests: documents
// nested to a given depth, and a FIFO or folder in a file's place.

#include <sys/stat.h>

#include <QDir>
#include <QString>

#include <string>

namespace damaged {

// A document whose arrays or objects nest `depth` levels, the outermost one an
// object so that every loader accepts its shape: {"deep": [[...]]}.
inline std::string nestedDocument(int depth, bool objects)
{
    if (depth <= 1)
        return "{}";
    // The outer object is one level; the chain under "deep" holds the rest.
    const int chain = depth - 1;
    std::string inner;
    for (int level = 1; level < chain; ++level)
        inner += objects ? "{\"a\":" : "[";
    inner += objects ? "{}" : "[]";
    for (int level = 1; level < chain; ++level)
        inner += objects ? "}" : "]";
    return "{\"deep\": " + inner + "}";
}

enum class Blocker { Fifo, Folder };

inline bool placeBlocker(const QString& path, Blocker kind)
{
    QDir().mkpath(QString(path).section('/', 0, -2));
    if (kind == Blocker::Folder)
        return QDir().mkpath(path);
    return ::mkfifo(path.toLocal8Bit().constData(), 0600) == 0;
}

} // namespace damaged
