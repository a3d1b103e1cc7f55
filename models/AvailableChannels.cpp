/*
 * Keeps the selected names as map keys in one ordered list and derives the rest from it and the
 * channel map: the counts, the cached display names and the groups of unselected channels. The
 * list is edited through appendSelected, replaceSelected or writeShown, which keep the counts
 * right and drop the cache but emit nothing; the calling operation then announces the selection,
 * regroups where needed and updates the pending state. ChannelModel reads the groups directly, so
 * they change between preRefreshChannels and postRefreshChannels.
 */
#include "models/AvailableChannels.h"

#include <QSet>

#include <algorithm>
#include <set>

namespace {

const QString& displayName(const QString& name, const ChannelEntry& entry)
{
    return entry.alternateName.isEmpty() ? name : entry.alternateName;
}

} // namespace

AvailableChannels::AvailableChannels(QObject* parent)
    : QObject(parent)
{
    model.setSource(this);
}

QStringList AvailableChannels::channelsSelected() const
{
    // Empty after a change to the selection, to the map's names or to an alternate name. Names the
    // map lacks are left out, so the result can be shorter than the selected list.
    if (!shownCache) {
        QStringList shown;
        shown.reserve(selected.size());
        for (const QString& name : selected) {
            auto it = channelMap.find(name);
            if (it != channelMap.end())
                shown.append(displayName(it->first, it->second));
        }
        shownCache = std::move(shown);
    }
    return *shownCache;
}

// ---- selection bookkeeping -------------------------------------------------------

void AvailableChannels::appendSelected(const QString& name)
{
    selected.append(name);
    ++selectedCount[name];
    if (!channelMap.contains(name))
        ++absentSelected;
    shownCache.reset();
}

void AvailableChannels::replaceSelected(QStringList names)
{
    selected = std::move(names);
    selectedCount.clear();
    absentSelected = 0;
    for (const QString& name : std::as_const(selected)) {
        ++selectedCount[name];
        if (!channelMap.contains(name))
            ++absentSelected;
    }
    shownCache.reset();
}

void AvailableChannels::selectionChanged()
{
    Q_EMIT channelsSelectedChanged();
}

// Translates rows of the dialog into list positions: with a, x, b selected and x lost from the
// map, the result is 0, 2, so row 1 stands for b at position 2.
QList<int> AvailableChannels::shownPositions() const
{
    QList<int> positions;
    positions.reserve(selected.size());
    for (int i = 0; i < selected.size(); ++i) {
        if (channelMap.contains(selected[i]))
            positions.append(i);
    }
    return positions;
}

QStringList AvailableChannels::namesAt(const QList<int>& positions) const
{
    QStringList names;
    names.reserve(positions.size());
    for (int p : positions)
        names.append(selected[p]);
    return names;
}

// Expects positions from shownPositions, with the list unchanged since, and a permutation of the
// same names; positions of lost names are not written, so those names keep their places.
void AvailableChannels::writeShown(const QList<int>& positions, const QStringList& names)
{
    // Only the order changes: the counts stay valid.
    for (int i = 0; i < positions.size(); ++i)
        selected[positions[i]] = names[i];
    shownCache.reset();
}

void AvailableChannels::setHavePendingChanges(bool pending)
{
    if (pendingFlag == pending)
        return;
    pendingFlag = pending;
    Q_EMIT havePendingChangesChanged();
}

// Clearing the flag can also end a pending state that came from lost names; the
// "Apply" button follows the property, so announce every change of it.
void AvailableChannels::finishPendingChange(bool pending, bool wasPending)
{
    // With one lost name and the flag clear, wasPending is true; once the name is dropped the flag
    // still compares equal, and just the second test sees the property go from true to false.
    const bool flagChanged = pendingFlag != pending;
    pendingFlag = pending;
    if (flagChanged || wasPending != havePendingChanges())
        Q_EMIT havePendingChangesChanged();
}

// ---- groups ----------------------------------------------------------------------

void AvailableChannels::rebuildGroups()
{
    Q_EMIT preRefreshChannels();
    // Both orders matter to the binary searches below: this map sorts the types by QString's
    // operator<, and walking channelMap yields each type's names in NaturalLess order.
    std::map<QString, std::pair<QStringList, QStringList>> byType;
    for (const auto& [name, entry] : channelMap) {
        if (!inGroups(entry, name))
            continue;
        auto& [keys, shown] = byType[entry.dataType];
        keys.append(name);
        shown.append(displayName(name, entry));
    }
    groupList.clear();
    groupKeys.clear();
    for (auto& [dataType, lists] : byType) {
        groupList.append(ChannelGroup{dataType, std::move(lists.second)});
        groupKeys.append(std::move(lists.first));
    }
    groupsStale = false;
    Q_EMIT postRefreshChannels();
}

int AvailableChannels::groupIndex(const QString& dataType) const
{
    auto it = std::lower_bound(groupList.cbegin(), groupList.cend(), dataType,
        [](const ChannelGroup& g, const QString& key) { return g.channelStr < key; });
    if (it == groupList.cend() || it->channelStr != dataType)
        return -1;
    return static_cast<int>(it - groupList.cbegin());
}

void AvailableChannels::insertIntoGroup(const QString& dataType, const QString& name, const QString& shown)
{
    // The search gives both the group and the place for a missing one: with types A and C present,
    // B yields index 1 and is inserted between them.
    auto git = std::lower_bound(groupList.cbegin(), groupList.cend(), dataType,
        [](const ChannelGroup& g, const QString& key) { return g.channelStr < key; });
    const int gi = static_cast<int>(git - groupList.cbegin());
    if (git == groupList.cend() || git->channelStr != dataType) {
        groupList.insert(gi, ChannelGroup{dataType, {}});
        groupKeys.insert(gi, QStringList{});
    }
    QStringList& keys = groupKeys[gi];
    // The place comes from the channel names, since alternate names need not be in order: s2
    // between s1 and s10 gets position 1, and its display name goes to the same position.
    const int pos = static_cast<int>(std::lower_bound(keys.cbegin(), keys.cend(), name, NaturalLess{}) - keys.cbegin());
    keys.insert(pos, name);
    groupList[gi].channelList.insert(pos, shown);
}

void AvailableChannels::removeFromGroup(const QString& dataType, const QString& name)
{
    const int gi = groupIndex(dataType);
    if (gi < 0)
        return;
    QStringList& keys = groupKeys[gi];
    auto kit = std::lower_bound(keys.cbegin(), keys.cend(), name, NaturalLess{});
    if (kit == keys.cend() || *kit != name)
        return;
    const int pos = static_cast<int>(kit - keys.cbegin());
    keys.removeAt(pos);
    groupList[gi].channelList.removeAt(pos);
    if (keys.isEmpty()) {
        groupKeys.removeAt(gi);
        groupList.removeAt(gi);
    }
}

void AvailableChannels::updateGroupOf(const QString& name)
{
    // With other rows out of date, correcting one is not enough. The rebuild emits its own refresh
    // signals, so it runs before any are emitted here and model resets do not nest.
    if (groupsStale) {
        rebuildGroups();
        return;
    }
    Q_EMIT preRefreshChannels();
    const auto it = channelMap.find(name);
    if (it != channelMap.end()) {
        const ChannelEntry& entry = it->second;
        const int gi = groupIndex(entry.dataType);
        int pos = -1;
        if (gi >= 0) {
            const QStringList& keys = groupKeys[gi];
            auto kit = std::lower_bound(keys.cbegin(), keys.cend(), name, NaturalLess{});
            if (kit != keys.cend() && *kit == name)
                pos = static_cast<int>(kit - keys.cbegin());
        }
        const bool wanted = inGroups(entry, name);
        if (wanted && pos >= 0)
            groupList[gi].channelList[pos] = displayName(name, entry);
        else if (wanted)
            insertIntoGroup(entry.dataType, name, displayName(name, entry));
        else if (pos >= 0)
            removeFromGroup(entry.dataType, name);
    }
    Q_EMIT postRefreshChannels();
}

// ---- the dialog's operations -----------------------------------------------------

void AvailableChannels::setListBads(bool listBads)
{
    if (listBads == listBadsFlag)
        return;
    listBadsFlag = listBads;
    Q_EMIT listBadsChanged();
    selectionChanged();
    rebuildGroups();
}

void AvailableChannels::removeSelections(QList<int> indices)
{
    const QList<int> positions = shownPositions();
    const std::set<int> rows(indices.cbegin(), indices.cend());
    QStringList kept = selected;
    // Going from the highest row down keeps the remaining positions valid: for rows 0 and 2,
    // removing row 2 first leaves row 0 where it was. The set has already dropped duplicates,
    // which would remove a second name.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (*it >= 0 && *it < positions.size())
            kept.removeAt(positions[*it]);
    }
    replaceSelected(std::move(kept));
    selectionChanged();
    rebuildGroups();
    setHavePendingChanges(true);
}

QList<int> AvailableChannels::moveChannelsUp(QList<int> indices)
{
    const QList<int> positions = shownPositions();
    const std::set<int> rows(indices.cbegin(), indices.cend());
    if (rows.contains(0))
        return indices;
    QStringList names = namesAt(positions);
    // Ascending order moves neighbours together: a, b, c, d with rows 1 and 2 becomes b, a, c, d
    // and then b, c, a, d. Descending order would carry c to the front past b.
    for (int k = 1; k < names.size(); ++k) {
        if (rows.contains(k))
            names.swapItemsAt(k - 1, k);
    }
    writeShown(positions, names);
    selectionChanged();
    setHavePendingChanges(true);
    QList<int> result;
    for (int row : rows)
        result.append(row - 1);
    return result;
}

QList<int> AvailableChannels::moveChannelsDown(QList<int> indices)
{
    const QList<int> positions = shownPositions();
    const std::set<int> rows(indices.cbegin(), indices.cend());
    const int count = static_cast<int>(positions.size());
    if (rows.contains(count - 1))
        return indices;
    QStringList names = namesAt(positions);
    // Mirrors moveChannelsUp, so it runs downwards: a, b, c, d with rows 1 and 2 becomes a, b, d,
    // c and then a, d, b, c.
    for (int k = count - 2; k >= 0; --k) {
        if (rows.contains(k))
            names.swapItemsAt(k, k + 1);
    }
    writeShown(positions, names);
    selectionChanged();
    setHavePendingChanges(true);
    QList<int> result;
    for (int row : rows)
        result.append(row + 1);
    return result;
}

// Splits the shown rows into the chosen ones ("moved") and the rest, both in row
// order, and puts the moved block first or last.
QList<int> AvailableChannels::moveSelectedToEnd(const QList<int>& indices, bool top)
{
    const QList<int> positions = shownPositions();
    const QSet<int> rows(indices.cbegin(), indices.cend());
    const QStringList names = namesAt(positions);
    QStringList moved;
    QStringList rest;
    for (int i = 0; i < names.size(); ++i)
        (rows.contains(i) ? moved : rest).append(names[i]);
    QList<int> result;
    // Of five rows with 1 and 3 chosen, three remain, so the moved names land on rows 3 and 4 at
    // the bottom or 0 and 1 at the top.
    const int first = top ? 0 : static_cast<int>(rest.size());
    for (int i = 0; i < moved.size(); ++i)
        result.append(first + i);
    writeShown(positions, top ? moved + rest : rest + moved);
    selectionChanged();
    setHavePendingChanges(true);
    return result;
}

QList<int> AvailableChannels::moveSelectedToTop(QList<int> indices)
{
    return moveSelectedToEnd(indices, true);
}

QList<int> AvailableChannels::moveSelectedToBottom(QList<int> indices)
{
    return moveSelectedToEnd(indices, false);
}

void AvailableChannels::clearSelection()
{
    // Read before replaceSelected, which zeroes the count of lost names and so can itself end the
    // pending state.
    const bool wasPending = havePendingChanges();
    replaceSelected({});
    selectionChanged();
    rebuildGroups();
    finishPendingChange(false, wasPending);
}

void AvailableChannels::moveChannelToSelected(QString dataType, QStringList names)
{
    const QSet<QString> wanted(names.cbegin(), names.cend());
    // Appends in map order, whatever the order of names, and matches the alternate name too
    // because that is the text the groups show. No signal is emitted, so
    // completeMoveChannelToSelected must follow, and one such call can cover several types.
    for (const auto& [name, entry] : channelMap) {
        if (entry.dataType != dataType || isSelected(name))
            continue;
        if (wanted.contains(name) || (!entry.alternateName.isEmpty() && wanted.contains(entry.alternateName))) {
            appendSelected(name);
            // The groups catch up at completeMoveChannelToSelected.
            groupsStale = true;
        }
    }
}

void AvailableChannels::completeMoveChannelToSelected()
{
    selectionChanged();
    rebuildGroups();
    setHavePendingChanges(true);
}

void AvailableChannels::activateSelections()
{
    const bool wasPending = havePendingChanges();
    // Lost names go before activateSelectionsSig, so its receivers find a selection that the map
    // fully covers. These names have no row in the groups, so no rebuild is needed.
    if (absentSelected > 0) {
        QStringList kept;
        kept.reserve(selected.size());
        for (const QString& name : std::as_const(selected)) {
            if (channelMap.contains(name))
                kept.append(name);
        }
        replaceSelected(std::move(kept));
        selectionChanged();
    }
    Q_EMIT activateSelectionsSig();
    finishPendingChange(false, wasPending);
}

void AvailableChannels::sortSelectedByType(bool asc)
{
    std::map<QString, QStringList> byType;
    // Walking the map drops lost names and leaves each type's names in natural order.
    for (const auto& [name, entry] : channelMap) {
        if (isSelected(name))
            byType[entry.dataType].append(name);
    }
    QStringList sorted;
    for (const auto& [dataType, names] : byType)
        sorted += names;
    // Reverses types and names alike: type A with s1, s2 and type B with s3 give s3, s2, s1.
    if (!asc)
        std::reverse(sorted.begin(), sorted.end());
    replaceSelected(std::move(sorted));
    selectionChanged();
    setHavePendingChanges(true);
}

void AvailableChannels::sortSelectedByName(bool asc)
{
    QStringList sorted = selected;
    std::sort(sorted.begin(), sorted.end(), NaturalLess{});
    if (!asc)
        std::reverse(sorted.begin(), sorted.end());
    replaceSelected(std::move(sorted));
    selectionChanged();
    setHavePendingChanges(true);
}

// ---- the owner's operations ------------------------------------------------------

void AvailableChannels::setChannels(ChannelMap channels)
{
    const bool hadSelection = !selected.isEmpty();
    channelMap = std::move(channels);
    replaceSelected({});
    rebuildGroups();
    // The right pane must not keep showing the names just dropped.
    if (hadSelection) {
        selectionChanged();
        Q_EMIT havePendingChangesChanged();
    }
}

void AvailableChannels::addChannel(const QString& name, const ChannelEntry& info)
{
    if (channelMap.try_emplace(name, info).second) {
        // Entries of a name that was selected when the map lost it count as present again: the
        // absent count falls from 1 to 0 and the row returns at its old place.
        absentSelected -= selectedCount.value(name);
        shownCache.reset();
    }
    updateGroupOf(name);
    if (isSelected(name) || (!info.alternateName.isEmpty() && isSelected(info.alternateName))) {
        selectionChanged();
        Q_EMIT havePendingChangesChanged();
    }
}

void AvailableChannels::removeChannel(const QString& name)
{
    const auto it = channelMap.find(name);
    if (it == channelMap.end())
        return;
    const ChannelEntry entry = it->second;
    const bool wasSelected =
        isSelected(name) || (!entry.alternateName.isEmpty() && isSelected(entry.alternateName));
    const bool wasShown = inGroups(entry, name);
    channelMap.erase(it);
    // The name stays selected but now counts as absent, which keeps havePendingChanges true at
    // least until the name is dropped or the channel returns.
    absentSelected += selectedCount.value(name);
    shownCache.reset();
    if (wasSelected) {
        // Selected through its alternate name, the channel still has a row.
        if (wasShown)
            groupsStale = true;
        selectionChanged();
        Q_EMIT havePendingChangesChanged();
        return;
    }
    if (groupsStale) {
        rebuildGroups();
        return;
    }
    Q_EMIT preRefreshChannels();
    removeFromGroup(entry.dataType, name);
    Q_EMIT postRefreshChannels();
}

void AvailableChannels::refreshChannels()
{
    for (const auto& [name, entry] : channelMap) {
        // Names already selected keep their places and the others follow in natural order;
        // activation comes at once, without the dialog's "Apply".
        if ((listBadsFlag || !entry.bad) && !isSelected(name))
            appendSelected(name);
    }
    selectionChanged();
    rebuildGroups();
    activateSelections();
}

void AvailableChannels::setSelectedChannels(const QStringList& names)
{
    // Adds to the selection instead of replacing it. appendSelected counts a name at once, so a
    // repeated one is skipped by the same test.
    for (const QString& name : names) {
        if (!isSelected(name) && channelMap.contains(name))
            appendSelected(name);
    }
    selectionChanged();
    rebuildGroups();
    activateSelections();
}

void AvailableChannels::setAlternateName(const QString& name, const QString& alternateName)
{
    const auto it = channelMap.find(name);
    if (it == channelMap.end())
        return;
    it->second.alternateName = alternateName;
    shownCache.reset();
    if (isSelected(name))
        selectionChanged();
    else
        updateGroupOf(name);
}

void AvailableChannels::onSensorBadChanged(int sensorNum, bool markedAsBad)
{
    bool changed = false;
    for (auto& [name, entry] : channelMap) {
        // The scan goes through the whole map since several channels can share a sensor number;
        // entries already in the wanted state do not count as a change.
        if (entry.sensorNum == sensorNum && entry.bad != markedAsBad) {
            entry.bad = markedAsBad;
            changed = true;
        }
    }
    if (!changed)
        return;
    selectionChanged();
    rebuildGroups();
    setHavePendingChanges(true);
}
