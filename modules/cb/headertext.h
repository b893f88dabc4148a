// Text rules shared by the readers and writers of the codebook and partitioning
// headers: 80-byte line reads, "%i"-style header integers (white space, sign,
// 0x hexadecimal, leading-0 octal) parsed without overflow, and the separator.
// (Implemented with the codebook file reader; the signatures may be refined
// there, keeping this one place for both formats.)
#pragma once

#include <cstdio>

constexpr const char* kSeparatorLine = "-------------------------------------";
