// The demo server's converged adapters after the utility's own discovery: the name operations on an
// FCoE function, its FFV name through the mailbox (printed request and answer, refusals) and a
// controller's as discovery recorded it, and the dump command's file.
#include "AdapterClass.h"
#include "CnaDump.h"
#include "Ffv.h"
#include "FrontEndFixture.h"
#include "Reset.h"
#include "SimServerFixture.h"
#include "Wwn.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

namespace {

class ConvergedSim : public DiscoveredServerTest {
protected:
    void SetUp() override
    {
        DiscoveredServerTest::SetUp();
        if (HasFatalFailure())
            return;
        fcoe = FirstEntry([](uint32_t i) { return isQBFCoEDevId(i); });
        nic = FirstEntry([](uint32_t i) { return isQBNICDevId(i); });
        ASSERT_NE(fcoe, UINT32_MAX);
        ASSERT_NE(nic, UINT32_MAX);
        gWWN[0] = gWWN[1] = gWWNN[0] = gWWNN[1] = 0;
    }
    // An attribute of the FCoE function's FC host, found once by its port name at start.
    std::string Sysfs(const char* attr)
    {
        if (hostDir.empty()) {
            vsk_brdinfo boards[8] = {};
            VSK_InitDiagEnv(boards, 8);
            char name[24];
            uint64_t w = 0;
            for (uint8_t b : boards[fcoe].a_wwpn)
                w = w << 8 | b;
            std::snprintf(name, sizeof name, "0x%016llx", static_cast<unsigned long long>(w));
            for (const auto& e : std::filesystem::directory_iterator("/sys/class/fc_host"))
                if (Line(e.path() / "port_name") == name)
                    hostDir = e.path();
        }
        return Line(hostDir / attr);
    }
    static std::string Line(const std::filesystem::path& p)
    {
        std::ifstream in(p);
        std::string line;
        std::getline(in, line);
        return line;
    }

    std::filesystem::path hostDir;

    // Journal lines written since the last call.
    std::string Journal()
    {
        const std::string all = simserver::ReadFile(state + "/journal");
        const std::string fresh = all.substr(std::min(seen, all.size()));
        seen = all.size();
        return fresh;
    }
    void Faults(const std::string& rules) { simserver::WriteFile(state + "/faults", rules); }
    size_t seen = 0;
    uint32_t fcoe = UINT32_MAX, nic = UINT32_MAX;
};

TEST_F(ConvergedSim, DemoFcoeFunctionTakesTheNameOperations)
{
    ASSERT_EQ(gAdapters[fcoe].sli4, 1u);
    ASSERT_EQ(Sysfs("port_name"), "0x10000090fa5a0014");
    gWWN[0] = 0x10000090;
    gWWN[1] = 0xFA5A0099;
    EXPECT_EQ(changeWWN(fcoe, 1), 0u);
    EXPECT_EQ(Sysfs("port_name"), "0x10000090fa5a0099");

    gWWN[1] = 0xFA5A0098;
    EXPECT_EQ(changeVWWN(fcoe), 0u);
    EXPECT_EQ(ResetAdapter1(fcoe), 0u);
    EXPECT_EQ(Sysfs("port_name"), "0x10000090fa5a0098");
    EXPECT_EQ(clearVolatileWWN(fcoe, 1), 0u);
    EXPECT_EQ(Sysfs("port_name"), "0x10000090fa5a0099");

    // its factory name (region 32) saved, then restored from the file and from the region
    const std::string file = state + "/demo-wwn.bin";
    ReadAndSaveWWN(fcoe, file.c_str());
    EXPECT_EQ(WIN_Error, 0u);
    EXPECT_EQ(RestoreWWN(fcoe, file.c_str()), 0u);
    EXPECT_EQ(Sysfs("port_name"), "0x10000090fa5a0014");
    EXPECT_EQ(Sysfs("node_name"), "0x20000090fa5a0014");
    gWWN[1] = 0xFA5A0097;
    EXPECT_EQ(changeWWN(fcoe, 1), 0u);
    EXPECT_EQ(restoreOriginalWWN(fcoe, 1), 0u);
    EXPECT_EQ(Sysfs("port_name"), "0x10000090fa5a0014");
}

TEST_F(ConvergedSim, FfvNameOfTheFcoeFunctionWrittenAndReadBack)
{
    std::array<uint8_t, kFfvNameBytes> name{};
    Journal();
    testing::internal::CaptureStdout();
    ASSERT_EQ(VendorManageFFV_Write(fcoe, "11.2.156"), 0u);
    ASSERT_EQ(VendorManageFFV_Read(fcoe, name), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), "11.2.156");
    EXPECT_NE(out.find("\nFFV Write Request - VSK_IssueMboxWithRetryV2\npSubCmd->opCode           = 2\n"
                       "pSubCmd->subSystem        = 13\npSubCmd->timeout          = 0\n"
                       "pSubCmd->requestLength    = 36\npSubCmd->version          = 0\n"
                       "pSubCmd->opType           = 1\npSubCmd->ffv_length       = 8\n\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nFFV Read Response - VSK_IssueMboxWithRetryV2\nvskStatus                 = 0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("pSubRsp->ffv              = 11.2.156\n"), std::string::npos) << out;
    EXPECT_EQ(simserver::Count(Journal(), "subsystem=19 opcode=0x2"), 2u);
    // One name for the whole controller: the management library's stand-in keeps it, the adapter
    // keeps none of its own.
    EXPECT_NE(simserver::ReadFile(state + "/kova/state").find("/FFVName\t11.2.156\n"), std::string::npos);
    for (const auto& a : std::filesystem::directory_iterator(state + "/adapters"))
        EXPECT_EQ(simserver::ReadFile(a.path() / "state").find("ffv_name"), std::string::npos) << a.path();
}

TEST_F(ConvergedSim, FfvFailuresAreReportedAsFailures)
{
    std::array<uint8_t, kFfvNameBytes> name{};
    name.fill(0xEE);
    // an answer that claims more than it holds: nothing is copied
    Faults("mbox SLI_CONFIG word=36:40\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(VendorManageFFV_Read(fcoe, name), kFfvReadFailed);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("actualLength (40) > responseLength (36)\n"), std::string::npos);
    EXPECT_EQ(name[0], 0xEE);
    // the adapter refuses the name
    Faults("mbox SLI_CONFIG word=28:0x1802\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(VendorManageFFV_Write(fcoe, "x"), kFfvWriteFailed);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("mbox response status           = 2\n"
                                                          "mbox response additionalStatus = 18\n"),
              std::string::npos);
    Faults("mbox SLI_CONFIG errno=EIO\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(VendorManageFFV_Write(fcoe, "x"), kFfvWriteFailed);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("vskStatus = "), std::string::npos);
    // no extended SLI-4 mailbox (a NIC function is no board of the library): nothing is sent
    Journal();
    testing::internal::CaptureStdout();
    EXPECT_EQ(VendorManageFFV_Write(nic, "x"), kFfvWriteFailed);
    EXPECT_EQ(VendorManageFFV_Read(nic, name), kFfvReadFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Extended mode not supported!\nExtended mode not supported!\n");
    EXPECT_EQ(simserver::Count(Journal(), "req=mbox"), 0u);
}

TEST_F(ConvergedSim, FfvNameOfAControllerThroughTheManagementLibrary)
{
    std::array<uint8_t, kFfvNameBytes> name{};
    ASSERT_EQ(VendorManageFFV_ReadViaKOVA(nic, name), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), "ZQE-7102");
    StrandcoreEntry* c = StrandcoreAt(gAdapters[nic].controllerIndex);
    ASSERT_NE(c, nullptr);
    // a new name goes to the controller, which answers it from then on
    ASSERT_EQ(VendorManageFFV_WriteViaKOVA(nic, "a name longer than the thirty-two bytes"), 0u);
    auto props = std::make_unique<KalQbProperties>();
    ASSERT_EQ(KAL_GetQBProperties(c->tag, props.get()), 0);
    EXPECT_STREQ(props->FFVName, "a name longer than the thirty-tw");
    std::snprintf(c->properties.FFVName, sizeof c->properties.FFVName, "Not Available");
    EXPECT_EQ(VendorManageFFV_ReadViaKOVA(nic, name), kFfvNotAvailable);
    gKOVA = 0;
    EXPECT_EQ(VendorManageFFV_ReadViaKOVA(nic, name), kFfvNoKova);
    EXPECT_EQ(VendorManageFFV_WriteViaKOVA(nic, "x"), kFfvNoKova);
}

TEST_F(ConvergedSim, DumpFileNamedFromHostSerialAndTime)
{
    // The dump lands in the current directory: a fresh one inside the build tree.
    char dir[] = "dumpXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(dir), 0);
    const std::string where = VdxDumpDirectory();
    testing::internal::CaptureStdout();
    const uint32_t rc = Dump(nic, 1, 1, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    char host[kHostNameMax] = {};
    ASSERT_EQ(GetHostName(host, sizeof host), 0);
    ASSERT_EQ(::chdir(here), 0);
    EXPECT_EQ(rc, 0u) << out;
    std::smatch m;
    const std::regex created("Successfully created (.*/" + std::string(host) + "_ZQ5A0012345_[0-9]{6}-[0-9]{6}\\.vdx)\\.\n");
    ASSERT_TRUE(std::regex_match(out, m, created)) << out;
    EXPECT_EQ(m[1].str().rfind(where, 0), 0u) << m[1];
    struct stat st {};
    EXPECT_EQ(::lstat(m[1].str().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ::unlink(m[1].str().c_str());
    ::rmdir(dir);

    gKOVA = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Dump(nic, 1, 1, 0), kDumpNoKova);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "KOVA not available\n");
    EXPECT_EQ(WIN_Error, kDumpNoKova);
}

TEST_F(ConvergedSim, DumpFileNameParts)
{
    char host[kHostNameMax + 1] = {};
    EXPECT_EQ(GetHostName(host, kHostNameMax + 1), 4);
    EXPECT_EQ(GetHostName(host, 4), 0);
    EXPECT_LE(std::strlen(host), 3u);

    const struct {
        const char* name;
        const char* host;
        const char* serial;
        const char* stamp;
        const char* file;
    } cases[] = {
        {"plain", "demo", "ZQ5A0012345", "261217-061500", "/d/demo_ZQ5A0012345_261217-061500.vdx"},
        {"no local time", "demo", "ZQ5A0012345", "", "/d/demo_ZQ5A0012345_.vdx"},
        {"names that would leave the directory", "../../etc", "a/../b c", "1", "/d/etc_a..bc_1.vdx"},
        {"a hidden file", ".x", ".", "1", "/d/x__1.vdx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VdxDumpFileName("/d/", c.host, c.serial, c.stamp), c.file) << c.name;
    // The longest directory the command uses, the longest host name and a long serial number: the
    // serial number gives way, the extension and the time stamp stay.
    const std::string dir = "/" + std::string(kDumpDirectoryMax - 1, 'd') + "/";
    const std::string host63(kHostNameMax - 1, 'h');
    const std::string name = VdxDumpFileName(dir, host63.c_str(), std::string(200, 's').c_str(), "261217-061500");
    EXPECT_EQ(name.size(), kDumpNameMax);
    EXPECT_EQ(name.rfind(dir + host63 + "_sss", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 18), "_261217-061500.vdx") << name;
    // A directory that leaves no room for the name's own parts gives no name at all.
    EXPECT_EQ(VdxDumpFileName(std::string(250, 'd') + "/", "h", "s", "t"), "");

    std::time_t when = 0;
    EXPECT_EQ(VdxTimeStamp(&when).size(), 13u);
    EXPECT_EQ(VdxTimeStamp(nullptr), "");

    // a current directory longer than 126 characters is not used
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    std::string deep = state + "/";
    while (deep.size() <= kDumpDirectoryMax)
        deep += "deeper/";
    std::filesystem::create_directories(deep);
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    EXPECT_EQ(VdxDumpDirectory(), "/usr/sbin/tolvane/");
    ASSERT_EQ(::chdir(here), 0);
    EXPECT_EQ(VdxDumpDirectory(), std::string(here) + "/");
}

}  // namespace
