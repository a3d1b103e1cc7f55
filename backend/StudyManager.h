#pragma once

// BIDS studies, their tasks, participants and sessions.

#include <QObject>

class StudyManager : public QObject {
    Q_OBJECT

public:
    explicit StudyManager(QObject* parent = nullptr);
};
