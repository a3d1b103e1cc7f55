#pragma once

// Everything the application uses of the device library.
#include "vantrel/CallbackHandler.h"
#include "vantrel/DeviceInfo.h"
#include "vantrel/Enums.h"
#include "vantrel/GeoParser.h"
#include "vantrel/HpiRecords.h"
#include "vantrel/RecordingParams.h"
#include "vantrel/SampleBlock.h"
#include "vantrel/SensorRecords.h"
#include "vantrel/StreamID.h"
#include "vantrel/System.h"
#include "vantrel/SystemConfig.h"
#include "vantrel/VantrelMgr.h"
#include "vantrel/VantrelUtils.h"
#include "vantrel/WavegenConfig.h"
