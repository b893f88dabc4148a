// The ranks of one job and the bytes they move between them: the only code of
// the project that speaks MPI (mpi.h is included by transport.cpp and
// steps.cpp alone). Everything here moves or adds plain words and bytes; what
// they mean (figures, records, the tie rule's keys) is the callers'.
//
// Every function but ThisRank, RankCount and SentBytes is collective: every
// rank of the job calls it, in the same order, with the same counts where a
// count is said to be the job's. Only the main thread calls them (OpenMP
// threads inside a rank never do). A failure of MPI itself ends the job
// (MPI's default error handler).
#pragma once

#include <cstdint>

// Starts MPI (threads may run inside a rank, only the main thread calls MPI).
void StartRanks(int* argc, char*** argv);
// Ends MPI; after it no function here may be called.
void EndRanks();
// Ends the whole job at once with the status, from any rank, without waiting
// for the others (for a rank that cannot take part in the next exchange).
[[noreturn]] void AbortRanks(int status);

int ThisRank();   // 0 .. RankCount() - 1
int RankCount();  // at least 1
// The ranks of the job on this rank's machine (sharing its memory), this one
// included; found when the ranks start.
int LocalRankCount();

// Payload bytes this rank has handed to MPI so far: its own contribution to
// every reduction and gather, what it sends to the other ranks in an
// exchange, and what it broadcasts as the root.
std::int64_t SentBytes();
// The part of SentBytes sent by ExchangeRecords and ExchangeCounts.
std::int64_t ExchangedBytes();

// ---- Reductions: the results reach every rank --------------------------------

// Sums count words (the job's count) over all ranks, modulo 2^64 (so signed
// values in two's complement add as signed).
void SumWords(std::uint64_t* words, std::int64_t count);
// Sums count integers of limbs words each (least significant word first, two's
// complement), modulo 2^(64 x limbs), over all ranks.
void SumWideIntegers(std::uint64_t* words, std::int64_t count, int limbs);
// For every record of recordwords words, keeps the one of all ranks whose
// first keywords words, compared as unsigned integers from the first, are the
// least; the other words travel with their key. Ranks holding equal keys hold
// equal records (a key decides everything).
void LeastRecords(std::uint64_t* words, std::int64_t records, int recordwords, int keywords);
// The largest of one word over all ranks.
std::int64_t LargestWord(std::int64_t word);

// ---- Moves of bytes ---------------------------------------------------------

// Copies n bytes (the job's count) of the root's bytes to every rank.
void BroadcastBytes(void* bytes, std::int64_t n, int root);

// Every rank's records in rank order: this rank gives count records of
// recordbytes bytes (the job's size) at mine; counts[0 .. RankCount()) gets
// every rank's count and all, which holds the sum of the counts, every rank's
// records one after another. Returns the sum.
std::int64_t GatherCounts(std::int64_t count, std::int64_t* counts);
void GatherRecords(const void* mine, std::int64_t count, int recordbytes,
                   const std::int64_t* counts, void* all);

// The exchange of records between all ranks: sendcounts[r] records of
// recordbytes bytes (the job's size) from send, one rank's after another in
// rank order, go to rank r; receivecounts (from ExchangeCounts) says how many
// come from each rank, and they arrive in receive in rank order.
void ExchangeCounts(const std::int64_t* sendcounts, std::int64_t* receivecounts);
void ExchangeRecords(const void* send, const std::int64_t* sendcounts, int recordbytes,
                     void* receive, const std::int64_t* receivecounts);
