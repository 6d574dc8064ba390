// Fuzzes the reader of the package's reference.xml.
#include "Component.h"
#include "FuzzInput.h"

#include <libxml/parser.h>

// Hands each input, presented as a file, to LoadReferences with a fresh ReferenceData; the result
// is dropped because rejecting malformed XML is a valid outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        xmlSetGenericErrorFunc(nullptr, fuzz::NoXmlMessages);
        return true;
    }();
    (void)quiet;
    ReferenceData refs;
    (void)LoadReferences(refs, fuzz::AsFile(data, size));
    return 0;
}
