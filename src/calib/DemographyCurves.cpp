/*
 * Produces likelihood curves over the age grid, for scored records and for skeletons simulated
 * from a mortality model. Simulate draws an age and phases for each scoring pattern and multiplies
 * single-trait curves, which TraitCurves computes through RecordLikelihoodCurve and keeps in
 * LogCurves under a mutex. SimulateThroughAnalysis goes the long way, by Draw and a full analysis
 * of each row. Draw and Simulate have to take random numbers in the same order, or the two routes
 * stop matching for a seed.
 */
#include "DemographyCurves.h"

#include "ParameterSet.h"
#include "Prng.h"
#include "RecordCalculation.h"
#include "ReferenceSample.h"
#include "Simulation.h"
#include "TransitionsAnalyse.h"

#include <algorithm>
#include <cmath>

namespace vetra
{

bool RecordLikelihoodCurve(const RecordScores& record, const ParameterSet& parameters,
                           std::array<double, DemographyGridPoints>& curve)
{
    TAnalyseDataSetPtr set = SetUpRecord(record, RecordTraitsOf(parameters), parameters).DataSet;
    // curve is left untouched here, so a caller that reuses one array must check the result before
    // reading it.
    if (!set)
        return false;
    Analyse(set.get());
    for (int j = 0; j < DemographyGridPoints; ++j)
        curve[std::size_t(j)] = set->Curve[std::size_t(j)].Lik;
    return true;
}

namespace
{

// The hazard only shapes the corrected curve, which is not used here.
const std::string CurveHazard = "archeological";

// A sex and race that select a parameter column (0-based).
std::pair<std::string, std::string> columnSexRace(int column)
{
    // Gives 0 White Female, 1 White Male, 2 Black Female, 3 Black Male. This has to agree with
    // ParameterColumnFor less 1, because TraitCurves files under the column what it computes for
    // this sex and race.
    return {column % 2 == 1 ? "Male" : "Female", column >= 2 ? "Black" : "White"};
}

} // namespace

SkeletonSimulator::SkeletonSimulator(const ParameterSet& parameters)
    : SkeletonSimulator(ParameterModelOf(parameters), parameters)
{
}

SkeletonSimulator::SkeletonSimulator(ParameterModel model, const std::string& parameterFile)
    : SkeletonSimulator(std::move(model), ReadParameterSet(parameterFile))
{
}

// Traits points into Model, so Model must not change after construction. Columns is made from
// Model, which relies on Model being declared first in the class.
SkeletonSimulator::SkeletonSimulator(ParameterModel model, ParameterSet parameters)
    : Model(std::move(model)), Parameters(std::move(parameters)), Columns(ModelScoreColumns(Model))
{
    std::size_t side = 0;
    for (const auto& complex : Model.Complexes)
        for (const auto& trait : complex.Traits) {
            Traits.push_back(&trait);
            FirstSide.push_back(side);
            // Traits with 1, 2 and 1 sides start at entries 0, 1 and 3.
            side += trait.Sides == 1 ? 1 : 2;
        }
}

ScoredSides SkeletonSimulator::SidesOf(const RecordScores& record, const std::string& sex,
                                       const std::string& race) const
{
    ScoredSides s{sex, race, {}};
    // Score columns come in pairs, low then upper, so entry q of Scored belongs to Columns[2 * q].
    for (std::size_t c = 0; c + 1 < Columns.size(); c += 2)
        s.Scored.push_back(record.Score(Columns[c]) >= 1 && record.Score(Columns[c + 1]) != -1);
    return s;
}

SkeletonSimulator::Drawn SkeletonSimulator::Draw(const MortalityModel& model,
                                                 const std::vector<ScoredSides>& sides,
                                                 std::uint64_t seed) const
{
    Drawn d;
    d.Sample.ScoreColumns = Columns;
    Prng rng(seed);
    for (const ScoredSides& s : sides) {
        ReferenceRow row;
        row.Sex = s.Sex;
        row.Race = s.Race;
        // Inverse transform: a uniform number put through the quantile function follows the
        // model's distribution of ages.
        row.Age = model.Quantile(rng.uniform());
        row.Scores.assign(Columns.size(), 0);
        const int column = ParameterColumnFor(s.Sex, s.Race) - 1;
        std::vector<int> phases(Traits.size(), 0);
        for (std::size_t t = 0; t < Traits.size(); ++t) {
            const std::size_t first = FirstSide[t];
            const std::size_t end = first + (Traits[t]->Sides == 1 ? 1 : 2);
            bool any = false;
            for (std::size_t q = first; q < end; ++q)
                any = any || s.Scored[q];
            // Skipped before DrawPhase, so an unscored trait takes no random number; Simulate does
            // the same.
            if (!any)
                continue;
            phases[t] = DrawPhase(*Traits[t], column, row.Age, rng);
            // The phase is drawn once for the trait, so its scored sides get equal scores.
            const int score = Traits[t]->LowestScoreOfPhase(phases[t]);
            for (std::size_t q = first; q < end; ++q)
                if (s.Scored[q])
                    row.Scores[2 * q] = score;
        }
        d.Sample.Rows.push_back(std::move(row));
        d.Column.push_back(column);
        d.Phases.push_back(std::move(phases));
    }
    return d;
}

const std::vector<std::vector<std::vector<double>>>& SkeletonSimulator::TraitCurves(int column)
{
    // Held through the analyses, so a second thread waits for the column instead of repeating it.
    // The returned reference outlives the lock because map entries do not move and none is changed
    // or erased.
    const std::lock_guard lock(LogCurvesMutex);
    auto it = LogCurves.find(column);
    if (it != LogCurves.end())
        return it->second;
    // One record per trait and phase, scored on that trait's first side only.
    const auto [sex, race] = columnSexRace(column);
    ReferenceSample sample;
    sample.ScoreColumns = Columns;
    for (std::size_t t = 0; t < Traits.size(); ++t)
        for (int phase = 1; phase <= Traits[t]->NumStages + 1; ++phase) {
            const int score = Traits[t]->LowestScoreOfPhase(phase);
            // A 0 would read as not scored, as it does in SidesOf.
            if (score == 0)
                throw EInOutError("stage line of " + Traits[t]->Prefix + ": no score for phase " +
                                  std::to_string(phase) + ", so it cannot be simulated");
            ReferenceRow row;
            row.Sex = sex;
            row.Race = race;
            row.Scores.assign(Columns.size(), 0);
            row.Scores[2 * FirstSide[t]] = score;
            sample.Rows.push_back(std::move(row));
        }
    const ParameterSet& parameters = Parameters;
    std::vector<std::vector<std::vector<double>>> logs(Traits.size());
    std::array<double, DemographyGridPoints> curve{};
    // Counts through the rows in the order the loops above pushed them, so both pairs of loops
    // must run alike.
    std::size_t row = 0;
    for (std::size_t t = 0; t < Traits.size(); ++t)
        for (int phase = 1; phase <= Traits[t]->NumStages + 1; ++phase) {
            if (!RecordLikelihoodCurve(sample.RecordOf(row++, CurveHazard), parameters, curve))
                throw EInOutError("trait " + Traits[t]->Prefix + " gives no likelihood");
            std::vector<double> log(DemographyGridPoints);
            // The floor turns a 0 into about -690.8 instead of -infinity, so sums stay finite and
            // subtracting their maximum cannot give NaN.
            for (int j = 0; j < DemographyGridPoints; ++j)
                log[j] = std::log(std::max(curve[std::size_t(j)], 1e-300));
            logs[t].push_back(std::move(log));
        }
    return LogCurves.emplace(column, std::move(logs)).first->second;
}

LikelihoodCurves SkeletonSimulator::Simulate(const MortalityModel& model,
                                             const std::vector<ScoredSides>& sides,
                                             std::uint64_t seed)
{
    LikelihoodCurves curves;
    Simulate(model, sides, seed, curves);
    return curves;
}

void SkeletonSimulator::Simulate(const MortalityModel& model, const std::vector<ScoredSides>& sides,
                                 std::uint64_t seed, LikelihoodCurves& curves)
{
    // Draw's draws in Draw's order, each skeleton's curve made as it is drawn:
    // nothing is kept of a skeleton but its curve.
    Prng rng(seed);
    std::vector<double> sum(DemographyGridPoints);
    // Pointers to the cached columns, so the mutex is taken at most once a column in each call.
    // The at() below throws for a column outside 0 to 3.
    std::array<const std::vector<std::vector<std::vector<double>>>*, 4> logsOf{};
    for (const ScoredSides& s : sides) {
        const double age = model.Quantile(rng.uniform());
        const int column = ParameterColumnFor(s.Sex, s.Race) - 1;
        auto& logs = logsOf.at(std::size_t(column));
        std::fill(sum.begin(), sum.end(), 0.0);
        bool any = false;
        for (std::size_t t = 0; t < Traits.size(); ++t) {
            const std::size_t first = FirstSide[t];
            const std::size_t end = first + (Traits[t]->Sides == 1 ? 1 : 2);
            bool scored = false;
            for (std::size_t q = first; q < end; ++q)
                scored = scored || s.Scored[q];
            if (!scored)
                continue;
            const int phase = DrawPhase(*Traits[t], column, age, rng);
            if (logs == nullptr)
                logs = &TraitCurves(column);
            any = true;
            const std::vector<double>& log = (*logs)[t][std::size_t(phase - 1)];
            for (int j = 0; j < DemographyGridPoints; ++j)
                sum[j] += log[j];
        }
        // The age draw is already used up, but no curve is added, so curves can gain fewer rows
        // than sides has entries.
        if (!any)
            continue;
        // Three traits at -400 each sum to -1200, and exp of that is 0 in a double. Taking off the
        // maximum first makes the peak 1; the lost factor does not matter, as Add scales by the
        // peak anyway.
        const double top = *std::max_element(sum.begin(), sum.end());
        for (double& v : sum)
            v = std::exp(v - top);
        curves.Add(sum.data());
    }
}

LikelihoodCurves SkeletonSimulator::SimulateThroughAnalysis(const MortalityModel& model,
                                                            const std::vector<ScoredSides>& sides,
                                                            std::uint64_t seed) const
{
    const Drawn d = Draw(model, sides, seed);
    const ParameterSet& parameters = Parameters;
    LikelihoodCurves curves;
    std::array<double, DemographyGridPoints> curve{};
    // Rows with nothing scored give false and are passed over, as in Simulate.
    for (std::size_t i = 0; i < d.Sample.Rows.size(); ++i)
        if (RecordLikelihoodCurve(d.Sample.RecordOf(i, CurveHazard), parameters, curve))
            curves.Add(curve.data());
    return curves;
}

} // namespace vetra
