#pragma once

// The shown-text rule (app/ShownText.h) for QML: outside text as a line of the
// window shows it, bounded before anything lays it out. Only what is shown goes
// through it: a value the operator picks stays whole beside its shown form.

#include "filesafe/ShownText.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class OutsideText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // How many characters of a path are shown.
    Q_PROPERTY(int pathLimit READ pathLimit CONSTANT)

public:
    using QObject::QObject;

    static int pathLimit() { return int(filesafe::kShownPathLimit); }

    // Outside text standing alone (a name, an id, a channel's label): escaped
    // and cut to `limit` characters, the cut marked with how much was left out.
    Q_INVOKABLE QString shown(const QString& text, int limit = int(filesafe::kShownTextLimit)) const;
    // The same in “ ”, every quote mark inside escaped: for a sentence.
    Q_INVOKABLE QString quoted(const QString& text, int limit = int(filesafe::kShownTextLimit)) const;
    // Outside text of many lines in a field the operator edits: each line
    // escaped, the breaks kept, the whole bounded.
    Q_INVOKABLE QString shownLines(const QString& text, int limit = int(filesafe::kShownLinesLimit)) const;
    // What a field that showed outside text holds, read back to the characters
    // it stands for: an edit changes only what the operator changed.
    Q_INVOKABLE QString typed(const QString& shown) const;
};
