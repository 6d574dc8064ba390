// reference.xml (read) and the discovery document (written), both through libxml2's tree interface.
#include "Reference.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Component.h"
#include "NamedFile.h"
#include "Text.h"

namespace {

bool NameIs(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

std::wstring WidenXml(const xmlChar* text) {
    return text == nullptr ? std::wstring() : ToWide(reinterpret_cast<const char*>(text));
}

// "discovery_app_path"/"installer_app_path": only a CDATA section as first child counts.
void ReadCdataPath(const xmlNode* node, std::wstring& path) {
    const xmlNode* first = node->children;
    if (first != nullptr && first->type == XML_CDATA_SECTION_NODE) {
        path = WidenXml(first->content);
    }
}

void ReadDevice(const xmlNode* deviceNode, RefDevice& ref) {
    struct Field {
        const char* name;
        std::wstring RefDevice::*member;
    };
    static constexpr Field kFields[] = {
        {"type", &RefDevice::type},         {"device_id", &RefDevice::device_id},
        {"model", &RefDevice::model},       {"firmware", &RefDevice::firmware},
        {"bios", &RefDevice::bios},         {"boot", &RefDevice::boot},
        {"duration", &RefDevice::duration},
    };
    for (const xmlNode* child = deviceNode->children; child != nullptr; child = child->next) {
        for (const Field& field : kFields) {
            if (NameIs(child, field.name)) {
                ref.*field.member = GetAttributeValue(child, "value");
                if (field.member == &RefDevice::bios && ref.bios.empty()) {
                    ref.bootItemFlag = 0;
                }
                break;
            }
        }
    }
}

void ReadDevices(const xmlNode* devicesNode, ReferenceData& references) {
    for (const xmlNode* child = devicesNode->children; child != nullptr; child = child->next) {
        if (NameIs(child, "device")) {
            RefDevice ref;
            ReadDevice(child, ref);
            references.devices.push_back(std::move(ref));
        }
    }
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

struct XmlFree {
    void operator()(xmlChar* p) const { xmlFree(p); }
};

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Length of the well-formed UTF-8 character at p that XML allows (no overlong forms, no surrogates),
// or 0.
std::size_t XmlCharLength(const unsigned char* p, std::size_t left) {
    const unsigned char c = p[0];
    std::size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
        n = 1;
        cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    if (left < n) {
        return 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        cp = cp << 6 | (p[i] & 0x3Fu);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
        return 0;
    }
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
    return allowed ? n : 0;
}

// Values come from the kit's output as well as from reference.xml: a byte that is not part of a UTF-8
// character XML allows becomes "?", so the document always parses.
std::string XmlSafe(const std::string& text) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size();
    while (left > 0) {
        std::size_t len = XmlCharLength(p, left);
        if (len == 0) {
            out += '?';
            len = 1;
        } else {
            out.append(reinterpret_cast<const char*>(p), len);
        }
        p += len;
        left -= len;
    }
    return out;
}

// An empty element carrying its value in the attribute "value".
void AddValueChild(xmlNode* parent, const char* name, const std::wstring& value) {
    xmlNode* node = xmlNewChild(parent, nullptr, X(name), nullptr);
    if (node != nullptr) {
        const std::string narrow = XmlSafe(ToNarrow(value));
        xmlNewProp(node, X("value"), X(narrow.c_str()));
    }
}

}  // namespace

std::wstring GetAttributeValue(const xmlNode* element, const char* name) {
    std::wstring value;
    for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
        if (attr->name != nullptr && std::strcmp(reinterpret_cast<const char*>(attr->name), name) == 0) {
            value = attr->children != nullptr ? WidenXml(attr->children->content) : std::wstring();
        }
    }
    return value;
}

bool LoadReferences(ReferenceData& references, const char* path) {
    // Read whole through the one descriptor checked (a FIFO, a directory or a device is refused at
    // once, and a read error fails the load), then parsed with the parser's default settings.
    constexpr std::size_t kLimit = 16 * 1024 * 1024;  // a reference file is a few kilobytes
    std::string text;
    if (!ReadNamedFile(path, text, kLimit)) {
        return false;
    }
    xmlInitParser();
    DocPtr doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), path, nullptr, 0));
    if (!doc) {
        return false;
    }
    const xmlNode* node = doc->children;
    while (node != nullptr) {
        if (NameIs(node, "zqmgr_fchba_reference")) {
            // The walk goes on among the root's children; what follows the root is not visited.
            node = node->children;
            continue;
        }
        if (NameIs(node, "discovery_app_path")) {
            ReadCdataPath(node, references.discoveryAppPath);
        } else if (NameIs(node, "installer_app_path")) {
            ReadCdataPath(node, references.installerAppPath);
        } else if (NameIs(node, "devices")) {
            ReadDevices(node, references);
        }
        node = node->next;
    }
    doc.reset();
    xmlCleanupParser();
    return true;
}

bool CBaseCmp::WriteDiscoveryXml() {
    DocPtr doc(xmlNewDoc(nullptr));
    if (!doc) {
        errno = ENOMEM;
        return false;
    }
    xmlNode* root = xmlNewNode(nullptr, X("zq_rom_discovery"));
    if (root == nullptr) {
        errno = ENOMEM;
        return false;
    }
    xmlNewProp(root, X("version"), X("2.0.0.0"));
    xmlDocSetRootElement(doc.get(), root);

    AddValueChild(root, "type", discovery.type);
    AddValueChild(root, "alt_name", discovery.alt_name);
    AddValueChild(root, "version", discovery.version);
    AddValueChild(root, "takes_effect", discovery.takes_effect);
    xmlNode* devices = xmlNewChild(root, nullptr, X("devices"), nullptr);
    for (const Device& device : discovery.devices) {
        if (devices == nullptr) {
            break;
        }
        xmlNode* node = xmlNewChild(devices, nullptr, X("device"), nullptr);
        if (node == nullptr) {
            continue;
        }
        AddValueChild(node, "device_id", device.device_id);
        AddValueChild(node, "product_id", device.product_id);
        AddValueChild(node, "busnumber", device.busnumber);
        AddValueChild(node, "funcnumber", device.funcnumber);
        for (const FwItem& item : device.items) {
            xmlNode* fw = xmlNewChild(node, nullptr, X("fw_item"), nullptr);
            if (fw == nullptr) {
                continue;
            }
            AddValueChild(fw, "type", item.type);
            AddValueChild(fw, "firmware_id", item.firmware_id);
            AddValueChild(fw, "version", item.version);
            AddValueChild(fw, "active_version", item.active_version);
            AddValueChild(fw, "action", item.action);
            AddValueChild(fw, "duration", item.duration);
            AddValueChild(fw, "message", item.message);
            AddValueChild(fw, "shared", item.shared);
        }
    }
    // Formatted as xmlSaveFormatFile formats it, and written by us through a descriptor that never
    // waits on a FIFO. A file that stands at the path is replaced only by a whole document: a failed
    // write leaves it as it was, never a truncated document the update manager cannot read.
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemory(doc.get(), &text, &size, 1);
    const std::unique_ptr<xmlChar, XmlFree> held(text);
    if (text == nullptr || size < 0) {
        errno = ENOMEM;
        return false;
    }
    return WriteNamedFile(discoveryPath.c_str(), text, static_cast<std::size_t>(size));
}
