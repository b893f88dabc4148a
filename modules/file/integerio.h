// Fixed-width binary integers of the file formats. A value takes n bytes, each
// unsigned; reads zero-extend into a signed 32-bit int (only n = 4 can give a
// negative value), writes keep the lowest n bytes of the two's-complement form.
// Byte count 0 is an empty field. An end of file inside a value ends the
// process through PrematureEndOfFile.
#pragma once

#include <cstdint>
#include <cstdio>

// "ERROR: premature end of file\n", then the end of the process (-1): a file
// that ends inside a value or a record.
[[noreturn]] void PrematureEndOfFile();

// Most significant byte first. For n above 4 every byte is read and the value
// keeps the last four.
int ReadIntegerFromFile(std::FILE* file, int n);
// Least significant byte first. For n above 4 every byte is read and bytes
// beyond the fourth are dropped.
int ReadLittleEndianIntegerFromFile(std::FILE* file, int n);
// Most significant byte first. For n of 0 to 3 a value that needs more bytes
// ends the process with a message; negative values pass. For n above 4 the
// leading bytes repeat the sign.
void WriteIntegerToFile(std::FILE* file, int value, int n);

// Decodes count values of n bytes each (n from 1 to 4) from bytes into values,
// exactly as ReadIntegerFromFile reads them one at a time: most significant
// byte first, 1 to 3 bytes unsigned, 4 bytes the signed 32-bit pattern.
// Returns the sum of the values. bytes holds count * n bytes.
std::int64_t DecodeIntegers(const unsigned char* bytes, int n, std::int64_t count, int* values);
// Encodes count values into n bytes each (n from 1 to 4) at bytes, the layout
// DecodeIntegers reads and WriteIntegerToFile writes: most significant byte
// first, the lowest n bytes of each value's two's-complement form. Nothing is
// refused: a value that n bytes cannot hold as DecodeIntegers reads it back
// (negative or too large in 1 to 3 bytes) is the caller's to refuse first.
// bytes has room for count * n bytes.
void EncodeIntegers(const int* values, int n, std::int64_t count, unsigned char* bytes);
// The value of n bytes (0 to 4), least significant first, as
// ReadLittleEndianIntegerFromFile reads it.
int DecodeLittleEndianInteger(const unsigned char* bytes, int n);
