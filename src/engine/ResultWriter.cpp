/*
 * Converts the figures of an analysed data set into named, rounded column values. ResultsBuilder
 * starts with every name from ResultColumnNames set to null, and StoreResults then fills in the
 * combined, the hazard-corrected and the per-complex figures by name. Columns that get no value
 * stay null, so a complex absent from the data set leaves its columns cleared.
 */
#include "ResultWriter.h"

#include "EngineText.h"

#include <cmath>
#include <iterator>

namespace vetra
{

const std::vector<std::string>& ResultColumnNames()
{
    // Built once on first use and shared afterwards, so the returned reference stays valid until
    // the program ends.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n(std::begin(ResultColumns::Combined),
                                   std::end(ResultColumns::Combined));
        for (const ResultColumns::ComplexPrefix& c : ResultColumns::Complexes)
            for (const char* suffix : ResultColumns::ComplexSuffixes)
                n.push_back(std::string(c.Prefix) + suffix);
        // The constants are in mixed case, so later lookups with them must ignore case:
        // "Res_All_CHI2" finds "RES_ALL_CHI2".
        for (std::string& name : n)
            name = UpperCase(name);
        return n;
    }();
    return names;
}

double RoundOneDecimal(double x)
{
    // nearbyint follows the current rounding mode, by default halves to even: 0.25 gives 2.5, then
    // 2, then 0.2.
    return static_cast<double>(std::nearbyint(static_cast<long double>(x) * 10.0L) / 10.0L);
}

double RoundTwoDecimals(double x)
{
    return static_cast<double>(std::nearbyint(static_cast<long double>(x) * 100.0L) / 100.0L);
}

// Null can mean either a cleared column or an unknown name; the caller cannot tell them apart.
std::optional<double> StoredResults::Value(const std::string& Name) const
{
    for (const Column& c : Columns)
        if (SameTextIgnoringCase(c.Name, Name))
            return c.Value;
    return std::nullopt;
}

namespace
{

// Fills a StoredResults column by column.
class ResultsBuilder
{
public:
    ResultsBuilder()
    {
        const std::vector<std::string>& names = ResultColumnNames();
        Results.Columns.reserve(names.size());
        for (const std::string& name : names)
            Results.Columns.push_back({name, std::nullopt});
    }

    void Set(const std::string& Column, double Value) { Slot(Column) = Value; }
    // An open limit (0) is stored as the grid bound of its side.
    void SetLimit(const std::string& Column, double Limit, double Bound)
    {
        // A limit not above 0, NaN included, becomes the bound, which is stored unrounded; 34.26
        // becomes 34.3.
        Set(Column, Limit > 0 ? RoundOneDecimal(Limit) : Bound);
    }

    StoredResults Results;

private:
    // The reference is good only until the next append, which may move the columns; Set writes
    // through it at once. An unknown name gets a new column at the end.
    std::optional<double>& Slot(const std::string& Column)
    {
        for (StoredResults::Column& c : Results.Columns)
            if (SameTextIgnoringCase(c.Name, Column))
                return c.Value;
        return Results.Columns.emplace_back(StoredResults::Column{Column, std::nullopt}).Value;
    }
};

// The match is case-sensitive, unlike the column lookup; an unlisted name serves as its own
// prefix.
std::string ResultPrefix(const std::string& complexname)
{
    for (const ResultColumns::ComplexPrefix& c : ResultColumns::Complexes)
        if (complexname == c.ComplexName)
            return c.Prefix;
    return complexname;
}

} // namespace

StoredResults StoreResults(const TTransitionsAnalyseDataSet* DataSet)
{
    ResultsBuilder r;
    if (DataSet == nullptr)
        return r.Results;
    const TTransitionsAnalyseDataSet& d = *DataSet;
    using namespace ResultColumns;
    r.Set(AllMaxLikelihood, RoundOneDecimal(d.MLA));
    r.Set(AllStdError, RoundOneDecimal(d.SE));
    r.SetLimit(AllLow95, d.CILow, MinAge);
    r.SetLimit(AllUpper95, d.CIHigh, MaxAge);
    r.Set(AllDegFree, d.DF);
    r.Set(AllChi2, RoundOneDecimal(d.Consistency));
    r.Set(AllChi2P, RoundTwoDecimals(d.PConsistency));
    r.Set(CorMaxLikelihood, RoundOneDecimal(d.Hazard_MLA));
    r.Set(CorStdError, RoundOneDecimal(d.Hazard_SE));
    // The corrected limits are stored as plain values: a 0 here stays 0 and is not replaced by a
    // grid bound.
    r.Set(CorLow95, RoundOneDecimal(d.Hazard_CILow));
    r.Set(CorUpper95, RoundOneDecimal(d.Hazard_CIHigh));
    for (const TTAComplex& c : d.Complexes) {
        const std::string prefix = ResultPrefix(c.ComplexName);
        r.Set(prefix + MaxLikelihood, RoundOneDecimal(c.MLA));
        r.SetLimit(prefix + Low95, c.CILow, MinAge);
        r.SetLimit(prefix + Upper95, c.CIHigh, MaxAge);
        r.Set(prefix + DegFree, c.DF);
        r.Set(prefix + Chi2, RoundOneDecimal(c.Consistency));
        r.Set(prefix + Chi2P, RoundTwoDecimals(c.PConsistency));
    }
    return r.Results;
}

} // namespace vetra
