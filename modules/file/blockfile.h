// A file written whole or not at all (safewrite.h) whose bulk goes through a
// BlockWriter: a text header is written to File() first, the records follow
// through Blocks(), and Commit puts the file in place. The writer's buffer is
// taken before the target is touched, so a failed allocation leaves it as it
// was.
#pragma once

#include <cstdio>

#include "file/blockwriter.h"
#include "file/safewrite.h"

class BlockFile {
 public:
  // Begins the write of path (BeginSafeWrite with the overwrite flag); when it
  // cannot begin, the process ends with status -1 after its message.
  BlockFile(const char* path, int overwrite);
  // Abandons a write that was not committed, as when a fatal error leaves the
  // scope through an exit handler that throws: the target stays as it was.
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // The stream of the file, for the header; blocks written later follow it.
  std::FILE* File() const { return write_.File; }
  BlockWriter& Blocks() { return blocks_; }

  // Writes out the blocks gathered, then CommitSafeWrite; when that fails, the
  // process ends with status -1 after its message.
  void Commit();

 private:
  BlockWriter blocks_;  // first: its buffer is taken before the target is touched
  SafeWrite write_{nullptr, nullptr, nullptr};
};
