// Names that are not regular files: a pipe (/dev/stdin, /dev/fd/N of a shell's
// process substitution), a FIFO, a terminal. Such a stream can be read only
// once, yet the modules open a name up to three times (existence test, type
// recognition, reader). So a stream is read once: its bytes are copied, as
// they are first asked for, into a private temporary file (in $TMPDIR, else
// /tmp, removed from its folder at once; in memory when neither can take it),
// and every open of the name for reading is served from that copy, from the
// start and each open at a position of its own. Only what a reader asks for
// is read from the stream, so a stream without end costs no more than what is
// read of it. The copy lives until the end of the process (or
// ForgetStreamCopies); a stream is known by its device and inode, so two
// names of one pipe share it, and a FIFO fed anew is still served the copy of
// what it gave first.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

// True for what is read as a stream: a FIFO (pipes too), a character device
// or a socket.
bool IsStream(const struct stat& status);

// Opens the stream (when first seen) without reading from it. Returns 0, or the
// errno of the failure (the stream cannot be opened, no temporary file can be
// made, too many streams are open).
int PrepareStreamCopy(const char* path, const struct stat& status);

// A new read-only stream of the name's bytes from the first, or null with
// errno set.
std::FILE* OpenStreamCopy(const char* path, const struct stat& status);

// For a stream of OpenStreamCopy: the bytes from its position to the end once
// the whole stream has been read, else -1. For any other stream: -2.
std::int64_t StreamCopyBytesLeft(std::FILE* file);

// Gives up every copy that no stream is open on, so that the next open of such
// a name reads the stream itself again: for a host that reads the same FIFO
// once per task.
void ForgetStreamCopies();
