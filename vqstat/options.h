// How the reports read the quiet level of the option table.
#pragma once

#include "vqstat/parameters.h"

// Quiet level 0 or less is one-line mode; levels from 1 up behave alike.
inline bool Verbose() { return Value_(kQuietLevel) >= 1; }
