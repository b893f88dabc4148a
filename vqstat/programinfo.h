// Program identity and the banner with usage text.
#pragma once

constexpr const char* kProgramName = "VQSTAT";
constexpr const char* kProgramVersion = "V.0.23";
constexpr const char* kProgramDate = "2.11.98";

// Prints the banner, the usage lines and the option listing on standard output.
void PrintInfo();
