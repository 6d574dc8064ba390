// The XML report: the Inventory document of a query run and the Execution document of an update
// run, written element by element while the run proceeds. Every writer does nothing without /xml.
// Texts that come from outside (models, addresses, versions, file names) are escaped, so the
// document stays well-formed whatever an adapter or the image directory holds.
#ifndef GRELLAN_XML_H
#define GRELLAN_XML_H

#include <string>

struct HbaRecord;

// The text as XML attribute or element content: markup characters become references, control
// characters and bytes that are not UTF-8 become '?'.
std::string xmlEscape(const char* text);

void printXML_tabs(int level);
void printXML_OpenTag(const char* name, int level);
void printXML_CloseTag(const char* name, int level);
void printXML_OpenVersionTag();
void printXML_OpenSVMTag(const char* root);
void printXML_CloseSVMTag(const char* root);
void printXML_DeviceTag(const HbaRecord* rec);
void printXML_ExecutionModeDeviceTag(const HbaRecord* rec);
void printXML_InventoryModeQuery(const HbaRecord* rec);
void printXML_InventoryModeApplicationTag(const HbaRecord* rec);
// kind 1 firmware, any other boot code.
void printXML_ExecutionModeApplicationTag(const HbaRecord* rec, int kind);
void printXML_SupportedImageTag(const char* version, const char* fileName);
void printXML_ExecutionModeFwLine(const char* update, const char* currentVersion, const char* newVersion,
                                  int status);
void printXML_RebootRequiredTag(int value, int level);
void printXML_UnsupportedHba(const HbaRecord* rec);
// The Message element: the id text (already composed, escaped by the caller where needed) closed
// on the same line.
void printXML_Message(const std::string& idText);
int isFirmwareDownloadOp();
int isBootCodeDownloadOp();

#endif
