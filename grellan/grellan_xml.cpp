// The XML report writers.
#include "grellan_xml.h"

#include "grellan_common.h"
#include "grellan_status.h"
#include "grellan_supported_dev.h"

#include <cstring>

namespace {

// The writers ask this before they dereference a record, and printXML_CloseSVMTag and
// printXML_ExecutionModeDeviceTag leave the question to the writer they call.
bool on() {
    return xmlFlag != 0;
}

// Length of the valid UTF-8 sequence at p (at most `left` bytes), 0 when it is not one.
size_t utf8Length(const unsigned char* p, size_t left) {
    // The high bits of the lead byte give the length n, and its low bits start the code point. A
    // stray continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above fits no case and gives 0.
    unsigned char c = p[0];
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its continuation bytes are read,
    // so the loop stays within left bytes.
    if (n > left) {
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: for E2 82 AC cp goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not characters.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by the length n: C0 AF decodes to 0x2F, below the 0x80 that two bytes must
    // reach, and is refused. U+FFFE and U+FFFF are refused as well because XML 1.0 does not allow
    // them.
    if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || cp == 0xFFFE || cp == 0xFFFF) {
        return 0;
    }
    return n;
}

const char* boolText(bool b) {
    return b ? "true" : "false";
}

// These records keep the letters of a version in a field of their own ("PD" beside "282A4"), so
// the version writers join the two for them and print fwVersion or bcVersion alone for the others.
bool isOlderFC(const HbaRecord* rec) {
    return rec->functionType == kFunctionFC && !isTorvikFCHBA(rec);
}

bool usesWwn(const HbaRecord* rec) {
    return rec->functionType == kFunctionFC || rec->functionType == kFunctionFCoE;
}

// Returns a temporary string that lives to the end of the full expression, which is what keeps the
// c_str() pointers valid during the xmlOutput call they are passed to. Do not store such a
// pointer.
std::string esc(const char* text) {
    return xmlEscape(text);
}

std::string joined(const char* a, const char* b) {
    return std::string(a) + b;
}

}  // namespace

// Walks the text by bytes: a valid multi-byte character is copied whole and skipped by its length,
// anything else advances one byte. A null text gives an empty string.
std::string xmlEscape(const char* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t left = std::strlen(text);
    while (left > 0) {
        unsigned char c = *p;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Tab, line feed and carriage return are replaced too, although XML would accept them;
            // the other characters below 0x20 cannot appear in XML 1.0 even as references.
            if (c < 0x20 || c == 0x7F) {
                out += '?';
            } else if (c >= 0x80) {
                size_t n = utf8Length(p, left);
                if (n == 0) {
                    // Only the one bad byte is replaced and the walk resumes at the next, so C3
                    // followed by 'A' gives "?A" and the 'A' is kept.
                    out += '?';
                } else {
                    out.append(reinterpret_cast<const char*>(p), n);
                    p += n;
                    left -= n;
                    // Goes on with the while loop and skips the single step below, since p and
                    // left have already moved by n.
                    continue;
                }
            } else {
                out += static_cast<char>(c);
            }
        }
        ++p;
        --left;
    }
    return out;
}

// Update, downgrade and rewrite count for both kinds of image; only the force switch differs from
// isBootCodeDownloadOp. With forceBiosFlag alone this gives 0 and the other gives 1.
int isFirmwareDownloadOp() {
    return updateFlag != 0 || downgradeFlag != 0 || rewriteFlag != 0 || forceFwFlag != 0 ? 1 : 0;
}

int isBootCodeDownloadOp() {
    return updateFlag != 0 || downgradeFlag != 0 || rewriteFlag != 0 || forceBiosFlag != 0 ? 1 : 0;
}

// Four blanks per level. A level of zero or below writes nothing, which also keeps a negative
// value out of the cast to size_t.
void printXML_tabs(int level) {
    if (on() && level > 0) {
        xmlOutput("%s", std::string(static_cast<size_t>(level) * 4, ' ').c_str());
    }
}

// Leaves the tag unfinished after the name and a blank: the caller must write the attributes and
// the closing ">" or "/>" next.
void printXML_OpenTag(const char* name, int level) {
    if (!on()) {
        return;
    }
    printXML_tabs(level);
    xmlOutput("<%s ", name);
}

void printXML_CloseTag(const char* name, int level) {
    if (!on()) {
        return;
    }
    printXML_tabs(level);
    xmlOutput("</%s>\n", name);
}

void printXML_OpenVersionTag() {
    if (on()) {
        xmlOutput("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    }
}

void printXML_OpenSVMTag(const char* root) {
    if (!on()) {
        return;
    }
    printXML_OpenTag(root, 0);
    xmlOutput("lang=\"en\">\n");
}

void printXML_CloseSVMTag(const char* root) {
    printXML_CloseTag(root, 0);
}

// Leaves the Device element open, so it must be followed by printXML_CloseTag("Device", 1). Bus,
// device and function are written in hexadecimal: bus 16 appears as "10".
void printXML_DeviceTag(const HbaRecord* rec) {
    if (!on() || rec == nullptr) {
        return;
    }
    printXML_OpenTag("Device", 1);
    // One decision picks both the attribute name and its value, so a WWN cannot end up under "mac"
    // or the reverse.
    const bool wwn = usesWwn(rec);
    xmlOutput("hba=\"%s\" portType=\"%s\" venId=\"%04X\" devId=\"%04X\" subDevId=\"%04X\" subVenId=\"%04X\" "
              "bus=\"%X\" device=\"%X\" function=\"%X\" %s=\"%s\">\n",
              esc(rec->model).c_str(), esc(rec->portType).c_str(), rec->vendorId, rec->deviceId, rec->subDeviceId,
              rec->subVendorId, rec->pciBus, rec->pciDevice, rec->pciFunction, wwn ? "wwpn" : "mac",
              esc(wwn ? rec->portWwn : rec->permanentMac).c_str());
}

void printXML_ExecutionModeDeviceTag(const HbaRecord* rec) {
    printXML_DeviceTag(rec);
}

// Writes two self-closed elements, firmware first. The boot code element of a CNA carries no
// enabled attribute.
void printXML_InventoryModeApplicationTag(const HbaRecord* rec) {
    if (!on() || rec == nullptr) {
        return;
    }
    const std::string fw = isOlderFC(rec) ? joined(rec->fwType, rec->fwVersion) : rec->fwVersion;
    printXML_OpenTag("Application", 2);
    xmlOutput("componentType=\"firmware\" version=\"%s\"/>\n", esc(fw.c_str()).c_str());
    printXML_OpenTag("Application", 2);
    if (isCNA(rec)) {
        xmlOutput("componentType=\"bootCode\" version=\"%s\"/>\n", esc(rec->bcVersion).c_str());
    } else {
        const std::string bc = isOlderFC(rec) ? joined(rec->bcType, rec->bcVersion) : rec->bcVersion;
        xmlOutput("componentType=\"bootCode\" version=\"%s\" enabled=\"%d\"/>\n", esc(bc.c_str()).c_str(),
                  static_cast<int>(rec->bootEnabled));
    }
}

void printXML_InventoryModeQuery(const HbaRecord* rec) {
    if (!on() || rec == nullptr) {
        return;
    }
    printXML_DeviceTag(rec);
    printXML_InventoryModeApplicationTag(rec);
    printXML_CloseTag("Device", 1);
}

// Leaves the Application element open for the SupportedImage, VersionChange and DownloadStatus
// elements; the caller closes it at level 2.
void printXML_ExecutionModeApplicationTag(const HbaRecord* rec, int kind) {
    if (!on() || rec == nullptr) {
        return;
    }
    printXML_OpenTag("Application", 2);
    if (kind == 1) {
        const std::string fw = isOlderFC(rec) ? joined(rec->fwType, rec->fwVersion) : rec->fwVersion;
        xmlOutput("componentType=\"firmware\" version=\"%s\">\n", esc(fw.c_str()).c_str());
    } else {
        xmlOutput("componentType=\"bootCode\" version=\"%s\" enabled=\"%d\">\n",
                  esc(joined(rec->bcType, rec->bcVersion).c_str()).c_str(), static_cast<int>(rec->bootEnabled));
    }
}

// The version comes first in the parameters but second in the element, so swapped arguments would
// still compile.
void printXML_SupportedImageTag(const char* version, const char* fileName) {
    if (!on()) {
        return;
    }
    printXML_OpenTag("SupportedImage", 3);
    xmlOutput("file=\"%s\" version=\"%s\"/>\n", esc(fileName).c_str(), esc(version).c_str());
}

void printXML_ExecutionModeFwLine(const char* update, const char* currentVersion, const char* newVersion,
                                  int status) {
    if (!on()) {
        return;
    }
    printXML_OpenTag("VersionChange", 3);
    xmlOutput("update=\"%s\" currentVersion=\"%s\" newVersion=\"%s\"/>\n", esc(update).c_str(),
              esc(currentVersion).c_str(), esc(newVersion).c_str());
    // A status outside the table gets an empty message instead of a read past the array; its
    // number is still written.
    const char* message = status >= 0 && static_cast<size_t>(status) < kStatusSummaryCount
                              ? statusSummaryArray[status]
                              : "";
    printXML_OpenTag("DownloadStatus", 3);
    xmlOutput("status=\"%d\" message=\"%s\"/>\n", status, esc(message).c_str());
}

void printXML_RebootRequiredTag(int value, int level) {
    if (!on()) {
        return;
    }
    printXML_tabs(level);
    xmlOutput("<RebootRequired>%d</RebootRequired>\n", value);
}

// Reports each kind of image the run asked for with "NONE" as the image and update="false", along
// with the status already stored in the record. Boot code is reported for older FC records only.
void printXML_UnsupportedHba(const HbaRecord* rec) {
    if (!on() || rec == nullptr) {
        return;
    }
    if (isFirmwareDownloadOp() != 0) {
        printXML_ExecutionModeApplicationTag(rec, 1);
        printXML_SupportedImageTag("NONE", "NONE");
        printXML_ExecutionModeFwLine(boolText(false), rec->fwVersion, "NONE", rec->fwDownloadStatus);
        printXML_CloseTag("Application", 2);
    }
    if (isOlderFC(rec) && isBootCodeDownloadOp() != 0) {
        printXML_ExecutionModeApplicationTag(rec, 2);
        printXML_SupportedImageTag("NONE", "NONE");
        printXML_ExecutionModeFwLine(boolText(false), rec->bcVersion, "NONE", rec->bcDownloadStatus);
        printXML_CloseTag("Application", 2);
    }
}

void printXML_Message(const std::string& idText) {
    if (!on()) {
        return;
    }
    printXML_OpenTag("Message", 1);
    // OpenTag has left "<Message " unfinished, so idText must bring the attributes, the ">" and
    // the content. It is written as it stands, without escaping.
    xmlOutput("%s</Message>\n", idText.c_str());
}
