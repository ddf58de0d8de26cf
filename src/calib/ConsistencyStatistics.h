#pragma once
// The consistency statistics of reference individuals (chi-square of the
// components within each complex, and of the complexes in the combined
// estimate), as the analysis computes them, but fast enough for thousands of
// individuals and for samples drawn again and again from a model: each
// observed phase pattern's log-likelihood is tabled once per trait and column
// on the age grid, and a maximum is found on the grid and refined by the
// vertex of the parabola through the log-likelihoods around it.

#include "Observation.h"
#include "ParameterModel.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vetra
{

struct ConsistencyResult {
    std::vector<double> ComplexChi2; // per complex of the model; 0 when not made
    std::vector<int> ComplexDF;      // components - 1, 0 when the complex is not scored
    std::vector<bool> ComplexMade;   // DF > 0 and the estimate not at 15 or 110
    double CombinedChi2 = 0.0;
    int CombinedDF = 0;
    bool CombinedMade = false;
};

class ConsistencyStatistics
{
public:
    // The model's parameters are tabled here; its Resvar values are read at
    // each Evaluate. The model must outlive this object.
    explicit ConsistencyStatistics(const ParameterModel& model);

    ConsistencyResult Evaluate(const ObservedIndividual& person) const;

private:
    const ParameterModel& model_;
    // tables_[complex][trait][column]: (S + 2) x 381 probabilities of having
    // reached phase n (row n - 1) at grid age i.
    std::vector<std::vector<std::vector<std::vector<double>>>> tables_;
    // Log-likelihood curve of each observed phase pattern relative to its
    // maximum, by trait, column and phases: few patterns recur in a sample.
    struct Pattern {
        std::vector<double> LogLik;
    };
    mutable std::unordered_map<std::uint64_t, Pattern> patterns_;
    const Pattern& pattern(int complex, const ObservedComponent& oc, int column) const;
    // The log-likelihood curves of the complexes of one evaluation, reused.
    mutable std::vector<double> curves_;
};

} // namespace vetra
