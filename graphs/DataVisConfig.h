#pragma once

// The saved view layout of a data-visualiser window (its spectrum views'
// toolbar settings), read from and written to a JSON file the caller names.
// GUI thread only.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

struct FftViewConfig {
    bool rms = false;
    QString spectrum;
    QString deltaFreq;
    int averages = 0;
    QString windowing;
    QString horz;
    QString vert;
    bool continuous = false;
};

class DataVisConfig : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit DataVisConfig(QObject* parent = nullptr);

    Q_INVOKABLE void addFft(bool rms, QString spectrum, QString deltaFreq, int numAverages, QString windowing,
                            QString horz, QString vert, bool cont);
    Q_INVOKABLE void write(QString path);
    // Replaces the list by the file's views. False, list empty, when the file
    // cannot be read or is not a view file; unusable entries are skipped.
    Q_INVOKABLE bool load(QString path);
    Q_INVOKABLE void clear();
    Q_INVOKABLE bool haveFft();
    Q_INVOKABLE bool getRms(uint idx);
    Q_INVOKABLE QString getSpectrum(uint idx);
    Q_INVOKABLE QString getDeltaFreq(uint idx);
    Q_INVOKABLE uint getAverages(uint idx);
    Q_INVOKABLE QString getWindowing(uint idx);
    Q_INVOKABLE QString getHorz(uint idx);
    Q_INVOKABLE QString getVert(uint idx);
    Q_INVOKABLE bool getContinuous(uint idx);

private:
    const FftViewConfig* entry(uint idx) const { return idx < views.size() ? &views[idx] : nullptr; }

    std::vector<FftViewConfig> views;
};
