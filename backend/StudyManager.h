#pragma once

// BIDS studies, their tasks, participants and sessions.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class StudyManager : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit StudyManager(QObject* parent = nullptr);
};
