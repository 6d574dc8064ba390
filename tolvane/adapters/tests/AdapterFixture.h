// Building adapter lists for tests: Fibre Channel driver ports first, converged functions after them.
#ifndef TOLVANE_TESTS_ADAPTER_FIXTURE_H
#define TOLVANE_TESTS_ADAPTER_FIXTURE_H

#include "AdapterList.h"
#include "FakeDiagServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

struct PciIds {
    uint16_t device = 0;
    uint16_t vendor = 0x10DF;
    uint16_t subsystemId = 0x0001;
    uint16_t subsystemVendor = 0x10DF;
};

inline AdapterListEntry FcPort(PciIds ids, uint32_t functionFlags = 0)
{
    AdapterListEntry e{};
    e.pciDeviceId = ids.device;
    e.pciVendorId = ids.vendor;
    e.pciSubsystemId = ids.subsystemId;
    e.pciSubsystemVendorId = ids.subsystemVendor;
    e.functionFlags = functionFlags;
    return e;
}

inline AdapterListEntry CnaFunction(PciIds ids, uint32_t functionFlags)
{
    AdapterListEntry e{};
    e.cnaDeviceId = ids.device;
    e.cnaVendorId = ids.vendor;
    e.cnaSubsystemId = ids.subsystemId;
    e.cnaSubsystemVendorId = ids.subsystemVendor;
    e.cnaValuesRead = kCnaIdsRead | kCnaLocationRead;  // as discovery read them
    e.functionFlags = functionFlags;
    return e;
}

inline void SetAdapterList(const std::vector<AdapterListEntry>& fc, const std::vector<AdapterListEntry>& cna = {})
{
    gAdapters = fc;
    gAdapters.insert(gAdapters.end(), cna.begin(), cna.end());
    gAdapterCount = static_cast<uint32_t>(fc.size());
    gTotalHBAs = static_cast<uint32_t>(gAdapters.size());
}

template <size_t N>
void SetText(char (&field)[N], const char* text)
{
    std::snprintf(field, N, "%s", text);
}

// Every test starts with an empty list, the VPD names switched on and a fresh fake.
class AdapterListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAdapterList({});
        gUseVPD_ModelName = 1;
        ResetFake();
    }
    void TearDown() override { SetAdapterList({}); }
};

#endif
