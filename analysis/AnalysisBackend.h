#pragma once

// Offline analysis of recorded files. For now only what the system backend needs
// to switch analysis mode in and out.

#include <QObject>

class AnalysisBackend : public QObject {
    Q_OBJECT

public:
    explicit AnalysisBackend(QObject* parent = nullptr);

    // Re-reads the display settings from the application settings.
    void loadDisplaySettings();
    // Forgets the loaded recording and everything derived from it.
    void reset();
};
