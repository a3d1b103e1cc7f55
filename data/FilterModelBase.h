#pragma once

// The editable list of filter records of one filter chain (a live window's or
// the offline analysis's) and the named filter sets saved from it. Belongs to
// the GUI thread.

#include "data/FilterClassWrapper.h"
#include "data/FilterConfig.h"
#include "data/FilterModel.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class FilterModelBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(FilterModel* filterModel READ filterModel NOTIFY filterModelChanged)
    Q_PROPERTY(QStringList filterClasses READ filterClasses CONSTANT)
    Q_PROPERTY(QStringList availableFilters READ availableFilters NOTIFY availableFiltersChanged)
    Q_PROPERTY(QStringList filterChannels READ filterChannels CONSTANT)
public:
    explicit FilterModelBase(QObject* parent = nullptr);

    // A new Line filter takes its frequency from the "line_freq" setting, 50 Hz
    // when absent. A source set here replaces the setting (tests): it fills the
    // value and returns true when set.
    using LineFreqSource = std::function<bool(double&)>;
    static void setLineFreqSource(LineFreqSource source);

    FilterModel* filterModel() { return &model; }
    QStringList filterClasses() const { return filterClassNames; }
    QStringList availableFilters() const;
    QStringList filterChannels() const { return channelNames; }

    void setFilterChannels(const QList<int>& groups, int defaultChannel);
    const QList<FilterConfig>& filterConfigs() const { return configs; }
    bool allFiltersEnabled() const;
    void resetFilters();
    void appendFilterConfig(const FilterConfig& config);
    void updateFilterLoaded(const QString& name);
    void clearFilterLoaded();

    Q_INVOKABLE QString getFilterLoaded() const { return loadedName; }
    Q_INVOKABLE void addFilter(FilterClass c);
    Q_INVOKABLE void removeFilter(int idx, bool clear);
    Q_INVOKABLE void removeFilter(int idx) { removeFilter(idx, true); }
    Q_INVOKABLE void saveFilters(QString filterName);
    Q_INVOKABLE void loadFilters(QString filterName);
    Q_INVOKABLE bool updateFilterFreq(int idx, double freq);
    Q_INVOKABLE void updateFilterType(int idx, FilterType type);
    Q_INVOKABLE void updateFilterOrder(int idx, int order);
    Q_INVOKABLE void updateFilterEnabled(int idx, bool enabled);
    Q_INVOKABLE void setAllFiltersEnabled(bool enabled);
    Q_INVOKABLE void updateNotchDelta(int idx, double delta);
    Q_INVOKABLE void updateFilterChannel(int idx, QString channelName);

Q_SIGNALS:
    void filterModelChanged();
    void filterLoadedChanged(QString filter);
    void availableFiltersChanged();
    void preFilterConfigClear();
    void postFilterConfigClear();
    void preFilterConfigAdd();
    void postFilterConfigAdd();
    void preFilterConfigRemove(int idx);
    void postFilterConfigRemove();
    void filterConfigDataChanged(int idx);
    void filterConfigEnabledChanged(int idx, bool enabled);
    void allFiltersEnabledChanged();

private:
    bool validIndex(int idx) const { return idx >= 0 && idx < configs.size(); }

    QList<FilterConfig> configs;
    FilterModel model;
    QString loadedName;
    QStringList channelNames;
    int defaultChannel = 0;
};
