#pragma once
// Whether groups of a cemetery (the sexes, say) share one age-at-death
// distribution: the model fitted to each group and to all together, and the
// likelihood ratio of the two. Standard C++ only.

#include "DemographyFit.h"

#include <string>
#include <vector>

namespace vetra
{

struct GroupFit {
    std::string Group;
    int Skeletons = 0;
    MortalityFit Fit;
};

struct GroupComparison {
    MortalityKind Kind = MortalityKind::Gompertz;
    std::vector<GroupFit> Groups; // in the order the groups first appear
    // 2 (sum of the groups' log-likelihoods - the pooled one), referred to
    // chi-square with k (groups - 1) degrees of freedom.
    bool Tested = false;
    std::string Problem; // why there is no test
    double Statistic = 0.0;
    int DegreesOfFreedom = 0;
    double P = 1.0;
};

// A group of fewer skeletons is not fitted apart.
constexpr int MinGroupSkeletons = 10;

// Fits kind to the curves of each group (group[i] names curve i's) and
// compares the groups' fits with pooled, the fit to all. No test with fewer
// than two groups, when pooled did not settle, or when a group's fit does
// not settle or is too small (the group named in Problem).
GroupComparison CompareGroups(const LikelihoodCurves& curves, const std::vector<std::string>& group,
                              const MortalityFit& pooled, const FitSettings& settings = {});

} // namespace vetra
