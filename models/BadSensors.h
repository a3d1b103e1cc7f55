#pragma once

// The sensor numbers marked bad, with one change signal. The owner connects the
// signal to whatever must follow a change.

#include <QObject>

#include <set>

class BadSensors : public QObject {
    Q_OBJECT

public:
    explicit BadSensors(QObject* parent = nullptr);

    // Returns whether the set changed; only a change emits sensorBadChanged.
    Q_INVOKABLE bool setSensorBad(int sensorNum, bool markedAsBad);
    Q_INVOKABLE bool isSensorMarkedAsBad(int sensorNum) const;

    // The whole set, ascending.
    const std::set<int>& sensors() const { return badSensors; }

Q_SIGNALS:
    void sensorBadChanged(int sensorNum, bool markedAsBad);

private:
    std::set<int> badSensors;
};
