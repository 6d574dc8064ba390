// The server description parser: structure, defaults, references and the errors it reports.
#include "desc.h"

#include <gtest/gtest.h>

using sim::parseServer;
using sim::Server;

// Feeds short descriptions to parseServer and checks the resulting Server or the error text. The
// first test covers sections, defaults and lookups between objects, the second the answers and LUN
// data of remote ports, and the third malformed input. Every test parses from a string and shares
// no state with the others. The positive tests use ASSERT on the parse, since the checks after it
// index into lists that a failed parse might leave empty.
TEST(SimDesc, ParsesSectionsAndDefaults) {
    Server s;
    std::string err;
    ASSERT_TRUE(parseServer("# demo\n[server]\nmgmt_version = 1.1\n\n[adapter a]\npci = 0000:05:00\n"
                            "region.4 = 00 01 02\nregion.23 = uninitialised\nstatus.MBX_BEACON = 16\n"
                            "[function f]\nadapter = a\nfunction = 2\npersonality = fcoe\ndevice = 0x0714\nhost = 3\n"
                            "wwpn = 10:00:00:90:fa:00:00:01\nscsi_host.extra = x y\nregion.32 = 10 00 00 90 fa 00 00 01\n"
                            "fcf.0x20 = vlans=1,100 mac=0e:fc:00:00:00:05 fabric=0x1000 next=3\nfcf.2 = valid=no\n"
                            "[rport r]\nhost = 3\nnumber = 1\ntarget = 0\nluns = 0 1:sg7:sdq\n"
                            "[kova anything]\nwhatever = 1\n",
                            s, err))
        << err;
    // "1.1" is split into two numbers instead of being kept as text.
    EXPECT_EQ(s.mgmtMajor, 1u);
    EXPECT_EQ(s.mgmtMinor, 1u);
    ASSERT_EQ(s.adapters.size(), 1u);
    EXPECT_EQ(s.adapters[0].regions.at(4), (std::vector<uint8_t>{0, 1, 2}));
    // A region marked uninitialised is listed by number here and has no bytes, unlike region 4
    // above.
    EXPECT_EQ(s.adapters[0].uninitRegions, std::vector<int>{23});
    // The status key was given by name and is stored under its number, 42.
    EXPECT_EQ(s.adapters[0].status.at(42), 16);
    // Goes from a SCSI host number to the function that owns it, the way references in the
    // description are followed.
    const sim::Function* f = s.functionOfHost(3);
    ASSERT_NE(f, nullptr);
    // The description names no driver: this one follows from the fcoe personality.
    EXPECT_EQ(f->driver, "zorvfcoe");
    EXPECT_EQ(f->fc->wwpn, 0x10000090fa000001ull);
    EXPECT_EQ(f->fc->scsiAttrs.at("extra"), "x y");
    EXPECT_EQ(f->regions.at(32), (std::vector<uint8_t>{0x10, 0, 0, 0x90, 0xfa, 0, 0, 1}));
    // FCFs in index order, with their defaults.
    ASSERT_EQ(f->fcfs.size(), 2u);
    // The text lists 0x20 before 2, so this fails if the entries stay in file order.
    EXPECT_EQ(f->fcfs[0].index, 2);
    EXPECT_FALSE(f->fcfs[0].valid);
    EXPECT_EQ(f->fcfs[0].fcMap, 0x0EFC00u);
    // No "next" has to stay distinguishable from any real index, hence the optional.
    EXPECT_FALSE(f->fcfs[0].next.has_value());
    EXPECT_EQ(f->fcfs[1].index, 0x20);
    EXPECT_EQ(f->fcfs[1].vlans, (std::vector<uint16_t>{1, 100}));
    EXPECT_EQ(f->fcfs[1].mac, 0x0efc00000005ull);
    EXPECT_EQ(f->fcfs[1].fabric, 0x1000u);
    EXPECT_EQ(f->fcfs[1].next, uint16_t{3});
    EXPECT_FALSE(s.adapters[0].bridgeChip);
    EXPECT_EQ(s.adapterOfHost(3)->name, "a");
    ASSERT_EQ(s.rports[0].luns.size(), 2u);
    // In "0 1:sg7:sdq" LUN 0 is bare and gets generated names, while LUN 1 keeps the two it was
    // given.
    EXPECT_EQ(s.rports[0].luns[0].sg, "sg0");
    EXPECT_EQ(s.rports[0].luns[0].block, "sda");
    EXPECT_EQ(s.rports[0].luns[1].sg, "sg7");
    EXPECT_EQ(s.rports[0].luns[1].block, "sdq");
    // sg is known although the description never lists it.
    EXPECT_TRUE(s.knowsModule("sg"));
    EXPECT_FALSE(s.knowsModule("tfcd"));
}

TEST(SimDesc, RemotePortAnswersAndLunData) {
    Server s;
    std::string err;
    // lun.1.product stands before the luns line that introduces LUN 1, so LUN keys must work in
    // either order.
    ASSERT_TRUE(parseServer("[adapter a]\npci = 0000:05:00\n[function f]\nadapter = a\npersonality = fc\nhost = 2\n"
                            "[rport r]\nhost = 2\ntarget = 0\nlun.1.product = FLASH\nluns = 0 1:sg4:sdb\n"
                            "lun.1.blocks = 0x1000\nlun.1.block_size = 4096\nrnid = 01 02\nct.GID_FT = 00 01 02 03\n"
                            "ct.0xfa01 = 2a\n",
                            s, err))
        << err;
    const sim::RemotePort& r = s.rports[0];
    EXPECT_EQ(r.lun(0)->product, "VDISK");
    EXPECT_EQ(r.lun(1)->product, "FLASH");
    EXPECT_EQ(r.lun(1)->blocks, 0x1000u);
    EXPECT_EQ(r.lun(1)->blockSize, 4096u);
    EXPECT_EQ(*r.rnid, (std::vector<uint8_t>{1, 2}));
    // A command given by name is stored under its code, 0x0171; the next check shows that a plain
    // number is accepted as well.
    EXPECT_EQ(r.ct.at(0x0171).size(), 4u);
    EXPECT_EQ(r.ct.at(0xFA01), std::vector<uint8_t>{0x2A});
    const sim::RemotePort* owner = nullptr;
    // Compares addresses, not contents: the lookup must return the LUN inside s and report the
    // remote port that holds it.
    EXPECT_EQ(s.lunOfDevice("sdb", &owner), r.lun(1));
    EXPECT_EQ(owner, &r);
    // The owner argument may be left out.
    EXPECT_EQ(s.lunOfDevice("sg0"), r.lun(0));
    EXPECT_EQ(s.lunOfDevice("sdz"), nullptr);
    // An empty name must find nothing, even though a LUN can have empty device names of its own.
    EXPECT_EQ(s.lunOfDevice(""), nullptr);
}

TEST(SimDesc, ReportsErrorsWithTheirLine) {
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {"[adapter a]\npci = 0000:05:00\nbogus = 1\n", "line 3"},
        {"[adapter a]\n", "pci"},
        {"[adapter a]\npci = 5\n", "pci must look like"},
        {"[function f]\nadapter = nope\npersonality = nic\nnetdev = e\n", "no adapter 'nope'"},
        {"[adapter a]\npci = 0000:05:00\n[function f]\nadapter = a\npersonality = fcoe\n", "needs host"},
        {"[adapter a]\npci = 0000:05:00\n[function f]\nadapter = a\npersonality = fc\nhost = 1\n"
         "[function g]\nadapter = a\nfunction = 1\npersonality = fc\nhost = 1\n",
         "used twice"},
        {"[adapter a]\npci = 0000:05:00\nregion.4 = 0g\n", "hex bytes"},
        {"key = 1\n", "outside any section"},
        {"[server\n", "without ']'"},
        {"[widget w]\n", "unknown section kind"},
        {"[server]\nfc_driver = other\n", "tfcd or zorvfcoe"},
        {"[rport r]\nhost = 4\n", "no SCSI host 4"},
        {"[adapter a]\npci = 0000:05:00\n[function f]\nadapter = a\npersonality = fcoe\nhost = 1\n"
         "fcf.1 = vlans=1,4096\n",
         "fcf: bad 'vlans=1,4096'"},
        {"[adapter a]\npci = 0000:05:00\n[function f]\nadapter = a\npersonality = fc\nhost = 1\nfcf.1 = valid=no\n",
         "no fcoe"},
        {"[adapter a]\npci = 0000:05:00\nbridge_chip = maybe\n", "yes or no"},
        {"[rport r]\nhost = 4\ntarget = 0\nluns = 0\nlun.3.vendor = X\n", "LUN 3 is not in luns"},
        {"[rport r]\nhost = 4\ntarget = 0\nluns = 0\nlun.0.vendor = TOOLONGNAME\n", "at most 8"},
        {"[rport r]\nhost = 4\ntarget = 0\nluns = 0\nlun.0.colour = red\n", "unknown LUN key"},
        {"[rport r]\nhost = 4\ntarget = 0\nluns = 0\nvpd83.2 = 00 83 00 00\n", "LUN 2 is not in luns"},
        {"[rport r]\nhost = 4\ntarget = 0\nluns = 0\nlun.0.vpd83 = 00 83\n", "vpd83: 4 to 255 hex bytes"},
        {"[rport r]\nhost = 4\nct.NOPE = 00\n", "ct.<command>"},
        {"[adapter a]\npci = 0000:05:00\ncontroller = Strandcore0\n[kova Strandcore1]\n",
         "no controller [kova Strandcore0]"},
        {"[adapter a]\npci = 0000:05:00\ncontroller = Strandcore0/OEM\n[kova Strandcore0/OEM]\n",
         "no controller [kova Strandcore0/OEM]"},
        {"[adapter a]\npci = 0000:05:00\ncontroller = S0\n[adapter b]\npci = 0000:06:00\ncontroller = S0\n"
         "[kova S0]\n",
         "controller 'S0' named by two adapters"},
    };
    for (const auto& c : cases) {
        // A new Server and err for each case, so no message or section from an earlier one can
        // satisfy the checks.
        Server s;
        std::string err;
        EXPECT_FALSE(parseServer(c.text, s, err)) << c.text;
        // Prints the input and the actual message, because the loop alone would not show which
        // case failed.
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.text << " -> " << err;
    }
}
