/*
 * Checks k-fold cross-validation of the calibration: how rows are dealt into folds, that a fold's
 * fitted parameters do not depend on that fold's rows, and how coverage and its interval are
 * worked out over repeats. Samples are simulated from a parameter file with a fixed seed and read
 * back as reference rows. Rows, fold numbers and observed individuals are tied together by row
 * index, so they have to stay aligned whenever a sample is edited. Parameter sets are compared
 * exactly, which makes any change in the data a fit receives visible.
 */
#include "CrossValidation.h"

#include "Prng.h"
#include "Simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace vetra
{

namespace
{

const std::string SmallModel = std::string(VETRA_TEST_DATA_DIR) + "/calib/small-model.dat";
const std::string GeneratingModel =
    std::string(VETRA_SOURCE_DIR) + "/data/GeneratingParameters.dat";

// The sample goes through its CSV text and the ordinary reader, so the tests work on rows as they
// would arrive from a file. The same model, count and seed are meant to give the same rows.
ReferenceSample simulateSample(const ParameterModel& m, int n, std::uint64_t seed)
{
    SimulationOptions o;
    o.Count = n;
    o.Seed = seed;
    std::ostringstream out;
    SimulateReferenceSample(m, o, out);
    std::istringstream in(out.str());
    return ReadReferenceSample(in, "sim.csv", m);
}

// Every a and b of every trait, in file order.
std::vector<double> parametersOf(const ParameterModel& m)
{
    std::vector<double> v;
    for (const ComplexParameters& c : m.Complexes)
        for (const TraitParameters& t : c.Traits)
            for (const auto& transition : t.Params)
                for (const TransitionParameters& p : transition) {
                    v.push_back(p.a);
                    v.push_back(p.b);
                }
    // The Resvar values follow the transition parameters, first one per complex and then the
    // combined one, so comparing two of these vectors also compares the variance inflation.
    for (const ComplexParameters& c : m.Complexes)
        v.push_back(c.Resvar);
    v.push_back(m.Resvar);
    return v;
}

// Joins sex and age class into one key; the balance check below counts folds separately under each
// key.
std::string stratumOf(const ReferenceRow& row)
{
    return row.Sex + " " + AgeClassLabel(row.Age);
}

} // namespace

TEST(CrossValidation, FoldsAreStratifiedSeededAndBalanced)
{
    const ParameterModel model = ReadParameterModel(SmallModel);
    const ReferenceSample sample = simulateSample(model, 503, 11);
    // Each call starts a new generator from the seed, so calling it twice with one seed must
    // repeat the split. A generator shared between calls would carry its state over.
    const auto split = [&](std::uint64_t seed, int folds) {
        Prng rng(seed);
        return AssignFolds(sample, folds, rng);
    };
    // 503 is prime, so 2, 5 and 10 folds cannot come out equal: with 10 folds, three hold 51 rows
    // and seven hold 50. With 503 folds each row is held out alone.
    for (const int folds : {2, 5, 10, 503}) {
        SCOPED_TRACE(folds);
        const std::vector<int> foldOf = split(3, folds);
        ASSERT_EQ(foldOf.size(), sample.Rows.size());
        std::vector<int> size(static_cast<std::size_t>(folds), 0);
        std::map<std::string, std::vector<int>> byStratum;
        for (std::size_t row = 0; row < foldOf.size(); ++row) {
            ASSERT_GE(foldOf[row], 0);
            ASSERT_LT(foldOf[row], folds);
            ++size[static_cast<std::size_t>(foldOf[row])];
            auto& counts = byStratum[stratumOf(sample.Rows[row])];
            // The first visit to a stratum fills its counts with zeros, and later visits change
            // nothing. Folds that receive no row of a small stratum therefore still count as 0 in
            // the comparison below.
            counts.resize(static_cast<std::size_t>(folds));
            ++counts[static_cast<std::size_t>(foldOf[row])];
        }
        const auto [smallest, largest] = std::minmax_element(size.begin(), size.end());
        EXPECT_LE(*largest - *smallest, 1);
        // Each sex and age class is shared out evenly between the folds.
        for (const auto& [stratum, counts] : byStratum) {
            const auto [fewest, most] = std::minmax_element(counts.begin(), counts.end());
            EXPECT_LE(*most - *fewest, 1) << stratum;
        }
        EXPECT_EQ(split(3, folds), foldOf);
        if (folds < 503) {
            EXPECT_NE(split(4, folds), foldOf);
        }
    }
    // The same split on every machine: the engine's own generator and no
    // standard distribution.
    const std::vector<int> seedOne = split(1, 10);
    // These values pin both the generator and the order in which AssignFolds draws from it. A
    // change to either alters the split belonging to a given seed and shows up here.
    const std::vector<int> first(seedOne.begin(), seedOne.begin() + 16);
    EXPECT_EQ(first, (std::vector<int>{9, 7, 7, 5, 7, 0, 0, 2, 6, 6, 7, 7, 2, 6, 5, 2}));
}

// A fold's file never sees its own rows: an individual made unique (old,
// with the first stage of every trait) changes every file fitted with it
// when it is removed, and leaves its own fold's file and estimates as they
// were.
TEST(CrossValidation, NoIndividualIsEstimatedByAFileFittedWithIt)
{
    const ParameterModel model = ReadParameterModel(SmallModel);
    ReferenceSample sample = simulateSample(model, 400, 21);
    const std::size_t unique = 123;
    sample.Rows[unique].Age = 96;
    for (std::size_t c = 0; c < sample.ScoreColumns.size(); ++c) {
        const std::string& column = sample.ScoreColumns[c];
        const bool upper = column.size() > 6 && column.ends_with("_UPPER");
        sample.Rows[unique].Scores[c] = upper ? 0 : 1;
    }
    Prng rng(9);
    const int folds = 5;
    const std::vector<int> foldOf = AssignFolds(sample, folds, rng);
    CrossValidationOptions options;
    options.Folds = folds;
    const auto people = ObserveSample(sample, model, SmallModel);
    const FoldRound with = CrossValidateSplit(model, sample, people, foldOf, folds, options);
    for (std::size_t row = 0; row < sample.Rows.size(); ++row) {
        EXPECT_EQ(with.Estimates[row].Fold, foldOf[row]) << row;
        EXPECT_TRUE(with.Estimates[row].Estimated) << row;
        EXPECT_EQ(with.Estimates[row].Case.Row, row);
    }
    for (const FoldFit& fit : with.Fits) {
        // Individuals are matched to folds through their Row, not their position in the list.
        const auto outside = std::count_if(
            people.begin(), people.end(), [&](const auto& p) { return foldOf[p.Row] != fit.Fold; });
        EXPECT_EQ(fit.Individuals, outside) << fit.Fold;
    }

    ReferenceSample without = sample;
    without.Rows.erase(without.Rows.begin() + static_cast<std::ptrdiff_t>(unique));
    // The fold entry is erased at the same index as the row, so everyone else keeps their fold.
    // Dealing the folds anew could move other rows and hide the effect of the one removal.
    std::vector<int> foldWithout = foldOf;
    foldWithout.erase(foldWithout.begin() + static_cast<std::ptrdiff_t>(unique));
    const FoldRound after = CrossValidateSplit(
        model, without, ObserveSample(without, model, SmallModel), foldWithout, folds, options);
    const int own = foldOf[unique];
    // Only the fold that held the individual out was fitted without it before, so only that fold's
    // training data are the same in both runs.
    for (int f = 0; f < folds; ++f) {
        const auto before = parametersOf(with.Fits[static_cast<std::size_t>(f)].Model);
        const auto now = parametersOf(after.Fits[static_cast<std::size_t>(f)].Model);
        if (f == own) {
            EXPECT_EQ(now, before) << "its own fold's file changed";
        } else {
            EXPECT_NE(now, before) << "fold " << f << " never saw the individual";
        }
    }
    for (std::size_t row = 0; row < without.Rows.size(); ++row) {
        // Rows behind the removed one moved up by one: new row 122 is old row 122, but new row 123
        // is old row 124.
        const std::size_t old = row < unique ? row : row + 1;
        // The other folds' parameters have changed, so their estimates may differ and are not
        // compared.
        if (foldOf[old] != own)
            continue;
        EXPECT_EQ(after.Estimates[row].Case.MLA, with.Estimates[old].Case.MLA) << old;
        EXPECT_EQ(after.Estimates[row].Case.CIHigh, with.Estimates[old].Case.CIHigh) << old;
    }
}

// A fold's file is what fit makes of the other folds' rows: the fit side by
// side with the other folds (one thread each) gives the numbers of the fit alone.
TEST(CrossValidation, EachFoldIsFittedAsFitDoes)
{
    const ParameterModel model = ReadParameterModel(SmallModel);
    const ReferenceSample sample = simulateSample(model, 300, 5);
    CrossValidationOptions options;
    options.Folds = 3;
    options.Seed = 8;
    const CrossValidationResult cv = CrossValidate(model, SmallModel, sample, options);
    ASSERT_EQ(cv.Fits.size(), 3u);
    const auto people = ObserveSample(sample, model, SmallModel);
    for (const FoldFit& fold : cv.Fits) {
        // Collected in the order of people, because the parameters are compared exactly and
        // floating-point sums can depend on the order of their terms.
        std::vector<ObservedIndividual> training;
        for (const ObservedIndividual& p : people)
            if (cv.FoldOf[0][p.Row] != fold.Fold)
                training.push_back(p);
        const CalibrationResult alone = Calibrate(model, training, CalibrationOptions{});
        EXPECT_EQ(parametersOf(fold.Model), parametersOf(alone.Model)) << fold.Fold;
    }
    EXPECT_EQ(parametersOf(cv.InSampleFit.Model),
              parametersOf(Calibrate(model, people, CalibrationOptions{}).Model));
    ASSERT_EQ(cv.Estimates.size(), 300u);
    ASSERT_EQ(cv.InSample.size(), 300u);
    const FigureGroup& all = cv.Figures.front();
    EXPECT_EQ(all.Kind, "all");
    EXPECT_EQ(all.Combined.Rows, 300);
    EXPECT_EQ(all.InSampleCombined.Summary.N, 300);
    // Groups: all, the sexes, the populations, then the age classes by age.
    std::vector<std::string> kinds;
    // A kind is added only when it differs from the one before. A kind whose groups were not next
    // to each other would appear twice and fail the comparison.
    for (const FigureGroup& g : cv.Figures)
        if (kinds.empty() || kinds.back() != g.Kind)
            kinds.push_back(g.Kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"all", "sex", "population", "age class"}));
    // Index 5 is the first age class when one overall group, two sexes and two populations precede
    // it: 1 + 2 + 2 = 5.
    EXPECT_EQ(cv.Figures[5].Label, "15-19");
}

TEST(CrossValidation, RepeatsHaveTheirOwnSplitsAndASpread)
{
    const ParameterModel model = ReadParameterModel(SmallModel);
    const ReferenceSample sample = simulateSample(model, 200, 6);
    CrossValidationOptions options;
    options.Folds = 4;
    options.Repeats = 3;
    const CrossValidationResult cv = CrossValidate(model, SmallModel, sample, options);
    ASSERT_EQ(cv.FoldOf.size(), 3u);
    EXPECT_NE(cv.FoldOf[0], cv.FoldOf[1]);
    // Three repeats estimate each of the 200 rows once, giving 600 estimates, and fit four folds
    // each, giving 12 fits.
    EXPECT_EQ(cv.Estimates.size(), 600u);
    EXPECT_EQ(cv.Fits.size(), 12u);
    const FigureGroup& all = cv.Figures.front();
    EXPECT_EQ(all.Combined.Summary.N, 200); // per repeat
    EXPECT_EQ(all.CombinedSpread.N, 3);
    EXPECT_GT(all.CombinedSpread.Inaccuracy, 0.0);

    // The coverage interval has the individual as its unit: each row's share
    // of repeats inside, their mean's standard error giving the effective
    // number of individuals; the 600 estimates are not 600 individuals.
    std::vector<double> shares(200, 0.0);
    // Limits count as inside. A row covered in two of its three repeats gets a share of 2/3.
    for (const HeldOutEstimate& e : cv.Estimates)
        shares[e.Case.Row] += (e.Case.CILow <= e.Case.Age && e.Case.Age <= e.Case.CIHigh) / 3.0;
    double mean = 0, squares = 0;
    for (double x : shares) {
        mean += x / 200;
        squares += x * x;
    }
    const double p = all.Combined.Summary.Coverage;
    // Every row has the same number of estimates, so the mean of the shares equals the coverage
    // over all estimates, apart from rounding.
    EXPECT_NEAR(mean, p, 1e-12);
    const double variance = (squares - 200 * mean * mean) / 199;
    // Solves p(1 - p) / effective = variance / 200. If the repeats always agreed, shares would be
    // 0 or 1 and the result 199; shares varying only a third as much would give about 600.
    const double effective = p * (1 - p) / (variance / 200);
    double low600 = 0, high600 = 0;
    // Multiplying the coverage by 600 and rounding recovers the whole number of covered estimates.
    // This interval treats them as independent and so must be the narrower one.
    WilsonInterval(static_cast<int>(std::lround(p * 600)), 600, low600, high600);
    EXPECT_GT(all.Combined.CoverageHigh - all.Combined.CoverageLow, high600 - low600);
    constexpr double z = 1.959963984540054;
    // Half the width of the Wilson interval, written out because the effective number is generally
    // not whole, while WilsonInterval is called with whole counts.
    const double half = z / (1 + z * z / effective) *
                        std::sqrt(p * (1 - p) / effective + z * z / (4 * effective * effective));
    EXPECT_NEAR(all.Combined.CoverageHigh - all.Combined.CoverageLow, 2 * half, 1e-9);
}

TEST(CrossValidation, WrongFoldsAndRepeatsAreRefused)
{
    const ParameterModel model = ReadParameterModel(SmallModel);
    const ReferenceSample sample = simulateSample(model, 20, 6);
    // One fold would leave no rows to fit on, 21 folds are more than the 20 rows, and zero repeats
    // would produce no estimates.
    for (const auto& [folds, repeats] : {std::pair{1, 1}, {21, 1}, {5, 0}}) {
        CrossValidationOptions options;
        options.Folds = folds;
        options.Repeats = repeats;
        EXPECT_THROW(CrossValidate(model, SmallModel, sample, options), std::invalid_argument)
            << folds << " " << repeats;
    }
}

TEST(CrossValidation, WilsonIntervals)
{
    // The ends are worth keeping: for 0 of 10 the upper limit is z² / (n + z²) = 3.8415 / 13.8415
    // = 0.27753, and 10 of 10 mirrors it with 1 - 0.27753 = 0.72247.
    struct Case {
        int successes, n;
        double low, high;
    } cases[] = {
        {95, 100, 0.88825, 0.97846},
        {0, 10, 0.0, 0.27753},
        {10, 10, 0.72247, 1.0},
        {1900, 2000, 0.93956, 0.95872},
    };
    for (const Case& c : cases) {
        double low = 0, high = 0;
        WilsonInterval(c.successes, c.n, low, high);
        EXPECT_NEAR(low, c.low, 5e-5) << c.successes << "/" << c.n;
        EXPECT_NEAR(high, c.high, 5e-5) << c.successes << "/" << c.n;
    }
}

// 10-fold cross-validation of 2,000 individuals simulated from the generating
// model: the 95 % limits of files fitted without them cover 93-97 % of them.
TEST(CrossValidation, TenFoldCoverageOnASimulatedSample)
{
    const ParameterModel model = ReadParameterModel(GeneratingModel);
    const ReferenceSample sample = simulateSample(model, 2000, 7);
    CrossValidationOptions options;
    const CrossValidationResult cv = CrossValidate(model, GeneratingModel, sample, options);
    const FigureGroup& all = cv.Figures.front();
    EXPECT_EQ(all.Combined.Summary.N, 2000);
    // With 2,000 individuals the standard error of a 95 % coverage is about 0.005, so this band
    // reaches roughly four standard errors to either side.
    EXPECT_GE(all.Combined.Summary.Coverage, 0.93);
    EXPECT_LE(all.Combined.Summary.Coverage, 0.97);
    EXPECT_LT(all.Combined.CoverageLow, all.Combined.Summary.Coverage);
    EXPECT_GT(all.Combined.CoverageHigh, all.Combined.Summary.Coverage);
    EXPECT_EQ(all.InSampleCombined.Summary.N, 2000);
    // Out of sample the file does no better than on the rows it was fitted to.
    EXPECT_GE(all.Combined.Summary.Inaccuracy, all.InSampleCombined.Summary.Inaccuracy);
}

} // namespace vetra
