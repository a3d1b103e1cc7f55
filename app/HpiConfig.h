#pragma once

// The head-position-indicator settings of the connected system: the coil drive
// settings of an HPI scan, the placement of each HPI coil on the head (a landmark
// or a custom name) and whether the sensors serve as digitisation points. Owns the
// validators of the HPI settings page and two list models.

#include "app/HpiConfigModels.h"
#include "qml/MultipleOfValidator.h"

#include <QDoubleValidator>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct HpiConfigEntry {
    double frequency = 0.0; // Hz
    double amplitude = 0.0; // mA
    uint32_t duration = 0;  // ms
    bool enabled = false;

    // 10..55 Hz, 0.01..10 mA, 50..60000 ms in steps of 50, bounds inclusive.
    bool isValid() const;
};

struct HpiPositionEntry {
    uint32_t number = 0;  // coil number of the connected system
    bool enabled = false;
    std::string position; // UTF-8; a landmark name, a custom name, or empty
};

class HpiConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(HpiConfigModel* hpiConfigModel READ getHpiConfigModel CONSTANT)
    Q_PROPERTY(HpiPositionModel* hpiPositionModel READ getHpiPositionModel CONSTANT)
    Q_PROPERTY(QStringList hpiPositionOptions READ hpiPositionOptions CONSTANT)
    Q_PROPERTY(QValidator* frequencyValidator READ frequencyValidator CONSTANT)
    Q_PROPERTY(QValidator* amplitudeValidator READ amplitudeValidator CONSTANT)
    Q_PROPERTY(QValidator* durationValidator READ durationValidator CONSTANT)
    Q_PROPERTY(bool useSensorsAsDigPoints READ getUseSensorsAsDigPoints WRITE setUseSensorsAsDigPoints NOTIFY
                   useSensorsAsDigPointsChanged)
    Q_PROPERTY(bool hasHpi READ hasHpi CONSTANT)
    Q_PROPERTY(double hpiFrequency READ hpiFrequency NOTIFY hpiFrequencyChanged)

public:
    // Roles of HpiPositionModel named by hpiPositionDataChanged.
    static constexpr int kRoleEnabled = 257;
    static constexpr int kRolePosition = 258;
    static constexpr int kRoleCustomPosition = 259;
    static constexpr double kDefaultFrequency = 23.0;

    explicit HpiConfig(QObject* parent = nullptr);
    ~HpiConfig() override;

    Q_INVOKABLE void hpiAddConfig();
    Q_INVOKABLE void hpiRemoveConfig(int idx);
    Q_INVOKABLE void hpiConfigUpdateFrequency(double freq);
    Q_INVOKABLE void hpiPositionSetEnabled(int idx, bool en);
    Q_INVOKABLE void hpiPositionSetPosition(int idx, QString pos);
    Q_INVOKABLE void clearUnconfigured();
    Q_INVOKABLE QDoubleValidator* frequencyValidator() const { return freqValidator; }
    Q_INVOKABLE QDoubleValidator* amplitudeValidator() const { return ampValidator; }
    Q_INVOKABLE MultipleOfValidator* durationValidator() const { return durValidator; }

    HpiConfigModel* getHpiConfigModel() { return &hpiConfigModel; }
    HpiPositionModel* getHpiPositionModel() { return &hpiPositionModel; }
    static QStringList hpiPositionOptions();
    static bool isLandmark(const std::string& position);
    bool getUseSensorsAsDigPoints() const { return useSensorsAsDigPoints; }
    void setUseSensorsAsDigPoints(bool use);
    bool hasHpi() const { return !positionEntries.isEmpty(); }
    double hpiFrequency() const;

    bool hasValidCoilConfig() const;
    bool anyPositionEnabled() const;
    uint32_t scanDurationSeconds() const;
    void resetToDefaults();
    // Appends one placement per coil (enabled and named when stored names it),
    // then sorts all placements by coil number.
    void addHpiPositions(const std::vector<int>& coilNumbers, const std::map<int, std::string>& stored);
    std::map<int, QString> customPositionNames() const;
    QList<HpiConfigEntry> hpiConfigList() const { return configEntries; }
    QList<HpiPositionEntry> hpiPositionList() const { return positionEntries; }
    void hpiAppendConfig(const HpiConfigEntry& entry);

Q_SIGNALS:
    void preHpiConfigAdd();
    void postHpiConfigAdd();
    void preHpiConfigRemove(int idx);
    void postHpiConfigRemove();
    void hpiFrequencyChanged();
    void hpiPositionDataChanged(int idx, int role);
    void useSensorsAsDigPointsChanged(bool use);

private:
    friend class HpiConfigModel;
    friend class HpiPositionModel;

    HpiConfigModel hpiConfigModel;
    HpiPositionModel hpiPositionModel;
    QList<HpiConfigEntry> configEntries;
    QList<HpiPositionEntry> positionEntries;
    QDoubleValidator* freqValidator = nullptr;
    QDoubleValidator* ampValidator = nullptr;
    MultipleOfValidator* durValidator = nullptr;
    bool useSensorsAsDigPoints = false;
};
