// Writing a file whole or not at all. The data go to a new temporary file in the
// folder of the file that will be replaced (for a symbolic link, the folder of
// the file it points to, so that the link keeps pointing where it did). The
// temporary file takes the target's place only when every write, the flush and
// the close succeeded; on any failure it is removed and an existing target is
// left as it was. A path that leads to a device, a pipe or a socket (/dev/null,
// a FIFO) is written directly instead, with the same checks. Names are held in
// blocks from allocatememory ("modules/file").
#pragma once

#include <cstdio>

#include "file/fileaccess.h"  // the overwrite flag

struct SafeWrite {
  std::FILE* File;      // open for writing: the temporary file, or a target written
                        // directly; null when not in use
  char* TemporaryName;  // owned; null when the target is written directly
  char* TargetName;     // owned: the path the temporary file replaces, or the one
                        // written directly
};

// Prepares the write of path. An existing path is replaced only when overwrite
// is kReplaceExisting; otherwise "ERROR: File already exists: %s\n". A
// temporary file that cannot be made, or a device that cannot be opened, gives
// "ERROR: Couldn't open the file: %s (%s)\n" with the system's reason. Returns
// false after the message; the record then holds nothing.
bool BeginSafeWrite(SafeWrite& write, const char* path, int overwrite);

// Checks the stream's error flag, flushes, syncs and closes the temporary file
// and renames it over the target; a new file gets the usual permissions (0666
// less the umask), a replaced one keeps its mode. Returns true when the file is
// in place. Otherwise prints "ERROR: Couldn't write the file: %s (%s)\n" with
// the target's name and the system's reason, removes the temporary file and
// returns false. Either way the record is released.
bool CommitSafeWrite(SafeWrite& write);

// Closes and removes the temporary file and releases the record; the target is
// untouched. Does nothing for a record not in use.
void AbandonSafeWrite(SafeWrite& write);
