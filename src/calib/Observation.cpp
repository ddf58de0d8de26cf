/*
 * Turns each row of a reference sample into an ObservedIndividual, and such an individual back
 * into an analysis data set. ObserveSample sends a row through RecordOf and SetUpRecord and keeps
 * the phases it finds with indices into the model instead of names. BuildDataSet follows those
 * indices into the model it is given, so a..e may change between calls without the rows being read
 * again, as long as complexes and traits keep their places.
 */
#include "Observation.h"

#include "ParameterSet.h"
#include "RecordCalculation.h"

#include <map>
#include <memory>
#include <utility>

namespace vetra
{

std::vector<ObservedIndividual> ObserveSample(const ReferenceSample& sample,
                                              const ParameterModel& model,
                                              const std::string& parameterPath)
{
    return ObserveSample(sample, model, ReadParameterSet(parameterPath));
}

std::vector<ObservedIndividual> ObserveSample(const ReferenceSample& sample,
                                              const ParameterModel& model,
                                              const ParameterSet& parameters)
{
    // Leads from a pair of complex and component names to their positions in the model. The
    // model's names pass through AnalysisName because they are compared with the names in the data
    // set below.
    std::map<std::pair<std::string, std::string>, std::pair<int, int>> where;
    for (size_t c = 0; c < model.Complexes.size(); ++c)
        for (size_t t = 0; t < model.Complexes[c].Traits.size(); ++t)
            where[{AnalysisName(model.Complexes[c].Name),
                   AnalysisName(model.Complexes[c].Traits[t].Prefix)}] = {static_cast<int>(c),
                                                                          static_cast<int>(t)};
    const std::vector<RecordTrait> traits = RecordTraitsOf(parameters);
    std::vector<ObservedIndividual> out;
    out.reserve(sample.Rows.size());
    for (size_t i = 0; i < sample.Rows.size(); ++i) {
        const ReferenceRow& row = sample.Rows[i];
        // The hazard shapes no phase; the fit analyses with the archeological one.
        TAnalyseDataSetPtr ds =
            SetUpRecord(sample.RecordOf(i, "archeological"), traits, parameters).DataSet;
        // A row without a data set is left out, so positions in the result can fall behind those
        // in the sample, and Row keeps the link: if row 1 is dropped, row 2 stands at position 1.
        if (!ds)
            continue;
        ObservedIndividual person;
        person.Row = i;
        person.Name = row.Name;
        person.Age = row.Age;
        // The data set counts columns from 1 and Params from 0; BuildDataSet adds the 1 back.
        person.Column = ds->ParameterColumn - 1;
        for (const TTAComplex& complex : ds->Complexes)
            for (const TTAComponent& comp : complex.Components) {
                const auto it = where.find({complex.ComplexName, comp.ComponentName});
                // A component the model does not name is passed over without an error.
                if (it == where.end())
                    continue;
                ObservedComponent oc;
                oc.Complex = it->second.first;
                oc.Trait = it->second.second;
                oc.EnteredRight = comp.EnteredRight;
                oc.NotOutOfRight = comp.NotOutOfRight;
                oc.EnteredLeft = comp.EnteredLeft;
                oc.NotOutOfLeft = comp.NotOutOfLeft;
                oc.ScoreRightLow = comp.ScoreRightLow;
                oc.ScoreRightUpper = comp.ScoreRightUpper;
                oc.ScoreLeftLow = comp.ScoreLeftLow;
                oc.ScoreLeftUpper = comp.ScoreLeftUpper;
                person.Components.push_back(oc);
            }
        out.push_back(std::move(person));
    }
    return out;
}

TAnalyseDataSetPtr BuildDataSet(const ParameterModel& model, const ObservedIndividual& person)
{
    if (person.Components.empty())
        return nullptr;
    auto ds = std::make_unique<TTransitionsAnalyseDataSet>();
    ds->Name = RecordName(person.Name);
    ds->ParameterColumn = person.Column + 1;
    ds->Resvar = model.Resvar;
    ds->Model = AnalysisModelFor("archeological");
    ds->Model.Columns = model.ParameterColumns;
    ds->Complexes.reserve(model.Complexes.size());
    int current = -1;
    // Components of one complex must stand next to each other, because a change of index opens a
    // new complex: the indices 0, 0, 1 make two complexes, but 0, 1, 0 would make three. Starting
    // at -1 lets the first component open one.
    for (const ObservedComponent& oc : person.Components) {
        if (oc.Complex != current) {
            const ComplexParameters& cp = model.Complexes[oc.Complex];
            // Built in place: complexes and components hold their curves,
            // and moving them copies those.
            TTAComplex& complex = ds->Complexes.emplace_back();
            complex.ComplexName = AnalysisName(cp.Name);
            complex.Resvar = cp.Resvar;
            complex.Components.reserve(cp.Traits.size());
            current = oc.Complex;
        }
        const TraitParameters& t = model.Complexes[oc.Complex].Traits[oc.Trait];
        TTAComponent& comp = ds->Complexes.back().Components.emplace_back();
        comp.ComponentName = AnalysisName(t.Prefix);
        comp.EnteredRight = oc.EnteredRight;
        comp.NotOutOfRight = oc.NotOutOfRight;
        comp.EnteredLeft = oc.EnteredLeft;
        comp.NotOutOfLeft = oc.NotOutOfLeft;
        comp.ScoreRightLow = oc.ScoreRightLow;
        comp.ScoreRightUpper = oc.ScoreRightUpper;
        comp.ScoreLeftLow = oc.ScoreLeftLow;
        comp.ScoreLeftUpper = oc.ScoreLeftUpper;
        comp.NumStagesOfComponent = t.NumStages;
        // Entry k belongs to the transition from phase k + 1 to k + 2, so Params needs NumStages
        // rows that each reach person.Column.
        for (int k = 0; k < t.NumStages; ++k) {
            const TransitionParameters& p = t.Params[k][person.Column];
            comp.ParA[k] = p.a;
            comp.ParB[k] = p.b;
            comp.ParC[k] = p.c;
            comp.ParD[k] = p.d;
            comp.ParE[k] = p.e;
        }
    }
    return ds;
}

} // namespace vetra
