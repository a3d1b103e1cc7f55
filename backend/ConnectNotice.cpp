/*
 * Picks the single hint for the connect page, where an empty string means there is nothing to say.
 */
#include "backend/ConnectNotice.h"

QString connectPageNotice(const QString& lostChassis, const QStringList& found, bool searched)
{
    const QString then = QStringLiteral(" is powered and on the network, then press Refresh.");
    // A lost chassis decides alone, even when others were found.
    if (!lostChassis.isEmpty())
        return found.contains(lostChassis) ? QString()
                                           : QStringLiteral("Lost connection to %1. Check it").arg(lostChassis) + then;
    if (searched && found.isEmpty())
        return QStringLiteral("No chassis found. Check the chassis") + then;
    return {};
}
