/*
 * Evaluates the hazard, survival or density of a mortality model over a list of ages and puts a
 * pointwise interval round each value. FittedCurves takes the three curves from
 * MortalityFunctionValues, then their bands from PercentileBand or InformationBand.
 * InformationBand moves each value to a working scale with toScale, widens it there and returns
 * with fromScale, so those two have to change together. Intervals line up with the ages by index.
 */
#include "DemographyBands.h"

#include <algorithm>
#include <cmath>

namespace vetra
{

namespace
{

// The scale a band is made on and its inverse.
double toScale(MortalityFunction f, double v)
{
    switch (f) {
    case MortalityFunction::Hazard:
        return std::log(v);
    case MortalityFunction::Survival:
        // Needs 0 < v < 1, since 0 and 1 go to infinities. The scale falls as survival rises: 0.5
        // gives log(0.693) = -0.37, 0.9 gives -2.25.
        return std::log(-std::log(v));
    case MortalityFunction::Density:
        break;
    }
    return v;
}

double fromScale(MortalityFunction f, double v)
{
    switch (f) {
    case MortalityFunction::Hazard:
        return std::exp(v);
    case MortalityFunction::Survival:
        return std::exp(-std::exp(v));
    case MortalityFunction::Density:
        break;
    }
    // Not a true inverse below 0: a lower density limit of -0.001 comes back as 0.
    return std::max(v, 0.0);
}

} // namespace

std::string MortalityFunctionName(MortalityFunction f)
{
    switch (f) {
    case MortalityFunction::Hazard:
        return "hazard";
    case MortalityFunction::Survival:
        return "survival";
    case MortalityFunction::Density:
        return "density";
    }
    return {};
}

std::vector<double> MortalityFunctionValues(const MortalityModel& model, MortalityFunction f,
                                            const std::vector<double>& ages)
{
    std::vector<double> v(ages.size());
    if (f == MortalityFunction::Density && model.Growth != 0.0) {
        // Density(age) is the stationary one times exp(-r (age - 15)) over a
        // normaliser that does not depend on age.
        const MortalityModel still{model.Kind, model.Theta};
        // At 15 the exponential is 1, so the ratio of the two densities there is the whole
        // age-free factor, and the growing model's own Density is called just once.
        const double scale = model.Density(15.0) / still.Density(15.0);
        for (std::size_t i = 0; i < ages.size(); ++i)
            v[i] = still.Density(ages[i]) * std::exp(-model.Growth * (ages[i] - 15.0)) * scale;
        return v;
    }
    for (std::size_t i = 0; i < ages.size(); ++i)
        switch (f) {
        case MortalityFunction::Hazard:
            v[i] = model.Hazard(ages[i]);
            break;
        case MortalityFunction::Survival:
            v[i] = model.Survival(ages[i]);
            break;
        case MortalityFunction::Density:
            v[i] = model.Density(ages[i]);
            break;
        }
    return v;
}

std::vector<Interval> InformationBand(const MortalityFit& fit, MortalityFunction f,
                                      const std::vector<double>& ages)
{
    const std::size_t k = fit.Model.Theta.size();
    // FitMortality leaves the covariance empty when it is not asked for or a parameter is
    // undetermined; the caller then gets no intervals rather than zero-width ones.
    if (fit.Covariance.size() != k * k)
        return {};
    const std::vector<double> centre = MortalityFunctionValues(fit.Model, f, ages);
    // d g / d log theta_p at every age by central differences.
    constexpr double h = 1e-4;
    std::vector<std::vector<double>> grad(k, std::vector<double>(ages.size()));
    for (std::size_t p = 0; p < k; ++p) {
        MortalityModel up = fit.Model, down = fit.Model;
        // Multiplying by exp(h) adds h to log theta, the variable the covariance is in, and keeps
        // theta positive.
        up.Theta[p] *= std::exp(h);
        down.Theta[p] *= std::exp(-h);
        const std::vector<double> vu = MortalityFunctionValues(up, f, ages);
        const std::vector<double> vd = MortalityFunctionValues(down, f, ages);
        for (std::size_t i = 0; i < ages.size(); ++i)
            grad[p][i] = (toScale(f, vu[i]) - toScale(f, vd[i])) / (2 * h);
    }
    std::vector<Interval> band(ages.size());
    for (std::size_t i = 0; i < ages.size(); ++i) {
        const double v = centre[i];
        // Where survival is exactly 1 or 0, or the hazard is 0, the scale is infinite and the
        // gradient may be NaN, so the band shrinks to the value itself before either is used.
        const bool degenerate = f == MortalityFunction::Survival ? !(v < 1.0 && v > 0.0)
                                : f == MortalityFunction::Hazard ? !(v > 0.0)
                                                                 : false;
        if (degenerate || !std::isfinite(v)) {
            band[i] = {v, v};
            continue;
        }
        double var = 0;
        for (std::size_t p = 0; p < k; ++p)
            for (std::size_t q = 0; q < k; ++q)
                var += grad[p][i] * fit.Covariance[p * k + q] * grad[q][i];
        // Rounding can leave a tiny negative variance, whose root would be NaN.
        const double sd = std::sqrt(std::max(var, 0.0));
        const double s = toScale(f, v);
        // A hazard of 0.02 with sd 0.1 has log limits of -3.912 plus or minus 0.196, which is
        // about 0.0164 to 0.0243.
        const double a = fromScale(f, s - 1.96 * sd), b = fromScale(f, s + 1.96 * sd);
        // The survival scale runs backwards, so there a is the upper limit; min and max put the
        // ends in order.
        band[i] = {std::min(a, b), std::max(a, b)};
    }
    return band;
}

std::vector<Interval> PercentileBand(const std::vector<MortalityModel>& models, MortalityFunction f,
                                     const std::vector<double>& ages)
{
    std::vector<std::vector<double>> values;
    values.reserve(models.size());
    for (const MortalityModel& m : models)
        values.push_back(MortalityFunctionValues(m, f, ages));
    std::vector<Interval> band(ages.size());
    std::vector<double> at(models.size());
    for (std::size_t i = 0; i < ages.size(); ++i) {
        for (std::size_t m = 0; m < models.size(); ++m)
            at[m] = values[m][i];
        // Percentile takes its vector by value and sorts that copy, so at keeps model order. With
        // no models both ends are NaN.
        band[i] = {Percentile(at, 0.025), Percentile(at, 0.975)};
    }
    return band;
}

MortalityCurves FittedCurves(const MortalityFit& fit, const std::vector<double>& ages,
                             const std::vector<MortalityModel>& bootstrap)
{
    MortalityCurves c;
    c.Ages = ages;
    c.Hazard = MortalityFunctionValues(fit.Model, MortalityFunction::Hazard, ages);
    c.Survival = MortalityFunctionValues(fit.Model, MortalityFunction::Survival, ages);
    c.Density = MortalityFunctionValues(fit.Model, MortalityFunction::Density, ages);
    // With 20 models the 2.5 percentile sits at position 0.025 * 19 = 0.475, between the two
    // lowest values. With fewer models and no covariance, BandSource and the bands stay empty.
    if (bootstrap.size() >= 20) {
        c.BandSource = "parametric bootstrap";
        c.HazardBand = PercentileBand(bootstrap, MortalityFunction::Hazard, ages);
        c.SurvivalBand = PercentileBand(bootstrap, MortalityFunction::Survival, ages);
        c.DensityBand = PercentileBand(bootstrap, MortalityFunction::Density, ages);
    } else if (!fit.Covariance.empty()) {
        c.BandSource = "observed information, delta method";
        c.HazardBand = InformationBand(fit, MortalityFunction::Hazard, ages);
        c.SurvivalBand = InformationBand(fit, MortalityFunction::Survival, ages);
        c.DensityBand = InformationBand(fit, MortalityFunction::Density, ages);
    }
    return c;
}

std::vector<double> DemographyGridAges()
{
    std::vector<double> ages(DemographyGridPoints);
    for (int j = 0; j < DemographyGridPoints; ++j)
        ages[std::size_t(j)] = DemographyGridAge(j);
    return ages;
}

std::vector<double> WholeYearAges()
{
    std::vector<double> ages;
    for (int a = 15; a <= 110; ++a)
        ages.push_back(a);
    return ages;
}

} // namespace vetra
