// Opening the modules' files, always in binary mode. Mode 1 opens an existing
// file for reading ("rb"); mode 0 creates a file for reading and writing
// ("wb+"), replacing an existing one only when the overwrite flag is exactly 1.
#pragma once

#include <cstdint>
#include <cstdio>

// 1 when the file can be opened for reading, else 0.
int ExistFile(const char* path);
// The open stream, or null after an error message.
std::FILE* FileOpen(const char* path, int mode, int overwrite);
// The open stream; on failure the message is printed and the process ends (-1).
std::FILE* OpenFile(const char* path, int mode, int overwrite);
// The bytes from the stream's position to its end, or -1 when that cannot be
// known in advance (a pipe, a terminal).
std::int64_t BytesLeftInFile(std::FILE* file);
