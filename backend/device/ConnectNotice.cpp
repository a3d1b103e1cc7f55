/*
 * Picks the notice by priority: a lost chassis decides the whole answer, and the line about an
 * empty search is reached only when none was lost.
 */
#include "backend/device/ConnectNotice.h"

#include "app/ShownText.h"

QString connectPageNotice(const QString& lostChassis, const QString& cutRecording, const QStringList& found,
                          bool searched)
{
    const QString then = QStringLiteral(" is powered and on the network, then press Refresh.");
    if (!lostChassis.isEmpty()) {
        QStringList lines;
        if (!found.contains(lostChassis))
            lines.append(QStringLiteral("Lost connection to %1. Check it").arg(quotedOutside(lostChassis)) + then);
        // The recorder closed with the session: this is where the operator learns where its data went.
        if (!cutRecording.isEmpty())
            lines.append(QStringLiteral("The recording ended early; what was written is in %1.")
                             .arg(quotedOutside(cutRecording, filesafe::kShownPathLimit)));
        // If the lost chassis is listed again and no recording was cut, no line was added and the
        // join gives an empty string.
        return lines.join(QLatin1Char('\n'));
    }
    if (searched && found.isEmpty())
        return QStringLiteral("No chassis found. Check the chassis") + then;
    return {};
}
