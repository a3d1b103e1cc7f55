#pragma once

// Validators of the settings and recorder text fields: a calendar date, a
// trigger name, a custom HPI position name and the recorder's study. They only
// judge; nothing is ever corrected.

#include "app/HpiConfig.h"
#include "app/TriggerConfig.h"

#include <QDate>
#include <QPointer>
#include <QStringList>
#include <QValidator>
#include <QtQml/qqmlregistration.h>

// "YYYY/MM/DD" (leading zeros of month and day optional) within optional bounds.
class DateValidator : public QValidator {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QDate minDate READ minDate WRITE setMinDate NOTIFY minDateChanged)
    Q_PROPERTY(QDate maxDate READ maxDate WRITE setMaxDate NOTIFY maxDateChanged)

public:
    explicit DateValidator(QObject* parent = nullptr);

    QDate minDate() const { return minimum; }
    QDate maxDate() const { return maximum; }
    // A changed bound also emits changed, so an attached field re-validates.
    void setMinDate(const QDate& date);
    void setMaxDate(const QDate& date);

    State validate(QString& input, int& pos) const override;

Q_SIGNALS:
    void minDateChanged();
    void maxDateChanged();

private:
    QDate minimum;
    QDate maximum;
};

// A trigger name of at most 12 letters and digits, not already in use.
class TriggerNameValidator : public QValidator {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TriggerConfig* config READ config WRITE setConfig NOTIFY setConfigChanged)

public:
    explicit TriggerNameValidator(QObject* parent = nullptr);

    TriggerConfig* config() const { return triggerConfig; }
    void setConfig(TriggerConfig* config);

    State validate(QString& input, int& pos) const override;

Q_SIGNALS:
    void setConfigChanged();

private:
    QPointer<TriggerConfig> triggerConfig;
};

// A custom HPI position name of at most 6 letters and digits, neither a
// built-in landmark nor the custom name of another coil.
class HpiCustomPositionValidator : public QValidator {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HpiConfig* config READ config WRITE setConfig NOTIFY setConfigChanged)
    Q_PROPERTY(int hpiNum READ hpiNum WRITE setHpiNum NOTIFY hpiNumChanged)

public:
    explicit HpiCustomPositionValidator(QObject* parent = nullptr);

    HpiConfig* config() const { return hpiConfig; }
    void setConfig(HpiConfig* config);
    int hpiNum() const { return coil; }
    void setHpiNum(int hpiNum);

    State validate(QString& input, int& pos) const override;

Q_SIGNALS:
    void setConfigChanged();
    void hpiNumChanged();

private:
    QPointer<HpiConfig> hpiConfig;
    int coil = -1;
};

// The recorder's study: a label of ASCII letters and digits, or one of the
// listed entries exactly, whatever a Name holds; the start of an entry may
// still be typed. The entries are looked up as text, never built into a
// pattern, so that no Name of any length or content refuses the box.
class StudyEntryValidator : public QValidator {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList entries READ entries WRITE setEntries NOTIFY entriesChanged)

public:
    explicit StudyEntryValidator(QObject* parent = nullptr);

    QStringList entries() const { return listed; }
    // New entries also emit changed, so an attached field re-validates.
    void setEntries(const QStringList& entries);

    State validate(QString& input, int& pos) const override;

Q_SIGNALS:
    void entriesChanged();

private:
    QStringList listed;
};
