/*
 * Sorts typed text into three states: Invalid refuses the edit, Intermediate lets the text stand
 * but not be accepted, and Acceptable lets it through. The checks run from form to meaning, so
 * text that no further typing can mend is refused first, while a name already taken or a date out
 * of bounds stays Intermediate because more typing may lead to a good value. The name validators
 * ask their config for the names in use at each call, so they keep no copy that could go stale.
 */
#include "qml/InputValidators.h"

#include "app/HpiConfig.h"
#include "app/TriggerConfig.h"

#include <QStringList>

namespace {

// Letters and digits in Unicode terms; code points, so a character outside the
// basic plane counts once.
bool onlyLettersAndDigits(const QList<uint>& codePoints)
{
    // A combining mark is neither letter nor number, so an accented letter typed as a base letter
    // plus U+0301 fails, while the same letter as one code point passes.
    for (uint c : codePoints) {
        if (!QChar::isLetterOrNumber(char32_t(c)))
            return false;
    }
    return true;
}

bool sameName(const QString& a, const QString& b)
{
    // Ignores case, so "Eye" and "EYE" clash.
    return a.toUpper() == b.toUpper();
}

bool onlyDecimalDigits(const QString& part)
{
    // An empty part passes, which lets "2024/" stand while the month is still to be typed.
    for (const QChar c : part) {
        if (c.unicode() < 128 ? !(c >= u'0' && c <= u'9') : !c.isDigit())
            return false;
    }
    return true;
}

bool asciiLettersAndDigits(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')))
            return false;
    }
    return true;
}

int numberOrZero(const QString& part)
{
    bool ok = false;
    const int value = part.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

// ---- DateValidator ------------------------------------------------------------------

DateValidator::DateValidator(QObject* parent)
    : QValidator(parent)
{
}

void DateValidator::setMinDate(const QDate& date)
{
    if (date == minimum)
        return;
    minimum = date;
    Q_EMIT minDateChanged();
    Q_EMIT changed();
}

void DateValidator::setMaxDate(const QDate& date)
{
    if (date == maximum)
        return;
    maximum = date;
    Q_EMIT maxDateChanged();
    Q_EMIT changed();
}

QValidator::State DateValidator::validate(QString& input, int&) const
{
    if (input.isEmpty())
        return Intermediate;
    const QStringList parts = input.split(u'/', Qt::KeepEmptyParts);
    if (parts.size() > 3)
        return Invalid;
    // The year may have four digits and the other parts two, so "20245" is refused at the fifth
    // digit.
    for (int i = 0; i < parts.size(); ++i) {
        if (!onlyDecimalDigits(parts[i]) || parts[i].size() > (i == 0 ? 4 : 2))
            return Invalid;
    }
    // Still being typed: "2024/5" lacks its day, and the year of "202/05/01" can still be filled
    // up.
    if (parts.size() < 3 || parts[0].size() != 4 || parts[1].isEmpty() || parts[2].isEmpty())
        return Intermediate;
    const int year = numberOrZero(parts[0]);
    const int month = numberOrZero(parts[1]);
    const int day = numberOrZero(parts[2]);
    // A lone "0" may become "05", but "00" and "13" can no longer turn into a month.
    if (month < 1 || month > 12)
        return parts[1] == QLatin1String("0") ? Intermediate : Invalid;
    const QDate date(year, month, day);
    // "2023/02/30" is no calendar day and its day is full, so it is Invalid; a day of "0" may
    // still grow into "05".
    if (!date.isValid())
        return parts[2] == QLatin1String("0") || parts[2].size() == 1 ? Intermediate : Invalid;
    // With a minimum of 2024/01/15, "2024/01/1" is too early but lies on the way to "2024/01/16",
    // so it must not be refused. An unset bound is an invalid QDate and limits nothing.
    if (minimum.isValid() && date < minimum)
        return Intermediate;
    if (maximum.isValid() && date > maximum)
        return Intermediate;
    return Acceptable;
}

// ---- TriggerNameValidator -----------------------------------------------------------

TriggerNameValidator::TriggerNameValidator(QObject* parent)
    : QValidator(parent)
{
}

void TriggerNameValidator::setConfig(TriggerConfig* config)
{
    triggerConfig = config;
    Q_EMIT setConfigChanged();
}

QValidator::State TriggerNameValidator::validate(QString& input, int&) const
{
    if (input.isEmpty())
        return Intermediate;
    // Without a config any text that is not empty passes, with no check of length or characters.
    // This also applies once the config is destroyed, as the QPointer then reads null.
    if (!triggerConfig)
        return Acceptable;
    const QList<uint> codePoints = input.toUcs4();
    if (codePoints.size() > 12 || !onlyLettersAndDigits(codePoints))
        return Invalid;
    const QStringList names = triggerConfig->triggerNameList();
    for (const QString& name : names) {
        // With "Eye" in use, "eye" cannot be accepted, yet it must be allowed to stand so that
        // "eye2" can be typed.
        if (sameName(input, name))
            return Intermediate;
    }
    return Acceptable;
}

// ---- HpiCustomPositionValidator -----------------------------------------------------

HpiCustomPositionValidator::HpiCustomPositionValidator(QObject* parent)
    : QValidator(parent)
{
}

void HpiCustomPositionValidator::setConfig(HpiConfig* config)
{
    hpiConfig = config;
    Q_EMIT setConfigChanged();
}

void HpiCustomPositionValidator::setHpiNum(int hpiNum)
{
    coil = hpiNum;
    Q_EMIT hpiNumChanged();
}

QValidator::State HpiCustomPositionValidator::validate(QString& input, int&) const
{
    if (input.isEmpty())
        return Intermediate;
    const QList<uint> codePoints = input.toUcs4();
    if (codePoints.size() > 6 || !onlyLettersAndDigits(codePoints))
        return Invalid;
    for (const char* landmark : {"Nasion", "RPA", "LPA", "Inion", "Cz"}) {
        if (sameName(input, QLatin1String(landmark)))
            return Intermediate;
    }
    // Coil numbers count from 1 here; at the initial -1 only the form and the landmarks are
    // checked.
    if (hpiConfig && coil > 0) {
        for (const auto& [number, name] : hpiConfig->customPositionNames()) {
            // The coil's own name is passed over, so its present name can be entered again
            // unchanged.
            if (number != coil && sameName(input, name))
                return Intermediate;
        }
    }
    return Acceptable;
}

// ---- StudyEntryValidator ------------------------------------------------------------

StudyEntryValidator::StudyEntryValidator(QObject* parent)
    : QValidator(parent)
{
}

void StudyEntryValidator::setEntries(const QStringList& entries)
{
    if (entries == listed)
        return;
    listed = entries;
    Q_EMIT entriesChanged();
    Q_EMIT changed();
}

QValidator::State StudyEntryValidator::validate(QString& input, int&) const
{
    // Tested first, so a plain label is accepted even when it is also the start of a listed entry.
    // An empty text passes too.
    if (asciiLettersAndDigits(input))
        return Acceptable;
    bool started = false;
    for (const QString& entry : listed) {
        if (entry == input)
            return Acceptable;
        // No early exit on a matching start, since a later entry may equal the input exactly. With
        // only "Rest state" listed, "Rest " is Intermediate and "Rest-" is Invalid.
        started = started || entry.startsWith(input);
    }
    return started ? Intermediate : Invalid;
}
