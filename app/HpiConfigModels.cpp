/*
 * Declares two list models as tables: the list in HpiConfig to read, the roles with a function
 * that computes each value, and the signals to follow. ListFollowingModel does the rest, looking
 * up the role and calling its function on the entry of the requested row, so no row data is stored
 * here.
 */
#include "app/HpiConfigModels.h"

#include "app/HpiConfig.h"

// The signals are given in the order of the members of Follows, and the two add signals have the
// same type, so the compiler would not notice a swap. No row-change signal is set.
HpiConfigModel::HpiConfigModel(QObject* parent)
    : ListFollowingModel(parent, &HpiConfig::configEntries,
                         {
                             {FrequencyRole, "hpiFrequency", fieldValue<&HpiConfigEntry::frequency>},
                             {AmplitudeRole, "hpiAmplitude", fieldValue<&HpiConfigEntry::amplitude>},
                             {DurationRole, "hpiDuration", fieldValue<&HpiConfigEntry::duration>},
                             {EnabledRole, "hpiEnabled", fieldValue<&HpiConfigEntry::enabled>},
                             {ConfiguredRole, "configured",
                              [](const HpiConfigEntry& e) { return QVariant(e.isValid()); }},
                         },
                         {&HpiConfig::preHpiConfigAdd, &HpiConfig::postHpiConfigAdd, &HpiConfig::preHpiConfigRemove,
                          &HpiConfig::postHpiConfigRemove})
{
}

HpiConfigModel::~HpiConfigModel() = default;

// A placement shows a landmark by its name and any other name as "Custom", the
// name itself in its own role.
HpiPositionModel::HpiPositionModel(QObject* parent)
    : ListFollowingModel(parent, &HpiConfig::positionEntries,
                         {
                             {NumberRole, "hpiNumber", fieldValue<&HpiPositionEntry::number>},
                             {EnabledRole, "hpiEnabled", fieldValue<&HpiPositionEntry::enabled>},
                             {PositionRole, "hpiPosition",
                              [](const HpiPositionEntry& e) {
                                  const QString position = QString::fromStdString(e.position);
                                  // An empty name stays empty so that an unnamed placement does
                                  // not show as "Custom": "" gives "", "Cz" gives "Cz", "Left ear"
                                  // gives "Custom".
                                  if (position.isEmpty() || HpiConfig::isLandmark(e.position))
                                      return QVariant(position);
                                  return QVariant(QStringLiteral("Custom"));
                              }},
                             {CustomPositionRole, "hpiCustomPosition",
                              [](const HpiPositionEntry& e) {
                                  // The counterpart of the role above: "Left ear" gives "Left
                                  // ear", "Cz" gives an empty string.
                                  return QVariant(HpiConfig::isLandmark(e.position) ? QString()
                                                                                     : QString::fromStdString(e.position));
                              }},
                         })
{
}

HpiPositionModel::~HpiPositionModel() = default;
