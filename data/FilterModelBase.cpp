/*
 * Owns the filter records and tells the row model and other listeners about changes to them.
 * Single-record edits check the index, skip a value that is already set, change the record and
 * then signal it; adding, removing and clearing are bracketed by a pre and a post signal. Adding
 * or changing a record also clears the name of the loaded set, so loading and saving set that name
 * as their last step.
 */
#include "data/FilterModelBase.h"

#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "app/FilterConfigFile.h"

namespace {

FilterModelBase::LineFreqSource& lineFreqSource()
{
    static FilterModelBase::LineFreqSource source;
    return source;
}

constexpr double kDefaultLineFreq = 50.0;

} // namespace

FilterModelBase::FilterModelBase(QObject* parent) : QObject(parent)
{
    // The model connects first, and direct slots run in connection order: its row insertion is
    // finished before clearFilterLoaded signals a changed name.
    model.setFilterModelBase(this);
    connect(this, &FilterModelBase::filterConfigDataChanged, this, &FilterModelBase::clearFilterLoaded);
    connect(this, &FilterModelBase::postFilterConfigAdd, this, &FilterModelBase::clearFilterLoaded);
}

// Applies to every object in the process; an empty function brings the setting back into use.
void FilterModelBase::setLineFreqSource(LineFreqSource source)
{
    lineFreqSource() = std::move(source);
}

QStringList FilterModelBase::availableFilters() const
{
    // The leading empty entry is there even without a file; loadFilters ignores it.
    QStringList names{QString()};
    if (FilterConfigFile* file = FilterConfigFile::instance())
        names += file->filterSetNames();
    return names;
}

void FilterModelBase::setFilterChannels(const QList<int>& groups, int newDefaultChannel)
{
    channelNames.clear();
    for (int group : groups)
        channelNames << filterChannelName(group);
    defaultChannel = newDefaultChannel;
}

bool FilterModelBase::allFiltersEnabled() const
{
    // An empty list counts as not all enabled, though the loop below would yield true.
    if (configs.isEmpty())
        return false;
    for (const FilterConfig& c : configs)
        if (!c.enabled)
            return false;
    return true;
}

void FilterModelBase::addFilter(FilterClass cls)
{
    vantrel::log::get("GUIBackend")->info("addFilter {}", static_cast<int>(cls));
    FilterConfig c;
    c.filterClass = cls;
    c.channel = defaultChannel;
    c.freq = -1.0;
    c.order = 2;
    c.type = FilterClassWrapper::FilterTypeButterworth;
    c.enabled = false;
    c.notchDelta = -1.0;
    c.id = nextFilterConfigId();
    if (cls == FilterClassWrapper::FilterClassLine) {
        double lineFreq = kDefaultLineFreq;
        if (lineFreqSource()) {
            // A source that returns false may still have written to the value, so the default is
            // put back.
            if (!lineFreqSource()(lineFreq))
                lineFreq = kDefaultLineFreq;
        } else if (VantrelConfig* settings = VantrelConfig::instance()) {
            lineFreq = settings->getLineFreq().value_or(kDefaultLineFreq);
        }
        c.freq = lineFreq;
        c.order = 8;
        c.notchDelta = 3.0;
    } else if (cls == FilterClassWrapper::FilterClassNotch) {
        c.order = 4;
    }
    appendFilterConfig(c);
}

void FilterModelBase::appendFilterConfig(const FilterConfig& config)
{
    vantrel::log::get("GUIBackend")->info("addFilter: {}", config);
    // The pre signal must come before the append, as the model takes the new row number from the
    // current size.
    Q_EMIT preFilterConfigAdd();
    configs.append(config);
    Q_EMIT postFilterConfigAdd();
}

void FilterModelBase::removeFilter(int idx, bool clear)
{
    // Removal is not connected to clearFilterLoaded, so the caller's flag decides whether the set
    // name is dropped.
    if (clear)
        clearFilterLoaded();
    if (!validIndex(idx))
        return;
    vantrel::log::get("GUIBackend")->info("Remove filter: {}", configs.at(idx).id);
    Q_EMIT preFilterConfigRemove(idx);
    configs.removeAt(idx);
    Q_EMIT postFilterConfigRemove();
}

void FilterModelBase::saveFilters(QString filterName)
{
    vantrel::log::get("GUIBackend")->info("Saving filters: {}", filterName.toStdString());
    FilterConfigFile* file = FilterConfigFile::instance();
    if (!file) // released at shutdown
        return;
    file->setFilterSet(filterName, configs);
    Q_EMIT availableFiltersChanged();
    updateFilterLoaded(filterName);
}

void FilterModelBase::loadFilters(QString filterName)
{
    vantrel::log::get("GUIBackend")->info("Load filters: {}", filterName.toStdString());
    // Loading the current name again does nothing; once an edit has cleared the name, the same set
    // can be loaded afresh.
    if (filterName.isEmpty() || filterName == loadedName)
        return;
    resetFilters();
    FilterConfigFile* file = FilterConfigFile::instance();
    const QList<FilterConfig> set = file ? file->getFilterSet(filterName) : QList<FilterConfig>();
    for (const FilterConfig& c : set)
        appendFilterConfig(c);
    // Each append above cleared the name through postFilterConfigAdd, so it can only be set after
    // the loop.
    updateFilterLoaded(filterName);
}

bool FilterModelBase::updateFilterFreq(int idx, double freq)
{
    if (!validIndex(idx) || configs[idx].freq == freq)
        return false;
    configs[idx].freq = freq;
    Q_EMIT filterConfigDataChanged(idx);
    return true;
}

void FilterModelBase::updateFilterType(int idx, FilterType type)
{
    if (!validIndex(idx) || configs[idx].type == type)
        return;
    configs[idx].type = type;
    Q_EMIT filterConfigDataChanged(idx);
}

void FilterModelBase::updateFilterOrder(int idx, int order)
{
    if (!validIndex(idx) || configs[idx].order == order)
        return;
    configs[idx].order = order;
    Q_EMIT filterConfigDataChanged(idx);
}

void FilterModelBase::updateFilterEnabled(int idx, bool enabled)
{
    if (!validIndex(idx) || configs[idx].enabled == enabled)
        return;
    configs[idx].enabled = enabled;
    Q_EMIT filterConfigDataChanged(idx);
    Q_EMIT filterConfigEnabledChanged(idx, enabled);
}

void FilterModelBase::setAllFiltersEnabled(bool enabled)
{
    bool changed = false;
    // Each changed row is signalled on its own, the summary once: enabling a list of on, off, off
    // gives two filterConfigDataChanged and one allFiltersEnabledChanged.
    for (int i = 0; i < configs.size(); ++i) {
        if (configs[i].enabled == enabled)
            continue;
        configs[i].enabled = enabled;
        changed = true;
        Q_EMIT filterConfigDataChanged(i);
    }
    if (changed)
        Q_EMIT allFiltersEnabledChanged();
}

void FilterModelBase::updateNotchDelta(int idx, double delta)
{
    if (!validIndex(idx) || configs[idx].notchDelta == delta)
        return;
    configs[idx].notchDelta = delta;
    Q_EMIT filterConfigDataChanged(idx);
}

void FilterModelBase::updateFilterChannel(int idx, QString channelName)
{
    if (!validIndex(idx))
        return;
    // The stored channel is the position in filterChannelNames, not in channelNames; an unknown
    // name gives -1 and is ignored.
    const int channel = filterChannelNames.indexOf(channelName);
    if (channel < 0 || channel == configs[idx].channel)
        return;
    configs[idx].channel = channel;
    Q_EMIT filterConfigDataChanged(idx);
}

void FilterModelBase::resetFilters()
{
    Q_EMIT preFilterConfigClear();
    configs.clear();
    Q_EMIT postFilterConfigClear();
    updateFilterLoaded(QString());
}

void FilterModelBase::updateFilterLoaded(const QString& name)
{
    // Repeated clears during a run of edits stop here, so filterLoadedChanged is emitted once.
    if (name == loadedName)
        return;
    vantrel::log::get("GUIBackend")->info("updateFilterLoaded {}", name.toStdString());
    loadedName = name;
    Q_EMIT filterLoadedChanged(name);
}

void FilterModelBase::clearFilterLoaded()
{
    vantrel::log::get("GUIBackend")->info("clearFilterLoaded");
    updateFilterLoaded(QString());
}
