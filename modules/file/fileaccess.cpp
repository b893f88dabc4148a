#include "file/fileaccess.h"

#include "interfc/messages.h"

int ExistFile(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  std::fclose(f);
  return 1;
}

std::FILE* FileOpen(const char* path, int mode, int overwrite) {
  if (mode == 1) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) ErrorMessage("ERROR: Cannot find the file: %s\n", path);
    return f;
  }
  if (mode == 0) {
    if (ExistFile(path)) {
      if (overwrite != 1) {
        ErrorMessage("ERROR: File already exists: %s\n", path);
        return nullptr;
      }
      std::remove(path);  // outcome deliberately not checked; the open below decides
    }
    std::FILE* f = std::fopen(path, "wb+");
    if (f == nullptr) ErrorMessage("ERROR: Couldn't open the file: %s\n", path);
    return f;
  }
  ErrorMessage("ERROR: Invalid file mode:%d", mode);
  return nullptr;
}

std::FILE* OpenFile(const char* path, int mode, int overwrite) {
  std::FILE* f = FileOpen(path, mode, overwrite);
  if (f == nullptr) ExitProcess(-1);
  return f;
}
