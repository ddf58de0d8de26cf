#pragma once
// Profile-likelihood intervals of a mortality fit: for each parameter and for
// the mean age at death, the values whose profile log-likelihood lies within
// chi-square(1) / 2 of the maximum. On small or skewed samples they follow the
// likelihood where the Wald intervals assume it is quadratic. Standard C++
// only.

#include "DemographyFit.h"

#include <vector>

namespace vetra
{

struct ProfileEnd {
    double Value = 0.0;
    // The likelihood does not fall far enough before the parameters run to
    // a bound (a parameter to 0 or to infinity): Value is where they ran out
    // (0 or infinity for the parameter itself).
    bool Open = false;
};

struct ProfileInterval {
    bool Found = false; // false: the profile could not be traced
    ProfileEnd Low, High;
};

struct ProfileIntervals {
    std::vector<ProfileInterval> Theta; // in the order of MortalityModel::Theta
    ProfileInterval MeanAge;
    int Evaluations = 0;
};

// The 95 % profile intervals (the log-likelihood within 1.92 of its maximum)
// of a converged fit to curves; empty Theta when fit did not converge. Each end is traced by
// maximising log L + lambda g for a growing multiplier lambda, whose maxima lie on the profile of
// g, until log L has fallen by the quantile's half.
ProfileIntervals ProfileLikelihoodIntervals(const LikelihoodCurves& curves,
                                            const MortalityFit& fit);

} // namespace vetra
