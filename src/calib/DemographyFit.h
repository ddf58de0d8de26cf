#pragma once
// The sample's age-at-death distribution by maximum marginal likelihood: every
// skeleton contributes log sum_a L_i(a) P(a | theta), its combined likelihood
// curve on the age grid weighted by the model's probability of death in each
// grid cell. Nelder-Mead on log theta from several starts, uncertainty from
// the observed information (and a parametric bootstrap when asked), each
// skeleton's posterior under the fitted model. Standard C++ only.

#include "DemographyModel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vetra
{

// Points of the age grid (15 to 110 in quarter years).
constexpr int DemographyGridPoints = 381;
double DemographyGridAge(int i);

// Likelihood curves on the age grid, one row per skeleton, each scaled to a
// maximum of 1 (the scale of a curve does not change the fit). A row keeps
// only its span, the points above a negligible share of its maximum (about
// half the grid): every evaluation of a fit reads all rows, and a large
// sample's rows no longer fit the processor's caches.
class LikelihoodCurves
{
public:
    // Adds a curve of DemographyGridPoints values; false (nothing added) when
    // it has no positive finite value.
    bool Add(const double* values);
    // Empties the rows, keeping the memory for the next ones (a bootstrap's
    // replicates fill one set of curves after another).
    void Clear();
    int Count() const { return static_cast<int>(Spans.size()); }
    // Row i on the whole grid, 0 outside its span.
    std::vector<double> Row(int i) const;
    // The points [first, last) of row i's span.
    std::pair<int, int> Span(int i) const
    {
        return {Spans[std::size_t(i)].First, Spans[std::size_t(i)].Last};
    }
    // The values of row i's span: SpanValues(i)[j - first] at grid point j.
    const double* SpanValues(int i) const { return Values.data() + Spans[std::size_t(i)].Offset; }

private:
    struct RowSpan {
        int First = 0;
        int Last = 0;
        std::size_t Offset = 0; // of its first value in Values
    };
    std::vector<double> Values; // the spans, one after the other
    std::vector<RowSpan> Spans;
};

// sum_i log sum_j L_i(a_j) mass_j; -infinity when a skeleton gets probability
// 0.
double MarginalLogLikelihood(const LikelihoodCurves& curves, const std::vector<double>& masses);
// The same under several models' masses at once, reading the curves once
// (each value as MarginalLogLikelihood gives it).
std::vector<double> MarginalLogLikelihoods(const LikelihoodCurves& curves,
                                           const std::vector<std::vector<double>>& masses);

struct Interval {
    double Low = 0.0;
    double High = 0.0;
};

struct FitSettings {
    int MaxEvaluations = 20000; // per start
    // Starts on log theta; empty: the built-in starts of the kind.
    std::vector<std::vector<double>> Starts;
    // With one start next to the maximum: Newton steps first, the simplex
    // only when they do not converge.
    bool NewtonFromStart = false;
    // The population's growth rate per year (MortalityModel::Growth).
    double Growth = 0.0;
    // The observed information and what comes of it (standard errors,
    // intervals, Converged); without it a fit ends once it has Settled, with
    // its maximum, mean age and life expectancy (a bootstrap's refits).
    bool Information = true;
};

struct MortalityFit {
    MortalityModel Model;
    bool Converged = false;
    std::string Problem; // why it did not converge
    // The search ended at a maximum, perhaps with a parameter at 0 or
    // infinity or not determined (then Converged is false); Theta, MeanAge and
    // LifeExpectancy hold it.
    bool Settled = false;
    double LogLikelihood = 0.0;
    double Aic = 0.0;
    int Starts = 0;         // starts tried
    int StartsAgreeing = 0; // starts that ended within 0.01 of the best log-likelihood
    int Evaluations = 0;
    // Observed information, on log theta.
    std::vector<double> Covariance;      // k x k, of log theta
    std::vector<double> StandardError;   // of theta (delta method)
    std::vector<Interval> ThetaInterval; // 95 %, exp(log theta -+ 1.96 se)
    double MeanAge = 0.0;
    Interval MeanAgeInterval;
    double LifeExpectancy = 0.0; // at 15
    Interval LifeExpectancyInterval;
    // MeanAgeInterval and LifeExpectancyInterval hold intervals: the fit
    // converged, or the sample determines them without Undetermined.
    bool IntervalsOfAges = false;
    // The parameters the sample does not determine (running to 0 or
    // infinity, or with an interval beyond bounds), when the search settled
    // all the same.
    std::vector<std::string> Undetermined;
};

// Fits one kind. Never throws for a sample that cannot be fitted: Converged
// is then false and Problem says why (no curves, a parameter running to 0 or
// to infinity, no maximum found, an information matrix that is not positive
// definite).
MortalityFit FitMortality(const LikelihoodCurves& curves, MortalityKind kind,
                          const FitSettings& settings = {});

// Adds to curves (empty) the likelihood curves of a new sample of skeletons
// drawn from a model; called on several threads at once.
using CurveSampler =
    std::function<void(const MortalityModel& model, std::uint64_t seed, LikelihoodCurves& curves)>;

struct BootstrapResult {
    int Replicates = 0; // asked for
    int Converged = 0;  // replicates whose search settled (the intervals use these)
    std::vector<std::vector<double>> Theta; // of the converged replicates
    std::vector<Interval> ThetaInterval;    // 2.5 and 97.5 percentiles
    Interval MeanAgeInterval;
    Interval LifeExpectancyInterval;
};

// Parametric bootstrap: replicate r refits the curves sampler(fit.Model,
// seed + r) from the fitted values. The replicates run side by side on the
// batch's threads (BatchThreads), each thread refilling its own curves; the
// result does not depend on the threads. progress(done) is called on the
// calling thread as replicates end, with done rising to replicates.
BootstrapResult BootstrapMortality(const MortalityFit& fit, int replicates, std::uint64_t seed,
                                   const CurveSampler& sampler,
                                   const std::function<void(int)>& progress = {});

struct Posterior {
    double Mode = 0.0;
    double Mean = 0.0;
    Interval Hdi; // 95 % highest-density interval (cells edges, cut at 15 and 110)
};

// The posterior of one curve under the grid masses of a model.
Posterior SkeletonPosterior(const double* curve, const std::vector<double>& masses);
// The posterior probabilities of one curve on the grid (sum 1).
std::vector<double> PosteriorMasses(const double* curve, const std::vector<double>& masses);
// The 95 % highest-density interval of probabilities on the grid.
Interval HighestDensityInterval(const std::vector<double>& masses, double level = 0.95);

// The q-quantile of values, interpolated between order statistics; NaN when
// empty.
double Percentile(std::vector<double> values, double q);

// Pointwise 2.5 and 97.5 percentiles of the density at each grid age over
// the models given (bootstrap fits, or draws from the observed information).
std::vector<Interval> DensityBand(const std::vector<MortalityModel>& models);
// Models drawn from the normal approximation of log theta (fixed seed).
std::vector<MortalityModel> DrawFromInformation(const MortalityFit& fit, int count,
                                                std::uint64_t seed);

// -log of the marginal likelihood at log theta, infinity outside the bounds
// the search keeps log theta to.
double NegativeLogLikelihoodAt(const LikelihoodCurves& curves, MortalityKind kind, double growth,
                               const std::vector<double>& logTheta);
// Whether a log theta lies so near those bounds that its parameter runs to 0
// or to infinity.
bool AtSearchBound(double logTheta);

struct LocalMinimum {
    std::vector<double> X;
    double F = 0.0;
    bool Converged = false;
};

// The minimum of f near start, as a fit finishes: Newton steps, then the
// simplex when they do not converge.
LocalMinimum MinimiseNear(const std::function<double(const std::vector<double>&)>& f,
                          const std::vector<double>& start, int maxEvaluations = 20000);

} // namespace vetra
