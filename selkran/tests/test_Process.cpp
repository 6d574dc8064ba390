// The selkran program itself, run as the update manager runs it, inside the simulated server (which gives
// it a private /var/qzt and /tmp). The kit is the project's kit with a canned grellan.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "TestFiles.h"

namespace {

constexpr const char* kLog = "/var/qzt/Component.log";

const char* const kUsage =
    "selkran.kpex [options]\n"
    "    options\n"
    "    --------------------------\n"
    "    /f = Force the installation\n"
    "    /s = Execute silently\n"
    "    /d [path] = Perform self-discovery and output to [path]\n";

const char* const kReference =
    "<?xml version=\"1.0\"?>\n"
    "<zqmgr_fchba_reference>\n"
    "  <devices>\n"
    "    <device><type value=\"cna\"/><device_id value=\"19A2.0720.10DF.E810\"/><model value=\"CVe8100\"/>\n"
    "      <firmware value=\"11.4.204.20\"/><bios value=\"11.4.204.20\"/><duration value=\"300\"/></device>\n"
    "  </devices>\n"
    "</zqmgr_fchba_reference>\n";

std::string NicLine(const std::string& fw) {
    return "\nHBA=CVe8100, Port Type=NIC, MAC=00-90-FA-00-00-01, PCI ID=0720, VID=19A2, SSID=E810, SVID=10DF, "
           "Firmware=" + fw + ", Boot Code=" + fw;
}
const std::string kUpgrade = NicLine("11.2.1153.23") + "\n\ngrellan: All required queries succeeded\n\n";
const std::string kRewrite = NicLine("11.4.204.20") + "\n\ngrellan: All required queries succeeded\n\n";

class SelkranProcess : public testing::Test {
protected:
    void SetUp() override {
        // Only ever inside the simulated server: outside it this would write the machine's /var/qzt.
        if (std::getenv("SIMHOST_STATE") == nullptr) {
            GTEST_SKIP() << "runs only inside simhost";
        }
        ASSERT_EQ(::mkdir(pkg_.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(stage_.c_str(), 0755), 0);
        cwd_ = std::make_unique<CwdGuard>(pkg_);
        WriteFile("reference.xml", kReference);
        std::filesystem::remove(kLog);
    }
    void TearDown() override { cwd_.reset(); }

    void BuildKit(const std::string& query, const std::string& flashExit) {
        WriteFile(stage_ + "/query.txt", query);
        WriteFile(stage_ + "/flash-exit", flashExit + "\n");
        WriteFile(stage_ + "/query-exit", "0\n");
        RunRequest req;
        req.argv = {SELKRAN_MAKE_KIT, "--out", pkg_, "--grellan", SELKRAN_CANNED_GRELLAN, "--tag", "3",
                    "--add", stage_ + "/query.txt", "--add", stage_ + "/flash-exit", "--add",
                    stage_ + "/query-exit"};
        const RunResult r = RunProgram(req);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    RunResult Selkran(std::vector<std::string> args) {
        RunRequest req;
        req.argv = {SELKRAN_BINARY};
        req.argv.insert(req.argv.end(), args.begin(), args.end());
        return RunProgram(req);
    }

    static std::string Log() { return ReadFile(kLog); }
    static bool LogHas(const std::string& text) { return Log().find(text) != std::string::npos; }

    TempDir tmp_;
    std::string pkg_ = tmp_ / "pkg";
    std::string stage_ = tmp_ / "stage";
    std::unique_ptr<CwdGuard> cwd_;
};

TEST_F(SelkranProcess, UsageParseErrorMissingReferenceAndSilence) {
    RunResult r = Selkran({"/h"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_TRUE(std::filesystem::exists(kLog));  // created before the switches are looked at
    EXPECT_EQ(Log(), "");

    r = Selkran({"/f", "/d"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, std::string(kUsage) + "ERROR! : Failed to parse command line\n");
    EXPECT_EQ(Log(), "");

    std::filesystem::remove("reference.xml");
    r = Selkran({});
    EXPECT_EQ(r.status, 7);
    const std::string failed = "---------------------------------------------------\nLoading references...FAILED!\n";
    EXPECT_EQ(r.out, failed);
    EXPECT_EQ(Log(), failed);

    r = Selkran({"/s"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Log(), failed + failed);

    struct stat st {};
    ASSERT_EQ(::stat("/var/qzt", &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u);
}

TEST_F(SelkranProcess, KitCodesBecomeSelkranCodes) {
    struct Case {
        const char* kitExit;
        int code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"0", 1, "All updates were successful.  Reboot needed.\n"},
        {"1", 3, "No operation performed.  No updates needed or discovery command executed.\n"},
        {"4", 7, "All updates failed.\n"},
        {"13", 7, "All updates failed.  Skipped any XR481QT or MK300V CNAs.\nFor XR481QT or MK300V CNAs"},
        {"9", 9, "Flash Engine exit code: 9\nFlash complete [9]\n"},
        {"kill", 137, "Flash Engine exit code: 137\nFlash complete [137]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kitExit);
        std::filesystem::remove(kLog);
        BuildKit(kUpgrade, c.kitExit);
        const RunResult r = Selkran({});
        EXPECT_EQ(r.status, c.code);
        EXPECT_TRUE(LogHas(c.message)) << Log();
        EXPECT_TRUE(LogHas("kit stdout: /update\nkit stderr: /update\nkit fd3: /update\n")) << Log();
        EXPECT_TRUE(LogHas("Flash complete [" + std::to_string(c.code) + "]\n"));
    }
}

TEST_F(SelkranProcess, ForcedRunGivesTheKitF) {
    BuildKit(kRewrite, "0");
    RunResult r = Selkran({});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(LogHas("NOTICE : No operation was done.\n"));
    EXPECT_FALSE(LogHas("kit stdout:"));

    r = Selkran({"/f"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(LogHas("lx/grellan.sh  /f 1>> /var/qzt/Component.log"));
    EXPECT_TRUE(LogHas("kit stdout: /f\n"));
}

TEST_F(SelkranProcess, DiscoveryDocumentIsWellFormed) {
    BuildKit(kUpgrade, "0");
    const std::string out = tmp_ / "out.xml";
    const RunResult r = Selkran({"/d", out});
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(LogHas("kit stdout:"));
    xmlDoc* doc = xmlReadFile(out.c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << ReadFile(out);
    const xmlNode* root = xmlDocGetRootElement(doc);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "zq_rom_discovery");
    xmlChar* version = xmlGetProp(root, reinterpret_cast<const xmlChar*>("version"));
    EXPECT_STREQ(reinterpret_cast<const char*>(version), "2.0.0.0");
    xmlFree(version);
    xmlFreeDoc(doc);
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find("<device_id value=\"19A2.0720.10DF.E810\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<action value=\"upgrade\"/>"), std::string::npos);
}

TEST_F(SelkranProcess, LogThroughASymlinkIsRefused) {
    WriteFile(tmp_ / "target", "precious\n");
    ASSERT_EQ(::symlink((tmp_ / "target").c_str(), kLog), 0);
    RunResult r = Selkran({"/s", "/h"});
    EXPECT_EQ(r.status, 3);
    std::filesystem::remove("reference.xml");
    r = Selkran({"/s"});
    EXPECT_EQ(r.status, 7);
    // Two records (the dashes, "Loading references...FAILED!"), two error lines even when silent.
    EXPECT_EQ(r.out, "ERROR : Unable to write to log file\nERROR : Unable to write to log file\n");
    EXPECT_EQ(ReadFile(tmp_ / "target"), "precious\n");
}

// What a name can lead to besides a regular file. A FIFO has no peer here: an open that waits for
// one would wait for ever.
enum class Odd { Fifo, Directory, ZeroLink, ReadError };

const char* OddName(Odd kind) {
    switch (kind) {
    case Odd::Fifo:
        return "FIFO";
    case Odd::Directory:
        return "directory";
    case Odd::ZeroLink:
        return "link to /dev/zero";
    case Odd::ReadError:
        return "link to /proc/self/mem";  // a regular file whose first read fails
    }
    return "?";
}

void MakeOdd(Odd kind, const std::string& path) {
    std::filesystem::remove_all(path);
    switch (kind) {
    case Odd::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
        break;
    case Odd::Directory:
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
        break;
    case Odd::ZeroLink:
        ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0) << path;
        break;
    case Odd::ReadError:
        ASSERT_EQ(::symlink("/proc/self/mem", path.c_str()), 0) << path;
        break;
    }
}

// Removes it; whatever still waits on a FIFO (a run that was stopped at its limit) is let go first.
void RemoveOdd(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    std::filesystem::remove_all(path);
}

// Every file selkran opens by a name it was given or found, made a FIFO, a directory or a link to
// /dev/zero: each run answers at once (a real time limit stops one that waits), with the code and text
// of a file that cannot be used there.
TEST_F(SelkranProcess, NamedFilesThatAreNoRegularFileAnswerAtOnce) {
    BuildKit(kUpgrade, "0");
    const std::string archive = pkg_ + "/grellanStandalone3.zip";
    const std::string kept = tmp_ / "kit.zip";
    ASSERT_EQ(::rename(archive.c_str(), kept.c_str()), 0);
    const std::string out = tmp_ / "out.xml";
    enum class Where { Out, Log, Err };
    struct Case {
        std::string path;  // made odd, and removed after the row
        Odd kind;
        std::vector<std::string> args;
        int code;
        Where where;
        std::string says;
    };
    std::vector<Case> cases;
    for (Odd kind : {Odd::Fifo, Odd::Directory, Odd::ZeroLink, Odd::ReadError}) {
        cases.push_back({"reference.xml", kind, {}, 7, Where::Out, "Loading references...FAILED!\n"});
        cases.push_back({"/etc/redhat-release", kind, {"/d", out}, 3, Where::Out, "done.\n"});
    }
    for (Odd kind : {Odd::Fifo, Odd::Directory, Odd::ZeroLink}) {
        cases.push_back({kLog, kind, {"/d", out}, 3, Where::Out, "ERROR : Unable to write to log file\n"});
        cases.push_back({archive, kind, {"/d", out}, 3, Where::Log,
                         "Preparing the Vantry CNA Kit...FAILED!\nERROR! : Cannot read the flash kit archive "
                         "grellanStandalone3.zip: "});
    }
    // The discovery document: a directory cannot take it; a character device can (and a FIFO the user
    // names, which waits for its reader as any tool's output does).
    cases.push_back({out, Odd::Directory, {"/d", out}, 7, Where::Err,  //
                     "ERROR! : The discovery document " + out});
    cases.push_back({out, Odd::ZeroLink, {"/d", out}, 3, Where::Log,  //
                     "Generating self-discovery XML...done.\n"});
    cases.push_back({"/etc/redhat-release", Odd::ReadError, {"/d", out}, 3, Where::Err,
                     "selkran: /etc/redhat-release: Input/output error\n"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " as " + OddName(c.kind));
        std::filesystem::remove(kLog);
        std::filesystem::remove_all(pkg_ + "/grellanStandalone3");  // no kit unpacked by an earlier row
        WriteFile("reference.xml", kReference);
        if (c.path != archive) {
            std::filesystem::copy_file(kept, archive, std::filesystem::copy_options::overwrite_existing);
        }
        MakeOdd(c.kind, c.path);
        RunRequest req;
        req.argv = {SELKRAN_BINARY};
        req.argv.insert(req.argv.end(), c.args.begin(), c.args.end());
        req.timeoutMs = 20000;  // a run that waits on a FIFO never ends; ASan runs take seconds
        const RunResult r = RunProgram(req);
        RemoveOdd(c.path);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, c.code) << r.out << r.err;
        const std::string& text = c.where == Where::Out ? r.out : c.where == Where::Err ? r.err : Log();
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
}

// The kit script the unpacked kit holds, made a FIFO or a directory (the archive holds no script, so
// that what stands in its place stays): the run answers at once, without the query it cannot run,
// and a directory there keeps its mode.
TEST_F(SelkranProcess, KitScriptThatIsNoRegularFileAnswersAtOnce) {
    BuildKit(kUpgrade, "0");
    RunRequest zip;
    zip.argv = {"zip", "-q", "-d", pkg_ + "/grellanStandalone3.zip", "grellanStandalone3/lx/grellan.sh"};
    ASSERT_EQ(RunProgram(zip).status, 0);
    const std::string script = pkg_ + "/grellanStandalone3/lx/grellan.sh";
    const std::string out = tmp_ / "out.xml";
    for (Odd kind : {Odd::Fifo, Odd::Directory}) {
        SCOPED_TRACE(OddName(kind));
        std::filesystem::remove(kLog);
        std::filesystem::create_directories(pkg_ + "/grellanStandalone3/lx");
        MakeOdd(kind, script);
        ASSERT_EQ(::chmod(script.c_str(), 0600), 0);
        RunRequest req;
        req.argv = {SELKRAN_BINARY, "/d", out};
        req.timeoutMs = 30000;  // a run that waits on a FIFO never ends; ASan runs take seconds
        const RunResult r = RunProgram(req);
        struct stat st {};
        const bool there = ::lstat(script.c_str(), &st) == 0;
        RemoveOdd(script);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 7) << r.out << r.err;
        EXPECT_TRUE(LogHas("ERROR! : The flash kit query did not complete [")) << Log();
        ASSERT_TRUE(there);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// A discovery document that could not be written whole is a failed run: "FAILED!", the reason in the
// log and on standard error, no "done.", and 7.
TEST_F(SelkranProcess, UnwritableDiscoveryDocumentFails) {
    BuildKit(kUpgrade, "0");
    const RunResult r = Selkran({"/d", "/dev/full", "/s"});
    EXPECT_EQ(r.status, 7);
    const std::string reason =
        "ERROR! : The discovery document /dev/full could not be written: No space left on device\n";
    EXPECT_EQ(r.err, reason);
    EXPECT_EQ(r.out, "");
    const std::string end = "Generating self-discovery XML...FAILED!\n" + reason;
    const std::string log = Log();
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), end.size())), end) << log;  // no "done." after
}

// Over an earlier document, a write that fails part way (the file size limit here; a full disk fails
// the same way): the same failure, and the earlier document byte for byte.
TEST_F(SelkranProcess, FailedDiscoveryDocumentKeepsTheEarlierOne) {
    BuildKit(kUpgrade, "0");
    RunResult r = Selkran({"/d", "probe.xml", "/s"});
    ASSERT_EQ(r.status, 3) << r.out << r.err;
    // A limit the document does not fit in, while the kit's files and the log do.
    const auto documentSize = std::filesystem::file_size("probe.xml");
    ASSERT_GT(documentSize, std::filesystem::file_size(SELKRAN_CANNED_GRELLAN) + 1);
    const std::string earlier = "<?xml version=\"1.0\"?>\n<zq_rom_discovery version=\"2.0.0.0\"/>\n";
    WriteFile("good.xml", earlier);
    std::filesystem::remove(kLog);
    RunRequest req;
    req.argv = {"/bin/sh", "-c", "trap '' XFSZ; exec prlimit --fsize=\"$0\" -- \"$@\"",
                std::to_string(documentSize - 1), SELKRAN_BINARY, "/d", "good.xml", "/s"};
    r = RunProgram(req);
    EXPECT_EQ(r.status, 7) << r.out << r.err;
    EXPECT_EQ(r.err, "ERROR! : The discovery document good.xml could not be written: File too large\n");
    EXPECT_EQ(ReadFile("good.xml"), earlier);
    EXPECT_TRUE(LogHas("Generating self-discovery XML...FAILED!\n")) << Log();
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        EXPECT_EQ(entry.path().filename().string().rfind(".good.xml", 0), std::string::npos) << entry.path();
    }
}

}  // namespace
