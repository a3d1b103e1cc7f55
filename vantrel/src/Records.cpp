// Out-of-line destructors anchor the type information of the polymorphic records and
// of System in the library, so dynamic_cast works across the library boundary.
#include "vantrel/System.h"
#include "vantrel/SystemConfig.h"

namespace Vantrel {

VantrelSlotConfig::~VantrelSlotConfig() = default;
VantrelPeripheralDriverConfig::~VantrelPeripheralDriverConfig() = default;
System::~System() = default;

} // namespace Vantrel
