#include "Calibration.h"

#include "BatchRunner.h"
#include "ConsistencyStatistics.h"
#include "Prng.h"
#include "Simulation.h"
#include "TransitionFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>

namespace vetra
{

namespace
{

constexpr int FittedColumns = 4;

std::string formatNumber(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Side observations of one trait, from the individuals of one column (or all
// columns when column < 0). Sides with no phase are not observations.
std::vector<SideObservation> sidesOf(const std::vector<ObservedIndividual>& individuals,
                                     int complex, int trait, int column, int& people)
{
    std::vector<SideObservation> sides;
    people = 0;
    for (const auto& person : individuals) {
        if (column >= 0 && person.Column != column)
            continue;
        for (const auto& c : person.Components) {
            if (c.Complex != complex || c.Trait != trait)
                continue;
            bool counted = false;
            if (c.EnteredRight != 0) {
                sides.push_back({person.Age, c.EnteredRight, c.NotOutOfRight});
                counted = true;
            }
            if (c.EnteredLeft != 0) {
                sides.push_back({person.Age, c.EnteredLeft, c.NotOutOfLeft});
                counted = true;
            }
            people += counted ? 1 : 0;
        }
    }
    return sides;
}

// Why this column cannot be fitted on its own, or "" when it can.
std::string fitProblem(const std::vector<SideObservation>& sides, int people, int numStages,
                       int minIndividuals)
{
    if (people < minIndividuals)
        return "too few individuals (" + std::to_string(people) + ", at least " +
               std::to_string(minIndividuals) + " needed)";
    return SeparationProblem(sides, numStages);
}

void storeFit(TraitParameters& t, int column, const TransitionFitResult& fit)
{
    for (int k = 0; k < t.NumStages; ++k)
        t.Params[k][column] =
            TransitionParameters{fit.Transitions[k].a, fit.Transitions[k].b, 0, 0, 0};
}

// Fits trait t (trait tj of complex ci) per column, each column that cannot
// be fitted on its own taking the fit pooled over all columns; adds a warning
// for each such column.
void fitTrait(TraitParameters& t, const std::vector<ObservedIndividual>& individuals, int ci,
              int tj, const CalibrationOptions& options, std::vector<std::string>& warnings)
{
    for (auto& group : t.Params)
        group.resize(FittedColumns);

    int pooledPeople = 0;
    const auto pooledSides = sidesOf(individuals, ci, tj, -1, pooledPeople);
    TransitionFitResult pooled;
    std::string pooledProblem =
        fitProblem(pooledSides, pooledPeople, t.NumStages, options.MinIndividuals);
    if (pooledProblem.empty()) {
        pooled = FitTransitions(pooledSides, t.NumStages);
        if (!pooled.Converged)
            pooledProblem = "the fit does not converge";
    }

    for (int j = 0; j < FittedColumns; ++j) {
        int people = 0;
        const auto sides = sidesOf(individuals, ci, tj, j, people);
        std::string problem = fitProblem(sides, people, t.NumStages, options.MinIndividuals);
        if (problem.empty()) {
            const TransitionFitResult fit = FitTransitions(sides, t.NumStages);
            if (fit.Converged) {
                storeFit(t, j, fit);
                continue;
            }
            problem =
                "the fit does not converge after " + std::to_string(fit.Iterations) + " steps";
        }
        const std::string where =
            t.Prefix + ", column " + std::to_string(j + 1) + " (" + ColumnLabel(j) + "): ";
        if (pooledProblem.empty()) {
            storeFit(t, j, pooled);
            warnings.push_back(where + problem + "; the pooled fit is used");
        } else {
            warnings.push_back(where + problem + "; the pooled fit fails too (" + pooledProblem +
                               "), the template's parameters are kept");
        }
    }
}

// Mean and standard error of the mean of values summed as n, sum, sum of squares.
void meanAndError(int n, long double sum, long double squares, double& mean, double& error)
{
    mean = n > 0 ? static_cast<double>(sum / n) : 1.0;
    error = 0.0;
    if (n > 1) {
        const long double variance = std::max(0.0L, (squares - sum * sum / n) / (n - 1));
        error = static_cast<double>(std::sqrt(variance / n));
    }
}

// Sums of powers of values, to give their mean, spread and skew.
struct Moments {
    long double N = 0, S1 = 0, S2 = 0, S3 = 0;
    void add(double x)
    {
        N += 1;
        S1 += x;
        S2 += static_cast<long double>(x) * x;
        S3 += static_cast<long double>(x) * x * x;
    }
    void add(const Moments& m)
    {
        N += m.N;
        S1 += m.S1;
        S2 += m.S2;
        S3 += m.S3;
    }
};

// The statistics of the sample drawn again and again from the fitted model:
// every individual keeps its known age, column and scored traits and takes
// one exact phase per trait, drawn from the model's transitions as simulate
// draws it (so both sides of a paired trait show it). Each replicate has its
// own generator and its sums are added in the order of the replicates, so
// the result is the same whichever thread runs it, and the draws are the same
// for the complexes' pass and the combined one.
class ResvarReplicates
{
public:
    ResvarReplicates(const ParameterModel& model, const std::vector<ObservedIndividual>& people,
                     int count, std::uint64_t seed)
        : people_(people), count_(count), seed_(seed)
    {
        links_.resize(people.size());
        for (std::size_t i = 0; i < people.size(); ++i) {
            const std::size_t column = static_cast<std::size_t>(people[i].Column);
            for (const ObservedComponent& oc : people[i].Components) {
                const TraitParameters& t = model.Complexes[static_cast<std::size_t>(oc.Complex)]
                                               .Traits[static_cast<std::size_t>(oc.Trait)];
                std::vector<double> p;
                for (const std::vector<TransitionParameters>& transition : t.Params) {
                    const TransitionParameters& q = transition[column];
                    p.push_back(LogitLink(q.a, q.b, q.c, q.d, q.e, people[i].Age));
                }
                links_[i].push_back(std::move(p));
            }
        }
    }

    // The moments of chi-square / DF over every replicate: per complex, and
    // of the combined test (the last) with the model's Resvar as they stand.
    std::vector<Moments> Of(std::vector<ConsistencyStatistics>& blocks, WorkerPool& pool,
                            std::size_t complexes) const
    {
        const std::size_t columns = complexes + 1;
        std::vector<std::vector<Moments>> byReplicate(static_cast<std::size_t>(count_),
                                                      std::vector<Moments>(columns));
        std::vector<std::exception_ptr> failures(blocks.size());
        pool.Run(blocks.size(), [&](std::size_t b) {
            try {
                std::vector<ObservedIndividual> drawn = people_;
                for (std::size_t r = b; r < byReplicate.size(); r += blocks.size())
                    replicate(r, blocks[b], drawn, byReplicate[r]);
            } catch (...) {
                failures[b] = std::current_exception();
            }
        });
        for (const std::exception_ptr& failure : failures)
            if (failure)
                std::rethrow_exception(failure);
        std::vector<Moments> all(columns);
        for (const std::vector<Moments>& m : byReplicate)
            for (std::size_t c = 0; c < columns; ++c)
                all[c].add(m[c]);
        return all;
    }

private:
    void replicate(std::size_t r, const ConsistencyStatistics& statistics,
                   std::vector<ObservedIndividual>& drawn, std::vector<Moments>& into) const
    {
        Prng rng(seed_ * 0x9e3779b97f4a7c15ULL + r);
        const std::size_t complexes = into.size() - 1;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            for (std::size_t k = 0; k < drawn[i].Components.size(); ++k) {
                const std::vector<double>& p = links_[i][k];
                int phase = 1;
                while (phase <= static_cast<int>(p.size()) &&
                       rng.uniform() < p[static_cast<std::size_t>(phase - 1)])
                    ++phase;
                ObservedComponent& oc = drawn[i].Components[k];
                oc.EnteredRight = oc.NotOutOfRight = phase;
                oc.EnteredLeft = oc.NotOutOfLeft = 0;
            }
            const ConsistencyResult s = statistics.Evaluate(drawn[i]);
            for (std::size_t c = 0; c < complexes; ++c)
                if (s.ComplexMade[c])
                    into[c].add(s.ComplexChi2[c] / s.ComplexDF[c]);
            if (s.CombinedMade)
                into[complexes].add(s.CombinedChi2 / s.CombinedDF);
        }
    }

    const std::vector<ObservedIndividual>& people_;
    int count_;
    std::uint64_t seed_;
    std::vector<std::vector<std::vector<double>>> links_; // [person][component][transition]
};

// The mean of the drawn values, and the 95 % point of the mean of n of them:
// normal, corrected for the values' skew (Cornish-Fisher), since a mean of
// few chi-square values is skewed to the right. 1 and 1 without values.
void expectedAndThreshold(const Moments& m, int n, double& expected, double& threshold)
{
    expected = threshold = 1.0;
    if (m.N < 2 || n < 1)
        return;
    const long double mean = m.S1 / m.N;
    const long double variance = std::max(0.0L, m.S2 / m.N - mean * mean);
    const long double third = m.S3 / m.N - 3 * mean * m.S2 / m.N + 2 * mean * mean * mean;
    expected = static_cast<double>(mean);
    threshold = expected;
    if (variance <= 0)
        return;
    const double sd = static_cast<double>(std::sqrt(variance));
    const double skew = static_cast<double>(third / (variance * std::sqrt(variance)));
    constexpr double z = 1.6448536269514722;
    const double rootN = std::sqrt(static_cast<double>(n));
    threshold = expected + sd / rootN * (z + (z * z - 1) * skew / rootN / 6);
}

} // namespace

double ResvarFrom(double observed, double expected, double threshold)
{
    if (!(observed > threshold) || !(expected > 0))
        return 1.0;
    return std::max(1.0, std::round(observed / expected * 10000) / 10000);
}

std::string ColumnLabel(int column)
{
    static const char* labels[] = {"female other", "male other", "female black", "male black"};
    return column >= 0 && column < 4 ? labels[column] : "column " + std::to_string(column + 1);
}

CalibrationResult Calibrate(const ParameterModel& templ,
                            const std::vector<ObservedIndividual>& individuals,
                            const CalibrationOptions& options)
{
    CalibrationResult result;
    result.Individuals = static_cast<int>(individuals.size());
    ParameterModel& model = result.Model;
    model = templ;
    model.ParameterColumns = FittedColumns;
    model.Notes.clear();
    model.ComplexResvarNotes.clear();

    // The traits are fitted side by side: each fit writes its own trait and
    // warnings, which are then listed in the order of the traits.
    std::vector<std::pair<int, int>> traits;
    for (size_t c = 0; c < model.Complexes.size(); ++c)
        for (size_t ti = 0; ti < model.Complexes[c].Traits.size(); ++ti)
            traits.emplace_back(static_cast<int>(c), static_cast<int>(ti));
    std::vector<std::vector<std::string>> warnings(traits.size());
    std::vector<std::exception_ptr> failures(traits.size());
    WorkerPool pool(options.Threads > 0 ? options.Threads : BatchThreads());
    pool.Run(traits.size(), [&](std::size_t i) {
        try {
            const auto [ci, tj] = traits[i];
            fitTrait(model.Complexes[static_cast<size_t>(ci)].Traits[static_cast<size_t>(tj)],
                     individuals, ci, tj, options, warnings[i]);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    });
    for (std::size_t i = 0; i < traits.size(); ++i) {
        if (failures[i])
            std::rethrow_exception(failures[i]);
        result.Warnings.insert(result.Warnings.end(), warnings[i].begin(), warnings[i].end());
    }

    // Resvar: the mean consistency statistic per degree of freedom over the
    // reference individuals whose test was made, against the same mean in
    // samples drawn from the fitted model (which has no extra variance: the
    // statistic's own mean there lies above 1). The complex statistics do not
    // depend on any Resvar; the combined one uses the complexes' values, so
    // they come first.
    for (auto& c : model.Complexes)
        c.Resvar = 1.0;
    model.Resvar = 1.0;
    // The individuals are evaluated side by side, in blocks with their own
    // statistics (which keep what they have worked out); the sums are then
    // taken in the order of the individuals.
    std::vector<ConsistencyStatistics> blocks;
    const std::size_t blockCount = pool.Threads();
    blocks.reserve(blockCount);
    for (std::size_t b = 0; b < blockCount; ++b)
        blocks.emplace_back(model);
    std::vector<ConsistencyResult> evaluated(individuals.size());
    auto evaluateAll = [&] {
        std::vector<std::exception_ptr> blockFailures(blockCount);
        pool.Run(blockCount, [&](std::size_t b) {
            try {
                for (std::size_t i = b; i < individuals.size(); i += blockCount)
                    evaluated[i] = blocks[b].Evaluate(individuals[i]);
            } catch (...) {
                blockFailures[b] = std::current_exception();
            }
        });
        for (const std::exception_ptr& failure : blockFailures)
            if (failure)
                std::rethrow_exception(failure);
    };
    const std::size_t complexes = model.Complexes.size();
    const int replicates = std::max(0, options.ResvarReplicates);
    result.ResvarReplicates = replicates;
    const ResvarReplicates drawn(model, individuals, replicates, options.ResvarSeed);

    // The complexes' tests, and the combined one as it stands while every
    // Resvar is 1 (kept when the complexes stay at 1).
    evaluateAll();
    std::vector<Moments> observed(complexes + 1);
    for (const ConsistencyResult& r : evaluated) {
        for (size_t c = 0; c < complexes; ++c)
            if (r.ComplexMade[c])
                observed[c].add(r.ComplexChi2[c] / r.ComplexDF[c]);
        if (r.CombinedMade)
            observed[complexes].add(r.CombinedChi2 / r.CombinedDF);
    }
    std::vector<Moments> null(complexes + 1);
    if (replicates > 0)
        null = drawn.Of(blocks, pool, complexes);
    for (size_t c = 0; c < complexes; ++c) {
        const int count = static_cast<int>(observed[c].N);
        double mean = 1.0, error = 0.0, expected = 1.0, threshold = 1.0;
        meanAndError(count, observed[c].S1, observed[c].S2, mean, error);
        expectedAndThreshold(null[c], count, expected, threshold);
        result.ComplexResvarCounts.push_back(count);
        result.ComplexResvarMeans.push_back(mean);
        result.ComplexResvarErrors.push_back(error);
        result.ComplexResvarExpected.push_back(expected);
        result.ComplexResvarThresholds.push_back(threshold);
        model.Complexes[c].Resvar =
            replicates > 0 && count > 0 ? ResvarFrom(mean, expected, threshold) : 1.0;
    }
    const std::vector<int>& counts = result.ComplexResvarCounts;

    // The combined test with the complexes' Resvar in force, in the sample
    // and in the drawn samples.
    const bool inflated = std::any_of(model.Complexes.begin(), model.Complexes.end(),
                                      [](const ComplexParameters& c) { return c.Resvar != 1.0; });
    if (inflated) {
        evaluateAll();
        observed[complexes] = Moments();
        for (const ConsistencyResult& r : evaluated)
            if (r.CombinedMade)
                observed[complexes].add(r.CombinedChi2 / r.CombinedDF);
        if (replicates > 0)
            null[complexes] = drawn.Of(blocks, pool, complexes)[complexes];
    }
    const int combinedCount = static_cast<int>(observed[complexes].N);
    result.CombinedResvarCount = combinedCount;
    meanAndError(combinedCount, observed[complexes].S1, observed[complexes].S2,
                 result.CombinedResvarMean, result.CombinedResvarError);
    expectedAndThreshold(null[complexes], combinedCount, result.CombinedResvarExpected,
                         result.CombinedResvarThreshold);
    model.Resvar = replicates > 0 && combinedCount > 0
                       ? ResvarFrom(result.CombinedResvarMean, result.CombinedResvarExpected,
                                    result.CombinedResvarThreshold)
                       : 1.0;

    const std::string source =
        options.SourceName.empty() ? "a reference sample" : options.SourceName;
    model.VersionNote = "version. Fitted by vetra-cli fit from " + source + " (" +
                        std::to_string(result.Individuals) + " individuals)" +
                        (options.When.empty() ? "" : " on " + options.When) +
                        "; see the notes at the end";
    const auto decision = [&](double resvar, double mean, double expected, double threshold,
                              int count) {
        if (replicates == 0)
            return std::string("not judged (no samples drawn from the model)");
        if (count == 0)
            return std::string("no test made");
        return "mean chi-square / DF " + formatNumber(mean, 4) + " over " + std::to_string(count) +
               " individuals, " + formatNumber(expected, 4) + " expected (95 % up to " +
               formatNumber(threshold, 4) + "): " + (resvar > 1.0 ? "inflated" : "not inflated");
    };
    model.ResvarNote =
        "Resvar of the combined estimate: " +
        decision(model.Resvar, result.CombinedResvarMean, result.CombinedResvarExpected,
                 result.CombinedResvarThreshold, combinedCount);
    for (size_t c = 0; c < complexes; ++c)
        model.ComplexResvarNotes.push_back("Resvar of " + model.Complexes[c].Name + ": " +
                                           decision(model.Complexes[c].Resvar,
                                                    result.ComplexResvarMeans[c],
                                                    result.ComplexResvarExpected[c],
                                                    result.ComplexResvarThresholds[c], counts[c]));
    model.Notes = {
        "How this file was made",
        "Written by vetra-cli fit" +
            (options.When.empty() ? std::string() : " on " + options.When) + " from " + source +
            ", " + std::to_string(result.Individuals) +
            " individuals with at least one scored "
            "trait.",
        "a and b of every transition are maximum-likelihood estimates of the logit transition",
        "model, fitted per trait and sex/race column by damped Newton steps on the full",
        "likelihood of both sides; c, d, e are 0. A column that could not be fitted on its",
        "own took the fit pooled over all columns (" + std::to_string(result.Warnings.size()) +
            " warnings).",
        "Resvar of each complex comes from the mean of the consistency statistic per degree of",
        "freedom over the reference individuals with DF > 0 whose test was made (estimate not",
        "at 15 or 110). Even under a correct model that mean lies above 1, so it is set against",
        "its distribution under this file: " + std::to_string(replicates) +
            " samples of the same individuals (known age,",
        "column, scored traits) with one phase per trait drawn from the fitted transitions",
        "(seed " + std::to_string(options.ResvarSeed) +
            "). Resvar is 1 unless the observed mean lies above the 95 % point of",
        "a mean of as many individuals there (normal, corrected for skew); then it is the",
        "observed mean over the drawn samples' mean. The combined Resvar is judged the same way",
        "on the combined test, with the complexes' Resvar in force.",
    };
    for (size_t c = 0; c < complexes; ++c)
        model.Notes.push_back(model.Complexes[c].Name + ": Resvar " +
                              formatNumber(model.Complexes[c].Resvar, 4) + ", " +
                              decision(model.Complexes[c].Resvar, result.ComplexResvarMeans[c],
                                       result.ComplexResvarExpected[c],
                                       result.ComplexResvarThresholds[c], counts[c]));
    model.Notes.push_back("combined: Resvar " + formatNumber(model.Resvar, 4) + ", " +
                          decision(model.Resvar, result.CombinedResvarMean,
                                   result.CombinedResvarExpected, result.CombinedResvarThreshold,
                                   combinedCount));
    return result;
}

} // namespace vetra
