#pragma once
// The device layer's names for the file-safety library's descriptor owner, safe
// open of a regular file and bounded read.

#include "filesafe/RegularFile.h"

namespace Vantrel::detail {

using filesafe::BoundedRead;
using filesafe::openRegularFile;
using filesafe::OwnedFd;
using filesafe::readWhole;
using filesafe::RegularFile;

} // namespace Vantrel::detail
