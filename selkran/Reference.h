// reference.xml reading helpers (libxml2 tree).
#ifndef SELKRAN_REFERENCE_H
#define SELKRAN_REFERENCE_H

#include <libxml/tree.h>

#include <string>

// Value of the element's attribute of exactly that name, widened byte by byte; empty when absent.
std::wstring GetAttributeValue(const xmlNode* element, const char* name);

#endif
