// The driver's statistics-collection attributes of an FC host: the control attribute
// (<driver>_stat_data_ctrl) and the per-target latency data (<driver>_drvr_stat_data).
//
// Control text, two lines:
//   "Statistical Data enabled :E, blocked :0, Bucket type :T, Bucket base :B, Bucket step :S"
//   "Latency Ranges :R0 R1 ... R19"
// with T "No Bucket", "linear" or "power2", base and step and the 20 range boundaries in ms.
// Data: one 238-byte record per target, its text then a newline, padded with zero bytes; the
// driver's own records read "<16 hex digits>:" and 20 counts of ten digits, each with a comma.
#ifndef SIM_COMMON_STAT_DATA_H
#define SIM_COMMON_STAT_DATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr size_t kStatRecordSize = 238;
constexpr int kStatBuckets = 20;

struct StatCtrl {
    bool enabled = false;
    std::string type = "No Bucket";
    uint32_t base = 0;
    uint32_t step = 0;
};

std::string statCtrlText(const StatCtrl& c);
// Reads back what statCtrlText wrote; false for anything else.
bool parseStatCtrl(const std::string& text, StatCtrl& c);
// One record: text (cut to fit), a newline, zero bytes up to 238.
std::string statRecord(const std::string& text);
// The records of a data attribute with every count of the driver's form set to zero.
std::string statDataReset(const std::string& data);

}  // namespace sim

#endif
