#pragma once
// Outside text (names of files and folders, a study's Name, a table's header)
// as it stands in a line for the operator; see filesafe/ShownText.h.

#include "filesafe/ShownText.h"

#include <QString>

// Quoted, bounded, with every control, line break and invisible mark escaped.
inline QString quotedOutside(const QString& text, std::size_t limit = filesafe::kShownTextLimit)
{
    return QString::fromStdString(filesafe::quotedText(text.toStdString(), limit));
}

// Escaped only: for a line composed elsewhere that may carry outside text.
inline QString visibleOutside(const QString& text)
{
    return QString::fromStdString(filesafe::visibleText(text.toStdString()));
}
