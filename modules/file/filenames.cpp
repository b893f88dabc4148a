/*
 * Edits names inside buffers of fixed capacity. The length is checked before anything is written,
 * so a refused name is still intact when the message prints it.
 */
#include "file/filenames.h"

#include <cassert>
#include <cstring>

#include "interfc/messages.h"

// Reports a name that does not fit its buffer and ends the process.
[[noreturn]] static void FileNameTooLong(const char* name, std::size_t capacity) {
  assert(capacity > 0);
  ErrorMessage("ERROR: File name too long (at most %zu characters): %s\n", capacity - 1, name);
  ExitProcess(-1);
}

// The first dot counts even in a folder: "a.b/c.d" becomes "a", and "./x" becomes an empty name.
void PickFileName(const char* source, char* destination, std::size_t capacity) {
  std::size_t length = std::strcspn(source, ".");
  if (length + 1 > capacity) FileNameTooLong(source, capacity);
  std::memmove(destination, source, length);  // source and destination may be one buffer
  destination[length] = '\0';
}

void CheckFileName(char* name, const char* extension, std::size_t capacity) {
  std::size_t length = std::strlen(name);
  // Scanning from the end stops at the last separator, so "dir.x/name" still gets an extension,
  // while "name." already counts as having one.
  for (std::size_t i = length; i > 0; --i) {
    char c = name[i - 1];
    if (c == '.') return;  // the last component has an extension
    if (c == '/' || c == '\\') break;
  }
  std::size_t extlength = std::strlen(extension);
  assert(capacity > 0);
  // The two ones stand for the dot and the terminator: "abc" with "txt" needs 8 bytes.
  if (length + 1 + extlength + 1 > capacity) {
    ErrorMessage("ERROR: File name too long (at most %zu characters): %s.%s\n", capacity - 1, name,
                 extension);
    ExitProcess(-1);
  }
  name[length] = '.';
  std::memcpy(name + length + 1, extension, extlength + 1);
}

// Unlike toupper, this ignores the locale and leaves bytes above 127 alone.
static unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

int EqualFileNames(const char* first, const char* second) {
  const auto* a = reinterpret_cast<const unsigned char*>(first);
  const auto* b = reinterpret_cast<const unsigned char*>(second);
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (UpperAscii(*a) != UpperAscii(*b)) return 0;
  // At least one name has ended here; "ab" and "abc" differ because only one has.
  return *a == *b ? 1 : 0;
}
