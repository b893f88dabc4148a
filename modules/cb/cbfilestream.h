// Training-set and codebook files read in shares of their records, on all
// threads (the boundaries and decoding of cbfileshares.h over the bytes of
// the file). Three uses:
//  - ReadCodebook reads a whole file into one set (ReadRecordsInShares);
//  - a streamed run reads a file share after share within a memory budget:
//    OpenCodebookShares, then ReadCodebookShare until it returns -1, then
//    CloseCodebookShares;
//  - each rank of a cluster reads one byte range of a file: OpenCodebookShares,
//    ScanCodebookRange, the summaries of all ranges exchanged and resolved
//    (ResolveRanges from layout.Start, index 0), then ReadCodebookRange.
// A share is a Codebook of its records (the header fields of the file, the
// Book and vectors of its records only, as ReadCodebook makes them) and the
// set index of its first record.
//
// Errors: the header's, as ReadCodebook reports them, end the process in
// OpenCodebookShares. A malformed record among the set's records ends the
// process when the share that holds it is read, with the message of reading
// the records one after another; no share before it prints anything, and of
// several malformed records the first in the file is the one reported. The
// sum of all frequencies is checked, and the TotalFreq warning printed, by
// CloseCodebookShares, after every record (as ReadCodebook does).
//
// Reading: a regular file is read at offsets (pread, by all threads at once),
// any other stream (a pipe's copy) in order, a share's bytes after the
// previous share's. Blocks come from allocatememory; the reader owns its
// bytes buffer and working memory until CloseCodebookShares.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cb/cbfileshares.h"
#include "cb/codebook.h"

// Records longer than this are read one after another by ReadCodebook.
constexpr std::int64_t kLongestShareRecord = std::int64_t{1} << 20;

struct CodebookShareReader {
  std::FILE* File;  // owned when opened by OpenCodebookShares
  bool OwnsFile;
  int Descriptor;  // the file read at offsets, or -1: File read in order
  RecordLayout Layout;
  Codebook Header;         // the file's header fields; no Book
  bool Speculative;        // parts scanned before their entries are known (records short enough)
  std::int64_t NextEntry;  // where the next share's records begin
  std::int64_t NextIndex;  // the set index of its first record
  std::int64_t TotalFreq;  // sum of the frequencies of the shares read
  std::int64_t ShareFreq;  // sum of the frequencies of the last share read
  // The file's bytes [WindowBegin, WindowEnd) in Window, Capacity bytes.
  unsigned char* Window;
  std::int64_t Capacity;
  std::int64_t WindowBegin;
  std::int64_t WindowEnd;
  std::int64_t RangeEnd;  // the end of the range last scanned by ScanCodebookRange
  bool InRanges;          // reads ranges: the set's total is the ranks' to add
  // The parts of the share at hand, one per thread: their summaries, their
  // records once resolved, their name tallies and frequency sums.
  int Parts;
  int PartCapacity;
  RangeSummary* Summaries;
  RangeRecords* Records;
  DecodeTarget* Targets;  // where each part's records go, and their names
  char** NameSlots;
  std::int64_t* Freqs;
  std::int64_t* Reads;  // where each part's read of the file got to
};

// Opens the file, reads its header into header (which holds no Book; its
// TotalFreq stays the header's until CloseCodebookShares) and makes the
// reader ready for the shares.
void OpenCodebookShares(const char* name, Codebook& header, CodebookShareReader& reader);
// Reads the set's records that begin in the next bytes bytes of the file
// (the bytes after the last share's records; at least one record, at most
// all that are left) into share (which holds no Book, or a share read
// before, released first), and returns the set index of the first. Returns -1,
// leaving share empty, once every record of the set has been read.
// share.TotalFreq is the share's sum of frequencies wrapped to 32 bits
// (reader.ShareFreq holds it exactly).
std::int64_t ReadCodebookShare(CodebookShareReader& reader, std::int64_t bytes, Codebook& share);
// The most memory a share of bytes bytes of the file can hold besides the
// reader's: its Book, vectors and names.
std::int64_t ShareMemory(const RecordLayout& layout, std::int64_t bytes);
// Sets header.TotalFreq to the sum of the frequencies read (checked, with the
// TotalFreq warning of version 2 files) when every record was read in
// shares, and releases the reader; the file is closed. After ranges the
// sum is the ranks' to add (reader.TotalFreq each) and set with
// SetTotalFreq.
void CloseCodebookShares(CodebookShareReader& reader, Codebook& header);

// A rank's range: reads the file's bytes [begin, end) (layout.Start <= begin
// < end) and what the range's records need beyond end, at offsets, and
// summarizes the range into summary (CreateRangeSummary) for every place
// where its first record may begin. The file must be a regular one and its
// records no longer than kLongestShareRecord. The reader keeps the bytes and its
// parts' summaries for ReadCodebookRange.
void ScanCodebookRange(CodebookShareReader& reader, std::int64_t begin, std::int64_t end,
                       RangeSummary& summary);
// The records of the range last scanned, as ResolveRanges over every
// range's summary settled them without a fault (records.Records of them from records.Entry,
// the first of index records.FirstIndex), into share as ReadCodebookShare
// makes it; adds their frequencies to reader.TotalFreq and sets
// reader.ShareFreq.
void ReadCodebookRange(CodebookShareReader& reader, const RangeRecords& records, Codebook& share);
// Reports the fault ResolveRanges found (reading the bytes of a name too
// long from the file when this reader does not hold them), then ends the
// process.
[[noreturn]] void ReportCodebookFault(CodebookShareReader& reader, const RecordFault& fault);

// The sizes ReadCodebook works in: shares of 64 MB of a file (through a
// stream 1 MB, then doubling), each split into parts of at least a megabyte,
// one per thread. Tests lower them (0 restores both) so that small files
// cross many share and part edges.
void SetShareSizes(std::int64_t sharebytes, std::int64_t partbytes);

// ReadCodebook's reading after ReadCodebookHeader: the records of the set
// from the file's position into record (Book, vectors, names, TotalFreq), in
// shares on all threads. Returns false, having read nothing, where records
// are longer than kLongestShareRecord.
bool ReadRecordsInShares(std::FILE* file, Codebook& record, const RecordLayout& layout);
