// The dispatcher: unknown words, word-count bounds, adapter checks on the 32-bit number, script-only
// commands and help.
#include "FrontEndFixture.h"
#include "TolvaneErrorCodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Dispatcher = FrontEndTest;

TEST_F(Dispatcher, UnknownWordIsReportedUpperCasedWithAnEmptyLine)
{
    EXPECT_EQ(Run({"frobnicate", "n=1"}), 26u);
    EXPECT_EQ(Output(), "% Unknown command: FROBNICATE\n\n");
    EXPECT_EQ(WIN_Error, 26u);
}

TEST_F(Dispatcher, NearMissesOfTheFactoryWordAreUnknownWords)
{
    EXPECT_EQ(Run({"QZRTxxx", "918yyy"}), 26u);
    EXPECT_EQ(Run({"QZRT", "918"}), 26u);
    EXPECT_EQ(Run({"QZRT918SETMACAD"}), 26u);
}

TEST_F(Dispatcher, AdapterNumbersAreCheckedWithAllTheirBits)
{
    MakeList(1);
    // 257 would be adapter 1 if the number were kept in 8 bits.
    EXPECT_EQ(Run({"readbootdevice", "n=257"}), 1u);
    EXPECT_EQ(Run({"readbootdevice", "n=0"}), 1u);
    EXPECT_EQ(Run({"readbootdevice", "n=4294967296"}), 1u);
    EXPECT_EQ(Run({"listwwn", "n=2"}), 1u);
    EXPECT_NE(Output().find("Invalid Adapter Number: 2"), std::string::npos);
}

TEST_F(Dispatcher, PortCheckWithKindTellsConvergedFunctionsApart)
{
    MakeList(1, {0x24});
    EXPECT_EQ(Run({"readbootdevice", "n=2"}), 71u);
    EXPECT_NE(Output().find("Command not supported on Adapter Number: 2\n"), std::string::npos);
    EXPECT_EQ(Run({"readbootdevice", "n=3"}), 1u);
    EXPECT_NE(Output().find("Invalid Adapter Number: 3\n"), std::string::npos);
}

TEST_F(Dispatcher, NicCheckNamesTheTypedNumber)
{
    MakeList(1, {0x24, 0x22});
    EXPECT_EQ(Run({"readmac", "n=2"}), 71u);
    EXPECT_NE(Output().find("Command not supported by Adapter Number: 2\n"), std::string::npos);
    EXPECT_EQ(Run({"readmac", "n=9"}), 1u);
}

TEST_F(Dispatcher, ACommandWithoutItsAdapterIsRefused)
{
    MakeList(2);
    EXPECT_EQ(Run({"pcidata"}), 50u);
    EXPECT_EQ(Run({"jumper", "s=1", "r=6"}), 50u);
    EXPECT_EQ(Run({"writesvmac", "m=001122334455", "m=001122334455"}), 50u);
}

TEST_F(Dispatcher, WordCountBounds)
{
    MakeList(1);
    EXPECT_EQ(Run({"listhba", "x", "y"}), 27u);
    EXPECT_NE(Output().find("listhba syntax error"), std::string::npos);
    EXPECT_EQ(Run({"readconfig", "n=1", "r=1"}), 27u);
    EXPECT_EQ(Run({"writeffv", "n=1", "i=1.2.3.4", "x"}), 27u);
    EXPECT_EQ(Run({"reset"}), 27u);
}

TEST_F(Dispatcher, ScriptOnlyAndNotInScriptCommands)
{
    MakeList(1);
    EXPECT_EQ(Run({"logfile", "l=x.txt"}), 28u);
    EXPECT_NE(Output().find("Logfile Command supported only in script file"), std::string::npos);
    EXPECT_EQ(Run({"logfile"}), 27u);
    EXPECT_EQ(Run({"screendisplay"}), 28u);  // tested before the word count
    EXPECT_NE(Output().find("ScreenDisplay Command supported only in script file"), std::string::npos);
    gScript = 1;
    EXPECT_EQ(Run({"writewwn", "n=1"}), 44u);
    EXPECT_EQ(Run({"screendisplay", "o=2"}), 27u);
    EXPECT_EQ(Run({"screendisplay", "o=x"}), 57u);
    EXPECT_EQ(Run({"screendisplay", "o=1"}), 0u);
    EXPECT_EQ(gScreen, 1);
    EXPECT_EQ(Run({"screendisplay", "o=0"}), 0u);
    EXPECT_EQ(gScreen, 0);
}

TEST_F(Dispatcher, HelpShowsSyntaxOrRefusesUnknownWords)
{
    EXPECT_EQ(Run({"help", "download"}), 0u);
    EXPECT_EQ(Output(),
              "Syntax: download <n=adapter> <i=path/image_filename>\n"
              "OR\nSyntax: download <a=adaptername> <i=path/image_filename>\n");
    EXPECT_EQ(Run({"?", "DOWNLOAD", "extra"}), 0u);
    EXPECT_EQ(Run({"help", "listattr"}), 27u);
    EXPECT_EQ(Output().find("Syntax Error\n") != std::string::npos, true);
    EXPECT_EQ(Run({"help", "changemac"}), 0u);
    EXPECT_EQ(Run({"changemac"}), 26u);
    EXPECT_EQ(Run({"help"}), 0u);
    std::string list = Output();
    EXPECT_EQ(list.rfind("    writevlanprops      \nEnter ./tolvane help <command> for command syntax display\n"),
              list.size() - std::string("    writevlanprops      \nEnter ./tolvane help <command> for command syntax "
                                        "display\n").size());
    EXPECT_EQ(list.find("QZRT"), std::string::npos);
}

TEST_F(Dispatcher, FactoryDefaultsOnAnEntryOfNoFamilyServed)
{
    MakeList(1);
    EXPECT_EQ(Run({"factorydefaults", "n=1"}), 71u);
    EXPECT_EQ(Output(), "factorydefaults is not supported on HBA 1\n");
}

TEST_F(Dispatcher, ListCnaPrintsNothingAndSucceeds)
{
    MakeList(1, {0x22});
    EXPECT_EQ(Run({"listcna"}), 0u);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Run({"listcna", "n=1", "x"}), 27u);
    EXPECT_EQ(Output(), "listcna syntax error\n");
}

TEST_F(Dispatcher, VpdOfOrsoloNicAndIscsiFunctionsIsRefused)
{
    MakeList(1, {0x22, 0x24, 0x22});
    gAdapters[1].cnaDeviceId = 0x0700;  // Orsolo NIC
    gAdapters[2].cnaDeviceId = 0x0702;  // Orsolo iSCSI
    gAdapters[3].cnaDeviceId = 0x0710;  // Quillet NIC
    EXPECT_EQ(Run({"vpd", "n=2"}), 71u);
    EXPECT_EQ(Output(), "Command not supported on Adapter Number: 2\n");
    EXPECT_EQ(Run({"vpd", "n=3"}), 71u);
    // Others are read (here without the management library, so the read fails).
    EXPECT_EQ(Run({"vpd", "n=4"}), 141u);
    EXPECT_NE(Output().find("Attempt to read VPD information fails. Adapter #4"), std::string::npos);
}

// The external loopback of a converged function needs its link up (a plug) before the test runs.
TEST_F(Dispatcher, ExternalLoopbackChecksThePlugFirst)
{
    MakeList(1, {0x24, 0x22});
    const std::vector<std::string> words = {"extloopback", "n=2", "p=abcd", "c=1500", "r=1"};
    gAdapters[1].linkUp = 0;
    EXPECT_EQ(Run(words), 9u);
    EXPECT_EQ(Output(), "NO loopback plug - Unable to run External Loopback\n");
    // With the link up the test itself runs; here the management library is missing.
    gAdapters[1].linkUp = 1;
    EXPECT_EQ(Run(words), 72u);
    EXPECT_EQ(Output(), "KOVA not available\n");
    // A NIC function's plug is its controller's to tell, through the management library.
    EXPECT_EQ(Run({"extloopback", "n=3", "p=abcd", "c=1500", "r=1"}), 72u);
    EXPECT_EQ(Run({"extloopback", "n=3", "p=abcd", "c=1500"}), 21u);
    EXPECT_NE(Output().find("Incorrect Test Parameters\n"), std::string::npos);
}

TEST_F(Dispatcher, NetworkLoopbacksAreForConvergedFunctionsOnly)
{
    MakeList(1, {0x22});
    for (const char* word : {"phyloopback", "macloopback"}) {
        EXPECT_EQ(Run({word, "n=1", "p=abcd", "c=1500", "r=1"}), 21u) << word;
        EXPECT_NE(Output().find("Command not supported on Adapter Number: 1\n"), std::string::npos) << word;
        EXPECT_EQ(Run({word, "n=all", "p=abcd", "c=1500", "r=1"}), 21u) << word;
    }
}

TEST_F(Dispatcher, VersionPrintsTheReleaseLine)
{
    EXPECT_EQ(Run({"version"}), 0u);
    EXPECT_EQ(Output(), "tolvane 12.0.1280.5 released on August 7, 2017\nKOVA Service Version N/A\n");
    EXPECT_EQ(Run({"version", "x", "y"}), 27u);
}

TEST_F(Dispatcher, ListMacShowsNicEntriesAndRefusesOthers)
{
    MakeList(1, {0x24, 0x22});
    const uint8_t mac[6] = {0x00, 0x90, 0xfa, 0x5a, 0x00, 0x10};
    std::memcpy(gAdapters[2].macAddress, mac, 6);
    std::memcpy(gAdapters[2].factoryMacAddress, mac, 6);
    EXPECT_EQ(Run({"listmac"}), 0u);
    EXPECT_EQ(Output(), "adapter 1: not a NIC HBA\nadapter 2: not a NIC HBA\n"
              "adapter 3: NIC Permanent MAC 00-90-fa-5a-00-10  MAC 00-90-fa-5a-00-10\n");
    EXPECT_EQ(Run({"listmac", "n=2"}), 1u);
    std::memset(gAdapters[2].macAddress, 0, 6);
    EXPECT_EQ(Run({"listmac", "n=all"}), 84u);
}

TEST_F(Dispatcher, ListsOnAnEmptyList)
{
    EXPECT_EQ(Run({"listwwn"}), 45u);
    EXPECT_NE(Output().find("No Vantry adapter detected in the system"), std::string::npos);
    MakeList(0, {0x24});
    EXPECT_EQ(Run({"listwwn"}), 0u);  // converged functions are never WWN entries
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Run({"listmac"}), 75u);
}

TEST_F(Dispatcher, LongWordsAreBoundedInMessages)
{
    std::string word(254, 'x');
    EXPECT_EQ(Run({word}), 26u);
    std::string out = Output();
    EXPECT_LE(out.size(), 256u);
    EXPECT_EQ(out.back(), '\n');
}

}  // namespace
