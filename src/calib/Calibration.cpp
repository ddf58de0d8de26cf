#include "Calibration.h"

#include "BatchRunner.h"
#include "ConsistencyStatistics.h"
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

} // namespace

double ResvarExcess(double mean, double standardError)
{
    return standardError > 0 ? (mean - 1) / standardError : 0.0;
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
    // reference individuals whose test was made, never below 1. The complex
    // statistics do not depend on any Resvar; the combined one uses the
    // complexes' values, so they come first.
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
    evaluateAll();
    std::vector<double> sums(model.Complexes.size(), 0.0);
    std::vector<long double> squares(model.Complexes.size(), 0.0L);
    std::vector<int> counts(model.Complexes.size(), 0);
    for (const ConsistencyResult& r : evaluated) {
        for (size_t c = 0; c < model.Complexes.size(); ++c)
            if (r.ComplexMade[c]) {
                const double x = r.ComplexChi2[c] / r.ComplexDF[c];
                sums[c] += x;
                squares[c] += static_cast<long double>(x) * x;
                ++counts[c];
            }
    }
    result.ComplexResvarCounts = counts;
    for (size_t c = 0; c < model.Complexes.size(); ++c) {
        double mean = 1.0, error = 0.0;
        meanAndError(counts[c], sums[c], squares[c], mean, error);
        result.ComplexResvarMeans.push_back(mean);
        result.ComplexResvarErrors.push_back(error);
    }
    for (size_t c = 0; c < model.Complexes.size(); ++c)
        model.Complexes[c].Resvar = counts[c] > 0 ? std::max(1.0, sums[c] / counts[c]) : 1.0;
    // Rounded as written, so the file and the combined statistics agree.
    for (auto& c : model.Complexes)
        c.Resvar = std::round(c.Resvar * 10000) / 10000;

    double combinedSum = 0;
    long double combinedSquares = 0;
    int combinedCount = 0;
    evaluateAll(); // with the complexes' Resvar
    for (const ConsistencyResult& r : evaluated) {
        if (r.CombinedMade) {
            const double x = r.CombinedChi2 / r.CombinedDF;
            combinedSum += x;
            combinedSquares += static_cast<long double>(x) * x;
            ++combinedCount;
        }
    }
    result.CombinedResvarCount = combinedCount;
    meanAndError(combinedCount, combinedSum, combinedSquares, result.CombinedResvarMean,
                 result.CombinedResvarError);
    model.Resvar = combinedCount > 0 ? std::max(1.0, combinedSum / combinedCount) : 1.0;

    model.Resvar = std::round(model.Resvar * 10000) / 10000;

    const std::string source =
        options.SourceName.empty() ? "a reference sample" : options.SourceName;
    model.VersionNote = "version. Fitted by vetra-cli fit from " + source + " (" +
                        std::to_string(result.Individuals) + " individuals)" +
                        (options.When.empty() ? "" : " on " + options.When) +
                        "; see the notes at the end";
    model.ResvarNote = "Resvar of the combined estimate: mean chi-square / DF over " +
                       std::to_string(combinedCount) + " individuals";
    for (size_t c = 0; c < model.Complexes.size(); ++c)
        model.ComplexResvarNotes.push_back("Resvar of " + model.Complexes[c].Name +
                                           ": mean chi-square / DF over " +
                                           std::to_string(counts[c]) + " individuals");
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
        "Resvar of each complex is the mean of the consistency statistic per degree of freedom",
        "over the reference individuals with DF > 0 whose test was made (estimate not at 15",
        "or 110), at least 1.0; the combined Resvar is the same over the combined test, with",
        "the complexes' Resvar in force.",
    };
    for (size_t c = 0; c < model.Complexes.size(); ++c)
        model.Notes.push_back(model.Complexes[c].Name + ": Resvar " +
                              formatNumber(model.Complexes[c].Resvar, 4) + " from " +
                              std::to_string(counts[c]) + " individuals");
    model.Notes.push_back("combined: Resvar " + formatNumber(model.Resvar, 4) + " from " +
                          std::to_string(combinedCount) + " individuals");
    return result;
}

} // namespace vetra
