/*
 * Pins how an integer field is judged against a minimum, a maximum and a step, and when its
 * setters signal. Each test configures a validator, sends texts through one helper and compares
 * the resulting states. Numbers above the maximum and unparsable text are Invalid, while numbers
 * below the minimum or off the step are Intermediate because they can still be edited into range.
 */
#include "qml/MultipleOfValidator.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <limits>

namespace {

struct ValidateCase {
    const char* text;
    QValidator::State expected;
};

// Builds a fresh string for each call, because validate takes modifiable references; the cursor
// position plays no part in these checks.
QValidator::State validate(const MultipleOfValidator& validator, const char* text)
{
    QString input = QString::fromUtf8(text);
    int pos = 0;
    return validator.validate(input, pos);
}

TEST(MultipleOfValidatorTest, Defaults)
{
    MultipleOfValidator validator;
    // "-50" is a multiple of 50 but lies below the minimum of 0, hence Intermediate. A leading
    // plus parses, while a leading space, a lone minus and a thousands separator do not.
    // 2147483648 is one more than a 32-bit int can hold.
    const ValidateCase cases[] = {
        {"", QValidator::Intermediate},     {"0", QValidator::Acceptable},
        {"50", QValidator::Acceptable},     {"75", QValidator::Intermediate},
        {"10000", QValidator::Acceptable},  {"10050", QValidator::Invalid},
        {"-50", QValidator::Intermediate},  {"5x", QValidator::Invalid},
        {"99999999999", QValidator::Invalid}, {"+100", QValidator::Acceptable},
        {" 50", QValidator::Invalid},       {"1,000", QValidator::Invalid},
        {"-", QValidator::Invalid},         {"2147483648", QValidator::Invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validate(validator, c.text), c.expected) << '"' << c.text << '"';
}

TEST(MultipleOfValidatorTest, HpiDurationSettings)
{
    MultipleOfValidator validator;
    validator.setStep(50);
    validator.setMinimum(50);
    validator.setMaximum(60000);
    // "0" fits the step but is under the minimum, and "1025" is in range but leaves 25 when
    // divided by 50. Both stay Intermediate.
    const ValidateCase cases[] = {
        {"0", QValidator::Intermediate},   {"25", QValidator::Intermediate},
        {"50", QValidator::Acceptable},    {"60000", QValidator::Acceptable},
        {"60050", QValidator::Invalid},    {"1025", QValidator::Intermediate},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validate(validator, c.text), c.expected) << c.text;
}

TEST(MultipleOfValidatorTest, StepOfZeroOrLessSkipsTheGrid)
{
    MultipleOfValidator validator;
    // A step of 0 would otherwise mean dividing by zero. The range still applies: 73 passes, the
    // smallest int is below 0 and 10001 is above 10000.
    for (int step : {0, -7}) {
        validator.setStep(step);
        EXPECT_EQ(validate(validator, "73"), QValidator::Acceptable) << step;
        EXPECT_EQ(validate(validator, "-2147483648"), QValidator::Intermediate) << step;
        EXPECT_EQ(validate(validator, "10001"), QValidator::Invalid) << step;
    }
    // The smallest int divided by -1 overflows, and so does its remainder, so this pair only works
    // if the step check is skipped before any division.
    validator.setStep(-1);
    validator.setMinimum(std::numeric_limits<int>::min());
    EXPECT_EQ(validate(validator, "-2147483648"), QValidator::Acceptable);
}

TEST(MultipleOfValidatorTest, SettersSignalOnlyChanges)
{
    MultipleOfValidator validator;
    QSignalSpy step(&validator, &MultipleOfValidator::stepChanged);
    QSignalSpy minimum(&validator, &MultipleOfValidator::minimumChanged);
    QSignalSpy maximum(&validator, &MultipleOfValidator::maximumChanged);
    QSignalSpy changed(&validator, &QValidator::changed);
    // These three values are the defaults, so nothing changes and nothing may be signalled.
    validator.setStep(50);
    validator.setMinimum(0);
    validator.setMaximum(10000);
    EXPECT_EQ(step.count() + minimum.count() + maximum.count(), 0);
    validator.setStep(25);
    validator.setMinimum(5);
    validator.setMaximum(100);
    EXPECT_EQ(step.count(), 1);
    EXPECT_EQ(minimum.count(), 1);
    EXPECT_EQ(maximum.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    // Reads the step by name through Qt's property system, the way QML reaches it.
    EXPECT_EQ(validator.property("step").toInt(), 25);
}

} // namespace
