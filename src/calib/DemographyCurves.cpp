#include "DemographyCurves.h"

#include "ParameterFileImage.h"
#include "Prng.h"
#include "ReferenceSample.h"
#include "ReferenceTable.h"
#include "Simulation.h"
#include "TAParametre.h"
#include "TransitionsAnalyse.h"

#include <fstream>
#include <sstream>

namespace vetra
{

bool RecordLikelihoodCurve(int id, ::TableAccess& table, const std::string& parameterFile,
                           const std::string& sex, const std::string& race,
                           ::ParameterFileImage* image, std::array<double, DemographyGridPoints>& curve)
{
    // The hazard only shapes the corrected curve, which is not used here.
    TAnalyseDataSetPtr set =
        NewAnalyseDataSet(id, table, parameterFile, sex, race, "logit", "archeological", image);
    if (!set)
        return false;
    Analyse(set.get());
    for (int j = 0; j < DemographyGridPoints; ++j)
        curve[std::size_t(j)] = set->Curve[std::size_t(j)].Lik;
    FreeAnalyseDataSet(set);
    return true;
}

SkeletonSimulator::SkeletonSimulator(::ParameterModel model, std::string parameterFile)
    : Model(std::move(model)), ParameterFile(std::move(parameterFile)),
      Columns(ModelScoreColumns(Model))
{
}

ScoredSides SkeletonSimulator::SidesOf(::TableAccess& table, const std::string& sex,
                                       const std::string& race) const
{
    ScoredSides s{sex, race, {}};
    for (std::size_t c = 0; c + 1 < Columns.size(); c += 2)
        s.Scored.push_back(table.FieldAsInteger(Columns[c]) >= 1 &&
                           table.FieldAsInteger(Columns[c + 1]) != -1);
    return s;
}

LikelihoodCurves SkeletonSimulator::Simulate(const MortalityModel& model,
                                             const std::vector<ScoredSides>& sides,
                                             std::uint64_t seed) const
{
    ReferenceSample sample;
    sample.ScoreColumns = Columns;
    Prng rng(seed);
    for (const ScoredSides& s : sides) {
        ReferenceRow row;
        row.Sex = s.Sex;
        row.Race = s.Race;
        row.Age = model.Quantile(rng.uniform());
        row.Scores.assign(Columns.size(), 0);
        const int column = ParameterColumnFor(s.Sex, s.Race) - 1;
        std::size_t side = 0; // index into s.Scored
        for (const auto& complex : Model.Complexes)
            for (const auto& trait : complex.Traits) {
                const std::size_t first = side;
                const std::size_t count = trait.Sides == 1 ? 1 : 2;
                side += count;
                bool any = false;
                for (std::size_t q = first; q < side; ++q)
                    any = any || s.Scored[q];
                if (!any)
                    continue;
                const int score = trait.LowestScoreOfPhase(DrawPhase(trait, column, row.Age, rng));
                for (std::size_t q = first; q < side; ++q)
                    if (s.Scored[q])
                        row.Scores[2 * q] = score;
            }
        sample.Rows.push_back(std::move(row));
    }
    std::ifstream in(ParameterFile, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    ::ParameterFileImage image(bytes.str());
    ::ReferenceTable table(sample);
    LikelihoodCurves curves;
    std::array<double, DemographyGridPoints> curve{};
    for (std::size_t i = 0; i < sample.Rows.size(); ++i)
        if (RecordLikelihoodCurve(static_cast<int>(i) + 1, table, ParameterFile, sample.Rows[i].Sex,
                                  sample.Rows[i].Race, &image, curve))
            curves.Add(curve.data());
    return curves;
}

} // namespace vetra
