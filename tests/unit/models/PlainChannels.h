/*
 * Keeps the channel map, the ordered selection and the groups of unselected channels, and records
 * emitted signals as text so that two runs can be compared step by step. An operation changes the
 * state directly and then logs its signals, so the order of the calls inside it is part of the
 * result. A selected name may be absent from the map: it stays in the selection, is left out of
 * the shown list and makes the state pending. Row arguments count shown names, and shownPos()
 * translates them into positions in the selection. moveToSelected() logs nothing and leaves the
 * groups as they were, so completeMove() has to follow it.
 */
#pragma once

// The channel-selection rules as written, rebuilding everything on every change:
// the reference that AvailableChannels' incremental upkeep is compared with (in
// the randomised test and the channel-arrival benchmark).

#include "models/AvailableChannels.h"
#include "models/NaturalOrder.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>


// The rules as written, rebuilding everything on every change; the class under
// test must end every step in the same state with the same signals.
class PlainChannels
{
public:
    ChannelMap map;
    // Map keys in the user's order, not alternate names. removeChannel() leaves a name here, so a
    // channel that comes back reappears at its old place.
    QStringList selected;
    bool listBads = false;
    bool pending = false;
    std::vector<std::pair<QString, QStringList>> groups;
    std::vector<std::string> signalLog;

    bool absentAny() const
    {
        return std::any_of(selected.cbegin(), selected.cend(), [this](const QString& n) { return !map.contains(n); });
    }
    // The flag alone is not the pending state: an absent selected name makes it true as well.
    bool havePending() const { return pending || absentAny(); }
    QString display(const QString& name) const
    {
        const ChannelEntry& e = map.at(name);
        return e.alternateName.isEmpty() ? name : e.alternateName;
    }
    QStringList shown() const
    {
        QStringList out;
        for (const QString& n : selected)
            if (map.contains(n))
                out.append(display(n));
        return out;
    }
    // Entry i is the position in selected of shown row i. With selected {a, x, b} and x absent
    // from the map the result is {0, 2}.
    QList<int> shownPos() const
    {
        QList<int> out;
        for (int i = 0; i < selected.size(); ++i)
            if (map.contains(selected[i]))
                out.append(i);
        return out;
    }
    void emitS(const char* s) { signalLog.emplace_back(s); }
    // Types come out sorted by the std::map key, and channels within a type in map order. A type
    // without an eligible channel gets no group, because its list is created by the first append.
    void rebuild()
    {
        emitS("pre");
        std::map<QString, QStringList> byType;
        for (const auto& [n, e] : map)
            if ((listBads || !e.bad) && !selected.contains(n))
                byType[e.dataType].append(display(n));
        groups.assign(byType.begin(), byType.end());
        emitS("post");
    }
    // wasPending has to be the value of havePending() from before the caller's change. Comparing
    // it catches the case where the flag stays false but the last absent name was dropped.
    void setPending(bool v, bool wasPending)
    {
        const bool changed = pending != v;
        pending = v;
        if (changed || wasPending != havePending())
            emitS("pending");
    }
    // Applies a reordering of the shown names back into their positions.
    template <typename F>
    void reorder(F f)
    {
        // The function sees just the present names and must return as many as it got; absent ones
        // keep their positions. With {a, x, b} and x absent, swapping the two shown names gives
        // {b, x, a}.
        const QList<int> pos = shownPos();
        QStringList names;
        for (int p : pos)
            names.append(selected[p]);
        names = f(names);
        for (int i = 0; i < pos.size(); ++i)
            selected[pos[i]] = names[i];
    }

    void setChannels(ChannelMap m)
    {
        const bool had = !selected.isEmpty();
        selected.clear();
        map = std::move(m);
        rebuild();
        if (had) {
            emitS("selected");
            emitS("pending");
        }
    }
    void addChannel(const QString& n, const ChannelEntry& e)
    {
        // An entry already stored under this name is kept, since try_emplace does not overwrite.
        map.try_emplace(n, e);
        rebuild();
        if (selected.contains(n) || (!e.alternateName.isEmpty() && selected.contains(e.alternateName))) {
            emitS("selected");
            emitS("pending");
        }
    }
    void removeChannel(const QString& n)
    {
        auto it = map.find(n);
        if (it == map.end())
            return;
        // Must be worked out before the erase, which invalidates the iterator.
        const bool was = selected.contains(n) || (!it->second.alternateName.isEmpty() && selected.contains(it->second.alternateName));
        map.erase(it);
        if (was) {
            emitS("selected");
            emitS("pending");
        } else {
            rebuild();
        }
    }
    void activate()
    {
        // Taken before absent names are dropped, since dropping them can itself end the pending
        // state.
        const bool was = havePending();
        QStringList kept;
        for (const QString& n : selected)
            if (map.contains(n))
                kept.append(n);
        if (kept.size() != selected.size()) {
            selected = kept;
            emitS("selected");
        }
        emitS("activate");
        setPending(false, was);
    }
    // Appends the eligible channels in map order behind the existing selection. The rebuild then
    // uses the same condition, so the groups end up empty.
    void refresh()
    {
        for (const auto& [n, e] : map)
            if ((listBads || !e.bad) && !selected.contains(n))
                selected.append(n);
        emitS("selected");
        rebuild();
        activate();
    }
    // Adds to the selection and does not replace it. Unknown names are skipped, and a name given
    // twice is taken once because the check sees the earlier append.
    void setSelected(const QStringList& names)
    {
        for (const QString& n : names)
            if (!selected.contains(n) && map.contains(n))
                selected.append(n);
        emitS("selected");
        rebuild();
        activate();
    }
    void setAlternate(const QString& n, const QString& alt)
    {
        auto it = map.find(n);
        if (it == map.end())
            return;
        it->second.alternateName = alt;
        if (selected.contains(n))
            emitS("selected");
        else
            rebuild();
    }
    // One sensor can feed several channels; however many of them change, the signals are logged
    // once.
    void sensorBad(int sensor, bool bad)
    {
        bool changed = false;
        for (auto& [n, e] : map)
            if (e.sensorNum == sensor && e.bad != bad) {
                e.bad = bad;
                changed = true;
            }
        if (!changed)
            return;
        emitS("selected");
        rebuild();
        setPending(true, havePending());
    }
    void setListBadsTo(bool v)
    {
        if (v == listBads)
            return;
        listBads = v;
        emitS("listBads");
        emitS("selected");
        rebuild();
    }
    // Matches a channel by its own or its alternate name. The order of the additions is that of
    // the map, not that of names.
    void moveToSelected(const QString& type, const QStringList& names)
    {
        for (const auto& [n, e] : map)
            if (e.dataType == type && !selected.contains(n)
                && (names.contains(n) || (!e.alternateName.isEmpty() && names.contains(e.alternateName))))
                selected.append(n);
    }
    void completeMove()
    {
        emitS("selected");
        rebuild();
        setPending(true, havePending());
    }
    void removeRows(const QList<int>& rows)
    {
        const QList<int> pos = shownPos();
        std::set<int> s(rows.begin(), rows.end());
        // Goes from the highest row down so that the remaining entries of pos stay valid. For {a,
        // x, b} with x absent, rows {0, 1} remove position 2 and then 0.
        for (auto it = s.rbegin(); it != s.rend(); ++it)
            if (*it >= 0 && *it < pos.size())
                selected.removeAt(pos[*it]);
        emitS("selected");
        rebuild();
        setPending(true, havePending());
    }
    void clear()
    {
        const bool was = havePending();
        selected.clear();
        emitS("selected");
        rebuild();
        setPending(false, was);
    }
    QList<int> up(const QList<int>& rows)
    {
        std::set<int> s(rows.begin(), rows.end());
        // With the first row among them nothing moves, and the rows go back as given.
        if (s.contains(0))
            return rows;
        reorder([&](QStringList n) {
            // Ascending order moves a block as a whole: rows {1, 2} of {a, b, c, d} give {b, a, c,
            // d} and then {b, c, a, d}.
            for (int k = 1; k < n.size(); ++k)
                if (s.contains(k))
                    n.swapItemsAt(k - 1, k);
            return n;
        });
        emitS("selected");
        setPending(true, havePending());
        QList<int> r;
        for (int i : s)
            r.append(i - 1);
        return r;
    }
    QList<int> down(const QList<int>& rows)
    {
        std::set<int> s(rows.begin(), rows.end());
        if (s.contains(int(shownPos().size()) - 1))
            return rows;
        reorder([&](QStringList n) {
            // Descending for the same reason as the ascending loop in up(): rows {1, 2} of {a, b,
            // c, d} end as {a, d, b, c}.
            for (int k = int(n.size()) - 2; k >= 0; --k)
                if (s.contains(k))
                    n.swapItemsAt(k, k + 1);
            return n;
        });
        emitS("selected");
        setPending(true, havePending());
        QList<int> r;
        for (int i : s)
            r.append(i + 1);
        return r;
    }
    QList<int> toEnd(const QList<int>& rows, bool top)
    {
        std::set<int> s(rows.begin(), rows.end());
        QList<int> r;
        reorder([&](const QStringList& n) {
            QStringList moved, rest;
            // Splitting in one pass keeps the relative order on both sides. Rows {1, 3} of {a, b,
            // c, d} sent to the bottom give {a, c, b, d} and the new rows {2, 3}.
            for (int i = 0; i < n.size(); ++i)
                (s.contains(i) ? moved : rest).append(n[i]);
            for (int i = 0; i < moved.size(); ++i)
                r.append(top ? i : i + int(rest.size()));
            return top ? moved + rest : rest + moved;
        });
        emitS("selected");
        setPending(true, havePending());
        return r;
    }
    void sortName(bool asc)
    {
        // Sorts the whole selection, absent names included, by channel name and not by the
        // displayed one.
        std::sort(selected.begin(), selected.end(), NaturalLess{});
        if (!asc)
            std::reverse(selected.begin(), selected.end());
        emitS("selected");
        setPending(true, havePending());
    }
    // Rebuilds the selection from the map, so absent names drop out. Descending reverses the whole
    // list, and with it the order within a type.
    void sortType(bool asc)
    {
        std::map<QString, QStringList> byType;
        for (const auto& [n, e] : map)
            if (selected.contains(n))
                byType[e.dataType].append(n);
        selected.clear();
        for (const auto& [t, l] : byType)
            selected += l;
        if (!asc)
            std::reverse(selected.begin(), selected.end());
        emitS("selected");
        setPending(true, havePending());
    }
};
