// The KAL_ call trace: one debug-log entry per management-library call while LOG_MODE has the
// management-call trace bit.
#include "KalTrace.h"

#include "IniSettings.h"
#include "LogMessageCommon.h"

bool KalTraceOn() { return (Options.logMode & kLogModeMgmtTrace) != 0; }

void KalTraceWrite(const std::string& entry) { LogMessage(LogFp, entry.c_str()); }
