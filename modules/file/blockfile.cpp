/*
 * Joins the block buffer to the safe write: gathered bytes must be flushed before the commit
 * closes the stream.
 */
#include "file/blockfile.h"

#include "interfc/messages.h"

BlockFile::BlockFile(const char* path, int overwrite) {
  if (!BeginSafeWrite(write_, path, overwrite)) ExitProcess(-1);
  blocks_.Attach(write_.File);
}

BlockFile::~BlockFile() { AbandonSafeWrite(write_); }

void BlockFile::Commit() {
  blocks_.Flush();
  if (!CommitSafeWrite(write_)) ExitProcess(-1);
}
