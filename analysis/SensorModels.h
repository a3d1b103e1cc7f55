#pragma once

// The channel and sensor models of the loaded recording: the channel list and its
// selection for the traces, sensor records, bad marks, scaling, the helmet layout
// and the operator's sensor selection. GUI thread only.

#include "models/AvailableChannels.h"
#include "models/BadSensors.h"
#include "models/ScalingModel.h"
#include "models/SensorInfoModel.h"
#include "models/SensorInfoSelectedProxyModel.h"
#include "models/TwoDViewModel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <set>
#include <vector>

class FiffReader;
namespace Vantrel {
class GeoParser;
}

namespace analysis {

class SensorModels : public QObject {
    Q_OBJECT
public:
    explicit SensorModels(QObject* parent = nullptr);

    AvailableChannels& channels() { return channelList; }
    const AvailableChannels& channels() const { return channelList; }
    BadSensors& bads() { return badSensorSet; }
    const BadSensors& bads() const { return badSensorSet; }
    ScalingModel& scaling() { return scalingModel; }
    const ScalingModel& scaling() const { return scalingModel; }
    TwoDViewModel& layout() { return helmetLayout; }
    const TwoDViewModel& layout() const { return helmetLayout; }
    // The sensor records of the selected sensors.
    SensorInfoSelectedProxyModel* selectedSensorInfo();

    // Fills the models from a loaded recording; no geometry leaves the layout empty.
    void fill(const FiffReader& reader, const std::shared_ptr<Vantrel::GeoParser>& geometry);
    // Empties the models; the selected sensors are reported unselected.
    void clear();
    // Exactly `wanted` marked bad.
    void restoreBadSensors(const std::vector<int>& wanted);

    QString channelDataType(const QString& name) const;
    bool channelMarkedBad(const QString& name) const;

    bool isSelected(int sensorNum) const { return selectedSensors.count(sensorNum) > 0; }
    void toggleSelected(int sensorNum);
    void selectOnly(int sensorNum);
    QList<int> selected() const;
    bool anySelectedMarkedBad() const;
    bool allSelectedMarkedBad() const;
    void setSelectedMarkedBad(bool markedAsBad);

Q_SIGNALS:
    void sensorSelected(int sensorNum, bool selected);
    void selectedSensorInfoChanged();

private:
    AvailableChannels channelList;
    SensorInfoModel sensorInfo;
    SensorInfoSelectedProxyModel sensorInfoSelected;
    BadSensors badSensorSet;
    ScalingModel scalingModel;
    TwoDViewModel helmetLayout;
    std::set<int> selectedSensors;
};

} // namespace analysis
