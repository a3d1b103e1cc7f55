#pragma once
// The shown-text rule (filesafe/ShownText.h) for Qt's strings: here, beneath
// the backend, the models, the analysis and the QML layer, so that each shows
// outside text through the same rule.

#include "filesafe/ShownText.h"

#include <QString>

// Outside text standing alone (a name, an id, a label): escaped and bounded.
inline QString shownOutside(const QString& text, std::size_t limit = filesafe::kShownTextLimit)
{
    return QString::fromStdString(filesafe::shownText(text.toStdString(), limit));
}

// Outside text inside a sentence: escaped, bounded and quoted so that it cannot
// end its quotes early.
inline QString quotedOutside(const QString& text, std::size_t limit = filesafe::kShownTextLimit)
{
    return QString::fromStdString(filesafe::quotedText(text.toStdString(), limit));
}

// Outside text of many lines in a field the operator may edit: each line
// escaped, the breaks kept, the whole bounded.
inline QString shownOutsideLines(const QString& text, std::size_t limit = filesafe::kShownLinesLimit)
{
    return QString::fromStdString(filesafe::shownLines(text.toStdString(), limit));
}

// What a field that showed outside text holds, as the operator left it, read
// back to the characters it stands for.
inline QString typedOutside(const QString& shown)
{
    return QString::fromStdString(filesafe::typedText(shown.toStdString()));
}

// A message worded elsewhere around raw outside text (a file error naming its
// path): escaped as outside text is, bounded as a line.
inline QString shownOutsideMessage(const std::string& message)
{
    return QString::fromStdString(filesafe::shownText(message, filesafe::kShownMessageLimit));
}
inline QString shownOutsideMessage(const QString& message)
{
    return shownOutsideMessage(message.toStdString());
}

// A line composed here that may carry outside text, as a notice or a row of the
// event log shows it: one line, bounded, nothing in it acting instead of showing.
inline QString shownMessage(const QString& text, std::size_t limit = filesafe::kShownMessageLimit)
{
    return QString::fromStdString(filesafe::shownMessage(text.toStdString(), limit));
}
