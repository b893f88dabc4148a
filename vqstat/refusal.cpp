/*
 * Ends a run by writing the message to the program info flow before ExitProcess is called with the
 * common refusal status.
 */
#include "vqstat/refusal.h"

#include <cstdarg>
#include <cstdio>

#include "vqstat/programinfo.h"

void Refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(__ProgramInfoFlow, format, args);
  va_end(args);
  ExitProcess(kRefusalStatus);
}

void RefuseWithUsage(const char* message) {
  if (message != nullptr) std::fputs(message, __ProgramInfoFlow);
  PrintInfo();
  ExitProcess(kRefusalStatus);
}
