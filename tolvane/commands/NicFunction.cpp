// Finding the NIC function entry of an adapter-list entry by its addresses.
#include "NicFunction.h"

#include "AdapterList.h"
#include "CommonCode.h"
#include "Kal.h"
#include "TolvaneErrorCodes.h"

#include <algorithm>
#include <cstring>

uint32_t LocateNICPhysicalHBAPtr(uint32_t index, std::vector<NicFunctionEntry>*& functions, uint32_t& functionIndex)
{
    functions = nullptr;
    if (gKOVA == 0) {
        PrintThree("KOVA not available\n");
        return tolvane_code::kNoKova;
    }
    StrandcoreEntry* controller = index < gAdapters.size() ? StrandcoreAt(gAdapters[index].controllerIndex) : nullptr;
    if (controller != nullptr) {
        functions = &controller->nicFunctions;
        const AdapterListEntry& e = gAdapters[index];
        const size_t count = std::min<size_t>(controller->nicCount, controller->nicFunctions.size());
        for (const auto* address : {&e.factoryMacAddress, &e.permanentMacAddress}) {
            // An address that could not be read is kept as all 0xFF (or all zeros): it would match
            // another function whose read failed the same way, never this one by right.
            if (isNewMacAddress(*address) == 0) {
                continue;
            }
            for (size_t i = 0; i < count; ++i) {
                const KalNicFunctionRecord& r = controller->nicFunctions[i].record;
                const uint8_t* theirs = address == &e.factoryMacAddress ? r.FactoryDefaultMACAddress
                                                                        : r.PermanentMACAddress;
                if (std::memcmp(theirs, *address, sizeof *address) == 0) {
                    functionIndex = static_cast<uint32_t>(i);
                    return tolvane_code::kOk;
                }
            }
        }
    }
    PrintThree("MAC Address not found\n");
    return kNicNotFound;
}
