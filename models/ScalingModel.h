#pragma once

// Display scaling per data type for one graph: units per division, stepped along
// the 1-2-5 series or typed with an SI prefix, remembered in the application
// settings per data-type name. Only finite, positive, normal single-precision
// scalings are ever taken: the renderer divides by them.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <map>
#include <optional>

// mantissa x 10^exponent units of the data type per division.
struct ScalingType {
    ScalingType(float mantissa, int32_t exponent)
        : mantissa(mantissa)
        , exponent(exponent)
    {
    }

    float mantissa;
    int32_t exponent;
};
Q_DECLARE_METATYPE(ScalingType)

// The default scaling of a stream-type number (exact lookup; 1u for any number
// without an entry). The table is built before main and never changes.
ScalingType defaultScaling(uint32_t streamType);

// The scaling as the control shows and the settings store it: "500m", "1n", "146".
QString renderScaling(const ScalingType& scaling);

// The text of a typed scaling with an optional SI prefix as its last character,
// normalised to a mantissa below 10; nothing when it does not parse.
std::optional<ScalingType> parseScaling(const QString& text);

// Whether the renderer can divide by the scaling.
bool isUsableScaling(const ScalingType& scaling);

class ScalingModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QStringList displayNameList READ displayNameList NOTIFY displayNameListChanged)
    Q_PROPERTY(QString activeScaling READ activeScaling NOTIFY activeScalingChanged)

public:
    explicit ScalingModel(QObject* parent = nullptr);

    QStringList displayNameList() const;
    QString activeScaling() const;

    Q_INVOKABLE void increaseScale(QString str);
    Q_INVOKABLE void decreaseScale(QString str);
    Q_INVOKABLE void resetScaling(QString str);
    Q_INVOKABLE void setScaling(QString streamType, QString str);

    // The owners' operations.
    void addDataType(const QString& dataType);
    void removeDataType(const QString& dataType);
    ScalingType scalingForDataType(const QString& dataType) const;

    QString activeDataType() const { return active; }
    int useCount(const QString& dataType) const;

Q_SIGNALS:
    void displayNameListChanged();
    void activeScalingChanged();
    void scalingUpdated(uint32_t dt, ScalingType f);

private:
    struct DataTypeEntry {
        QString name;
        QString units;
        int useCount = 0;
        ScalingType scaling;
    };

    static QString displayLabel(const DataTypeEntry& entry);
    QString dataTypeForDisplayName(const QString& str) const;
    void applyScaling(const QString& dt, const ScalingType& scaling);

    QString active;
    std::map<QString, DataTypeEntry> entries;
};
