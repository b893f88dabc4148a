// The records of a training-set or codebook file in shares: the records of any
// byte range of the file found without decoding what comes before it, and
// decoded into a share of the set (a run of records and the index of its
// first one). ReadCodebook reads a whole file this way on all threads; a
// streamed run reads a file share after share (cbfilestream.h); the ranks of a
// cluster read one range each, with the functions below. Nothing here prints
// or ends the process except ReportRecordFault, so that where several shares
// meet malformed records, the first one in file order is the one reported,
// once every share has stopped.
//
// Where records begin. A version 2 record is a name of 0 to 79 bytes and its
// zero byte, then FixedRecordBytes bytes (elements and frequency), so where a
// record begins depends on every name before it. The record after one that
// begins at p begins at next(p) = z + 1 + FixedRecordBytes, z the first zero
// byte from p on. next never decreases as p grows, so two chains of records
// that meet once go on as one. The first record of a range [Begin, End)
// begins less than LongestRecordBytes after Begin; ScanRange follows the
// chains from every such place at once, merging them where they meet (in
// typical data within a few records), and summarizes, place by place, how many
// records begin in the range on the chain and where the chain leaves it (its
// first record at or after End), or which malformed record stops it. Which
// place is the true one only the range before can tell: the bytes of a range
// alone cannot (in a set of zero vectors every zero byte of the elements could
// begin a record). ResolveRanges follows the summaries in file order from a
// known record start. A summary is small (an entry per distinct outcome), so a
// range's owner may hand it to others as a plain array of records.
//
// The older layout (versions 0 and 1) has records of one length: its ranges
// need no scan and ResolveRanges computes them.
#pragma once

#include <cstdint>

#include "cb/codebook.h"

// What the header of a file says about its records.
struct RecordLayout {
  int Version;           // kCurrentVersion: named records; 0 or 1: the older layout
  int VectorSize;        // elements per record
  int BytesPerElement;   // bytes per element in the records (1 in the older layout)
  std::int64_t Count;    // records of the set (CodebookSize)
  std::int64_t Start;    // file offset of the first record
  std::int64_t FileEnd;  // size of the file; -1 when unknown (a pipe)
};

// Bytes of a record after its name: the elements and the frequency.
std::int64_t FixedRecordBytes(const RecordLayout& layout);
// Bytes of the longest record (a name of 79 bytes in version 2).
std::int64_t LongestRecordBytes(const RecordLayout& layout);
// The bytes past End that a scan of a range may look at: those of a record
// that begins before End.
std::int64_t RangeLookahead(const RecordLayout& layout);

// What stops a chain of records.
constexpr int kNoFault = 0;
constexpr int kNameTooLong = 1;       // 80 bytes without a zero byte
constexpr int kFileEndsInRecord = 2;  // the file ends inside the record (or at its start)

// The outcome of a range for the entries From .. To - 1 (places where its
// first record may begin). With Fault kNoFault, Records records begin in the
// range from the entry on and Exit is the first record start at or after
// End. Otherwise the record at FaultAt (or, with FaultAtEntry 1, the one at
// the entry itself) is malformed, Records records before it. All fields are
// 64-bit integers, so a summary moves as an array of words.
struct RangeEntry {
  std::int64_t From;
  std::int64_t To;
  std::int64_t Records;
  std::int64_t Exit;  // -1 with a fault
  std::int64_t Fault;
  std::int64_t FaultAt;  // -1 without a fault or with FaultAtEntry
  std::int64_t FaultAtEntry;
};

// The summary of a range, owning its entries (ordered by From, without gaps:
// they cover Begin .. min(End, Begin + LongestRecordBytes)) and the working
// memory of its scans, all from allocatememory. In the older layout it holds
// no entries. One summary serves scan after scan of ranges of its layout.
struct RangeSummary {
  std::int64_t Begin;
  std::int64_t End;
  int Entries;  // entries in use
  int Capacity;
  RangeEntry* Entry;
  void* Scratch;  // the scan's chains
};
// A summary for scans of any range (capacity LongestRecordBytes + 1 entries),
// or, with fromstart set, only for scans from a known record start.
void CreateRangeSummary(const RecordLayout& layout, RangeSummary& summary, bool fromstart = false);
void FreeRangeSummary(RangeSummary& summary);

// Summarizes the range [begin, end) of the file (layout.Start <= begin <
// end). bytes holds the file's bytes from begin on, at least up to
// min(FileEnd, end + RangeLookahead) (FileEnd must be known where the bytes
// reach it: a record cut by their end is a record cut by the file's). With
// entryknown set, begin is a record start and the only entry summarized.
// Writes only the summary: a thread may scan its own range with its own
// summary while others scan theirs. Never allocates.
void ScanRange(const RecordLayout& layout, const unsigned char* bytes, std::int64_t begin,
               std::int64_t end, bool entryknown, RangeSummary& summary);

// The summary of the adjacent ranges 0 .. n - 1 (in file order) as one range
// into out, whose capacity holds ranges[0]'s entries: for each entry of the
// first, its outcome through all of them. Never allocates.
void ComposeRanges(const RecordLayout& layout, const RangeSummary* ranges, int n,
                   RangeSummary& out);

// The records of a range on the true chain, as ResolveRanges settles them.
struct RangeRecords {
  std::int64_t Entry;       // the first record start at or after Begin
  std::int64_t FirstIndex;  // the set index of the record there
  std::int64_t Records;     // the set's records that begin in the range
  std::int64_t Exit;        // where the next range's records begin
};

// The first malformed record of the set, in file order: its kind (kNoFault
// when the set's records are all whole), its offset and its index in the set.
struct RecordFault {
  int Kind;
  std::int64_t At;
  std::int64_t Index;
};

// Follows the true chain through ranges 0 .. n - 1, adjacent and in file
// order, from the record start entry, the set's record index: fills out[k]
// for each range up to the one holding the set's last record or a fault (the
// ranges after it get no records), and returns the first fault among the
// set's records. Records after the set's last (index Count - 1) are not the
// set's: a fault there is none. When the last range ends at FileEnd and the
// set is still short of Count records, the file ends at the start of the next
// one (kFileEndsInRecord).
RecordFault ResolveRanges(const RecordLayout& layout, const RangeSummary* ranges, int n,
                          std::int64_t entry, std::int64_t index, RangeRecords* out);

// Where names stand after DecodeRecords: how many of the records decoded
// have one, and the longest, in bytes.
struct NameTally {
  std::int64_t Named;
  std::int64_t Longest;
};

// Where DecodeRecords puts the records it decodes.
struct DecodeTarget {
  BookNode* Nodes;  // the first record's node, the others after it
  int* Vectors;     // the first record's vector, VectorSize elements, the others after it
  NameTally Names;  // added to
};

// Decodes records records (whole and well formed, as ResolveRanges found
// them) from the record start entry into the target: node i gets the vector
// Vectors + i * VectorSize, its elements, VectorMean, Freq, and a VectorName
// that points at the name's bytes in bytes (not a block of its own: CopyNames
// gives it one) or null. bytes holds the file's bytes from offset base on.
// Returns the sum of the frequencies. Writes only the target's nodes and
// vectors; never allocates.
std::int64_t DecodeRecords(const RecordLayout& layout, const unsigned char* bytes,
                           std::int64_t base, std::int64_t entry, std::int64_t records,
                           DecodeTarget& target);

// Gives the named ones of nodes[0 .. records) a copy of the name they point
// at, in the blocks of slots (one group of allocategroup, slotbytes each, at
// least the longest name plus its zero byte), in node order.
void CopyNames(BookNode* nodes, std::int64_t records, char* slots, std::int64_t slotbytes);

// Reports the fault as reading the record on its own would: the 80 bytes
// of a name too long (name holds them), or "ERROR: premature end of file\n";
// then ends the process.
[[noreturn]] void ReportRecordFault(const RecordFault& fault, const unsigned char* name);
