/*
 * Serves channel labels to views as a flat list, with optional alternate names and DC offset
 * texts. A label's text is its fixed key: nameMap replaces it only when a name is shown, while
 * lookups and selections go by the original text. Changes go through setters that send the
 * matching model signals.
 */
#include "graphs/GraphLabelModel.h"

GraphLabelModel::GraphLabelModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int GraphLabelModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row of this flat list and has no children.
    return parent.isValid() ? 0 : static_cast<int>(labels.size());
}

QString GraphLabelModel::shownName(const GraphLabel& label) const
{
    const auto it = nameMap.find(label.text);
    return it == nameMap.end() ? label.text : it->second;
}

QVariant GraphLabelModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= labels.size())
        return {};
    const GraphLabel& label = labels.at(index.row());
    switch (role) {
    case LabelTextRole:
        return shownName(label);
    case OffsetRole:
        return label.offset;
    case SensorNumRole:
        return label.sensorNum;
    case DcOffsetRole:
        return label.dcOffset;
    default:
        return {};
    }
}

QHash<int, QByteArray> GraphLabelModel::roleNames() const
{
    static const QHash<int, QByteArray> roles{
        {LabelTextRole, "labelText"}, {OffsetRole, "offset"}, {SensorNumRole, "sensorNum"}, {DcOffsetRole, "dcOffset"}};
    return roles;
}

// Replaces all rows. The labels have to be in place before the names are applied, because
// applyAlternateName ignores a text it cannot find among them.
void GraphLabelModel::setChannelList(const std::vector<GraphLabel>& newLabels, const GraphLabelNameMap& names)
{
    // DC offsets survive a list change for the channels that stay.
    std::map<QString, QString> keptDc;
    for (const GraphLabel& l : labels)
        if (!l.dcOffset.isEmpty())
            keptDc.emplace(l.text, l.dcOffset);

    beginResetModel();
    labels.clear();
    nameMap.clear();
    for (GraphLabel l : newLabels) {
        if (const auto it = keptDc.find(l.text); it != keptDc.end())
            l.dcOffset = it->second;
        labels.append(l);
    }
    // Inside the reset the views re-read everything: no row notifications.
    for (const auto& [text, alternate] : names)
        applyAlternateName(text, alternate);
    endResetModel();
}

void GraphLabelModel::setDcOffsets(const std::vector<float>& values)
{
    // Values belong to rows by position, so a list of another length is ignored as a whole.
    if (values.size() != static_cast<std::size_t>(labels.size()) || labels.isEmpty())
        return;
    // Three decimals in exponent form: 0.00025 becomes 2.500e-04.
    for (qsizetype i = 0; i < labels.size(); ++i)
        labels[i].dcOffset = QString::number(values[static_cast<std::size_t>(i)], 'e', 3);
    Q_EMIT dataChanged(index(0), index(static_cast<int>(labels.size()) - 1), {DcOffsetRole});
}

void GraphLabelModel::setAlternateName(const QString& text, const QString& alternate)
{
    const int row = applyAlternateName(text, alternate);
    // An empty role list tells the views that any role may have changed.
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {});
}

// Changes nameMap without notifying, so it can also run inside a model reset. Gives the row to
// refresh, or -1 if the text is unknown or there was no name to remove.
int GraphLabelModel::applyAlternateName(const QString& text, const QString& alternate)
{
    qsizetype row = -1;
    for (qsizetype i = 0; i < labels.size(); ++i)
        if (labels[i].text == text) {
            row = i;
            break;
        }
    if (row < 0)
        return -1;
    const auto it = nameMap.find(text);
    // Also ensures that the erase below gets a valid iterator.
    if (it == nameMap.end() && alternate.isEmpty())
        return -1;
    if (alternate.isEmpty())
        nameMap.erase(it);
    else
        nameMap[text] = alternate;
    return static_cast<int>(row);
}

QStringList GraphLabelModel::channelNames() const
{
    QStringList out;
    for (const GraphLabel& l : labels)
        out.append(shownName(l));
    return out;
}

// selected holds original texts, not shown names, whereas the result carries the shown names. Its
// order is that of the rows, and selected texts without a row are left out.
GraphChannelList GraphLabelModel::selectedChannels(const QStringList& selected) const
{
    GraphChannelList out;
    for (const GraphLabel& l : labels)
        if (selected.contains(l.text))
            out.append(GraphChannel{shownName(l), l.sensorNum, false});
    return out;
}
