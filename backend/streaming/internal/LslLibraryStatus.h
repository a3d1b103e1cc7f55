#pragma once

// Whether liblsl can be loaded, for the LSL page: the page shows the reason beside
// its switch, where the operator asked for streaming, not only in the console.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class LslLibrary;

class LslLibraryStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Why liblsl does not load (LslLibrary::errorString), empty when it does. The
    // first read loads the library (once per process, as streaming would).
    Q_PROPERTY(QString unavailableReason READ unavailableReason CONSTANT)
    // The file named by VANTREL_LIBLSL did not serve and another copy loaded
    // (LslLibrary::fallbackNotice); empty otherwise.
    Q_PROPERTY(QString fallbackNotice READ fallbackNotice CONSTANT)

public:
    // The process-wide library that streaming uses.
    explicit LslLibraryStatus(QObject* parent = nullptr);
    LslLibraryStatus(LslLibrary& library, QObject* parent = nullptr);

    QString unavailableReason() const;
    QString fallbackNotice() const;
    // liblsl's message for its last failed call (a stream it refused), empty
    // when it does not load or has none.
    Q_INVOKABLE QString lastError() const;

private:
    LslLibrary& library_;
};
