// The model-and-description tables as constant data, generated at build time from tolvane/adapters/data.
#ifndef TOLVANE_MODEL_TABLE_DATA_H
#define TOLVANE_MODEL_TABLE_DATA_H

#include <cstdint>
#include <span>

enum class RowKind : uint8_t {
    Keyed,            // vendor, device, subsystem vendor and subsystem id all equal
    FunctionDefault,  // device id alone
    CatchAll,         // anything of the family
};

struct ModelRow {
    RowKind kind;
    int8_t dual;  // -1: any; 1: only with the dual-channel flag set; 0: only with it clear
    uint16_t vendorId;
    uint16_t deviceId;
    uint16_t subsystemVendorId;
    uint16_t subsystemId;
    const char* model;
    const char* familyText;
    const char* description;
    const char* baseModel;  // nullptr where the family base model stands for it
};

struct ModelTable {
    const char* familyBaseModel;  // converged families only, else nullptr
    std::span<const ModelRow> rows;
};

extern const ModelTable kPellanTable;
extern const ModelTable kQuilletTable;
extern const ModelTable kOrsoloTable;
extern const ModelTable kTorvikG6Table;
extern const ModelTable kTorvikTable;
extern const ModelTable kZandorTable;

#endif
