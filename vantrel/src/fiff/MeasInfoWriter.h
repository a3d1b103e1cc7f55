#pragma once

#include "fiff/TagBuffer.h"
#include "vantrel/fiff/FiffInfo.h"

#include <optional>
#include <string>
#include <vector>

namespace FIFFLIB::detail {

struct FileReference {
    int32_t role = 0;
    std::string fileName; // bare name, same folder
    int32_t fileNum = 0;
    FiffId fileId{};
};

// Short (at most 15 byte) channel names for the classic channel records, unique
// within the file; the full names travel in the extended channel blocks.
std::vector<std::string> shortChannelNames(const QStringList& names);

// Appends the whole measurement-info block.
void appendMeasInfo(TagBuffer& out, const FiffInfo& info, int32_t dataPackType,
                    const std::optional<FileReference>& previousFile);

void appendReference(TagBuffer& out, const FileReference& ref);

std::string extensionToJson(const FiffExtension& ext);
// False when the text is not a valid extension (it is then ignored).
bool extensionFromJson(const std::string& text, int nchan, FiffExtension& ext);

} // namespace FIFFLIB::detail
