#include "models/NaturalOrder.h"

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

qsizetype skip(QStringView s, qsizetype from, bool (*what)(QChar))
{
    while (from < s.size() && what(s[from]))
        ++from;
    return from;
}

int sign(qsizetype v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

int naturalCompare(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    // The first difference in leading zeros, used only when all else is equal.
    int zerosOrder = 0;
    while (i < a.size() && j < b.size()) {
        if (!isDigit(a[i]) || !isDigit(b[j])) {
            if (a[i] != b[j])
                return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        // Two numbers: without their leading zeros, the longer is the larger, and
        // of equal length the digits compare as text. No overflow however long.
        const qsizetype aStart = skip(a, i, [](QChar c) { return c == u'0'; });
        const qsizetype bStart = skip(b, j, [](QChar c) { return c == u'0'; });
        const qsizetype aEnd = skip(a, aStart, isDigit);
        const qsizetype bEnd = skip(b, bStart, isDigit);
        if (const int byLength = sign((aEnd - aStart) - (bEnd - bStart)))
            return byLength;
        if (const int byDigits = a.sliced(aStart, aEnd - aStart).compare(b.sliced(bStart, bEnd - bStart)))
            return sign(byDigits);
        if (zerosOrder == 0)
            zerosOrder = sign((aStart - i) - (bStart - j));
        i = aEnd;
        j = bEnd;
    }
    // One name is a prefix of the other (by value): the shorter comes first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return zerosOrder;
}
