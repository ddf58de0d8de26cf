// ta_demography: calibration's demography of a data frame of records, the
// content of vetra-cli demography's summary.json as a list and its
// individuals as a data frame.

#include "RGlue.h"

#include "Demography.h"

#include <stdexcept>

using namespace vetra;

namespace
{

Rcpp::NumericVector Pair(const Interval& i)
{
    return Rcpp::NumericVector::create(i.Low, i.High);
}

Rcpp::List Estimate(double value, const Interval& interval)
{
    return Rcpp::List::create(Rcpp::Named("estimate") = value,
                              Rcpp::Named("interval95") = Pair(interval));
}

Rcpp::List FitList(const MortalityFit& f, const BootstrapResult* boot,
                   const std::string& assumption, double growth)
{
    Rcpp::List fit = Rcpp::List::create(
        Rcpp::Named("model") = MortalityName(f.Model.Kind), Rcpp::Named("converged") = f.Converged,
        Rcpp::Named("starts") = f.Starts, Rcpp::Named("starts_agreeing") = f.StartsAgreeing,
        Rcpp::Named("evaluations") = f.Evaluations);
    if (!f.Converged) {
        fit["problem"] = f.Problem;
        if (f.IntervalsOfAges) {
            std::string held;
            for (std::size_t p = 0; p < f.Undetermined.size(); ++p)
                held += (p ? ", " : "") + f.Undetermined[p];
            const std::string note = "the other parameters' information, " + held +
                                     " held at the value the search ended on";
            fit["undetermined"] = f.Undetermined;
            Rcpp::List mean = Estimate(f.MeanAge, f.MeanAgeInterval);
            mean["note"] = note;
            Rcpp::List e15 = Estimate(f.LifeExpectancy, f.LifeExpectancyInterval);
            e15["note"] = note + "; " + assumption;
            fit["mean_age_at_death"] = mean;
            fit["life_expectancy_at_15"] = e15;
        }
        return fit;
    }
    fit["log_likelihood"] = f.LogLikelihood;
    fit["aic"] = f.Aic;
    const std::vector<std::string> names = MortalityParameterNames(f.Model.Kind);
    Rcpp::List parameters;
    for (std::size_t p = 0; p < names.size(); ++p) {
        Rcpp::List parameter = Rcpp::List::create(
            Rcpp::Named("estimate") = f.Model.Theta[p], Rcpp::Named("se") = f.StandardError[p],
            Rcpp::Named("interval95") = Pair(f.ThetaInterval[p]));
        if (boot)
            parameter["bootstrap95"] = Pair(boot->ThetaInterval[p]);
        parameters[names[p]] = parameter;
    }
    fit["parameters"] = parameters;
    Rcpp::List mean = Estimate(f.MeanAge, f.MeanAgeInterval);
    if (boot)
        mean["bootstrap95"] = Pair(boot->MeanAgeInterval);
    if (growth != 0.0)
        mean["note"] = assumption;
    Rcpp::List e15 = Estimate(f.LifeExpectancy, f.LifeExpectancyInterval);
    if (boot)
        e15["bootstrap95"] = Pair(boot->LifeExpectancyInterval);
    e15["note"] = assumption;
    fit["mean_age_at_death"] = mean;
    fit["life_expectancy_at_15"] = e15;
    return fit;
}

Rcpp::List ComparisonList(const ModelComparison& c)
{
    Rcpp::List models, tests;
    for (const ModelScore& s : c.Scores)
        models.push_back(Rcpp::List::create(Rcpp::Named("model") = MortalityName(s.Kind),
                                            Rcpp::Named("aic") = s.Aic, Rcpp::Named("bic") = s.Bic,
                                            Rcpp::Named("akaike_weight") = s.AkaikeWeight));
    for (const LikelihoodRatioTest& t : c.Tests)
        tests.push_back(Rcpp::List::create(Rcpp::Named("null") = MortalityName(t.Smaller),
                                           Rcpp::Named("alternative") = MortalityName(t.Larger),
                                           Rcpp::Named("statistic") = t.Statistic,
                                           Rcpp::Named("p") = t.P,
                                           Rcpp::Named("reference") = t.Reference));
    return Rcpp::List::create(Rcpp::Named("models") = models,
                              Rcpp::Named("likelihood_ratio_tests") = tests);
}

Rcpp::List LifeTableList(const LifeTable& table, const LifeTableBand& band, const MortalityFit& fit,
                         const std::string& assumption)
{
    const std::size_t n = table.Rows.size();
    std::vector<double> age(n), dx(n), lx(n), qx(n), Lx(n), Tx(n), ex(n);
    std::vector<bool> open(n);
    for (std::size_t r = 0; r < n; ++r) {
        const LifeTableRow& row = table.Rows[r];
        age[r] = row.Age;
        open[r] = row.Open;
        dx[r] = row.Deaths;
        lx[r] = row.Survivors;
        qx[r] = row.DeathProbability;
        Lx[r] = row.YearsLived;
        Tx[r] = row.YearsLivedFrom;
        ex[r] = row.Expectancy;
    }
    Rcpp::List columns =
        Rcpp::List::create(Rcpp::Named("age") = age, Rcpp::Named("open") = open,
                           Rcpp::Named("dx") = dx, Rcpp::Named("lx") = lx, Rcpp::Named("qx") = qx,
                           Rcpp::Named("Lx") = Lx, Rcpp::Named("Tx") = Tx, Rcpp::Named("ex") = ex);
    if (!band.Survivors.empty()) {
        std::vector<double> lxLow(n), lxHigh(n), exLow(n), exHigh(n);
        for (std::size_t r = 0; r < n; ++r) {
            lxLow[r] = band.Survivors[r].Low;
            lxHigh[r] = band.Survivors[r].High;
            exLow[r] = band.Expectancy[r].Low;
            exHigh[r] = band.Expectancy[r].High;
        }
        columns["lx_low95"] = lxLow;
        columns["lx_high95"] = lxHigh;
        columns["ex_low95"] = exLow;
        columns["ex_high95"] = exHigh;
    }
    return Rcpp::List::create(
        Rcpp::Named("model") = MortalityName(fit.Model.Kind), Rcpp::Named("step") = table.Step,
        Rcpp::Named("radix") = table.Radix,
        Rcpp::Named("note") =
            assumption + "; lx of the radix alive at 15; the last class (110+) is open: it holds "
                         "the survivors to 110, the fitted hazard carried on beyond 110 as the "
                         "life expectancy at 15 takes it, while the ages at death are fitted "
                         "on 15 to 110",
        Rcpp::Named("rows") = Rcpp::DataFrame(columns));
}

} // namespace

// [[Rcpp::export(.vt_demography)]]
Rcpp::List vtDemography(Rcpp::List records, Rcpp::List parameters, std::vector<std::string> models,
                        int replicates, std::string seed, int lifeTableStep, double growth,
                        std::string sex, std::string race)
{
    const ParameterSet set = r::ParametersOf(parameters);
    const r::RecordColumns columns(records, set);
    DemographyOptions options;
    options.Models.clear();
    for (const std::string& name : models) {
        const auto kind = ParseMortalityName(name);
        if (!kind)
            throw std::invalid_argument("unknown model '" + name +
                                        "': gompertz, gompertz-makeham, siler or all");
        options.Models.push_back(*kind);
    }
    options.Replicates = replicates;
    std::size_t used = 0;
    try {
        options.Seed = std::stoull(seed, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != seed.size() || seed[0] == '-')
        throw std::invalid_argument("seed needs a whole number from 0 to 18446744073709551615");
    options.LifeTableStep = lifeTableStep;
    options.Growth = growth;
    options.Sex = sex;
    options.Race = race;
    options.RecordTraits = columns.Traits();
    options.Source = "records";

    const Rcpp::CharacterVector names = records["SKELETON_NAME"], sexes = records["SEX"],
                                races = records["RACE"];
    R_xlen_t next = 0;
    const DemographySource source = [&](DemographyRecord& record) {
        if (next == columns.Count())
            return false;
        const R_xlen_t row = next++;
        record.Label = "row " + std::to_string(row + 1);
        try {
            record.Values = columns.Record(row);
        } catch (const std::exception& e) {
            record.Failure = e.what();
        }
        record.Values.SkeletonID = int(row + 1);
        record.Name = r::StringAt(names, row);
        record.Values.Sex = r::StringAt(sexes, row);
        record.Values.Race = r::StringAt(races, row);
        if (!record.Name.empty())
            record.Label += " " + record.Name;
        return true;
    };
    const DemographyResult result = EstimateDemography(source, set, options);
    const MortalityFit* chosen = result.ChosenFit();
    const std::string& assumption = result.Assumption;

    Rcpp::List fits;
    for (const MortalityFit& f : result.Fits)
        fits.push_back(FitList(f, result.Bootstrap && &f == chosen ? &*result.Bootstrap : nullptr,
                               assumption, growth));
    Rcpp::List summary = Rcpp::List::create(
        Rcpp::Named("parameters") = set.Path,
        Rcpp::Named("selection") =
            Rcpp::List::create(Rcpp::Named("sex") = sex.empty() ? R_NilValue : Rcpp::wrap(sex),
                               Rcpp::Named("race") = race.empty() ? R_NilValue : Rcpp::wrap(race)),
        Rcpp::Named("records") =
            Rcpp::List::create(Rcpp::Named("matching") = result.Matching,
                               Rcpp::Named("analysed") = int(result.Individuals.size()),
                               Rcpp::Named("nothing_scored") = result.NothingScored,
                               Rcpp::Named("left_out") = int(result.LeftOut.size())),
        Rcpp::Named("age_grid") = Rcpp::NumericVector::create(15, 110, 0.25),
        Rcpp::Named("growth") = growth, Rcpp::Named("models") = fits);
    summary["posterior_model"] =
        chosen ? Rcpp::wrap(MortalityName(chosen->Model.Kind)) : R_NilValue;
    if (result.Bootstrap)
        summary["bootstrap"] = Rcpp::List::create(
            Rcpp::Named("replicates") = result.Bootstrap->Replicates,
            Rcpp::Named("settled") = result.Bootstrap->Converged, Rcpp::Named("seed") = seed);
    summary["comparison"] = ComparisonList(result.Comparison);
    if (result.Table)
        summary["life_table"] = LifeTableList(*result.Table, result.TableBand, *chosen, assumption);
    summary["warnings"] = result.Warnings;

    const std::size_t n = result.Individuals.size();
    std::vector<int> id(n);
    std::vector<std::string> name(n), sexOf(n), raceOf(n);
    std::vector<double> mode(n, NA_REAL), mean(n, NA_REAL), low(n, NA_REAL), high(n, NA_REAL);
    for (std::size_t i = 0; i < n; ++i) {
        const DemographyIndividual& d = result.Individuals[i];
        id[i] = d.SkeletonID;
        name[i] = d.Name;
        sexOf[i] = d.Sex;
        raceOf[i] = d.Race;
        if (chosen) {
            mode[i] = d.Estimate.Mode;
            mean[i] = d.Estimate.Mean;
            low[i] = d.Estimate.Hdi.Low;
            high[i] = d.Estimate.Hdi.High;
        }
    }
    Rcpp::DataFrame individuals = Rcpp::DataFrame::create(
        Rcpp::Named("SKELETON_ID") = id, Rcpp::Named("SKELETON_NAME") = name,
        Rcpp::Named("SEX") = sexOf, Rcpp::Named("RACE") = raceOf,
        Rcpp::Named("POSTERIOR_MODE") = mode, Rcpp::Named("POSTERIOR_MEAN") = mean,
        Rcpp::Named("HDI95_LOW") = low, Rcpp::Named("HDI95_HIGH") = high,
        Rcpp::Named("stringsAsFactors") = false);
    return Rcpp::List::create(Rcpp::Named("summary") = summary,
                              Rcpp::Named("individuals") = individuals,
                              Rcpp::Named("left_out") = result.LeftOut);
}
