#pragma once

// The channel labels beside a live time-series graph: one row per drawn
// channel, at the pixel row of its centre line, with its alternate name and DC
// offset text. GUI thread only.

#include <QAbstractListModel>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <vector>

#include "graphs/GraphChannel.h"

struct GraphLabel {
    QString text;
    int offset = 0;
    int sensorNum = -1;
    QString dcOffset;
};

using GraphLabelNameMap = std::map<QString, QString>;

Q_DECLARE_METATYPE(GraphLabel)
Q_DECLARE_METATYPE(std::vector<GraphLabel>)
Q_DECLARE_METATYPE(GraphLabelNameMap)

class GraphLabelModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Roles { LabelTextRole = Qt::UserRole, OffsetRole, SensorNumRole, DcOffsetRole };

    explicit GraphLabelModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setChannelList(const std::vector<GraphLabel>& labels, const GraphLabelNameMap& nameMap);
    void setDcOffsets(const std::vector<float>& values);
    void setAlternateName(const QString& text, const QString& alternate);
    QStringList channelNames() const;
    // The rows whose text is among `selected`, in row order, named as shown.
    GraphChannelList selectedChannels(const QStringList& selected) const;

private:
    QString shownName(const GraphLabel& label) const;
    // The row of the first label with that text when the name map changed, else -1.
    int applyAlternateName(const QString& text, const QString& alternate);

    QList<GraphLabel> labels;
    GraphLabelNameMap nameMap;
};
