#pragma once

// What the connect page says above its chassis list when the list cannot speak
// for itself: the chassis of the session was lost (and is not back yet), or a
// search found none, with what the operator does next.

#include <QString>
#include <QStringList>

// lostChassis: the chassis whose session ended unasked, empty when none did;
// cutRecording: the file of a recording that loss ended early, empty for none;
// found: the names the last search listed; searched: whether a search has run.
// Empty when the list says enough.
QString connectPageNotice(const QString& lostChassis, const QString& cutRecording, const QStringList& found,
                          bool searched);
