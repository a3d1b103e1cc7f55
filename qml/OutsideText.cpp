#include "qml/OutsideText.h"

#include "filesafe/ShownText.h"

#include <algorithm>

QString OutsideText::line(const QString& text, int limit) const
{
    return QString::fromStdString(
        filesafe::boundedText(text.toStdString(), static_cast<std::size_t>(std::max(limit, 0))));
}
