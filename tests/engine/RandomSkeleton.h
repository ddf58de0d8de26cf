#pragma once
// Random skeleton records for the engine's exactness test and benchmarks:
// mostly plausible phases and ranges at a random scoring density, with now
// and then a phase past the last stage, a missing (-1) or an empty (0) score.

#include "MemoryTable.h"
#include "Prng.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace vetra {

namespace RandomSkeletons
{

inline const char* const PairedStems[] = {
    "DATA_PUB_RELIEF",  "DATA_PUB_TEXTURE", "DATA_PUB_OSSICLE", "DATA_PUB_VENTRALM",
    "DATA_PUB_DORSALM", "DATA_AUR_TOPOSUP", "DATA_AUR_TOPOINF", "DATA_AUR_MORSUP",
    "DATA_AUR_MORAPIC", "DATA_AUR_MORINF",  "DATA_AUR_TEXINF",  "DATA_AUR_EXOSUP",
    "DATA_AUR_EXOINF",  "DATA_AUR_SPICUL",  "DATA_AUR_LIPAPI",  "DATA_AUR_LIPSUP"};
inline const char* const SingleStems[] = {"DATA_CRA_PTERICA", "DATA_CRA_SANGITAL",
                                          "DATA_CRA_LAMDOID", "DATA_CRA_INTERPL",
                                          "DATA_CRA_MAXILARE"};

inline int Pick(Prng& rng, int n)
{
    return static_cast<int>(rng.next() % static_cast<std::uint64_t>(n));
}

// A low/upper score pair: mostly plausible phases and ranges, sometimes a
// phase past the last stage, a missing (-1) or an empty (0) score.
inline void PutScores(MemoryTable& t, Prng& rng, const std::string& low, const std::string& upper)
{
    const int kind = Pick(rng, 20);
    if (kind == 0)
        return; // null
    int lo = 1 + Pick(rng, 6);
    if (kind == 1)
        lo = 7 + Pick(rng, 3);
    else if (kind == 2)
        lo = -1;
    else if (kind == 3)
        lo = 0;
    int up = 0;
    const int range = Pick(rng, 4);
    if (range == 1)
        up = lo + 1;
    else if (range == 2)
        up = lo + 1 + Pick(rng, 3);
    else if (range == 3 && Pick(rng, 4) == 0)
        up = -1;
    t.Put(low, static_cast<long long>(lo));
    t.Put(upper, static_cast<long long>(std::min(up, 9)));
}

// One record, SKELETON_ID 7, in a table of its own.
inline MemoryTable RandomSkeleton(Prng& rng)
{
    MemoryTable t = MemoryTable::SkeletonLayout();
    t.AddRecord(7);
    t.Put("SKELETON_NAME", std::string("Random skeleton"));
    // How densely this skeleton is scored: some nearly empty, some complete.
    const double density = rng.uniform();
    for (const char* stem : PairedStems) {
        const std::string s = stem;
        if (rng.uniform() < density)
            PutScores(t, rng, s + "_R_LOW", s + "_R_UPPER");
        if (rng.uniform() < density)
            PutScores(t, rng, s + "_L_LOW", s + "_L_UPPER");
    }
    for (const char* stem : SingleStems) {
        const std::string s = stem;
        if (rng.uniform() < density)
            PutScores(t, rng, s + "_LOW", s + "_UPPER");
    }
    return t;
}

} // namespace RandomSkeletons

} // namespace vetra
