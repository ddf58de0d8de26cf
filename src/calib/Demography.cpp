/*
 * Turns a stream of skeleton records into a fitted picture of ages at death. Records that match
 * the selection are analysed in batches, and each one that succeeds leaves one likelihood curve
 * and one individual, stored at the same index. The mortality models are fitted to all the curves
 * together, and the converged one with the lowest AIC then drives the posteriors, bootstrap, life
 * table, group comparison and plotted curves. Problems with a single record are collected in the
 * result, while bad options or an empty sample throw. The text helpers word the assumption and the
 * selection for messages.
 */
#include "Demography.h"

#include "BatchRunner.h"
#include "DemographyCurves.h"
#include "DemographyWarnings.h"
#include "EngineErrors.h"
#include "ParameterModel.h"
#include "RecordCalculation.h"
#include "TransitionsAnalyse.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace vetra
{

namespace
{

// Folds only A to Z, so the answer does not depend on the locale and any other byte must match
// exactly: "WHITE" equals "white", but an accented letter in two cases stays different.
bool SameAsciiText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Every matching record's curve, in the order given.
struct Curves {
    // Row i belongs to result.Individuals[i]; the posterior loop and the group labels rely on
    // that.
    LikelihoodCurves Values;
    // Filled only when a simulator is given, then one entry per row of Values.
    std::vector<ScoredSides> Sides; // for the bootstrap
};

// Hands the runner two callbacks: read fills a chunk with matching records, take sorts out the
// analysed ones. Each record that reaches take ends in exactly one place: NothingScored, LeftOut
// or Individuals. A null simulator means no bootstrap is wanted, and no sides are gathered.
Curves ReadCurves(const DemographySource& source, const ParameterSet& parameters,
                  SkeletonSimulator* simulator, const DemographyOptions& options,
                  DemographyResult& result)
{
    const auto same = options.SameText ? options.SameText : SameAsciiText;
    // Records are read on this thread, a chunk at a time, set up and
    // analysed side by side by the batch runner; curves and failures are
    // taken in the order given.
    struct Pending {
        std::string Label;
        std::string Name;
        std::string Race;
    };
    // Grows over the whole run and is not cleared between chunks, so a Row stays a valid index
    // whichever chunk it came in.
    std::vector<Pending> pending; // by the batch records' Row
    const std::vector<RecordTrait> traits =
        options.RecordTraits.empty() ? RecordTraitsOf(parameters) : options.RecordTraits;
    BatchRunner runner(
        [&](const RecordScores& record) { return SetUpRecord(record, traits, parameters); }, false,
        options.Threads == 0 ? BatchThreads() : options.Threads);
    Curves curves;
    std::array<double, DemographyGridPoints> curve{};
    // Stays false once the source has run out, so a later call of read does not ask it again.
    bool more = true;
    const auto read = [&](std::vector<BatchRecord>& chunk) {
        while (more && chunk.size() < runner.ChunkSize()) {
            DemographyRecord record;
            if (!(more = source(record)))
                break;
            // Counted before the selection, and Matching after it; the caller tells an empty
            // source from a selection that fits nothing by the two.
            ++result.Records;
            if (!options.Sex.empty() && !same(record.Values.Sex, options.Sex))
                continue;
            if (!options.Race.empty() && !same(record.Values.Race, options.Race))
                continue;
            ++result.Matching;
            BatchRecord& b = chunk.emplace_back();
            b.Row = pending.size();
            pending.push_back({record.Label, record.Name, record.Values.Race});
            // An unreadable record still takes its place in the chunk, so it is listed in LeftOut
            // in the order given.
            if (!record.Failure.empty())
                b.Failure = std::make_exception_ptr(std::runtime_error(record.Failure));
            // Moved only now: the selection and the copy of Race into pending both need the values
            // first.
            b.Values = std::move(record.Values);
            // The hazard only shapes the corrected curve, which is not used.
            b.Values.Hazard = "archeological";
        }
    };
    const auto take = [&](std::vector<BatchRecord>& chunk) {
        for (BatchRecord& b : chunk) {
            const Pending& p = pending[b.Row];
            std::string failure;
            try {
                if (b.Failure)
                    std::rethrow_exception(b.Failure);
                if (b.AnalysisFailure)
                    std::rethrow_exception(b.AnalysisFailure);
            } catch (const EWrongParameterVersion&) {
                // Passed on, so it ends the whole run; the handler below would merely list the
                // record as left out.
                throw;
            } catch (const std::exception& e) {
                failure = e.what();
            }
            const TAnalyseDataSetPtr& set = b.Calculation.DataSet;
            // No failure and no data set means the record had nothing scored: it is counted, not
            // listed in LeftOut.
            if (failure.empty() && !set) {
                ++result.NothingScored;
                continue;
            }
            const std::string& sexItem = b.Calculation.Characteristics.Sex;
            ScoredSides scored;
            if (failure.empty() && simulator) {
                // Done before the curve is added, so a record whose sides fail leaves no curve
                // behind without an individual.
                try {
                    scored = simulator->SidesOf(b.Values, sexItem, b.Values.Race);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            }
            if (failure.empty()) {
                for (int j = 0; j < DemographyGridPoints; ++j)
                    curve[std::size_t(j)] = set->Curve[std::size_t(j)].Lik;
                if (!curves.Values.Add(curve.data()))
                    failure = "its likelihood curve is zero everywhere";
            }
            if (!failure.empty()) {
                result.LeftOut.push_back(p.Label + ": " + failure);
                continue;
            }
            // Reached only after Add accepted the curve, which keeps individuals, curves and sides
            // in step.
            DemographyIndividual& individual = result.Individuals.emplace_back();
            individual.SkeletonID = b.Values.SkeletonID;
            individual.Name = p.Name;
            individual.Sex = sexItem;
            individual.Race = p.Race;
            if (simulator)
                curves.Sides.push_back(std::move(scored));
        }
        return true;
    };
    runner.Run(read, take);
    return curves;
}

} // namespace

// The sign goes into the word and the size into the number: -0.005 gives "assuming a population
// declining by 0.5 % a year".
std::string PopulationAssumption(double growth)
{
    if (growth == 0.0)
        return "assuming a stationary population";
    char rate[64];
    std::snprintf(rate, sizeof rate, "%g %% a year", std::fabs(100 * growth));
    return std::string("assuming a population ") + (growth > 0 ? "growing" : "declining") + " by " +
           rate;
}

// Meant for a fit with at least one name in Undetermined, since the joined list appears twice in
// the sentence.
std::string DeterminedText(const MortalityFit& f, const std::string& assumption)
{
    std::string held;
    for (std::size_t p = 0; p < f.Undetermined.size(); ++p)
        held += (p ? ", " : "") + f.Undetermined[p];
    char values[300];
    std::snprintf(values, sizeof values,
                  "mean age at death %.2f (95 %% %.2f to %.2f), life expectancy at 15 %.2f "
                  "(95 %% %.2f to %.2f), %s",
                  f.MeanAge, f.MeanAgeInterval.Low, f.MeanAgeInterval.High, f.LifeExpectancy,
                  f.LifeExpectancyInterval.Low, f.LifeExpectancyInterval.High, assumption.c_str());
    return "the sample does not determine " + held + "; it determines the " + values +
           " (from the other parameters, " + held + " held)";
}

// Starts with a space so it can follow a word directly; a race alone gives " of race White".
std::string SelectionText(const std::string& sex, const std::string& race)
{
    std::string selection;
    if (!sex.empty())
        selection += " of sex " + sex;
    if (!race.empty())
        selection += (selection.empty() ? " of race " : " and race ") + race;
    return selection;
}

// Options are checked before the source is asked for anything.
DemographyResult EstimateDemography(const DemographySource& source, const ParameterSet& parameters,
                                    const DemographyOptions& options)
{
    if (options.LifeTableStep != 1 && options.LifeTableStep != 5)
        throw std::invalid_argument("the life table's step must be 1 or 5 years");
    // Written as a negated comparison so that NaN is refused too.
    if (!(std::fabs(options.Growth) <= 0.1))
        throw std::invalid_argument("the growth rate must lie from -0.1 to 0.1 a year");
    if (options.Replicates < 0)
        throw std::invalid_argument("the bootstrap needs 0 or more replicates");
    if (options.Models.empty())
        throw std::invalid_argument("no mortality model to fit");
    if (!options.By.empty() && options.By != "SEX" && options.By != "RACE")
        throw std::invalid_argument("groups are by SEX or by RACE");
    DemographyResult result;
    result.Assumption = PopulationAssumption(options.Growth);
    // Must outlive the bootstrap below, which calls it again with the sides gathered while
    // reading.
    std::optional<SkeletonSimulator> simulator;
    if (options.Replicates > 0)
        simulator.emplace(parameters);

    const Curves curves =
        ReadCurves(source, parameters, simulator ? &*simulator : nullptr, options, result);
    const std::string selection = SelectionText(options.Sex, options.Race);
    if (result.Matching == 0)
        throw std::runtime_error(result.Records == 0
                                     ? "\"" + options.Source + "\" holds no record"
                                     : "no record" + selection + " in \"" + options.Source + "\"");
    // With three matching records, all unscored: "none of the 3 records could be analysed (3 with
    // nothing scored)".
    if (result.Individuals.empty())
        throw std::runtime_error("none of the " + std::to_string(result.Matching) + " record" +
                                 (result.Matching == 1 ? "" : "s") + selection +
                                 " could be analysed (" + std::to_string(result.NothingScored) +
                                 " with nothing scored)");

    // The models.
    for (MortalityKind kind : options.Models) {
        FitSettings settings;
        settings.Growth = options.Growth;
        result.Fits.push_back(FitMortality(curves.Values, kind, settings));
    }
    // A tie keeps the model asked for first. With AICs 812.4, 809.1 (not converged) and 810.0,
    // Chosen goes from 0 to 2. Testing Chosen < 0 first keeps the null ChosenFit() from being
    // read.
    for (std::size_t m = 0; m < result.Fits.size(); ++m)
        if (result.Fits[m].Converged &&
            (result.Chosen < 0 || result.Fits[m].Aic < result.ChosenFit()->Aic))
            result.Chosen = static_cast<int>(m);
    result.Comparison = CompareModels(result.Fits, curves.Values.Count());
    // Points into result.Fits, so nothing may be added to Fits from here on.
    const MortalityFit* chosen = result.ChosenFit();
    for (const MortalityFit& f : result.Fits) {
        // An empty entry is stored when no intervals are asked for, so Profiles keeps the same
        // index as Fits.
        result.Profiles.push_back(options.ProfileIntervals
                                      ? ProfileLikelihoodIntervals(curves.Values, f)
                                      : ProfileIntervals());
        result.Goodness.push_back(TestGoodnessOfFit(curves.Values, f));
    }
    result.NonParametric = NonParametricMasses(curves.Values);

    // What the numbers do not say by themselves; the posteriors first, for
    // where their modes lie.
    if (auto w = SmallSampleWarning(curves.Values.Count()))
        result.Warnings.push_back(*w);
    // Without a converged model the result still carries the fits, their comparison and the
    // non-parametric estimate, but nothing that needs a chosen model.
    if (chosen == nullptr)
        return result;
    const std::vector<double> masses = chosen->Model.GridMasses();
    std::vector<double> modes;
    result.PosteriorSum.assign(DemographyGridPoints, 0.0);
    for (int i = 0; i < curves.Values.Count(); ++i) {
        Posterior& p = result.Individuals[std::size_t(i)].Estimate;
        const std::vector<double> row = curves.Values.Row(i);
        p = SkeletonPosterior(row.data(), masses);
        modes.push_back(p.Mode);
        const std::vector<double> post = PosteriorMasses(row.data(), masses);
        for (int j = 0; j < DemographyGridPoints; ++j)
            result.PosteriorSum[std::size_t(j)] += post[std::size_t(j)];
    }
    if (auto w = GridEdgeWarning(modes))
        result.Warnings.push_back(*w);
    if (const auto& test = result.Goodness[std::size_t(result.Chosen)])
        if (auto w = GoodnessOfFitWarning(*test, chosen->Model.Kind))
            result.Warnings.push_back(*w);

    // Stays empty without replicates, and is passed on to the fitted curves either way.
    std::vector<MortalityModel> booted;
    if (options.Replicates > 0) {
        result.Bootstrap = BootstrapMortality(
            *chosen, options.Replicates, options.Seed,
            [&](const MortalityModel& m, std::uint64_t s, LikelihoodCurves& into) {
                simulator->Simulate(m, curves.Sides, s, into);
            },
            options.BootstrapProgress);
        // Each replicate's parameters become a model of the chosen kind with the same growth, so
        // the bands rest on the same assumption as the fit.
        for (const auto& theta : result.Bootstrap->Theta)
            booted.push_back({chosen->Model.Kind, theta, options.Growth});
    }

    // The life table of the model the posteriors use, with the bootstrap's band.
    result.Table = MakeLifeTable(chosen->Model, options.LifeTableStep);
    if (result.Bootstrap)
        result.TableBand = MakeLifeTableBand(booted, options.LifeTableStep);

    if (!options.By.empty()) {
        // One label per curve, in the order of the curves.
        std::vector<std::string> group;
        for (const DemographyIndividual& d : result.Individuals)
            group.push_back(options.By == "SEX" ? d.Sex : d.Race);
        FitSettings settings;
        settings.Growth = options.Growth;
        result.Groups = CompareGroups(curves.Values, group, *chosen, settings);
    }
    result.Curves = FittedCurves(*chosen, DemographyGridAges(), booted);
    result.YearCurves = FittedCurves(*chosen, WholeYearAges(), booted);
    return result;
}

// Wraps the vector as a source. Each record is copied out, because the reading step moves the
// values away and the caller's records must stay whole.
DemographyResult EstimateDemography(const std::vector<DemographyRecord>& records,
                                    const ParameterSet& parameters,
                                    const DemographyOptions& options)
{
    std::size_t next = 0;
    return EstimateDemography(
        [&](DemographyRecord& record) {
            if (next == records.size())
                return false;
            record = records[next++];
            return true;
        },
        parameters, options);
}

} // namespace vetra
