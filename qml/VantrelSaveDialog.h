#pragma once

#include <QString>
#include <QWidget>
#include <QtQml/qqmlregistration.h>

// The desktop's file and directory choosers for QML, and the stored recording
// directory. Start-up hands one instance to QML as "vantrelSaveDialog"; the
// widget itself is never shown and only parents the modal choosers. An empty
// result always means the operator cancelled.
class VantrelSaveDialog : public QWidget {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit VantrelSaveDialog(QWidget* parent = nullptr);

    Q_INVOKABLE QString saveFile();
    Q_INVOKABLE QString loadFile();
    Q_INVOKABLE QString loadFile(QString fileType);
    Q_INVOKABLE QString getDirectory(QString dir = QString());
    Q_INVOKABLE QString getHomeDirectory();
    Q_INVOKABLE QString getCurrentDirectory();
    Q_INVOKABLE QString getRecordingDirectory();
    Q_INVOKABLE void updateRecordingDirectory(QString path);
};
