// Program identity and the banner with usage text.
#pragma once

#include "vqversion.h"

constexpr const char* kProgramName = "VQSTAT";
// The banner's form of the project's version: "V." and its major and minor numbers.
constexpr const char* kProgramVersion = "V." VQ_VERSION_MAJOR_MINOR;
constexpr const char* kProgramDate = "2.11.98";

// Prints the banner, the usage lines and the option listing on standard output.
void PrintInfo();
