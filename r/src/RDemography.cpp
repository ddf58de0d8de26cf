// ta_demography: calibration's demography of a data frame of records, the
// content of vetra-cli demography's summary.json as a list and its
// individuals as a data frame.

#include "RGlue.h"

#include "Demography.h"

#include <optional>

using namespace vetra;

namespace
{

Rcpp::NumericVector Pair(const Interval& i)
{
    return Rcpp::NumericVector::create(i.Low, i.High);
}

// The result is a named list that FitList extends with bootstrap, profile and note entries, which
// is why it is not a fixed structure.
Rcpp::List Estimate(double value, const Interval& interval)
{
    return Rcpp::List::create(Rcpp::Named("estimate") = value,
                              Rcpp::Named("interval95") = Pair(interval));
}

// A profile interval as summary.json gives it: its ends (an end never reached
// as infinity, or 0), which of them are open; NULL when it was not traced.
void AddProfile(Rcpp::List& estimate, const ProfileInterval& i)
{
    // Assigning R_NilValue by name through Rcpp keeps an element that is NULL, unlike assigning
    // NULL to a list element in R. The name profile95 therefore tells "asked for but not traced"
    // from "no profiles", where AddProfile is not called.
    if (!i.Found) {
        estimate["profile95"] = R_NilValue;
        return;
    }
    // Both ends are given even when open; profile95_open then names the open ones. With only the
    // upper end open it holds "high", and with both ends closed the entry is left out.
    estimate["profile95"] = Rcpp::NumericVector::create(i.Low.Value, i.High.Value);
    std::vector<std::string> open;
    if (i.Low.Open)
        open.push_back("low");
    if (i.High.Open)
        open.push_back("high");
    if (!open.empty())
        estimate["profile95_open"] = open;
}

Rcpp::List GoodnessList(const GoodnessOfFit& g)
{
    return Rcpp::List::create(
        Rcpp::Named("class_edges") = g.Edges, Rcpp::Named("model_shares") = g.ModelShares,
        Rcpp::Named("estimated_shares") = g.EstimatedShares, Rcpp::Named("statistic") = g.Statistic,
        Rcpp::Named("df") = g.DegreesOfFreedom, Rcpp::Named("p") = g.P);
}

// Gives one of three shapes. A converged fit has everything; one that did not converge has its
// problem, and, if IntervalsOfAges is set, also the mean age and the life expectancy with a note
// on what was held. boot is null for fits the bootstrap does not belong to, and an empty
// profile.Theta means there are no profile intervals.
Rcpp::List FitList(const MortalityFit& f, const BootstrapResult* boot,
                   const ProfileIntervals& profile, const std::optional<GoodnessOfFit>& goodness,
                   const std::string& assumption, double growth)
{
    Rcpp::List fit = Rcpp::List::create(
        Rcpp::Named("model") = MortalityName(f.Model.Kind), Rcpp::Named("converged") = f.Converged,
        Rcpp::Named("starts") = f.Starts, Rcpp::Named("starts_agreeing") = f.StartsAgreeing,
        Rcpp::Named("evaluations") = f.Evaluations);
    // Returns before the likelihood, the AIC and the parameters are added, so R code must test
    // "converged" before it reads them.
    if (!f.Converged) {
        fit["problem"] = f.Problem;
        if (f.IntervalsOfAges) {
            // Joins the names with commas and puts none before the first: "a" and "b" give "a, b
            // held at the value the search ended on" in the note.
            std::string held;
            for (std::size_t p = 0; p < f.Undetermined.size(); ++p)
                held += (p ? ", " : "") + f.Undetermined[p];
            const std::string note = "the other parameters' information, " + held +
                                     " held at the value the search ended on";
            fit["undetermined"] = f.Undetermined;
            Rcpp::List mean = Estimate(f.MeanAge, f.MeanAgeInterval);
            mean["note"] = note;
            Rcpp::List e15 = Estimate(f.LifeExpectancy, f.LifeExpectancyInterval);
            // The life expectancy carries the assumption as well as the note on the held
            // parameters; the mean age has just the latter here.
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
    // The names, estimates, standard errors, intervals, bootstrap and profile entries are matched
    // by the index p alone, so they must all follow the order of MortalityParameterNames.
    for (std::size_t p = 0; p < names.size(); ++p) {
        Rcpp::List parameter = Rcpp::List::create(
            Rcpp::Named("estimate") = f.Model.Theta[p], Rcpp::Named("se") = f.StandardError[p],
            Rcpp::Named("interval95") = Pair(f.ThetaInterval[p]));
        if (boot)
            parameter["bootstrap95"] = Pair(boot->ThetaInterval[p]);
        if (!profile.Theta.empty())
            AddProfile(parameter, profile.Theta[p]);
        // Stored once it is complete. Adding a new name to an Rcpp list makes a new, longer list,
        // so an entry added after this line would not reach the stored one.
        parameters[names[p]] = parameter;
    }
    fit["parameters"] = parameters;
    Rcpp::List mean = Estimate(f.MeanAge, f.MeanAgeInterval);
    if (boot)
        mean["bootstrap95"] = Pair(boot->MeanAgeInterval);
    if (!profile.Theta.empty())
        AddProfile(mean, profile.MeanAge);
    // The mean age mentions the assumption only when a growth rate was given. The exact comparison
    // with 0 is fine, as the value comes straight from the caller and is not computed.
    if (growth != 0.0)
        mean["note"] = assumption;
    Rcpp::List e15 = Estimate(f.LifeExpectancy, f.LifeExpectancyInterval);
    if (boot)
        e15["bootstrap95"] = Pair(boot->LifeExpectancyInterval);
    // The life expectancy has the assumption in its note for a growth of 0 too, unlike the mean
    // age above.
    e15["note"] = assumption;
    // Both lists go in after their last addition, for the same reason as the parameters: later
    // additions would be lost.
    fit["mean_age_at_death"] = mean;
    fit["life_expectancy_at_15"] = e15;
    if (goodness)
        fit["goodness_of_fit"] = GoodnessList(*goodness);
    return fit;
}

// Models and tests are unnamed lists in the order of the comparison, so R code has to find an
// entry by its "model", or by "null" and "alternative", and not by name. "null" is the smaller
// model of the pair.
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

// Turns the table's rows into columns, adds the band when there is one, and passes the model's
// name and the note on the assumption along with them.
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
    // Kept as a list until the end, because the band columns may still follow; the conversion to a
    // data frame comes in the return. Each vector has n entries, as a data frame needs.
    Rcpp::List columns =
        Rcpp::List::create(Rcpp::Named("age") = age, Rcpp::Named("open") = open,
                           Rcpp::Named("dx") = dx, Rcpp::Named("lx") = lx, Rcpp::Named("qx") = qx,
                           Rcpp::Named("Lx") = Lx, Rcpp::Named("Tx") = Tx, Rcpp::Named("ex") = ex);
    // Survivors alone decides whether there is a band. When it is not empty, both it and
    // Expectancy must have an entry for each row of the table, since they are read with the same
    // index.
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

// The chosen model's hazard, survival and density at whole years, each with
// its 95 % band's columns when there is one.
Rcpp::List CurvesList(const MortalityCurves& c, const MortalityFit& fit)
{
    Rcpp::List columns = Rcpp::List::create(Rcpp::Named("age") = c.Ages);
    // Adds one curve as a column, and two more if it has a band: "hazard" gives hazard,
    // hazard_low95 and hazard_high95, or just hazard when the band is empty. A band must be as
    // long as its curve, or the columns do not fit one data frame.
    const auto add = [&](const char* name, const std::vector<double>& values,
                         const std::vector<Interval>& band) {
        columns[name] = values;
        if (band.empty())
            return;
        std::vector<double> low(band.size()), high(band.size());
        for (std::size_t i = 0; i < band.size(); ++i) {
            low[i] = band[i].Low;
            high[i] = band[i].High;
        }
        columns[std::string(name) + "_low95"] = low;
        columns[std::string(name) + "_high95"] = high;
    };
    add("hazard", c.Hazard, c.HazardBand);
    add("survival", c.Survival, c.SurvivalBand);
    add("density", c.Density, c.DensityBand);
    return Rcpp::List::create(Rcpp::Named("model") = MortalityName(fit.Model.Kind),
                              Rcpp::Named("band") = c.BandSource,
                              Rcpp::Named("rows") = Rcpp::DataFrame(columns));
}

Rcpp::List NonParametricList(const NonParametricEstimate& e)
{
    const std::vector<double> density = NonParametricYearDensity(e);
    std::vector<int> age(density.size());
    // The density has one entry per year of age from 15 on, so index 0 is age 15 and index 10 is
    // age 25. The ages are derived from the position, as the vector itself does not hold them.
    for (std::size_t i = 0; i < age.size(); ++i)
        age[i] = int(15 + i);
    return Rcpp::List::create(
        Rcpp::Named("method") = NonParametricMethod,
        Rcpp::Named("log_likelihood") = e.LogLikelihood, Rcpp::Named("iterations") = e.Iterations,
        Rcpp::Named("converged") = e.Converged,
        Rcpp::Named("density") =
            Rcpp::DataFrame::create(Rcpp::Named("age") = age, Rcpp::Named("density") = density));
}

// The groups' fits as a data frame (a row per group, the model's parameters
// as columns; NA where a group was not fitted) and the test of one model for
// all.
Rcpp::List GroupsList(const GroupComparison& g, const std::string& by)
{
    const std::size_t n = g.Groups.size();
    // The parameter names come from the model kind shared by the comparison, so the columns are
    // the same whether or not a group was fitted.
    const std::vector<std::string> names = MortalityParameterNames(g.Kind);
    std::vector<std::string> group(n);
    std::vector<int> skeletons(n);
    std::vector<bool> settled(n);
    // Filled with NA first: the loop leaves a group that did not settle early, and what it has not
    // set must read as missing, not as 0.
    std::vector<double> logLikelihood(n, NA_REAL), mean(n, NA_REAL), low(n, NA_REAL),
        high(n, NA_REAL);
    // Indexed by parameter first and group second, because each inner vector becomes a column of
    // the data frame.
    std::vector<std::vector<double>> theta(names.size(), std::vector<double>(n, NA_REAL));
    Rcpp::CharacterVector problems(n, NA_STRING);
    for (std::size_t i = 0; i < n; ++i) {
        const GroupFit& f = g.Groups[i];
        group[i] = f.Group;
        skeletons[i] = f.Skeletons;
        settled[i] = f.Fit.Settled;
        // An unsettled group keeps its row, with its name, its number of skeletons and the
        // problem; its numbers stay NA. For settled groups the problem is NA instead.
        if (!f.Fit.Settled) {
            problems[R_xlen_t(i)] = f.Fit.Problem;
            continue;
        }
        logLikelihood[i] = f.Fit.LogLikelihood;
        // Stops at the shorter of the two lists, so a parameter without a value stays NA and Theta
        // is not read past its end.
        for (std::size_t p = 0; p < names.size() && p < f.Fit.Model.Theta.size(); ++p)
            theta[p][i] = f.Fit.Model.Theta[p];
        mean[i] = f.Fit.MeanAge;
        // A settled fit may lack intervals; then the mean age stands with NA for both bounds.
        if (f.Fit.IntervalsOfAges) {
            low[i] = f.Fit.MeanAgeInterval.Low;
            high[i] = f.Fit.MeanAgeInterval.High;
        }
    }
    Rcpp::List columns = Rcpp::List::create(
        Rcpp::Named("group") = group, Rcpp::Named("skeletons") = skeletons,
        Rcpp::Named("settled") = settled, Rcpp::Named("log_likelihood") = logLikelihood);
    // The parameters' columns come between the log-likelihood and the mean age, so their number
    // shifts the later positions with the model; R code should go by name.
    for (std::size_t p = 0; p < names.size(); ++p)
        columns[names[p]] = theta[p];
    columns["mean_age_at_death"] = mean;
    columns["mean_age_low95"] = low;
    columns["mean_age_high95"] = high;
    columns["problem"] = problems;
    // Either the statistic, df and p, or just the reason why there was no test. The presence of
    // "problem" tells the two apart.
    const Rcpp::List test = g.Tested ? Rcpp::List::create(Rcpp::Named("statistic") = g.Statistic,
                                                          Rcpp::Named("df") = g.DegreesOfFreedom,
                                                          Rcpp::Named("p") = g.P)
                                     : Rcpp::List::create(Rcpp::Named("problem") = g.Problem);
    Rcpp::DataFrame groups(columns);
    return Rcpp::List::create(Rcpp::Named("by") = by, Rcpp::Named("model") = MortalityName(g.Kind),
                              Rcpp::Named("groups") = groups,
                              Rcpp::Named("one_model_for_all") = test);
}

} // namespace

// [[Rcpp::export(.vt_demography)]]
Rcpp::List vtDemography(Rcpp::List records, Rcpp::List parameters, std::vector<std::string> models,
                        int replicates, std::string seed, int lifeTableStep, double growth,
                        std::string sex, std::string race, std::string intervals, std::string by)
{
    const ParameterSet set = r::ParametersOf(parameters);
    const r::RecordColumns columns(records, set);
    DemographyOptions options;
    // Empties whatever the options hold from construction, so that exactly the models asked for
    // are fitted, in the caller's order.
    options.Models.clear();
    for (const std::string& name : models)
        options.Models.push_back(
            r::MortalityKindOf(name, "gompertz, gompertz-makeham, siler or all"));
    options.Replicates = replicates;
    options.Seed = r::SeedOf(seed);
    // Only the exact word "profile" turns the profile intervals on; other values leave them off
    // without an error here. The word itself goes back to R in the summary.
    options.ProfileIntervals = intervals == "profile";
    options.By = by;
    options.LifeTableStep = lifeTableStep;
    options.Growth = growth;
    options.Sex = sex;
    options.Race = race;
    // Tells the estimation which traits the records have, taken from the same columns object that
    // later reads them.
    options.RecordTraits = columns.Traits();
    options.Source = "records";

    const Rcpp::CharacterVector names = records["SKELETON_NAME"], sexes = records["SEX"],
                                races = records["RACE"];
    // The position lives outside the lambda, since each call hands over one record and the next
    // call has to go on from there. Returning false ends the records; with no rows that is the
    // first call.
    R_xlen_t next = 0;
    const DemographySource source = [&](DemographyRecord& record) {
        if (next == columns.Count())
            return false;
        // Advances before anything can fail, so a row that cannot be read is not offered again.
        const R_xlen_t row = next++;
        // Counted from 1 as in R: index 0 becomes "row 1", and with the name "A12" the label ends
        // up as "row 1 A12".
        record.Label = "row " + std::to_string(row + 1);
        // A row that fails is still handed over, with the failure as text, so the estimation can
        // deal with it and the rows after it are read as usual.
        try {
            record.Values = columns.Record(row);
        } catch (const std::exception& e) {
            record.Failure = e.what();
        }
        // The ID, sex and race are set after the try block because the assignment in it replaces
        // Values as a whole. Placed here, they are also filled in for a row that could not be
        // read. The ID is the row number counted from 1.
        record.Values.SkeletonID = int(row + 1);
        record.Name = r::StringAt(names, row);
        record.Values.Sex = r::StringAt(sexes, row);
        record.Values.Race = r::StringAt(races, row);
        if (!record.Name.empty())
            record.Label += " " + record.Name;
        return true;
    };
    const DemographyResult result = EstimateDemography(source, set, options);
    // Points to one of result.Fits, or is null when no model was chosen. The parts below that need
    // a fitted model depend on it.
    const MortalityFit* chosen = result.ChosenFit();
    const std::string& assumption = result.Assumption;

    Rcpp::List fits;
    // Profiles and Goodness are read with the index of the fit, so they must have an entry for
    // each fit, in the same order.
    for (std::size_t m = 0; m < result.Fits.size(); ++m) {
        const MortalityFit& f = result.Fits[m];
        // Compares addresses to find the chosen fit, which works only while f is a reference into
        // result.Fits; with a copy no fit would ever match and the bootstrap intervals would
        // vanish. The other fits get a null pointer.
        fits.push_back(FitList(f, result.Bootstrap && &f == chosen ? &*result.Bootstrap : nullptr,
                               result.Profiles[m], result.Goodness[m], assumption, growth));
    }
    // An empty sex or race means no selection and goes out as NULL rather than as an empty string.
    // The counts are converted to int because R's integers are 32 bits wide.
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
        Rcpp::Named("growth") = growth, Rcpp::Named("intervals") = intervals,
        Rcpp::Named("models") = fits);
    // NULL when no model was chosen; the name is present either way, so R code can test it.
    summary["posterior_model"] =
        chosen ? Rcpp::wrap(MortalityName(chosen->Model.Kind)) : R_NilValue;
    // Present only if a bootstrap was run. The seed is returned as the text the caller gave, not
    // as the number made from it, so the same call can be repeated.
    if (result.Bootstrap)
        summary["bootstrap"] = Rcpp::List::create(
            Rcpp::Named("replicates") = result.Bootstrap->Replicates,
            Rcpp::Named("settled") = result.Bootstrap->Converged, Rcpp::Named("seed") = seed);
    summary["comparison"] = ComparisonList(result.Comparison);
    // Uses chosen without testing it, so the estimation must deliver a life table only together
    // with a chosen fit.
    if (result.Table)
        summary["life_table"] = LifeTableList(*result.Table, result.TableBand, *chosen, assumption);
    if (chosen)
        summary["curves"] = CurvesList(result.YearCurves, *chosen);
    // Needs no chosen model, so this entry is there even when the parametric fits failed.
    summary["non_parametric"] = NonParametricList(result.NonParametric);
    if (result.Groups)
        summary["groups"] = GroupsList(*result.Groups, by);
    summary["warnings"] = result.Warnings;

    const std::size_t n = result.Individuals.size();
    std::vector<int> id(n);
    std::vector<std::string> name(n), sexOf(n), raceOf(n);
    // The four posterior columns start as NA and stay so when no model was chosen. The individuals
    // are then still listed with their ID, name, sex and race.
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
    // left_out holds the records themselves, while the summary has just their number; the
    // individuals' SKELETON_ID leads back to the row of the input.
    return Rcpp::List::create(Rcpp::Named("summary") = summary,
                              Rcpp::Named("individuals") = individuals,
                              Rcpp::Named("left_out") = result.LeftOut);
}
