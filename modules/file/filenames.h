// Operations on file names: cutting at the first dot, completing a name with a
// default extension, and comparing names without regard to letter case. Name
// buffers belong to the callers, who pass their capacity (terminator included);
// a name that would not fit is refused with a message and the process ends (-1).
#pragma once

#include <cstddef>

// Copies source into destination and ends the copy at its first dot.
void PickFileName(const char* source, char* destination, std::size_t capacity);
// Appends "." and the extension when the last path component has no dot.
void CheckFileName(char* name, const char* extension, std::size_t capacity);
// 1 when the names are equal after mapping a-z onto A-Z, else 0.
int EqualFileNames(const char* first, const char* second);
