// Update runs as processes: matrix and automatic selection, downloads through a fake utility whose
// output and exit status each case scripts, and the XML report checked with an XML parser.
#include "GrellanTestSupport.h"

#include "ImageGen.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace grellantest;

namespace {

struct Function {
    std::string type = "NIC";  // NIC, iSCSI, FCoE
    std::string device = "0710";
    std::string fw = "10.2.370.15";
    std::string address = "00:90:FA:00:00:01";
    std::string model = "CVe11100";
    std::string serial = "SN1";
    int bus = 5;
    int function = 0;
    const char* number = nullptr;  // the record's adapter number as listed; nullptr: counted from 1
};

std::string listing(const std::vector<Function>& functions) {
    std::string r = "Command: listattr /c\n";
    int n = 0;
    for (const Function& f : functions) {
        auto line = [&r](const char* key, const std::string& value) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%-20s : %s\n", key, value.c_str());
            r += buf;
        };
        ++n;
        line("HBA", f.number == nullptr ? std::to_string(n) : f.number);
        line("Serial Number", f.serial);
        line("Model", f.model);
        line("FW Version", f.fw);
        line("Boot Version", f.fw);
        line("Boot Enabled", "0");
        line(f.type == "FCoE" ? "Port WWN" : "Permanent Mac", f.address);
        line("Function Type", f.type);
        line("Device ID", f.device);
        line("Vendor ID", "10DF");
        line("Sub Device ID", "E70E");
        line("Sub Vendor ID", "10DF");
        line("PCI Bus Number", std::to_string(f.bus));
        line("PCI Dev Number", "0");
        line("PCI Fun Number", std::to_string(f.function));
        r += "\n";
    }
    return r + "Command completed, NO Error\n";
}

// A converged adapter: its NIC and FCoE functions (one download serves both).
std::vector<Function> adapter(const std::string& fw) {
    Function nic;
    nic.fw = fw;
    Function fcoe = nic;
    fcoe.type = "FCoE";
    fcoe.device = "0714";
    fcoe.address = "10:00:00:90:FA:00:00:03";
    fcoe.function = 1;
    return {nic, fcoe};
}

const char* kGoodDownload = "Downloading...\nPlease reboot the system to activate the new firmware.\n"
                            "Command completed, NO Error\n";

void putUfi(const ProgramDir& pd, const std::string& name, int generation, const std::string& build) {
    std::filesystem::create_directories(pd.dir.path() / "firmware");
    simimages::UfiSpec spec;
    spec.generation = generation;
    spec.buildString = build;
    ASSERT_TRUE(simimages::WriteFile((pd.dir.path() / "firmware" / name).string(), simimages::MakeUfi(spec)));
}

std::string downloadLine(const ProgramDir& pd, int adapterNumber, const std::string& image) {
    return "<download><n=" + std::to_string(adapterNumber) + "><i=" + pd.dir.slash() + "firmware/" + image + ">";
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A program directory with one adapter at fw, a matrix naming `image` for its key, and that image.
struct UpdateFixture {
    ProgramDir pd;
    UpdateFixture(const std::string& installed, const std::string& imageBuild, const std::string& matrixLine) {
        pd.setListing(listing(adapter(installed)));
        pd.writeMatrix("/ model firmware\n" + matrixLine);
        putUfi(pd, "new.ufi", 3, imageBuild);
        pd.setDownload(kGoodDownload, 0);
    }
    Outcome run(const std::vector<std::string>& args) const {
        return runProgram(pd.program(), args, pd.dir.path().string());
    }
};

// ---- XML checks --------------------------------------------------------------------------------

struct XmlDoc {
    xmlDocPtr doc = nullptr;
    explicit XmlDoc(const std::string& text) {
        doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "report.xml", nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    ~XmlDoc() { xmlFreeDoc(doc); }
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;
    xmlNodePtr root() const { return doc != nullptr ? xmlDocGetRootElement(doc) : nullptr; }
};

std::string name(xmlNodePtr n) {
    return reinterpret_cast<const char*>(n->name);
}

std::string attr(xmlNodePtr n, const char* a) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(a));
    std::string s = v != nullptr ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
}

std::vector<xmlNodePtr> children(xmlNodePtr n, const std::string& what) {
    std::vector<xmlNodePtr> out;
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && name(c) == what) {
            out.push_back(c);
        }
    }
    return out;
}

std::string content(xmlNodePtr n) {
    xmlChar* v = xmlNodeGetContent(n);
    std::string s = v != nullptr ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
}

// The document part of a run's output: from the prolog to the root's close.
std::string documentOf(const std::string& out, const std::string& root) {
    size_t a = out.find("<?xml");
    size_t b = out.find("</" + root + ">");
    if (a == std::string::npos || b == std::string::npos) {
        return "";
    }
    return out.substr(a, b + root.size() + 3 - a);
}

}  // namespace

TEST(GrellanUpdate, MatrixUpdateDownloadsOncePerAdapterAndTheNextQueryShowsTheNewVersion) {
    UpdateFixture f("10.2.370.15", "3 10.2.400.1", "CVe11100-FCoE new.ufi\n");
    f.pd.setListingAfterDownload(listing(adapter("10.2.400.1")));
    Outcome o = f.run({"/update"});
    EXPECT_EQ(o.status, 0) << o.out;
    ASSERT_EQ(f.pd.downloads().size(), 1u) << o.out;
    EXPECT_EQ(f.pd.downloads()[0], downloadLine(f.pd, 1, "new.ufi"));
    // Both functions report the one download.
    size_t lines = 0;
    for (size_t p = o.out.find("Update=Firmware, Image=new.ufi, New=10.2.400.1, Old=10.2.370.15, Status=Success\n");
         p != std::string::npos;
         p = o.out.find("Update=Firmware, Image=new.ufi, New=10.2.400.1, Old=10.2.370.15, Status=Success\n", p + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << o.out;
    EXPECT_TRUE(endsWith(o.out, "\n\ngrellan: All required updates succeeded - Return Code=0\n\n"
                                "Please reboot system to activate new firmware.\n\n"))
        << o.out;

    o = f.run({"/q"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("Firmware=10.2.400.1"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Firmware=10.2.370.15"), std::string::npos) << o.out;
}

TEST(GrellanUpdate, EqualVersionsUpdateNothingButRewriteDownloads) {
    UpdateFixture f("10.2.370.15", "3 10.2.370.15", "CVe11100-FCoE new.ufi\n");
    Outcome o = f.run({"/update", "/v"});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(f.pd.downloads().empty());
    EXPECT_NE(o.out.find("\ngrellan: A firmware update was not required on HBA: CVe11100-FCoE\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("\n\ngrellan: No updates required - Return Code=1\n\n"), std::string::npos);

    o = f.run({"/rewrite"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(f.pd.downloads().size(), 1u);

    // A newer image is no downgrade; /ff takes it anyway.
    UpdateFixture g("10.2.370.15", "3 10.2.400.1", "CVe11100-FCoE new.ufi\n");
    o = g.run({"/downgrade"});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(g.pd.downloads().empty());
    o = g.run({"/ff"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(g.pd.downloads().size(), 1u);
}

TEST(GrellanUpdate, PreviewDownloadsNothing) {
    UpdateFixture f("10.2.370.15", "3 10.2.400.1", "CVe11100-FCoE new.ufi\n");
    Outcome o = f.run({"/update", "/p", "/q"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(f.pd.downloads().empty());
    EXPECT_NE(o.out.find(", Supported Firmware=10.2.400.1"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Old=10.2.370.15, Status=Preview\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Please reboot"), std::string::npos);
}

// Matrix problems, each with the status of its DownloadStatus element and the run's exit code; in
// text, every download counted as failed keeps its result line with the reason (before, a function
// whose image could not be used had none, while the closing message counted it).
TEST(GrellanUpdate, MatrixProblemsGiveTheirStatusesAndExitCodes) {
    struct Case {
        const char* what;
        std::string matrixLine;
        int status;
        int exitCode;
        const char* verbose;
        const char* imageLink = nullptr;  // the image named is a link to this
    };
    const std::vector<Case> cases = {
        {"image missing", "CVe11100-FCoE absent.ufi\n", 19, 7, "unable to open firmware file for HBA"},
        {"no firmware word", "CVe11100-FCoE\n", 19, 7, "No firmware entry found for HBA"},
        {"word of 40 characters", "CVe11100-FCoE " + std::string(36, 'a') + ".ufi\n", 20, 7,
         "Invalid firmware entry found for HBA"},
        {"a path, not a file of the directory", "CVe11100-FCoE ../firmware/new.ufi\n", 19, 7,
         "unable to open firmware file for HBA"},
        {"no line for the model", "CVe14100-NIC new.ufi\n", 16, 7, "No fwmatrix.txt entry for HBA"},
        // An over-long line is one invalid line: its tail is not read as a line of its own.
        {"over-long line", "CVe14100-NIC new.ufi " + std::string(260, 'x') + " CVe11100-FCoE new.ufi\n", 16, 7,
         "No fwmatrix.txt entry for HBA"},
        // In its directory, but it cannot be read when it is checked (a sysctl that only takes writes
        // refuses its reader even as root).
        {"image that cannot be read", "CVe11100-FCoE new.ufi\n", 20, 7, "firmware image for HBA = CVe11100-FCoE",
         "/proc/sys/vm/drop_caches"},
    };
    const std::map<int, std::string> reasons = {
        {19, "Download failed. Unable to find image file specified in fwmatrix.txt."},
        {20, "Download failed. Unable to open image file."}};
    for (const Case& c : cases) {
        UpdateFixture f("10.2.370.15", "3 10.2.400.1", c.matrixLine);
        if (c.imageLink != nullptr) {
            const std::filesystem::path image = f.pd.dir.path() / "firmware" / "new.ufi";
            std::filesystem::remove(image);
            ASSERT_EQ(::symlink(c.imageLink, image.c_str()), 0);
        }
        Outcome o = f.run({"/update", "/xml"});
        EXPECT_EQ(o.status, c.exitCode) << c.what << o.out;
        EXPECT_TRUE(f.pd.downloads().empty()) << c.what;
        XmlDoc doc(documentOf(o.out, "Execution"));
        ASSERT_NE(doc.root(), nullptr) << c.what << o.out;
        auto devices = children(doc.root(), "Device");
        ASSERT_EQ(devices.size(), 2u) << c.what;
        for (xmlNodePtr d : devices) {
            auto apps = children(d, "Application");
            ASSERT_EQ(apps.size(), 1u) << c.what;
            auto st = children(apps[0], "DownloadStatus");
            ASSERT_EQ(st.size(), 1u) << c.what;
            EXPECT_EQ(attr(st[0], "status"), std::to_string(c.status)) << c.what;
        }
        o = f.run({"/update", "/v"});
        EXPECT_NE(o.out.find(c.verbose), std::string::npos) << c.what << o.out;
        o = f.run({"/update"});
        EXPECT_EQ(o.status, c.exitCode) << c.what << o.out;
        size_t results = 0;
        for (size_t at = o.out.find("\nUpdate=Firmware, "); at != std::string::npos;
             at = o.out.find("\nUpdate=Firmware, ", at + 1)) {
            ++results;
            const size_t end = o.out.find('\n', at + 1);
            const std::string line = o.out.substr(at + 1, end - at - 1);
            EXPECT_NE(line.find(", New=NONE, Old=10.2.370.15, Status=Error: " + reasons.at(c.status)),
                      std::string::npos)
                << c.what << line;
        }
        // Both functions are counted when their model has a line; neither when it has none.
        EXPECT_EQ(results, c.status == 16 ? 0u : 2u) << c.what << o.out;
    }
}

// The reader of a FIFO the run writes, on a thread: it waits for the writer, as a reader does, and
// keeps what arrives. Let go at the end even when no writer came.
struct FifoReader {
    std::string path;
    std::string text;
    std::thread thread;
    explicit FifoReader(std::string fifo) : path(std::move(fifo)) {
        thread = std::thread([this] {
            const int fd = ::open(path.c_str(), O_RDONLY);
            char buf[4096];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) {
                text.append(buf, static_cast<size_t>(n));
            }
            ::close(fd);
        });
    }
    std::string finish() {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // a reader still waiting goes on
        if (fd >= 0) {
            ::close(fd);
        }
        thread.join();
        return text;
    }
};

// A FIFO, a directory or a link to /dev/zero where the run expects a file it reads (or, for /log=
// and the debug file, writes): the run answers at once, with the code the place gives for a file it
// cannot open. Before, a FIFO stopped the run for good, /dev/zero fed it an endless line and a
// directory read as empty. A log the user names may be a FIFO: the run writes it for the reader there.
TEST(GrellanFiles, NonRegularFilesAreRefusedAtOnce) {
    struct Place {
        const char* what;
        std::string name;               // in the program directory
        std::vector<std::string> args;  // "@" stands for the path of the planted entry
        int code;
        std::string says;  // how standard output begins; empty: not checked
        size_t downloads;
        bool deviceTaken;  // a character device is a place the run may write to: it runs as usual
        bool userNamed;    // the user's own FIFO: written for its reader, the run as usual
    };
    const std::vector<Place> places = {
        {"matrix", "fwmatrix.txt", {"/update"}, 2,
         "\ngrellan: Error - fwmatrix update table not found - Return Code=2\n\n\n", 0, false, false},
        {"log", "run.log", {"/q", "/log=@"}, 4, "\ngrellan: Error - unable to open logfile @ - Return Code=4\n\n", 0,
         true, true},
        // The debug file the run makes in its working directory: without it the run goes on.
        {"debug file", "dbg.log", {"/q", "/xv"}, 0, "\ngrellan: Error - unable to open dbg.log!\n", 0, false, false},
        // The scan leaves the entry out and goes on with the image beside it.
        {"image directory", "firmware/trap.ufi", {"/auto", "/update"}, 0, "", 1, false, false},
        // An image the matrix names that is no image file: no compatible firmware.
        {"matrix image", "firmware/trap.ufi", {"/update"}, 7, "", 0, false, false},
        {"image version", "trap.ufi", {"/iv=@"}, 19,
         "\ngrellan: Error - Unable to decode the image version - Return Code=19\n\n", 0, false, false},
    };
    auto replaced = [](std::string text, const std::string& path) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + path.size())) {
            text.replace(at, 1, path);
        }
        return text;
    };
    for (const Place& place : places) {
        for (OddFile kind : kOddFiles) {
            SCOPED_TRACE(std::string(place.what) + ", " + oddFileName(kind));
            const bool matrixNamesTheTrap = std::string(place.what) == "matrix image";
            UpdateFixture f("10.2.370.15", "3 10.2.400.1",
                            matrixNamesTheTrap ? "CVe11100-FCoE trap.ufi\n" : "CVe11100-FCoE new.ufi\n");
            const std::filesystem::path planted = f.pd.dir.path() / place.name;
            ASSERT_TRUE(plantOddFile(planted, kind));
            std::vector<std::string> args;
            for (const std::string& a : place.args) {
                args.push_back(replaced(a, planted.string()));
            }
            const bool peer = place.userNamed && kind == OddFile::Fifo;
            std::optional<FifoReader> reader;
            if (peer) {
                reader.emplace(planted.string());
            }
            Outcome o = runProgramWithin(kRunLimit, f.pd.program(), args, f.pd.dir.path().string());
            const std::string logged = reader ? reader->finish() : "";
            if (o.timedOut) {
                ADD_FAILURE() << "no answer within the limit";
                continue;
            }
            const bool taken = (place.deviceTaken && kind == OddFile::ZeroLink) || peer;
            EXPECT_EQ(o.status, taken ? 0 : place.code) << o.out << o.err;
            if (!taken && !place.says.empty()) {
                EXPECT_EQ(o.out.rfind(replaced(place.says, planted.string()), 0), 0u) << o.out;
            }
            if (peer) {
                EXPECT_NE(logged.find("Firmware=10.2.370.15"), std::string::npos) << logged;
            }
            EXPECT_EQ(f.pd.downloads().size(), place.downloads) << o.out;
        }
    }
}

// The debug file, through the same open that refuses the odd ones above: made in the working
// directory, with what the run tells it.
TEST(GrellanFiles, DebugFileIsWritten) {
    UpdateFixture f("10.2.370.15", "3 10.2.400.1", "CVe11100-FCoE new.ufi\n");
    Outcome o = runProgramWithin(kRunLimit, f.pd.program(), {"/q", "/xv"}, f.pd.dir.path().string());
    ASSERT_FALSE(o.timedOut);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(readFile(f.pd.dir.path() / "dbg.log").find("[Command line switches]"), std::string::npos);
}

// A log the user names may be a pipe, as for any tool: /log=/dev/stdout is the pipe the output goes
// to, and takes the report as a regular log does.
TEST(GrellanFiles, LogMayBeAPipe) {
    UpdateFixture f("10.2.370.15", "3 10.2.400.1", "CVe11100-FCoE new.ufi\n");
    const Outcome plain = runProgramWithin(kRunLimit, f.pd.program(), {"/q"}, f.pd.dir.path().string());
    ASSERT_FALSE(plain.timedOut);
    const Outcome o =
        runProgramWithin(kRunLimit, f.pd.program(), {"/q", "/log=/dev/stdout"}, f.pd.dir.path().string());
    ASSERT_FALSE(o.timedOut);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(plain.status, 0) << plain.out;
    const std::string line = "Firmware=10.2.370.15";
    size_t count = 0;
    for (size_t at = o.out.find(line); at != std::string::npos; at = o.out.find(line, at + 1)) {
        ++count;
    }
    size_t plainCount = 0;
    for (size_t at = plain.out.find(line); at != std::string::npos; at = plain.out.find(line, at + 1)) {
        ++plainCount;
    }
    EXPECT_GT(plainCount, 0u) << plain.out;
    EXPECT_EQ(count, 2 * plainCount) << o.out;  // once on standard output, once through the log
}

TEST(GrellanUpdate, DownloadOutcomesByOutputAndExitStatus) {
    struct Case {
        const char* what;
        std::string output;
        int exitStatus;
        int status;  // of both functions
        int exitCode;
        const char* word;
    };
    const std::string progress(6000, '.');
    const std::vector<Case> cases = {
        {"success without reboot", "Command completed, NO Error\n", 0, 0, 0, "Success"},
        {"success asking for a reboot", kGoodDownload, 0, 1, 0, "Success"},
        {"must run twice", kGoodDownload, 87, 22, 0, "Success"},
        {"no signature", "Download failed\n", 89, 23, 2, "Error"},
        {"bad signature", "Download failed\n", 90, 24, 2, "Error"},
        {"plain failure", "Download failed\n", 1, 3, 2, "Error"},
        {"NO Error but exit 87 is judged by the text", "Command completed, NO Error\n", 87, 0, 0, "Success"},
        // The verdict comes from the whole output, however long the progress before it.
        {"long progress", progress + "\nCommand completed, NO Error\n", 0, 0, 0, "Success"},
    };
    for (const Case& c : cases) {
        UpdateFixture f("10.2.370.15", "3 10.2.400.1", "CVe11100-FCoE new.ufi\n");
        f.pd.setDownload(c.output, c.exitStatus);
        Outcome o = f.run({"/update", "/xml"});
        EXPECT_EQ(o.status, c.exitCode) << c.what << o.out;
        EXPECT_EQ(f.pd.downloads().size(), 1u) << c.what;
        XmlDoc doc(documentOf(o.out, "Execution"));
        ASSERT_NE(doc.root(), nullptr) << c.what << o.out;
        for (xmlNodePtr d : children(doc.root(), "Device")) {
            auto st = children(children(d, "Application").at(0), "DownloadStatus");
            ASSERT_EQ(st.size(), 1u);
            EXPECT_EQ(attr(st[0], "status"), std::to_string(c.status)) << c.what;
        }
        o = f.run({"/update"});
        EXPECT_NE(o.out.find(std::string("Status=") + c.word + "\n"), std::string::npos) << c.what << o.out;
        if (c.status == 22) {
            EXPECT_NE(o.out.find("1 adapter include a special firmware release that requires the firmware\n"),
                      std::string::npos)
                << o.out;
        }
    }
}

TEST(GrellanUpdate, AutomaticSelectionTakesTheNewestOfTheRightGeneration) {
    ProgramDir pd;
    pd.setListing(listing(adapter("10.2.370.15")));
    putUfi(pd, "a.ufi", 3, "3 10.2.380.0");
    putUfi(pd, "b.ufi", 3, "3 10.2.400.1");
    putUfi(pd, "c.ufi", 3, "3 10.2.370.15");
    putUfi(pd, "d.ufi", 4, "4 11.9.0.0");  // another generation
    pd.setDownload(kGoodDownload, 0);
    Outcome o = runProgram(pd.program(), {"/auto", "/update"}, pd.dir.path().string());
    EXPECT_EQ(o.status, 0) << o.out;
    ASSERT_EQ(pd.downloads().size(), 1u) << o.out;
    EXPECT_EQ(pd.downloads()[0], downloadLine(pd, 1, "b.ufi"));
}

TEST(GrellanUpdate, AutomaticDowngradeTakesTheNextOlderImage) {
    ProgramDir pd;
    pd.setListing(listing(adapter("10.2.400.1")));
    putUfi(pd, "a.ufi", 3, "3 10.2.380.0");
    putUfi(pd, "b.ufi", 3, "3 10.2.400.1");
    putUfi(pd, "c.ufi", 3, "3 10.2.370.15");
    pd.setDownload(kGoodDownload, 0);
    Outcome o = runProgram(pd.program(), {"/auto", "/downgrade"}, pd.dir.path().string());
    EXPECT_EQ(o.status, 0) << o.out;
    ASSERT_EQ(pd.downloads().size(), 1u) << o.out;
    EXPECT_EQ(pd.downloads()[0], downloadLine(pd, 1, "a.ufi"));

    // Nothing older: nothing downloaded.
    ProgramDir oldest;
    oldest.setListing(listing(adapter("10.2.370.15")));
    putUfi(oldest, "c.ufi", 3, "3 10.2.370.15");
    putUfi(oldest, "b.ufi", 3, "3 10.2.400.1");
    o = runProgram(oldest.program(), {"/auto", "/downgrade"}, oldest.dir.path().string());
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(oldest.downloads().empty());
}

// Records start only at the utility's "HBA" lines, and a download goes only to a number the listing
// gave an adapter: never to one read from elsewhere in the text.
// An automatic update of the functions listed, with one newer image that every download takes.
Outcome autoUpdate(ProgramDir& pd, const std::vector<Function>& fns) {
    pd.setListing(listing(fns));
    putUfi(pd, "b.ufi", 3, "3 10.2.400.1");
    pd.setDownload(kGoodDownload, 0);
    return runProgram(pd.program(), {"/auto", "/update"}, pd.dir.path().string());
}

TEST(GrellanUpdate, DownloadsGoOnlyToAdapterNumbersTheListingShows) {
    ProgramDir pd;
    std::vector<Function> fns = adapter("10.2.370.15");
    for (Function& f : fns) {
        f.model = "CVe11100-HBA";  // an "HBA" inside a value, before "FW Version : 10.2..."
    }
    Outcome o = autoUpdate(pd, fns);
    EXPECT_EQ(o.status, 0) << o.out;
    ASSERT_EQ(pd.downloads().size(), 1u) << o.out;
    EXPECT_EQ(pd.downloads()[0], downloadLine(pd, 1, "b.ufi"));
}

TEST(GrellanUpdate, RecordsWithoutAValidAdapterNumberAreDroppedAndGetNoDownload) {
    for (const char* number : {"", "-1", "0", "abc", "3x", "+2", "4294967297", "1 2"}) {
        SCOPED_TRACE(std::string("adapter number \"") + number + "\"");
        ProgramDir pd;
        std::vector<Function> fns = adapter("10.2.370.15");
        for (Function& f : fns) {
            f.number = number;
        }
        Outcome o = autoUpdate(pd, fns);
        EXPECT_NE(o.status, 0) << o.out;
        EXPECT_TRUE(pd.downloads().empty()) << o.out;
        EXPECT_NE(o.out.find("listing record dropped, no valid adapter number"), std::string::npos) << o.out;
    }
}

// A second record claiming an adapter number the listing already gave names no function a download
// could reach: the utility would take "n=1" for the first one.
TEST(GrellanUpdate, ARepeatedAdapterNumberIsDroppedAndGetsNoDownload) {
    ProgramDir pd;
    std::vector<Function> fns = adapter("10.2.370.15");
    Function phantom = fns[0];
    phantom.number = "1";
    phantom.serial = "SN9";
    phantom.bus = 9;
    phantom.address = "00:90:FA:00:00:99";
    fns.push_back(phantom);

    Outcome o = autoUpdate(pd, fns);
    EXPECT_EQ(o.status, 0) << o.out;
    ASSERT_EQ(pd.downloads().size(), 1u) << o.out;
    EXPECT_EQ(pd.downloads()[0], downloadLine(pd, 1, "b.ufi"));
    size_t results = 0;
    for (size_t p = o.out.find("Status=Success\n"); p != std::string::npos; p = o.out.find("Status=Success\n", p + 1)) {
        ++results;
    }
    EXPECT_EQ(results, 2u) << o.out;  // the adapter's two functions, nothing for the repeat
    EXPECT_NE(o.out.find("Warning - listing record dropped, adapter number 1 listed twice: HBA"), std::string::npos)
        << o.out;

    pd.writeMatrix();
    o = runProgram(pd.program(), {"/q"}, pd.dir.path().string());
    EXPECT_EQ(o.out.find("00:90:FA:00:00:99"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("MAC=00:90:FA:00:00:01"), std::string::npos) << o.out;
}

TEST(GrellanXml, InventoryAndExecutionDocumentsAreWellFormedWhateverTheTextsHold) {
    ProgramDir pd;
    std::vector<Function> fns = adapter("10.2.370.15");
    for (Function& fn : fns) {
        fn.model = "CVe11100&\"Q'<>";
        fn.address = fn.type == "FCoE" ? "10:00:00:90:FA:00:00:03&" : "00:90:FA:00:00:01\"";
    }
    pd.setListing(listing(fns));
    pd.writeMatrix("CVe11100&\"Q'<>-FCoE new&\"'.ufi\n");
    putUfi(pd, "new&\"'.ufi", 3, "3 10.2.400.1");
    pd.setDownload(kGoodDownload, 0);

    Outcome o = runProgram(pd.program(), {"/q", "/xml"}, pd.dir.path().string());
    EXPECT_EQ(o.status, 0) << o.out;
    std::string text = documentOf(o.out, "Inventory");
    XmlDoc inv(text);
    ASSERT_NE(inv.root(), nullptr) << o.out;
    EXPECT_EQ(name(inv.root()), "Inventory");
    EXPECT_EQ(attr(inv.root(), "lang"), "en");
    auto devices = children(inv.root(), "Device");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(attr(devices[0], "hba"), "CVe11100&\"Q'<>-FCoE");
    EXPECT_EQ(attr(devices[0], "mac"), "00:90:FA:00:00:01\"");
    EXPECT_EQ(attr(devices[1], "wwpn"), "10:00:00:90:FA:00:00:03&");
    EXPECT_EQ(children(devices[0], "Application").size(), 2u);
    auto messages = children(inv.root(), "Message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(attr(messages[0], "id"), "0");
    EXPECT_EQ(content(messages[0]), " All required queries succeeded. ");
    // Layout: four blanks per level, the Message on one line.
    EXPECT_NE(text.find("\n    <Device hba=\"CVe11100&amp;&quot;Q&apos;&lt;&gt;-FCoE\" portType=\"NIC\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n        <Application componentType=\"firmware\" version=\"10.2.370.15\"/>\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n    <Message id=\"0\"> All required queries succeeded. </Message>\n</Inventory>"),
              std::string::npos)
        << text;

    o = runProgram(pd.program(), {"/update", "/xml"}, pd.dir.path().string());
    EXPECT_EQ(o.status, 0) << o.out;
    XmlDoc exe(documentOf(o.out, "Execution"));
    ASSERT_NE(exe.root(), nullptr) << o.out;
    EXPECT_EQ(name(exe.root()), "Execution");
    devices = children(exe.root(), "Device");
    ASSERT_EQ(devices.size(), 2u);
    auto app = children(devices[0], "Application");
    ASSERT_EQ(app.size(), 1u);
    EXPECT_EQ(attr(app[0], "componentType"), "firmware");
    auto supported = children(app[0], "SupportedImage");
    ASSERT_EQ(supported.size(), 1u);
    EXPECT_EQ(attr(supported[0], "file"), "new&\"'.ufi");
    EXPECT_EQ(attr(supported[0], "version"), "10.2.400.1");
    auto change = children(app[0], "VersionChange");
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(attr(change[0], "update"), "true");
    EXPECT_EQ(attr(change[0], "currentVersion"), "10.2.370.15");
    EXPECT_EQ(attr(change[0], "newVersion"), "10.2.400.1");
    auto st = children(app[0], "DownloadStatus");
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(attr(st[0], "status"), "1");
    EXPECT_EQ(attr(st[0], "message"), "Download succeeded. A reboot is required to activate new firmware.");
    EXPECT_EQ(content(children(exe.root(), "Message").at(0)), " All required updates succeeded. ");
    EXPECT_EQ(content(children(exe.root(), "RebootRequired").at(0)), "1");
    ASSERT_EQ(pd.downloads().size(), 1u);
    EXPECT_EQ(pd.downloads()[0], downloadLine(pd, 1, "new&\"'.ufi"));
}

TEST(GrellanXml, UpdateRunWithoutKnownAdapterClosesTheMessageAtOnce) {
    ProgramDir pd;
    Function odd;
    odd.device = "0999";  // no known converged id
    odd.model = "Other";
    pd.setListing(listing({odd}));
    pd.writeMatrix("Other x.ufi\n");
    Outcome o = runProgram(pd.program(), {"/update", "/xml"}, pd.dir.path().string());
    std::string text = documentOf(o.out, "Execution");
    XmlDoc doc(text);
    ASSERT_NE(doc.root(), nullptr) << o.out;
    EXPECT_EQ(o.status, 5);
    auto messages = children(doc.root(), "Message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(attr(messages[0], "id"), "5");
    EXPECT_EQ(content(messages[0]), " No supported Vantry HBAs found. ");
    EXPECT_EQ(content(children(doc.root(), "RebootRequired").at(0)), "0");
}

// With /xml standard output carries the document and nothing else, whatever the run has to say
// beside it: that goes to standard error, and the /log file gets both.
TEST(GrellanXml, StandardOutputHoldsTheWholeDocumentAndNothingElse) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* extraNumber;  // a third record's adapter number; nullptr: none
        const char* root;
        const char* note;  // what standard error says instead
    };
    const Case cases[] = {
        {"dropped record, inventory", {"/q", "/xml"}, "x", "Inventory", "Warning - listing record dropped"},
        {"dropped record, update", {"/update", "/xml"}, "", "Execution", "Warning - listing record dropped"},
        {"repeated number, update", {"/update", "/xml"}, "2", "Execution", "Warning - listing record dropped"},
        {"verbose update", {"/v", "/update", "/xml", "/log=run.log"}, nullptr, "Execution", "executing command"},
        {"verbose inventory", {"/v", "/q", "/xml"}, nullptr, "Inventory", "Command completed, NO Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateFixture f("10.2.370.15", "3 10.2.400.1", "CVe11100-FCoE new.ufi\n");
        if (c.extraNumber != nullptr) {
            std::vector<Function> fns = adapter("10.2.370.15");
            Function extra = fns[0];
            extra.number = c.extraNumber;
            extra.serial = "SN9";
            extra.bus = 9;
            fns.push_back(extra);
            f.pd.setListing(listing(fns));
        }
        Outcome o = f.run(c.args);
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        XmlDoc doc(o.out);
        ASSERT_NE(doc.root(), nullptr) << "not one well-formed document:\n" << o.out;
        EXPECT_EQ(name(doc.root()), c.root);
        EXPECT_EQ(children(doc.root(), "Device").size(), 2u) << o.out;
        EXPECT_EQ(o.out.find(c.note), std::string::npos) << o.out;
        EXPECT_NE(o.err.find(c.note), std::string::npos) << o.err;
        if (std::filesystem::exists(f.pd.dir.path() / "run.log")) {
            const std::string log = readFile(f.pd.dir.path() / "run.log");
            EXPECT_EQ(log.size(), o.out.size() + o.err.size()) << log;
            EXPECT_NE(log.find("</Execution>"), std::string::npos) << log;
            EXPECT_NE(log.find(c.note), std::string::npos) << log;
        }
    }
}

namespace {

// A run whose standard output is `outPath` (/dev/full takes the open and fails every write);
// standard error is kept.
Outcome runWithOutputTo(const UpdateFixture& f, const std::vector<std::string>& args, const char* outPath) {
    Outcome o;
    const int out = ::open(outPath, O_WRONLY | O_CLOEXEC);
    std::FILE* err = std::tmpfile();
    if (out < 0 || err == nullptr) {
        return o;
    }
    const pid_t pid = startProgram(f.pd.program(), f.pd.program(), args, f.pd.dir.path().string(), out,
                                   std::nullopt, ::fileno(err));
    ::close(out);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    takeStandardError(err, o);
    return o;
}

}  // namespace

// A report that cannot be written (a full disk under the kit's redirection) never turns a download
// that went through into a failure: the code stays and the loss is on standard error. A run that
// wrote no adapter has nothing else to show for itself, and fails.
TEST(GrellanUpdate, LostReportNeverHidesAWrittenAdapter) {
    const std::string lostOutput = "grellan: Error - unable to write to standard output: No space left on device";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* image;   // the matrix's image build
        int downloadStatus;  // of the utility's download
        size_t downloads;
        int exitCode;
    } cases[] = {
        {"update done", {"/update"}, "3 10.2.400.1", 0, 1, 0},
        {"update done, XML", {"/update", "/xml"}, "3 10.2.400.1", 0, 1, 0},
        {"rewrite done", {"/rewrite"}, "3 10.2.370.15", 0, 1, 0},
        {"update failed", {"/update"}, "3 10.2.400.1", 1, 1, 2},
        {"nothing to update", {"/update"}, "3 10.2.370.15", 0, 0, 4},
        {"preview", {"/update", "/p"}, "3 10.2.400.1", 0, 0, 4},
        {"inventory", {"/q"}, "3 10.2.400.1", 0, 0, 4},
    };
    for (const Case& c : cases) {
        UpdateFixture f("10.2.370.15", c.image, "CVe11100-FCoE new.ufi\n");
        f.pd.setDownload(c.downloadStatus == 0 ? kGoodDownload : "Download failed\n", c.downloadStatus);
        const Outcome o = runWithOutputTo(f, c.args, "/dev/full");
        EXPECT_EQ(o.status, c.exitCode) << c.what << o.err;
        EXPECT_EQ(f.pd.downloads().size(), c.downloads) << c.what;
        EXPECT_NE(o.err.find(lostOutput + " - Return Code=" + std::to_string(c.exitCode) + "\n"), std::string::npos)
            << c.what << o.err;
    }
    // The same for a /log= file that cannot take the report.
    UpdateFixture f("10.2.370.15", "3 10.2.400.1", "CVe11100-FCoE new.ufi\n");
    Outcome o = runWithOutputTo(f, {"/update", "/log=/dev/full"}, "/dev/null");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("grellan: Error - unable to write logfile /dev/full: No space left on device - Return Code=0"),
              std::string::npos)
        << o.err;
    UpdateFixture g("10.2.370.15", "3 10.2.370.15", "CVe11100-FCoE new.ufi\n");
    o = runWithOutputTo(g, {"/update", "/log=/dev/full"}, "/dev/null");
    EXPECT_EQ(o.status, 4) << o.err;
}
