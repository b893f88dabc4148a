// The duplicate count of a set held in shares, one per rank. Equal vectors
// have equal hashes, so the vectors are dealt into groups by their hash, each
// group to one rank, and the duplicates of the set are the sum of those of
// its groups (CodebookSize minus the distinct vectors). The groups travel in
// rounds, one group to every rank a round, each about 2^19 vectors; a rank
// counts each group it receives on its own (DuplicatesInCodebook) and lets it
// go. A rank packs the vectors of a few rounds at a time, in a pass over its
// share in the share's order, so it holds at most some 128 MB of packed
// vectors and one group beside its share. A set that is mostly one vector
// sends it all to one group. Collective.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "vqstat-mpi/rankshare.h"

// The set's duplicate count. A streamed share sends its records from
// temporary buckets of its rounds (file/tempbuckets.h), filled in one pass
// over its pieces, whose buffers take a quarter of budget bytes.
std::int64_t DuplicatesOverRanks(RankShare& share, std::int64_t budget);

// The records of a group, about (2^19), and the bytes of the records packed
// in one pass over the share (128 MB). Tests lower them (0 restores either) so
// that small sets take many rounds and passes.
void SetGroupSizes(std::int64_t records, std::int64_t bytes);
