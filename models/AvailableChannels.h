#pragma once

// The channels one graph could show and the ordered list of those the operator
// chose. The channel-selection dialog edits it; the owner (a graph item or the
// analysis backend) feeds it the channels it knows and applies the selection on
// activateSelectionsSig.
//
// Index arguments and results of the dialog's operations are rows of
// channelsSelected: a selected name that the channel map lost is not shown, so it
// keeps its place in the selected list and drops out at activateSelections.
//
// Single-channel changes keep the group list up to date incrementally and keep a
// count of the selected names, so a connection that announces thousands of
// channels one by one costs what each channel changes, not the whole map.

#include "models/ChannelModel.h"
#include "models/NaturalOrder.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <concepts>
#include <map>
#include <optional>

struct ChannelEntry {
    QString dataType;      // grouping key; the same text the scaling model gets
    bool bad = false;      // the channel's sensor is marked bad
    QString alternateName; // display name when not empty
    int sensorNum = -1;    // -1 for channels without a sensor
};

// One row of the left pane: a data type and the display names of its channels.
struct ChannelGroup {
    QString channelStr;
    QStringList channelList;
};

// Ordered naturally by channel name (s1, s2 ... s10), as the dialog lists them.
using ChannelMap = std::map<QString, ChannelEntry, NaturalLess>;

class AvailableChannels : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(ChannelModel* channelModel READ channelModel CONSTANT)
    Q_PROPERTY(QStringList channelsSelected READ channelsSelected NOTIFY channelsSelectedChanged)
    Q_PROPERTY(bool listBads READ listBads WRITE setListBads NOTIFY listBadsChanged)
    Q_PROPERTY(bool havePendingChanges READ havePendingChanges NOTIFY havePendingChangesChanged)

public:
    explicit AvailableChannels(QObject* parent = nullptr);

    ChannelModel* channelModel() { return &model; }
    QStringList channelsSelected() const;
    bool listBads() const { return listBadsFlag; }
    bool havePendingChanges() const { return pendingFlag || absentSelected > 0; }

    Q_INVOKABLE void setListBads(bool listBads);
    Q_INVOKABLE void removeSelections(QList<int> indices);
    Q_INVOKABLE QList<int> moveChannelsUp(QList<int> indices);
    Q_INVOKABLE QList<int> moveChannelsDown(QList<int> indices);
    Q_INVOKABLE QList<int> moveSelectedToTop(QList<int> indices);
    Q_INVOKABLE QList<int> moveSelectedToBottom(QList<int> indices);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void moveChannelToSelected(QString dataType, QStringList names);
    Q_INVOKABLE void completeMoveChannelToSelected();
    Q_INVOKABLE void activateSelections();
    Q_INVOKABLE void sortSelectedByType(bool asc);
    Q_INVOKABLE void sortSelectedByName(bool asc);

    // The owner's operations.
    void setChannels(ChannelMap channels);
    // The same from a map in another order (a template, so that a braced list
    // still means a ChannelMap).
    template <typename OtherLess>
        requires(!std::same_as<OtherLess, NaturalLess>)
    void setChannels(const std::map<QString, ChannelEntry, OtherLess>& channels)
    {
        setChannels(ChannelMap(channels.cbegin(), channels.cend()));
    }
    void addChannel(const QString& name, const ChannelEntry& info);
    void removeChannel(const QString& name);
    void refreshChannels();
    void setSelectedChannels(const QStringList& names);
    void setAlternateName(const QString& name, const QString& alternateName);
    void onSensorBadChanged(int sensorNum, bool markedAsBad);

    // The selected channel names (map keys), in display order; may name channels
    // the map no longer holds until activateSelections.
    const QStringList& selectedList() const { return selected; }
    const ChannelMap& channels() const { return channelMap; }
    const QList<ChannelGroup>& groups() const { return groupList; }

Q_SIGNALS:
    void channelsSelectedChanged();
    void listBadsChanged();
    void havePendingChangesChanged();
    void activateSelectionsSig();
    void preRefreshChannels();
    void postRefreshChannels();

private:
    bool isSelected(const QString& name) const { return selectedCount.contains(name); }
    bool inGroups(const ChannelEntry& entry, const QString& name) const
    {
        return (listBadsFlag || !entry.bad) && !isSelected(name);
    }
    void appendSelected(const QString& name);
    void replaceSelected(QStringList names);
    void selectionChanged();

    // Positions in the selected list of the names the map holds: the rows shown.
    QList<int> shownPositions() const;
    // Writes a rearranged sequence of shown names back into their positions.
    void writeShown(const QList<int>& positions, const QStringList& names);
    QStringList namesAt(const QList<int>& positions) const;
    QList<int> moveSelectedToEnd(const QList<int>& indices, bool top);

    void rebuildGroups();
    // Brings one channel's row into the state a full rebuild would give it.
    void updateGroupOf(const QString& name);
    void removeFromGroup(const QString& dataType, const QString& name);
    void insertIntoGroup(const QString& dataType, const QString& name, const QString& displayName);
    int groupIndex(const QString& dataType) const;

    void setHavePendingChanges(bool pending);
    void finishPendingChange(bool pending, bool wasPending);

    ChannelMap channelMap;
    QList<ChannelGroup> groupList;
    // Channel names (keys) of each group, parallel to groupList[i].channelList.
    QList<QStringList> groupKeys;
    ChannelModel model;
    QStringList selected;
    bool listBadsFlag = false;
    bool pendingFlag = false;

    // How often each name stands in the selected list, and how many of its
    // entries name no channel of the map.
    QHash<QString, int> selectedCount;
    int absentSelected = 0;
    // Set when the selection or the map changed without regrouping; the next
    // change of one channel then rebuilds all groups instead.
    bool groupsStale = false;
    mutable std::optional<QStringList> shownCache;
};
