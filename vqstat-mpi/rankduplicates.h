// The duplicate count of a set held in shares, one per rank. Equal vectors
// have equal hashes, so every record goes, its elements packed, to the rank
// its hash names; each rank counts what it receives in groups by a further
// mix of the hash (DuplicatesInCodebook of every group), and the counts add
// up to the set's: CodebookSize minus its distinct vectors. Collective.
#pragma once

#include <cstdint>

#include "cb/codebook.h"

// The set's duplicate count; share holds this rank's records.
std::int64_t DuplicatesOverRanks(const Codebook& share);
