#pragma once

// Outside text (a channel named in a file, say) as a line of the window shows
// it: every character that would act instead of show escaped, cut at a bound
// (filesafe/ShownText.h). For QML, where the text is only displayed: the
// names stay whole as keys.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class OutsideText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `text` escaped and cut to `limit` characters, "…" marking the cut.
    Q_INVOKABLE QString line(const QString& text, int limit) const;
};
