#pragma once
// Synthetic cemeteries for the demography tests: a skeleton of true age x
// "observed" as x plus normal noise has the Gaussian curve around its
// observation, so the true mortality model is known and recoverable.

#include "DemographyFit.h"
#include "DemographyModel.h"

#include "Prng.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vetra
{

inline double StandardNormal(Prng& rng)
{
    const double u1 = rng.uniform(), u2 = rng.uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// n skeletons with ages from model, each observed with noise of sd years.
inline LikelihoodCurves GaussianCurves(const MortalityModel& model, int n, std::uint64_t seed,
                                       double sd = 6.0)
{
    Prng rng(seed);
    LikelihoodCurves curves;
    std::vector<double> c(DemographyGridPoints);
    for (int i = 0; i < n; ++i) {
        const double observed = model.Quantile(rng.uniform()) + sd * StandardNormal(rng);
        for (int j = 0; j < DemographyGridPoints; ++j) {
            const double z = (DemographyGridAge(j) - observed) / sd;
            c[j] = std::exp(-0.5 * z * z);
        }
        curves.Add(c.data());
    }
    return curves;
}

} // namespace vetra
