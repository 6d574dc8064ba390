// Where the KAL_ call trace goes: the debug log, when the management-call trace bit of LOG_MODE is set.
#ifndef TOLVANE_KAL_TRACE_H
#define TOLVANE_KAL_TRACE_H

#include <string>

bool KalTraceOn();
void KalTraceWrite(const std::string& entry);

#endif
