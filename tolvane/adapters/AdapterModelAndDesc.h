// Model-and-description tables: the four PCI ids of a port or converged function turned into its model
// name, family text, description and base model. One table per controller family.
#ifndef TOLVANE_ADAPTER_MODEL_AND_DESC_H
#define TOLVANE_ADAPTER_MODEL_AND_DESC_H

#include <cstdint>

// The caller fills the first nine fields; a table that answers writes the texts.
struct AdapterModelAndDescRec {
    uint32_t deviceId;           // PCI device id, or the management library's for a converged function
    uint32_t vendorId;
    uint32_t subsystemId;
    uint32_t subsystemVendorId;
    uint32_t modelSize;          // capacities of the four texts: each at least 256
    uint32_t familyTextSize;
    uint32_t descriptionSize;
    uint32_t baseModelSize;
    uint32_t dualChannel;        // 1 for a two-channel adapter; only the Zandor table reads it
    char model[256];             // exact model name
    char familyText[256];
    char description[256];
    char baseModel[256];         // the generic model the exact model belongs to
};

// Each answers 0 when it filled the record, 1 when it did not: not its family, an id of 0, or a size
// below 256. On 1 nothing is written.
int GetPellanAdapterModelAndDesc(AdapterModelAndDescRec* rec);
int GetQuilletAdapterModelAndDesc(AdapterModelAndDescRec* rec);
int GetOrsoloAdapterModelAndDesc(AdapterModelAndDescRec* rec);
int GetTorvikG6AdapterModelAndDesc(AdapterModelAndDescRec* rec);
int GetTorvikAdapterModelAndDesc(AdapterModelAndDescRec* rec);
int GetZandorAdapterModelAndDesc(AdapterModelAndDescRec* rec);

// Tries the six tables in the order Pellan, Quillet, Orsolo, Torvik G6, Torvik, Zandor; 0 from the first
// that answers, else 1.
int GetAdapterModelAndDesc(AdapterModelAndDescRec* rec);

#endif
