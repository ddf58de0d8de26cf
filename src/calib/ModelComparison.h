#pragma once
// Comparison of the mortality models fitted to one sample: AIC, BIC and
// Akaike weights of the converged fits, and likelihood-ratio tests of the
// nested pairs gompertz in gompertz-makeham in siler. Standard C++ only.
//
// The smaller model of a pair is the larger one with its extra parameters at
// 0, the edge of their range, so the statistic 2 (l1 - l0) does not follow
// the plain chi-square: for gompertz in gompertz-makeham (c = 0) it is the
// 50:50 mixture of chi-square 0 (a point at 0) and chi-square 1; for
// gompertz-makeham in siler (a1 = 0, and b1 then without meaning) the 50:50
// mixture of chi-square 1 and chi-square 2 is used, an approximation.

#include "DemographyFit.h"

#include <string>
#include <vector>

namespace vetra
{

struct ModelScore {
    MortalityKind Kind = MortalityKind::Gompertz;
    double Aic = 0.0;
    double Bic = 0.0;          // -2 log-likelihood + parameters x log(skeletons)
    double AkaikeWeight = 0.0; // exp(-(AIC - lowest AIC) / 2), summing to 1
};

struct LikelihoodRatioTest {
    MortalityKind Smaller = MortalityKind::Gompertz;
    MortalityKind Larger = MortalityKind::GompertzMakeham;
    double Statistic = 0.0; // 2 (l1 - l0), at least 0
    double P = 1.0;
    std::string Reference; // the distribution the p-value is taken from
};

struct ModelComparison {
    std::vector<ModelScore> Scores;         // the converged fits, in the order given
    std::vector<LikelihoodRatioTest> Tests; // nested pairs whose searches both settled
};

// skeletons: the sample size of BIC.
ModelComparison CompareModels(const std::vector<MortalityFit>& fits, int skeletons);

// The p-value of a likelihood-ratio statistic for the pair smaller in larger
// under the mixture above. Throws std::invalid_argument for a pair that is not nested
// by one step.
double NestedLikelihoodRatioP(MortalityKind smaller, MortalityKind larger, double statistic);

} // namespace vetra
