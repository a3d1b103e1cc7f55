#pragma once

#include "vantrel/fiff/FiffChInfo.h"
#include "vantrel/fiff/FiffExtension.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace FIFFLIB {

// Measurement info of a raw FIFF file (the names follow MNE-Python's `info`).
class FiffInfo {
public:
    float sfreq = 0.0f;
    int nchan = 0;
    QStringList ch_names;          // file order
    QList<FiffChInfo> chs;         // file order, same length as ch_names
    QStringList bads;
    float highpass = 0.0f;
    float lowpass = 0.0f;
    QString filename;
    std::optional<int64_t> measDateSecs;   // UTC, seconds since the epoch
    int32_t measDateUsecs = 0;
    std::optional<float> lineFreq;
    QString description;
    QString experimenter;
    QString proj_name;
    FiffExtension extension;

    bool isEmpty() const { return nchan <= 0; }
    // Row of a channel name, -1 when absent.
    int channelIndex(const QString& name) const { return ch_names.indexOf(name); }
};

} // namespace FIFFLIB
