// Fuzzes the kit's query output as selkran reads it, through the discovery document it writes: whatever
// the kit printed, the document parses.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <libxml/parser.h>

#include "Component.h"
#include "FuzzInput.h"
#include "VantryComp.h"

namespace {

// reference.xml of the seeds' adapters (the query lines must find a reference to become devices).
const char kReference[] =
    "<?xml version=\"1.0\"?>\n<zqmgr_fchba_reference><devices>\n"
    "<device><type value=\"cna\"/><device_id value=\"19A2.0720.10DF.E810\"/><model value=\"CVe8100\"/>"
    "<firmware value=\"11.4.204.20\"/><bios value=\"11.4.204.20\"/><duration value=\"300\"/></device>\n"
    "<device><device_id value=\"19a2.0714.10df.e714\"/><model value=\"Mx\"/><firmware value=\"423\"/>"
    "<bios value=\"\"/></device>\n"
    "<device><device_id value=\"10DF.0007.10DF.0001\"/><model value=\"K160\"/><firmware value=\"1.0\"/>"
    "<bios value=\"5A2\"/></device>\n"
    "</devices></zqmgr_fchba_reference>\n";

struct Place {
    std::string dir;
    Place() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp overwrites the trailing X characters in place, so dir must be writable and
        // afterwards holds the real directory name.
        dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/voska-fuzz-discovery-XXXXXX";
        if (::mkdtemp(dir.data()) == nullptr) {
            std::abort();
        }
        FILE* f = std::fopen((dir + "/reference.xml").c_str(), "w");
        if (f == nullptr) {
            std::abort();
        }
        std::fputs(kReference, f);
        std::fclose(f);
        xmlSetGenericErrorFunc(nullptr, fuzz::NoXmlMessages);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept for the whole process: the directory and reference.xml are
    // reused, while the document and the log are removed after each input.
    static const Place place;
    // A fresh component for each input keeps devices found in one run out of the next document.
    VantryComp::CComponent component(place.dir + "/Component.log");
    FUZZ_CHECK(LoadReferences(component.references, (place.dir + "/reference.xml").c_str()));
    // Calling this directly instead of Discover leaves out unpacking and running the kit; the fuzz
    // input stands in for its output.
    component.ReadQueryOutput(fuzz::AsText(data, size));
    component.discoveryPath = place.dir + "/discovery.xml";
    // Input that matches no adapter still yields a root with an empty devices element, so a
    // document is expected for every input.
    FUZZ_CHECK(component.WriteDiscoveryXml());
    // Parsing the file back tests the escaping and the replacement of bytes XML does not allow,
    // with network access turned off.
    xmlDoc* doc = xmlReadFile(component.discoveryPath.c_str(), nullptr, XML_PARSE_NONET);
    FUZZ_CHECK(doc != nullptr);
    xmlFreeDoc(doc);
    ::unlink(component.discoveryPath.c_str());
    ::unlink((place.dir + "/Component.log").c_str());
    return 0;
}
