// Model-and-description tables: first-match walk over the generated rows of each family.
#include "AdapterModelAndDesc.h"

#include "Board.h"
#include "ModelTableData.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint32_t kMinTextSize = 256;

// A text goes into its field bounded by the field's size minus one (at most size minus two characters);
// the declared size never lets it past the field itself.
template <size_t N>
void PutText(char (&field)[N], uint32_t size, const char* text)
{
    const size_t bound = std::min<size_t>(size, N) - 1;
    std::snprintf(field, bound, "%s", text);
}

bool RowMatches(const ModelRow& row, const AdapterModelAndDescRec& r)
{
    if (row.dual >= 0 && (r.dualChannel != 0) != (row.dual == 1))
        return false;
    switch (row.kind) {
    case RowKind::Keyed:
        return row.vendorId == r.vendorId && row.deviceId == r.deviceId &&
               row.subsystemVendorId == r.subsystemVendorId && row.subsystemId == r.subsystemId;
    case RowKind::FunctionDefault:
        return row.deviceId == r.deviceId;
    case RowKind::CatchAll:
        return true;
    }
    return false;
}

int LookUp(const ModelTable& table, int (*isFamily)(int), AdapterModelAndDescRec* r)
{
    if (r == nullptr)
        return 1;
    if (r->modelSize < kMinTextSize || r->familyTextSize < kMinTextSize || r->descriptionSize < kMinTextSize ||
        r->baseModelSize < kMinTextSize)
        return 1;
    if (r->deviceId == 0 || r->vendorId == 0 || r->subsystemId == 0 || r->subsystemVendorId == 0)
        return 1;
    if (r->deviceId > 0xFFFF || !isFamily(static_cast<int>(r->deviceId)))
        return 1;
    if (table.familyBaseModel != nullptr)
        PutText(r->baseModel, r->baseModelSize, table.familyBaseModel);
    for (const ModelRow& row : table.rows) {
        if (!RowMatches(row, *r))
            continue;
        PutText(r->model, r->modelSize, row.model);
        PutText(r->familyText, r->familyTextSize, row.familyText);
        PutText(r->description, r->descriptionSize, row.description);
        if (row.baseModel != nullptr)
            PutText(r->baseModel, r->baseModelSize, row.baseModel);
        return 0;
    }
    return 1;  // not reached: every table ends with its catch-all
}

}  // namespace

int GetPellanAdapterModelAndDesc(AdapterModelAndDescRec* rec)
{
    return LookUp(kPellanTable, isPellanBoard, rec);
}

int GetQuilletAdapterModelAndDesc(AdapterModelAndDescRec* rec)
{
    return LookUp(kQuilletTable, isQuilletBoard, rec);
}

int GetOrsoloAdapterModelAndDesc(AdapterModelAndDescRec* rec)
{
    return LookUp(kOrsoloTable, isOrsoloBoard, rec);
}

int GetTorvikG6AdapterModelAndDesc(AdapterModelAndDescRec* rec)
{
    return LookUp(kTorvikG6Table, isTorvikG6Board, rec);
}

int GetTorvikAdapterModelAndDesc(AdapterModelAndDescRec* rec)
{
    return LookUp(kTorvikTable, isTorvikBoard, rec);
}

int GetZandorAdapterModelAndDesc(AdapterModelAndDescRec* rec)
{
    return LookUp(kZandorTable, isZandorBoard, rec);
}

// The order matters: the Torvik predicate also accepts 0xE300, which the G6 table answers first.
int GetAdapterModelAndDesc(AdapterModelAndDescRec* rec)
{
    for (auto* table : {GetPellanAdapterModelAndDesc, GetQuilletAdapterModelAndDesc, GetOrsoloAdapterModelAndDesc,
                        GetTorvikG6AdapterModelAndDesc, GetTorvikAdapterModelAndDesc, GetZandorAdapterModelAndDesc}) {
        if (table(rec) == 0)
            return 0;
    }
    return 1;
}
