#pragma once

// Validator of a whole-number text field whose value must lie on a step grid
// within [minimum, maximum]. A value above the maximum is refused; one below the
// minimum or off the grid may still be typed but is not accepted.

#include <QValidator>
#include <QtQml/qqmlregistration.h>

class MultipleOfValidator : public QValidator {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ getStep WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(int minimum READ getMinimum WRITE setMinimum NOTIFY minimumChanged)
    Q_PROPERTY(int maximum READ getMaximum WRITE setMaximum NOTIFY maximumChanged)

public:
    explicit MultipleOfValidator(QObject* parent = nullptr);

    int getStep() const { return step; }
    int getMinimum() const { return minimum; }
    int getMaximum() const { return maximum; }
    void setStep(int value);
    void setMinimum(int value);
    void setMaximum(int value);

    State validate(QString& input, int& pos) const override;

Q_SIGNALS:
    void stepChanged();
    void minimumChanged();
    void maximumChanged();

private:
    int step = 50;
    int minimum = 0;
    int maximum = 10000;
};
