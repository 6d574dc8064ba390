// The mkimage tool: its files equal the library's, and bad switches are refused with status 2.
#include "ImageGen.h"
#include "ProcessRunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace simimages;

namespace {

// Runs the mkimage program as a child process and compares the files it writes with images built
// directly through the library. Each test gets its own temporary directory, made before the test
// and emptied and removed after it. A test obtains an output name, runs the tool with switches,
// checks the exit status and then reads the file back. Refused switches must end with status 2 and
// a failed write with status 1, each with a telling message on the error stream.
class Mkimage : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/mkimage_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        for (const auto& f : made_) {
            std::remove(f.c_str());
        }
        // rmdir removes only an empty directory, so an output file whose name did not come from
        // Path would leave the directory behind.
        rmdir(dir_.c_str());
    }
    std::string Path(const std::string& name) {
        // The name is recorded before any file exists, so cleanup also covers a test that stops
        // halfway. Removing a name that was never created does no harm.
        made_.push_back(dir_ + "/" + name);
        return made_.back();
    }
    static RunResult Run(std::vector<std::string> args) {
        RunRequest req;
        req.argv = {MKIMAGE_PATH};
        req.argv.insert(req.argv.end(), args.begin(), args.end());
        return RunProgram(req);
    }
    static Bytes Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened reads as empty, so the comparison fails instead of the
        // read.
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string dir_;
    std::vector<std::string> made_;
};

TEST_F(Mkimage, FilesEqualTheLibrarysImages) {
    std::string prg = Path("fw.prg");
    RunResult r = Run({"prg", "--type", "2", "--id", "0x61", "--ver", "0x12", "--long-header", "--signed",
                       "--kek", "K1", "--size", "512", "-o", prg});
    ASSERT_EQ(r.status, 0) << r.err;
    PrgSpec s;
    s.type = 2;
    s.id = 0x61;
    s.ver = 0x12;
    s.longHeader = true;
    s.signedImage = true;
    s.kekId = "K1";
    s.dataSize = 512;
    // Fields without a switch keep the spec's defaults on this side, so equality also proves that
    // the tool leaves those defaults alone.
    EXPECT_EQ(Read(prg), MakePrg(s));

    std::string boot = Path("boot.prg");
    r = Run({"boot", "--id", "0x7D", "--rom-device", "0xF180", "--corrupt", "rom-pcir", "-o", boot});
    ASSERT_EQ(r.status, 0) << r.err;
    PrgSpec b;
    // The boot command implies type 3 and a default option ROM; --rom-device changes just one
    // field of it.
    b.type = 3;
    b.id = 0x7D;
    b.rom = OptionRomSpec{};
    b.rom->deviceId = 0xF180;
    b.romCorruption = RomCorruption::Pcir;
    EXPECT_EQ(Read(boot), MakePrg(b));

    std::string vpd = Path("vpd.bin");
    r = Run({"vpd", "--id-string", "LPX", "--kw", "SN=A1", "--kw", "V3=T2:61", "--pad", "1024", "-o", vpd});
    ASSERT_EQ(r.status, 0) << r.err;
    VpdSpec v;
    v.idString = "LPX";
    v.keywords = {{"SN", "A1"}, {"V3", "T2:61"}};
    v.padTo = 1024;
    EXPECT_EQ(Read(vpd), MakeVpd(v));

    std::string ufi = Path("fw.ufi");
    r = Run({"ufi", "--generation", "3", "--build", "3 11.1.1.1", "--asic-rev", "0x10", "--corrupt", "long",
             "-o", ufi});
    ASSERT_EQ(r.status, 0) << r.err;
    UfiSpec u;
    u.generation = 3;
    u.buildString = "3 11.1.1.1";
    u.asicRevision = 0x10;
    u.corruption = UfiCorruption::Long;
    EXPECT_EQ(Read(ufi), MakeUfi(u));

    std::string all = Path("fw.all");
    r = Run({"all", "--image", "dwc:11:0x72:0x31:0x25", "--image", "bwc:3:0x7D:0x12:0:64", "--corrupt",
             "file-checksum", "-o", all});
    ASSERT_EQ(r.status, 0) << r.err;
    AllSpec a;
    AifSpec d;
    d.type = 11;
    d.id = 0x72;
    d.ver = 0x31;
    d.rev = 0x25;
    // The tool seeds images by position, counting from 1, so the second one below needs seed 2.
    // Its switch also carries a sixth part, the size 64, which this one omits.
    d.seed = 1;
    AifSpec bw;
    bw.kind = kAifBwc;
    bw.type = 3;
    bw.id = 0x7D;
    bw.ver = 0x12;
    bw.rev = 0;
    bw.roSize = 64;
    bw.seed = 2;
    a.images = {d, bw};
    a.corruption = AllCorruption::FileChecksum;
    EXPECT_EQ(Read(all), MakeAll(a));

    std::string grp = Path("fw.grp");
    r = Run({"grp", "--g6", "--version", "14.0.1", "--payload", "256", "-o", grp});
    ASSERT_EQ(r.status, 0) << r.err;
    GrpSpec g;
    g.sixthGeneration = true;
    g.version = "14.0.1";
    g.payloadSize = 256;
    EXPECT_EQ(Read(grp), MakeGrp(g));
}

TEST_F(Mkimage, BadSwitchesAreRefused) {
    struct Case {
        std::vector<std::string> args;
        // A fragment that must appear in the error output, so that a refusal for some other reason
        // does not pass.
        const char* text;
    };
    // All the cases that name an output use this one path, so a single check after the loop covers
    // them.
    const std::string out = Path("never");
    const Case cases[] = {
        {{"prg", "--id", "0x161", "-o", out}, "out of range"},
        {{"prg", "--id", "12z", "-o", out}, "not a number"},
        {{"prg", "--id", "-1", "-o", out}, "not a number"},
        {{"prg", "--corrupt", "rom-pcir", "-o", out}, "unknown corruption"},
        {{"prg", "--rom-device", "1", "-o", out}, "unknown option"},
        {{"prg", "--id"}, "needs a value"},
        {{"all", "--image", "cwc:7:41:0x28:0x14", "-o", out}, "unknown kind"},
        {{"all", "--image", "dwc:7:41", "-o", out}, "KIND:TYPE:ID:VER:REV"},
        {{"prg", "--id", "1"}, "no output file"},
        {{"vpd", "--kw", "SN", "-o", out}, "NAME=VALUE"},
        {{"vpd", "--kw", "SNX=1", "-o", out}, "two characters"},
        {{"ufi", "--generation", "5", "-o", out}, "generation"},
        {{"grp", "--payload", "3", "-o", out}, "multiple of 4"},
        {{"tar", "-o", out}, "unknown kind"},
    };
    for (const Case& c : cases) {
        RunResult r = Run(c.args);
        // The command and expected text are added to the failure message, since the loop would not
        // otherwise show which case failed.
        EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.text;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    EXPECT_NE(access(out.c_str(), F_OK), 0); // nothing written on a refusal
}

TEST_F(Mkimage, UnwritableOutputFails) {
    // A missing parent directory makes the write fail even for a user whom file permissions would
    // not stop. The path bypasses Path because no file comes into being.
    RunResult r = Run({"grp", "-o", dir_ + "/missing/dir/fw.grp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos);
}

} // namespace
