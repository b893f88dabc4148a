// The duplicate count of a set held in shares, one per rank. Equal vectors
// have equal hashes, so the vectors are dealt into groups by their hash, each
// group to one rank, and the duplicates of the set are the sum of those of
// its groups (CodebookSize minus the distinct vectors). The groups travel in
// rounds, one group to every rank a round, each group about a share's size
// divided by the rounds; a rank counts each group it receives on its own
// (DuplicatesInCodebook) and lets it go, so it holds one group at a time
// beside its share. A set that is mostly one vector sends it all to one
// group. Collective.
#pragma once

#include <cstdint>

#include "cb/codebook.h"

// The set's duplicate count; share holds this rank's records.
std::int64_t DuplicatesOverRanks(const Codebook& share);

// The records of a group, about: 2^19. Tests lower it (0 restores it) so
// that small sets take many rounds.
void SetGroupRecords(std::int64_t records);
