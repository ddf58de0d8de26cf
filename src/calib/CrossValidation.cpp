/*
 * Measures how well age estimates hold for individuals that had no part in the fit.
 * CrossValidate() observes the sample once, then for each repeat deals the rows into folds, fits a
 * model without each fold and estimates that fold's rows with it; a last fit on every row gives
 * the in-sample figures for comparison. The estimates lie repeat after repeat, in row order within
 * each, and figuresOf() relies on that layout when it groups them by sex, population and age
 * class. The text and JSON writers at the end only format the finished result.
 */
#include "CrossValidation.h"

#include "BatchRunner.h"
#include "Json.h"
#include "Prng.h"
#include "SexItems.h"
#include "TransitionsAnalyse.h"
#include "WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace vetra
{

namespace
{

std::string sexOf(const ReferenceRow& row)
{
    const std::string item = SexItem(row.Sex);
    return item.empty() ? "Unknown" : item;
}

std::string populationOf(const ReferenceRow& row)
{
    std::string race = row.Race;
    // On an all-blank value find_first_not_of returns npos, which erases the whole string; the
    // second search then also returns npos, npos + 1 wraps to 0, and erasing from 0 of an empty
    // string is allowed.
    race.erase(0, race.find_first_not_of(" \t"));
    race.erase(race.find_last_not_of(" \t") + 1);
    return race.empty() ? "Unknown" : race;
}

// The age classes sort by their first age, not as text.
double classOrder(const std::string& label)
{
    return std::atof(label.c_str());
}

// A uniform whole number below n from the engine's generator, the same on
// every machine (no standard distribution, whose draws differ by library).
std::size_t below(Prng& rng, std::size_t n)
{
    // n must be at least 1, since n - 1 would wrap at 0. The cap covers a product that rounds up
    // to n itself: with n = 5 a draw of 0.5 gives 2, and no draw gives more than 4.
    return std::min(n - 1, static_cast<std::size_t>(rng.uniform() * static_cast<double>(n)));
}

// The file of a fitted model as vetra-cli fit writes it, read back by the
// analysis's own reader: the held-out rows are estimated from those bytes.
ParameterSet asWritten(const ParameterModel& model, const std::string& name)
{
    std::ostringstream out;
    WriteParameterModel(model, out);
    return ParseParameterSet(name, out.str());
}

HeldOutEstimate refused(const ReferenceSample& sample, std::size_t row, int repeat, int fold)
{
    // Estimated stays at its default and Refusal is left for the caller to fill. Name and known
    // age are set so that a refused row can still be reported.
    HeldOutEstimate e;
    e.Repeat = repeat;
    e.Fold = fold;
    e.Case.Row = row;
    e.Case.Name = sample.Rows[row].Name;
    e.Case.Age = sample.Rows[row].Age;
    return e;
}

// Estimates of the rows with a file, by row (refused rows keep their reason).
void estimateRows(const ReferenceSample& sample, const ParameterSet& parameters,
                  const std::string& hazard, const std::vector<std::size_t>& rows, int repeat,
                  int fold, unsigned threads, std::vector<HeldOutEstimate>& byRow)
{
    // byRow spans the whole sample while only the entries of rows are written, so folds with
    // disjoint rows can share one vector.
    const ValidationResult v = ValidateRows(sample, parameters, hazard, rows, threads);
    // Every row is first reset to a refused entry and then overwritten from the results; in the
    // other order the reset would wipe the estimates.
    for (std::size_t row : rows)
        byRow[row] = refused(sample, row, repeat, fold);
    for (const ValidationResult::Refusal& r : v.Refused)
        byRow[r.Row].Refusal = r.Reason;
    for (const ValidationCase& c : v.Cases) {
        byRow[c.Row].Estimated = true;
        byRow[c.Row].Case = c;
    }
}

// Sums of one group for one repeat.
struct GroupSums {
    int Rows = 0, Refused = 0;
    AccuracyAccumulator Combined, Corrected;
    void add(const HeldOutEstimate& e)
    {
        // A refused row counts towards Rows and Refused but never reaches the accumulators, so
        // errors and coverage describe estimated rows only.
        ++Rows;
        if (!e.Estimated) {
            ++Refused;
            return;
        }
        const ValidationCase& c = e.Case;
        Combined.add(c.MLA, c.CILow, c.CIHigh, c.Age);
        Corrected.add(c.HazardMLA, c.HazardCILow, c.HazardCIHigh, c.Age);
    }
};

// The figures pooled over the repeats' sums (each repeat holds every row once).
EstimateFigures pooled(const std::vector<GroupSums>& repeats, bool corrected)
{
    // The raw sums are added before any mean is taken, so each estimate weighs the same even when
    // the repeats refused different numbers of rows.
    GroupSums all;
    AccuracyAccumulator& into = corrected ? all.Corrected : all.Combined;
    for (const GroupSums& r : repeats) {
        const AccuracyAccumulator& a = corrected ? r.Corrected : r.Combined;
        into.N += a.N;
        into.Error += a.Error;
        into.AbsoluteError += a.AbsoluteError;
        into.SquaredError += a.SquaredError;
        into.Width += a.Width;
        into.Inside += a.Inside;
        into.Above += a.Above;
        into.Below += a.Below;
        all.Rows += r.Rows;
        all.Refused += r.Refused;
    }
    const int count = static_cast<int>(repeats.size());
    EstimateFigures f;
    f.Summary = into.summary();
    // Counts are brought back to one repeat: 1990 estimates over 10 repeats are reported as n =
    // 199. The share of refused rows below is taken from the unrounded totals instead.
    f.Summary.N = static_cast<int>(std::lround(static_cast<double>(into.N) / count));
    f.Rows = static_cast<int>(std::lround(static_cast<double>(all.Rows) / count));
    f.Refused = static_cast<int>(std::lround(static_cast<double>(all.Refused) / count));
    f.RefusedShare = all.Rows > 0 ? static_cast<double>(all.Refused) / all.Rows : 0.0;
    // The number inside is rebuilt from the coverage: 0.93 of 199 is 185.07, so 185 successes.
    // With more than one repeat figuresOf() replaces this interval by one per individual.
    WilsonInterval(static_cast<int>(std::lround(f.Summary.Coverage * f.Summary.N)), f.Summary.N,
                   f.CoverageLow, f.CoverageHigh);
    return f;
}

AccuracySummary spread(const std::vector<GroupSums>& repeats, bool corrected)
{
    AccuracySummary sd;
    // N holds the number of repeats here, not of individuals. One repeat has no spread, so the
    // other fields keep their defaults.
    sd.N = static_cast<int>(repeats.size());
    if (repeats.size() < 2)
        return sd;
    std::vector<AccuracySummary> s;
    for (const GroupSums& r : repeats)
        s.push_back((corrected ? r.Corrected : r.Combined).summary());
    // The sample standard deviation (divisor count - 1) of one summary field over the repeats; the
    // member pointer picks the field. Coverages of 0.90, 0.92 and 0.94 give 0.02.
    const auto deviation = [&](double AccuracySummary::*field) {
        double mean = 0;
        for (const AccuracySummary& x : s)
            mean += x.*field;
        mean /= static_cast<double>(s.size());
        double sum = 0;
        for (const AccuracySummary& x : s)
            sum += (x.*field - mean) * (x.*field - mean);
        return std::sqrt(sum / static_cast<double>(s.size() - 1));
    };
    sd.Bias = deviation(&AccuracySummary::Bias);
    sd.Inaccuracy = deviation(&AccuracySummary::Inaccuracy);
    sd.Rmse = deviation(&AccuracySummary::Rmse);
    sd.Coverage = deviation(&AccuracySummary::Coverage);
    sd.ExcludedAbove = deviation(&AccuracySummary::ExcludedAbove);
    sd.ExcludedBelow = deviation(&AccuracySummary::ExcludedBelow);
    sd.MeanWidth = deviation(&AccuracySummary::MeanWidth);
    return sd;
}

// The groups of a row, each as (kind, label).
std::vector<std::pair<std::string, std::string>> groupsOf(const ReferenceRow& row)
{
    // A row belongs to four groups at once, so adding figures across kinds would count it several
    // times. The kind strings are matched literally in the sorting and in the text output.
    return {{"all", "all"},
            {"sex", sexOf(row)},
            {"population", populationOf(row)},
            {"age class", AgeClassLabel(row.Age)}};
}

void wilson(double p, double n, double& low, double& high)
{
    // n is a real number because individualInterval() passes an effective count, and it must be
    // above 0. For p = 0.9 and n = 10, z2n is 0.384, the centre 0.789 and the half width 0.193,
    // which gives 0.596 to 0.982.
    constexpr double z = 1.959963984540054;
    const double z2n = z * z / n;
    const double centre = (p + z2n / 2) / (1 + z2n);
    const double half = z / (1 + z2n) * std::sqrt(p * (1 - p) / n + z2n / (4.0 * n));
    low = std::max(0.0, centre - half);
    high = std::min(1.0, centre + half);
}

// Each row's share of the repeats whose limits held its known age, over the
// repeats that estimated it.
struct RowShares {
    std::vector<double> Combined, Corrected;
};

// With repeats, the coverage interval has the individual as its unit: the
// repeats estimate the same individuals again and add none. Wilson's interval
// at the pooled coverage p with the effective number of individuals
// p (1 - p) / SE^2, SE the standard error of the mean of the rows' shares;
// an individual always inside or always outside counts as one.
void individualInterval(const std::vector<double>& shares, double p, int repeats, double& low,
                        double& high)
{
    const double n = static_cast<double>(shares.size());
    // A variance needs two individuals. With one or none the plain interval is used, and
    // WilsonInterval() answers 0 to 1 for none.
    if (shares.size() < 2) {
        WilsonInterval(static_cast<int>(std::lround(p * n)), static_cast<int>(n), low, high);
        return;
    }
    long double sum = 0, squares = 0;
    for (double s : shares) {
        sum += s;
        squares += static_cast<long double>(s) * s;
    }
    // The difference of two nearly equal sums can come out slightly negative when the shares are
    // almost alike; the floor stops that from turning the effective number negative.
    const double variance = std::max(0.0, static_cast<double>((squares - sum * sum / n) / (n - 1)));
    double effective = n;
    if (variance > 0 && p > 0 && p < 1)
        effective = std::min(n * repeats, p * (1 - p) / (variance / n));
    wilson(p, effective, low, high);
}

// The groups' figures of repeats' estimates ([repeat * rows + row]), with the
// in-sample ones beside them when inSample is given.
std::vector<FigureGroup> figuresOf(const ReferenceSample& sample, int repeats,
                                   const std::vector<HeldOutEstimate>& estimates,
                                   const std::vector<HeldOutEstimate>* inSample)
{
    const std::size_t rows = sample.Rows.size();
    using Key = std::pair<std::string, std::string>;
    std::map<Key, std::vector<GroupSums>> cross;
    std::map<Key, std::vector<GroupSums>> inSampleSums;
    std::map<Key, RowShares> shares;
    for (std::size_t row = 0; row < rows; ++row) {
        // Counts one individual's repeats, over which its share is formed: estimated in 8 repeats
        // and inside in 6 gives 0.75.
        int estimated = 0, insideCombined = 0, insideCorrected = 0;
        for (int rep = 0; rep < repeats; ++rep) {
            const HeldOutEstimate& e = estimates[static_cast<std::size_t>(rep) * rows + row];
            if (!e.Estimated)
                continue;
            const ValidationCase& c = e.Case;
            ++estimated;
            // Both limits belong to the interval, so a known age equal to one counts as inside.
            insideCombined += c.CILow <= c.Age && c.Age <= c.CIHigh;
            insideCorrected += c.HazardCILow <= c.Age && c.Age <= c.HazardCIHigh;
        }
        for (const Key& key : groupsOf(sample.Rows[row])) {
            auto& sums = cross[key];
            // Makes one slot per repeat when the group is first met; for later rows the size
            // already fits and the sums are kept.
            sums.resize(static_cast<std::size_t>(repeats));
            for (int rep = 0; rep < repeats; ++rep)
                sums[static_cast<std::size_t>(rep)].add(
                    estimates[static_cast<std::size_t>(rep) * rows + row]);
            inSampleSums[key].resize(1);
            if (inSample)
                inSampleSums[key][0].add((*inSample)[row]);
            // A row refused in every repeat has no share; without this test it would bring 0 / 0
            // into the variance.
            if (estimated > 0) {
                shares[key].Combined.push_back(static_cast<double>(insideCombined) / estimated);
                shares[key].Corrected.push_back(static_cast<double>(insideCorrected) / estimated);
            }
        }
    }
    std::vector<Key> order;
    for (const auto& [key, sums] : cross)
        order.push_back(key);
    // Puts the whole sample first, then sex, population and age class. CrossValidationText()
    // counts on the first group being "all".
    const auto rank = [](const std::string& kind) {
        return kind == "all" ? 0 : kind == "sex" ? 1 : kind == "population" ? 2 : 3;
    };
    std::stable_sort(order.begin(), order.end(), [&](const Key& a, const Key& b) {
        if (rank(a.first) != rank(b.first))
            return rank(a.first) < rank(b.first);
        // As text, a class starting at 100 would sort before one starting at 20.
        if (a.first == "age class")
            return classOrder(a.second) < classOrder(b.second);
        return a.second < b.second;
    });
    std::vector<FigureGroup> out;
    for (const Key& key : order) {
        FigureGroup g;
        g.Kind = key.first;
        g.Label = key.second;
        g.Combined = pooled(cross[key], false);
        g.Corrected = pooled(cross[key], true);
        g.CombinedSpread = spread(cross[key], false);
        g.CorrectedSpread = spread(cross[key], true);
        // With a single repeat the estimates are the individuals, and the interval set by pooled()
        // stands.
        if (repeats > 1) {
            individualInterval(shares[key].Combined, g.Combined.Summary.Coverage, repeats,
                               g.Combined.CoverageLow, g.Combined.CoverageHigh);
            individualInterval(shares[key].Corrected, g.Corrected.Summary.Coverage, repeats,
                               g.Corrected.CoverageLow, g.Corrected.CoverageHigh);
        }
        if (inSample) {
            g.InSampleCombined = pooled(inSampleSums[key], false);
            g.InSampleCorrected = pooled(inSampleSums[key], true);
        }
        out.push_back(std::move(g));
    }
    return out;
}

std::string fmt(const char* format, double v)
{
    // snprintf cuts off at the buffer size and still ends the string, so an overlong number is
    // shortened and never overruns.
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

} // namespace

void WilsonInterval(int successes, int n, double& low, double& high)
{
    // With no observations any share is possible, so the interval is the full range; this also
    // keeps the division below from dividing by 0.
    if (n <= 0) {
        low = 0;
        high = 1;
        return;
    }
    wilson(static_cast<double>(successes) / n, n, low, high);
}

std::vector<HeldOutEstimate> EstimatesByRow(const ValidationResult& validation,
                                            const ReferenceSample& sample)
{
    std::vector<HeldOutEstimate> byRow(sample.Rows.size());
    // The general reason stands for a row found in neither list of the validation; the loops below
    // replace it with the specific reason or the estimate.
    for (std::size_t row = 0; row < byRow.size(); ++row) {
        byRow[row] = refused(sample, row, 0, 0);
        byRow[row].Refusal = "not estimated";
    }
    for (const ValidationResult::Refusal& r : validation.Refused)
        byRow[r.Row].Refusal = r.Reason;
    for (const ValidationCase& c : validation.Cases) {
        byRow[c.Row].Estimated = true;
        byRow[c.Row].Case = c;
    }
    return byRow;
}

std::vector<FigureGroup> FiguresOf(const std::vector<HeldOutEstimate>& byRow,
                                   const ReferenceSample& sample)
{
    // Treated as one repeat without in-sample figures: the coverage interval is the plain Wilson
    // one, and the spreads hold no deviations.
    return figuresOf(sample, 1, byRow, nullptr);
}

std::vector<int> AssignFolds(const ReferenceSample& sample, int folds, Prng& rng)
{
    // The map walks the strata in a fixed order, so the same sample and generator state give the
    // same folds. An unordered container would tie the draws to its hashing.
    std::map<std::pair<std::string, double>, std::vector<std::size_t>> strata;
    for (std::size_t row = 0; row < sample.Rows.size(); ++row) {
        const ReferenceRow& r = sample.Rows[row];
        strata[{sexOf(r), classOrder(AgeClassLabel(r.Age))}].push_back(row);
    }
    std::vector<int> foldOf(sample.Rows.size(), 0);
    // The turn runs on from one stratum to the next. With 5 folds a first stratum of 7 rows gets
    // folds 0 to 4, 0, 1, and the next starts at 2. Fold sizes thus differ by at most one within
    // each stratum and over the whole sample; restarting at 0 would pile the remainders onto the
    // low folds.
    std::size_t turn = 0;
    for (auto& [stratum, rows] : strata) {
        // Fisher-Yates, from the end.
        for (std::size_t i = rows.size(); i > 1; --i)
            std::swap(rows[i - 1], rows[below(rng, i)]);
        for (std::size_t row : rows)
            foldOf[row] = static_cast<int>(turn++ % static_cast<std::size_t>(folds));
    }
    return foldOf;
}

FoldRound CrossValidateSplit(const ParameterModel& templ, const ReferenceSample& sample,
                             const std::vector<ObservedIndividual>& people,
                             const std::vector<int>& foldOf, int folds,
                             const CrossValidationOptions& options)
{
    FoldRound round;
    // All slots exist before the pool starts. Each task writes only its own fit, its own failure
    // and the estimates of its own rows, so the tasks need no lock.
    round.Fits.resize(static_cast<std::size_t>(folds));
    round.Estimates.resize(sample.Rows.size());
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(folds));
    // Each fold fits and estimates on one thread; the folds run side by side.
    WorkerPool pool(BatchThreads());
    pool.Run(static_cast<std::size_t>(folds), [&](std::size_t f) {
        try {
            const int fold = static_cast<int>(f);
            std::vector<ObservedIndividual> training;
            // person.Row indexes foldOf, which ties a scored individual to its sample row.
            for (const ObservedIndividual& person : people)
                if (foldOf[person.Row] != fold)
                    training.push_back(person);
            // Taken from all rows, not from people, so a row with nothing scored is still reported
            // in its fold.
            std::vector<std::size_t> heldOut;
            for (std::size_t row = 0; row < foldOf.size(); ++row)
                if (foldOf[row] == fold)
                    heldOut.push_back(row);
            CalibrationOptions fit = options.Fit;
            // A thread count of 0 would let every fold start its own full set of threads on top of
            // the pool's.
            fit.Threads = 1;
            FoldFit& out = round.Fits[f];
            out.Fold = fold;
            if (training.empty()) {
                // Nothing scored outside this fold: its rows are refused.
                for (std::size_t row : heldOut) {
                    round.Estimates[row] = refused(sample, row, 0, fold);
                    round.Estimates[row].Refusal = "no scored individual outside its fold";
                }
                // The template stands in as the model, so the JSON writer still finds complexes
                // and Resvar values for this fold; no fit was made and the hash is left unset.
                out.Model = templ;
                return;
            }
            CalibrationResult fitted = Calibrate(templ, training, fit);
            // The set must be made before fitted.Model is moved away on the next line.
            const ParameterSet set = asWritten(fitted.Model, "fold " + std::to_string(fold + 1) +
                                                                 " of " + std::to_string(folds));
            out.Model = std::move(fitted.Model);
            out.Sha256 = set.Sha256;
            out.Individuals = fitted.Individuals;
            out.Warnings = std::move(fitted.Warnings);
            estimateRows(sample, set, options.Hazard, heldOut, 0, fold, 1, round.Estimates);
        } catch (...) {
            // Kept by fold and thrown again once the pool has finished, so no exception leaves a
            // worker task. If several folds fail, the lowest-numbered one is reported, whichever
            // finished first.
            failures[f] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return round;
}

CrossValidationResult CrossValidate(const ParameterModel& templ, const std::string& templPath,
                                    const ReferenceSample& sample,
                                    const CrossValidationOptions& options)
{
    const std::size_t rows = sample.Rows.size();
    // The test against 2 comes first, so a negative number of folds never reaches the cast, where
    // it would become a huge unsigned value. At most one fold per row leaves no fold empty.
    if (options.Folds < 2 || static_cast<std::size_t>(options.Folds) > rows)
        throw std::invalid_argument("the folds must number 2 to the sample's " +
                                    std::to_string(rows) + " rows");
    if (options.Repeats < 1)
        throw std::invalid_argument("the repeats must number at least 1");
    AnalysisModelFor(options.Hazard);
    // The phases are observed once, against the template, and serve the training of every fold as
    // well as the in-sample fit.
    const std::vector<ObservedIndividual> people = ObserveSample(sample, templ, templPath);
    if (people.empty())
        throw std::runtime_error("no row has a scored trait, so there is nothing to fit");

    CrossValidationResult result;
    result.Folds = options.Folds;
    result.Repeats = options.Repeats;
    result.Seed = options.Seed;
    result.Hazard = options.Hazard;
    // One generator runs through all repeats. Since only AssignFolds() draws from it, and equally
    // often each time, asking for more repeats keeps the earlier splits as they were.
    Prng rng(options.Seed);
    for (int rep = 0; rep < options.Repeats; ++rep) {
        std::vector<int> foldOf = AssignFolds(sample, options.Folds, rng);
        FoldRound round = CrossValidateSplit(templ, sample, people, foldOf, options.Folds, options);
        for (FoldFit& fit : round.Fits) {
            fit.Repeat = rep;
            result.Fits.push_back(std::move(fit));
        }
        for (HeldOutEstimate& e : round.Estimates) {
            // CrossValidateSplit() does not know its repeat and leaves 0. Appending whole rounds
            // in order puts row 3 of repeat 2 (both from 0) in a sample of 100 at index 203, where
            // figuresOf() looks for it.
            e.Repeat = rep;
            result.Estimates.push_back(std::move(e));
        }
        result.FoldOf.push_back(std::move(foldOf));
    }

    // This fit runs alone, so it keeps the thread setting of the options instead of the single
    // thread used in the folds.
    result.InSampleFit = Calibrate(templ, people, options.Fit);
    std::vector<std::size_t> all(rows);
    // Every row is estimated with a model that was fitted on it too, so these figures show the fit
    // to known data, to be set against the held-out ones.
    std::iota(all.begin(), all.end(), std::size_t{0});
    result.InSample.resize(rows);
    estimateRows(sample, asWritten(result.InSampleFit.Model, "the fit on every row"),
                 options.Hazard, all, 0, 0, BatchThreads(), result.InSample);
    result.Figures = figuresOf(sample, result.Repeats, result.Estimates, &result.InSample);
    return result;
}

std::string CrossValidationText(const CrossValidationResult& result)
{
    std::ostringstream out;
    // Shares are kept as 0 to 1 and scaled only here: 0.934 prints as " 93.4 %", seven characters
    // wide so that the columns line up.
    const auto percent = [](double share) { return fmt("%5.1f %%", 100 * share); };
    for (const bool corrected : {false, true}) {
        out << (corrected ? "\nCorrected estimate" : "Combined estimate")
            << ": cross-validated | in-sample\n";
        out << "group               rows refused    n    bias  inacc.   RMSE  in 95 % "
               "(95 % CI)       above   below  width |   bias  inacc.  in 95 %\n";
        for (const FigureGroup& g : result.Figures) {
            const EstimateFigures& f = corrected ? g.Corrected : g.Combined;
            const EstimateFigures& in = corrected ? g.InSampleCorrected : g.InSampleCombined;
            const std::string label = g.Kind == "all"         ? "all"
                                      : g.Kind == "age class" ? "age " + g.Label
                                      : g.Kind == "sex"       ? "sex " + g.Label
                                                              : "pop. " + g.Label;
            char head[64];
            // The label is padded and cut to 18 characters, so a long population name cannot shift
            // the columns.
            std::snprintf(head, sizeof head, "%-18.18s %5d %s %5d", label.c_str(), f.Rows,
                          percent(f.RefusedShare).c_str(), f.Summary.N);
            out << head << fmt("%8.2f", f.Summary.Bias) << fmt("%8.2f", f.Summary.Inaccuracy)
                << fmt("%7.2f", f.Summary.Rmse) << " " << percent(f.Summary.Coverage) << " ("
                << fmt("%4.1f", 100 * f.CoverageLow) << "-" << fmt("%5.1f", 100 * f.CoverageHigh)
                << ") " << percent(f.Summary.ExcludedAbove) << " "
                << percent(f.Summary.ExcludedBelow) << fmt("%7.1f", f.Summary.MeanWidth) << " |"
                << fmt("%7.2f", in.Summary.Bias) << fmt("%8.2f", in.Summary.Inaccuracy) << " "
                << percent(in.Summary.Coverage) << "\n";
        }
        if (result.Repeats > 1) {
            // The first group is the whole sample, by the order figuresOf() gives; the spread of
            // the other groups appears only in the JSON.
            const AccuracySummary& sd =
                corrected ? result.Figures[0].CorrectedSpread : result.Figures[0].CombinedSpread;
            out << "spread over " << result.Repeats << " repeats (SD), all: bias "
                << fmt("%.2f", sd.Bias) << ", inaccuracy " << fmt("%.2f", sd.Inaccuracy)
                << ", RMSE " << fmt("%.2f", sd.Rmse) << ", in 95 % "
                << fmt("%.1f", 100 * sd.Coverage) << " %\n";
        }
    }
    out << "\nn: individuals estimated (per repeat); refused: nothing scored or the analysis "
           "failed; in 95 %: known age inside the 95 % limits, with Wilson's 95 % interval; "
           "above/below: limits wholly above/below the known age; width: mean width of the "
           "limits (years).\n";
    return out.str();
}

std::string EstimateFiguresJson(const EstimateFigures& f)
{
    const auto num = [](double v) { return JsonNumber(v); };
    // Shares such as coverage and refused_share are written as 0 to 1, not in percent as in the
    // text table.
    const AccuracySummary& s = f.Summary;
    return "{\"rows\": " + std::to_string(f.Rows) + ", \"refused\": " + std::to_string(f.Refused) +
           ", \"refused_share\": " + num(f.RefusedShare) + ", \"n\": " + std::to_string(s.N) +
           ", \"bias\": " + num(s.Bias) + ", \"inaccuracy\": " + num(s.Inaccuracy) +
           ", \"rmse\": " + num(s.Rmse) + ", \"coverage\": " + num(s.Coverage) +
           ", \"coverage_low\": " + num(f.CoverageLow) +
           ", \"coverage_high\": " + num(f.CoverageHigh) +
           ", \"excluded_above\": " + num(s.ExcludedAbove) +
           ", \"excluded_below\": " + num(s.ExcludedBelow) +
           ", \"mean_width\": " + num(s.MeanWidth) + "}";
}

std::string RowIdentityJson(const ReferenceRow& r)
{
    // Gives members without braces, so the caller can put more into the same object. Sex and
    // population pass through the same functions as the grouping, so a row can be matched to its
    // group's label.
    return "\"line\": " + std::to_string(r.Line) + ", \"name\": " + JsonString(r.Name) +
           ", \"sex\": " + JsonString(sexOf(r)) +
           ", \"population\": " + JsonString(populationOf(r)) + ", \"age\": " + JsonNumber(r.Age);
}

std::string EstimatesJson(const HeldOutEstimate& e)
{
    // A refused row gets a reason in place of numbers; its limits were never set. Like
    // RowIdentityJson() this returns members without braces.
    if (!e.Estimated)
        return "\"refused\": " + JsonString(e.Refusal);
    const auto estimate = [&](bool corrected) {
        const ValidationCase& c = e.Case;
        const double mla = corrected ? c.HazardMLA : c.MLA;
        const double low = corrected ? c.HazardCILow : c.CILow;
        const double high = corrected ? c.HazardCIHigh : c.CIHigh;
        // The closed interval here matches the count in figuresOf(), so the flags add up to the
        // reported coverage.
        return "{\"estimate\": " + JsonNumber(mla) + ", \"low\": " + JsonNumber(low) +
               ", \"high\": " + JsonNumber(high) +
               ", \"inside\": " + (low <= c.Age && c.Age <= high ? "true" : "false") + "}";
    };
    return "\"combined\": " + estimate(false) + ", \"corrected\": " + estimate(true);
}

std::string CrossValidationJson(const CrossValidationResult& result, const ReferenceSample& sample,
                                const CrossValidationProvenance& provenance)
{
    std::ostringstream out;
    const auto num = [](double v) { return JsonNumber(v); };
    const auto figures = [](const EstimateFigures& f) { return EstimateFiguresJson(f); };
    const auto spreadOf = [&](const AccuracySummary& s) {
        return "{\"repeats\": " + std::to_string(s.N) + ", \"bias\": " + num(s.Bias) +
               ", \"inaccuracy\": " + num(s.Inaccuracy) + ", \"rmse\": " + num(s.Rmse) +
               ", \"coverage\": " + num(s.Coverage) +
               ", \"excluded_above\": " + num(s.ExcludedAbove) +
               ", \"excluded_below\": " + num(s.ExcludedBelow) +
               ", \"mean_width\": " + num(s.MeanWidth) + "}";
    };
    // Repeat and fold count from 0 inside the program and from 1 in the file. In-sample entries
    // belong to no fold and leave both out.
    const auto row = [&](const HeldOutEstimate& e, bool withFold) {
        std::string s = "{" + RowIdentityJson(sample.Rows[e.Case.Row]);
        if (withFold)
            s += ", \"repeat\": " + std::to_string(e.Repeat + 1) +
                 ", \"fold\": " + std::to_string(e.Fold + 1);
        return s + ", " + EstimatesJson(e) + "}";
    };

    out << "{\n\"sample\": {\"file\": " << JsonString(provenance.SampleFile)
        << ", \"sha256\": " << JsonString(provenance.SampleSha256)
        << ", \"rows\": " << sample.Rows.size() << "},\n";
    out << "\"procedure\": {\"folds\": " << result.Folds << ", \"repeats\": " << result.Repeats
        << ", \"seed\": " << result.Seed << ", \"hazard\": " << JsonString(result.Hazard)
        << ", \"template\": " << JsonString(provenance.TemplateFile)
        << ", \"template_sha256\": " << JsonString(provenance.TemplateSha256)
        << ", \"program\": " << JsonString(provenance.Program) << ", \"coverage_interval\": "
        << JsonString(result.Repeats > 1 ? "Wilson 95 % on the effective number of individuals "
                                           "(each with its share of repeats inside)"
                                         : "Wilson 95 % on the individuals")
        << "},\n";
    out << "\"figures\": [";
    for (std::size_t i = 0; i < result.Figures.size(); ++i) {
        const FigureGroup& g = result.Figures[i];
        out << (i ? ",\n" : "\n") << "{\"group\": " << JsonString(g.Kind)
            << ", \"label\": " << JsonString(g.Label)
            << ",\n \"combined\": {\"cross_validated\": " << figures(g.Combined)
            << ",\n  \"spread\": " << spreadOf(g.CombinedSpread)
            << ",\n  \"in_sample\": " << figures(g.InSampleCombined) << "}"
            << ",\n \"corrected\": {\"cross_validated\": " << figures(g.Corrected)
            << ",\n  \"spread\": " << spreadOf(g.CorrectedSpread)
            << ",\n  \"in_sample\": " << figures(g.InSampleCorrected) << "}}";
    }
    out << "\n],\n\"folds\": [";
    // The fits stand in repeat order and by fold within each repeat, as CrossValidate() appended
    // them.
    for (std::size_t i = 0; i < result.Fits.size(); ++i) {
        const FoldFit& f = result.Fits[i];
        out << (i ? ",\n" : "\n") << "{\"repeat\": " << f.Repeat + 1 << ", \"fold\": " << f.Fold + 1
            << ", \"individuals\": " << f.Individuals << ", \"sha256\": " << JsonString(f.Sha256)
            << ", \"warnings\": " << f.Warnings.size() << ", \"resvar\": " << num(f.Model.Resvar)
            << ", \"complex_resvar\": {";
        for (std::size_t c = 0; c < f.Model.Complexes.size(); ++c)
            out << (c ? ", " : "") << JsonString(f.Model.Complexes[c].Name) << ": "
                << num(f.Model.Complexes[c].Resvar);
        out << "}}";
    }
    // Each Resvar of the fit on every row with the decision behind it.
    const CalibrationResult& fit = result.InSampleFit;
    const auto decision = [&](const std::string& name, double resvar, int n, double mean,
                              double error, double expected, double point) {
        return "{\"complex\": " + JsonString(name) + ", \"resvar\": " + num(resvar) +
               ", \"inflated\": " + (resvar > 1.0 ? "true" : "false") +
               ", \"individuals\": " + std::to_string(n) + ", \"mean_chi2_df\": " + num(mean) +
               ", \"standard_error\": " + num(error) + ", \"expected\": " + num(expected) +
               ", \"point_95\": " + num(point) + "}";
    };
    out << "\n],\n\"resvar\": {\"samples\": " << fit.ResvarReplicates << ", \"decisions\": [";
    // The loop stops at the shorter of the two lists. The counts, errors, expected means and
    // thresholds are read with the same index and must be at least as long as the means.
    for (std::size_t c = 0; c < fit.Model.Complexes.size() && c < fit.ComplexResvarMeans.size();
         ++c)
        out << "\n"
            << decision(fit.Model.Complexes[c].Name, fit.Model.Complexes[c].Resvar,
                        fit.ComplexResvarCounts[c], fit.ComplexResvarMeans[c],
                        fit.ComplexResvarErrors[c], fit.ComplexResvarExpected[c],
                        fit.ComplexResvarThresholds[c])
            << ",";
    out << "\n"
        << decision("combined", fit.Model.Resvar, fit.CombinedResvarCount, fit.CombinedResvarMean,
                    fit.CombinedResvarError, fit.CombinedResvarExpected,
                    fit.CombinedResvarThreshold)
        << "]}";
    out << ",\n\"individuals\": [";
    for (std::size_t i = 0; i < result.Estimates.size(); ++i)
        out << (i ? ",\n" : "\n") << row(result.Estimates[i], true);
    out << "\n],\n\"in_sample_individuals\": [";
    for (std::size_t i = 0; i < result.InSample.size(); ++i)
        out << (i ? ",\n" : "\n") << row(result.InSample[i], false);
    out << "\n]\n}\n";
    return out.str();
}

} // namespace vetra
