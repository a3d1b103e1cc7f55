/*
 * Forwards QML's calls to the shown-text functions, converting the int limits on the way.
 */
#include "qml/OutsideText.h"

#include "app/ShownText.h"

#include <algorithm>

namespace {
std::size_t limitOf(int limit)
{
    // Cast without the clamp, -1 would become the largest size_t and so no bound at all.
    return static_cast<std::size_t>(std::max(limit, 0));
}
} // namespace

QString OutsideText::shown(const QString& text, int limit) const
{
    return shownOutside(text, limitOf(limit));
}

QString OutsideText::quoted(const QString& text, int limit) const
{
    return quotedOutside(text, limitOf(limit));
}

QString OutsideText::shownLines(const QString& text, int limit) const
{
    return shownOutsideLines(text, limitOf(limit));
}

QString OutsideText::typed(const QString& shown) const
{
    return typedOutside(shown);
}
