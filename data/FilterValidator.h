#pragma once

// Validator of the name under which the filter dialog saves the current
// filter list. A name that is already taken (a saved set, or a file in the
// filters folder) is Intermediate, so the dialog asks for "Overwrite"; it never
// refuses a keystroke.

#include <QValidator>
#include <QtQml/qqmlregistration.h>

class FilterValidator : public QValidator {
    Q_OBJECT
    QML_ELEMENT
public:
    FilterValidator() = default;

    State validate(QString& input, int& pos) const override;

    static QString filtersDir();
    static QString filterFilePath(const QString& name);
};
