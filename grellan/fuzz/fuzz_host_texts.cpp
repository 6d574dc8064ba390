// Fuzzes what grellan reads from the host to choose the NIC flash mechanism and to find the NIC
// functions: /proc/version, /etc/redhat-release, the lsmod and `ethtool -i` output, the modprobe
// configuration it saves without the NIC driver's lines, and the sysfs attribute files of a PCI
// function (device id, MAC address). Each text is cut as the program reads it.
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "grellan_common.h"
#include "grellan_driver.h"
#include "grellan_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(fuzz::AsText(data, std::min(size, kCaptureSize - 1)));

    const std::string release = kernelReleaseFromVersionText(text);
    FUZZ_CHECK(release.size() <= 63 && release.find_first_of(" \n") == std::string::npos);
    int major = 0;
    int minor = 0;
    int patch = 0;
    (void)kernelAllowsEthtool(release.c_str(), &major, &minor, &patch);
    (void)kernelAllowsEthtool(text.c_str(), &major, &minor, &patch);

    long rhMajor = 0;
    long rhMinor = 0;
    (void)redhatReleaseNumbers(text, &rhMajor, &rhMinor);

    if (lsmodListsModule(text, "kqnet")) {
        FUZZ_CHECK(text.find("kqnet") != std::string::npos);
    }
    const std::string firmware = ethtoolFirmwareVersion(text);
    FUZZ_CHECK(firmware.size() <= text.size());

    const std::string kept = withoutKqnetLines(text);
    FUZZ_CHECK(kept.size() <= text.size() && kept.find("kqnet") == std::string::npos);

    const std::string attribute = fuzz::AsNamedFile(data, size, "attribute");
    (void)getDeviceID(attribute.c_str());
    char mac[32];
    if (getMacAddress(mac, sizeof mac, attribute.c_str()) == 0) {
        FUZZ_CHECK(std::memchr(mac, '\0', sizeof mac) != nullptr);
    }
    return 0;
}
