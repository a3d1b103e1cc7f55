/*
 * Parses the typed text into an int and rates it against the maximum, the minimum and the step
 * grid, in that order. The first test that fails decides the state, and text that is not a whole
 * number within int is Invalid, like a value above the maximum. The setters signal only a real
 * change.
 */
#include "qml/MultipleOfValidator.h"

#include <limits>
#include <optional>

namespace {

// Base-10 integer with an optional sign and nothing else (no blanks, no group
// separators), within the int range.
std::optional<int> parseInt(const QString& text)
{
    qsizetype digitsStart = 0;
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        digitsStart = 1;
    if (digitsStart == text.size())
        return std::nullopt;
    for (qsizetype i = digitsStart; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    // Read as 64 bits so that a number past int, such as 2147483648, is refused here and not
    // changed by the cast below.
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

MultipleOfValidator::MultipleOfValidator(QObject* parent)
    : QValidator(parent)
{
}

void MultipleOfValidator::setStep(int value)
{
    if (step == value)
        return;
    step = value;
    Q_EMIT stepChanged();
}

void MultipleOfValidator::setMinimum(int value)
{
    if (minimum == value)
        return;
    minimum = value;
    Q_EMIT minimumChanged();
}

void MultipleOfValidator::setMaximum(int value)
{
    if (maximum == value)
        return;
    maximum = value;
    Q_EMIT maximumChanged();
}

QValidator::State MultipleOfValidator::validate(QString& input, int& /*pos*/) const
{
    if (input.isEmpty())
        return Intermediate;
    const std::optional<int> value = parseInt(input);
    if (!value || *value > maximum)
        return Invalid;
    // More digits can still lift a low value: with a minimum of 100, 5 may become 500.
    if (*value < minimum)
        return Intermediate;
    // A step of 0 or less has no grid to check.
    if (step > 0 && *value % step != 0)
        return Intermediate;
    return Acceptable;
}
