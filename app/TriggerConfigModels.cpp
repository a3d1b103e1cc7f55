/*
 * Sets up two ListFollowingModel bases, one for digital and one for analog trigger entries. Each
 * constructor hands its base the TriggerConfig accessor for its rows, a role table built by
 * triggerRoles, and the TriggerConfig members that announce changes. A further field needs both a
 * role number in the model's enum and a line in its role table.
 */
#include "app/TriggerConfigModels.h"

#include "app/TriggerConfig.h"

namespace {

// The roles both kinds share, then the kind's own.
template <typename Entry>
std::vector<ListRole<Entry>> triggerRoles(std::initializer_list<ListRole<Entry>> own)
{
    using R = TriggerSharedRoles;
    // Entry must have the members name, triggerNumber, configured and chan. Qt::UserRole is 256,
    // so these roles take 256 to 259 and a kind's own start at 260.
    std::vector<ListRole<Entry>> roles{
        {R::TriggerNameRole, "triggerName", fieldValue<&Entry::name>},
        {R::TriggerNumberRole, "triggerNumber", fieldValue<&Entry::triggerNumber>},
        {R::ConfiguredRole, "configured", fieldValue<&Entry::configured>},
        {R::SourceChannelRole, "sourceChannel", fieldValue<&Entry::chan>},
    };
    roles.insert(roles.end(), own);
    return roles;
}

} // namespace

// The five members go by position: before and after an add, before and after a remove, then data
// changed.
TriggerConfigDigitalModel::TriggerConfigDigitalModel(QObject* parent)
    : ListFollowingModel(parent, &TriggerConfig::digitalEntries,
                         triggerRoles<TriggerConfigDigital>({
                             {ConditionRole, "condition", fieldValue<&TriggerConfigDigital::condition>},
                             {MaskRole, "mask", fieldValue<&TriggerConfigDigital::mask>},
                         }),
                         {&TriggerConfig::preTriggerConfigDigitalAdd, &TriggerConfig::postTriggerConfigDigitalAdd,
                          &TriggerConfig::preTriggerConfigDigitalRemove, &TriggerConfig::postTriggerConfigDigitalRemove,
                          &TriggerConfig::triggerConfigDigitalDataChanged})
{
}

TriggerConfigDigitalModel::~TriggerConfigDigitalModel() = default;

// ThresholdRole is 261, the same number as MaskRole in the digital model, so a role number has
// meaning only together with its model.
TriggerConfigAnalogModel::TriggerConfigAnalogModel(QObject* parent)
    : ListFollowingModel(parent, &TriggerConfig::analogEntries,
                         triggerRoles<TriggerConfigAnalog>({
                             {GreaterThanRole, "greaterThan", fieldValue<&TriggerConfigAnalog::greaterThan>},
                             {ThresholdRole, "threshold", fieldValue<&TriggerConfigAnalog::thresh>},
                         }),
                         {&TriggerConfig::preTriggerConfigAnalogAdd, &TriggerConfig::postTriggerConfigAnalogAdd,
                          &TriggerConfig::preTriggerConfigAnalogRemove, &TriggerConfig::postTriggerConfigAnalogRemove,
                          &TriggerConfig::triggerConfigAnalogDataChanged})
{
}

TriggerConfigAnalogModel::~TriggerConfigAnalogModel() = default;
