#pragma once
// Numeric codes of the FIFF format used by the codec (tag kinds, block kinds,
// data types, channel kinds, units), as the public format description gives them.

#include <cstdint>

namespace FIFFLIB::fiffc {

constexpr int32_t kFileVersion = (1 << 16) | 4;

// Blocks
constexpr int32_t kBlockMeas = 100;
constexpr int32_t kBlockMeasInfo = 101;
constexpr int32_t kBlockRawData = 102;
constexpr int32_t kBlockContinuousData = 112;
constexpr int32_t kBlockChInfo = 113;
constexpr int32_t kBlockRef = 118;
constexpr int32_t kBlockIasRawData = 119;
constexpr int32_t kBlockBadChannels = 359;

// Tags
constexpr int32_t kFileId = 100;
constexpr int32_t kDirPointer = 101;
constexpr int32_t kBlockId = 103;
constexpr int32_t kBlockStart = 104;
constexpr int32_t kBlockEnd = 105;
constexpr int32_t kFreeList = 106;
constexpr int32_t kNop = 108;
constexpr int32_t kParentBlockId = 110;
constexpr int32_t kRefRole = 115;
constexpr int32_t kRefFileId = 116;
constexpr int32_t kRefFileNum = 117;
constexpr int32_t kRefFileName = 118;
constexpr int32_t kNchan = 200;
constexpr int32_t kSfreq = 201;
constexpr int32_t kDataPack = 202;
constexpr int32_t kChInfo = 203;
constexpr int32_t kMeasDate = 204;
constexpr int32_t kDescription = 206;
constexpr int32_t kFirstSample = 208;
constexpr int32_t kExperimenter = 212;
constexpr int32_t kLowpass = 219;
constexpr int32_t kCoordTrans = 222;
constexpr int32_t kHighpass = 223;
constexpr int32_t kLineFreq = 235;
constexpr int32_t kDataBuffer = 300;
constexpr int32_t kDataSkip = 301;
constexpr int32_t kDataSkipSamp = 303;
constexpr int32_t kProjName = 501;
constexpr int32_t kChScanNo = 250;
constexpr int32_t kChLogicalNo = 251;
constexpr int32_t kChKind = 252;
constexpr int32_t kChRange = 253;
constexpr int32_t kChCal = 254;
constexpr int32_t kChLoc = 255;
constexpr int32_t kChUnit = 256;
constexpr int32_t kChUnitMul = 257;
constexpr int32_t kChDacqName = 258;
constexpr int32_t kChCoilType = 350;
constexpr int32_t kChCoordFrame = 351;
constexpr int32_t kChNameList = 3507;
// Our own extension: one UTF-8 JSON text in the measurement-info block, in a tag
// kind that the format leaves unused (readers skip tags they do not know).
constexpr int32_t kVantrelExtension = 4711;

// Data types
constexpr int32_t kTypeVoid = 0;
constexpr int32_t kTypeShort = 2;
constexpr int32_t kTypeInt = 3;
constexpr int32_t kTypeFloat = 4;
constexpr int32_t kTypeDouble = 5;
constexpr int32_t kTypeString = 10;
constexpr int32_t kTypeDauPack16 = 16;
constexpr int32_t kTypeChInfoStruct = 30;
constexpr int32_t kTypeIdStruct = 31;
constexpr int32_t kTypeCoordTransStruct = 35;

constexpr int32_t kRoleNextFile = 2;
constexpr int32_t kRolePrevFile = 1;

// Channel kinds, coils, frames and units
constexpr int32_t kKindMeg = 1;
constexpr int32_t kKindStim = 3;
constexpr int32_t kKindMisc = 502;
constexpr int32_t kCoilNone = 0;
constexpr int32_t kCoilPointMagnetometer = 2000;
constexpr int32_t kFrameUnknown = 0;
constexpr int32_t kFrameDevice = 1;
constexpr int32_t kFrameHead = 4;
constexpr int32_t kUnitNone = -1;
constexpr int32_t kUnitA = 4;
constexpr int32_t kUnitV = 107;
constexpr int32_t kUnitT = 112;

constexpr int kChInfoStructSize = 96;
constexpr int kIdStructSize = 20;
constexpr int kTagHeaderSize = 16;
constexpr int kShortNameBytes = 15;

} // namespace FIFFLIB::fiffc
