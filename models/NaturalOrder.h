#pragma once

// Channel names in the order an operator counts them: runs of the digits 0-9
// compare by their value (s2 before s10), everything else by plain UTF-16
// comparison. A total order, fit for map keys: names of equal value ("s1",
// "s01") are told apart by the fewer leading zeros coming first.

#include <QString>
#include <QStringView>

// Negative, zero or positive as a sorts before, with or after b.
int naturalCompare(QStringView a, QStringView b);

struct NaturalLess {
    bool operator()(const QString& a, const QString& b) const { return naturalCompare(a, b) < 0; }
};
