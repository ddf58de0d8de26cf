#include "DemographyModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace vetra
{

namespace
{

constexpr double FirstAge = 15.0;
constexpr double LastAge = 110.0;
constexpr double GridStep = 0.25;
constexpr int GridPoints = 381;

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::size_t parameterCount(MortalityKind kind)
{
    switch (kind) {
    case MortalityKind::Gompertz:
        return 2;
    case MortalityKind::GompertzMakeham:
        return 3;
    case MortalityKind::Siler:
        return 5;
    }
    return 0;
}

// (exp(b t) - 1) / b, which is t as b goes to 0.
double growth(double b, double t)
{
    return b * t < 1e-8 ? t : std::expm1(b * t) / b;
}

// Simpson's rule of g over [lo, hi] with an even number of steps.
template <class F> double simpson(F g, double lo, double hi, int steps)
{
    const double h = (hi - lo) / steps;
    long double sum = g(lo) + g(hi);
    for (int i = 1; i < steps; ++i)
        sum += (i % 2 == 1 ? 4.0L : 2.0L) * g(lo + i * h);
    return static_cast<double>(sum * h / 3);
}

} // namespace

std::string MortalityName(MortalityKind kind)
{
    switch (kind) {
    case MortalityKind::Gompertz:
        return "gompertz";
    case MortalityKind::GompertzMakeham:
        return "gompertz-makeham";
    case MortalityKind::Siler:
        return "siler";
    }
    return {};
}

std::optional<MortalityKind> ParseMortalityName(const std::string& name)
{
    for (MortalityKind k :
         {MortalityKind::Gompertz, MortalityKind::GompertzMakeham, MortalityKind::Siler})
        if (lower(name) == MortalityName(k))
            return k;
    return std::nullopt;
}

std::vector<std::string> MortalityParameterNames(MortalityKind kind)
{
    const std::vector<std::string> all = {"a", "b", "c", "a1", "b1"};
    return {all.begin(), all.begin() + static_cast<long>(parameterCount(kind))};
}

void MortalityModel::Check() const
{
    if (Theta.size() != parameterCount(Kind))
        throw std::invalid_argument(MortalityName(Kind) + " needs " +
                                    std::to_string(parameterCount(Kind)) + " parameters (" +
                                    [&] {
                                        std::string s;
                                        for (const auto& n : MortalityParameterNames(Kind))
                                            s += (s.empty() ? "" : ", ") + n;
                                        return s;
                                    }() +
                                    "), not " + std::to_string(Theta.size()));
    for (std::size_t k = 0; k < Theta.size(); ++k)
        if (!(std::isfinite(Theta[k]) && Theta[k] > 0))
            throw std::invalid_argument("parameter " + MortalityParameterNames(Kind)[k] + " of " +
                                        MortalityName(Kind) + " must be a positive number");
}

double MortalityModel::Hazard(double age) const
{
    const double t = std::max(age - FirstAge, 0.0);
    double h = Theta[0] * std::exp(Theta[1] * t);
    if (Theta.size() >= 3)
        h += Theta[2];
    if (Theta.size() >= 5)
        h += Theta[3] * std::exp(-Theta[4] * t);
    return h;
}

double MortalityModel::CumulativeHazard(double age) const
{
    const double t = std::max(age - FirstAge, 0.0);
    double H = Theta[0] * growth(Theta[1], t);
    if (Theta.size() >= 3)
        H += Theta[2] * t;
    if (Theta.size() >= 5)
        H += Theta[3] * (Theta[4] * t < 1e-8 ? t : -std::expm1(-Theta[4] * t) / Theta[4]);
    return H;
}

double MortalityModel::Survival(double age) const
{
    return std::exp(-CumulativeHazard(age));
}

double MortalityModel::Density(double age) const
{
    if (age < FirstAge || age > LastAge)
        return 0.0;
    const double stationary = Hazard(age) * Survival(age) / -std::expm1(-CumulativeHazard(LastAge));
    if (Growth == 0.0)
        return stationary;
    // The weight's mean over the stationary distribution normalises it.
    const MortalityModel still{Kind, Theta};
    const std::vector<double> mass = still.GridMasses();
    long double mean = 0;
    for (int i = 0; i < GridPoints; ++i)
        mean += mass[std::size_t(i)] * std::exp(-Growth * i * GridStep);
    return static_cast<double>(stationary * std::exp(-Growth * (age - FirstAge)) / mean);
}

std::vector<double> MortalityModel::GridMasses() const
{
    std::vector<double> mass(GridPoints);
    const double total = -std::expm1(-CumulativeHazard(LastAge));
    double lowH = 0.0; // cumulative hazard at the lower edge of the cell
    for (int i = 0; i < GridPoints; ++i) {
        const double hi = std::min(FirstAge + (i + 0.5) * GridStep, LastAge);
        const double highH = CumulativeHazard(hi);
        // S(lo) - S(hi) without cancellation.
        mass[static_cast<std::size_t>(i)] = std::exp(-lowH) * -std::expm1(lowH - highH) / total;
        lowH = highH;
    }
    if (Growth != 0.0) {
        long double sum = 0;
        for (int i = 0; i < GridPoints; ++i)
            sum += mass[std::size_t(i)] *= std::exp(-Growth * i * GridStep);
        for (double& m : mass)
            m = static_cast<double>(m / sum);
    }
    return mass;
}

double MortalityModel::MeanAgeAtDeath() const
{
    if (Growth != 0.0) {
        const std::vector<double> mass = GridMasses();
        long double mean = 0;
        for (int i = 0; i < GridPoints; ++i)
            mean += mass[std::size_t(i)] * (FirstAge + i * GridStep);
        return static_cast<double>(mean);
    }
    // E[X | X <= 110] = 15 + int_15^110 (S(x) - S(110)) dx / (1 - S(110)).
    const double s110 = Survival(LastAge);
    const double area =
        simpson([&](double x) { return Survival(x) - s110; }, FirstAge, LastAge, 1900);
    return FirstAge + area / (1.0 - s110);
}

double MortalityModel::LifeExpectancyAt15() const
{
    return PersonYearsFrom(FirstAge);
}

double MortalityModel::PersonYears(double from, double to) const
{
    if (!(to > from))
        return 0.0;
    // Twenty steps a year: pieces on whole years add up to the integral over
    // their union as PersonYearsFrom takes it.
    return simpson([&](double x) { return Survival(x); }, from, to,
                   2 * static_cast<int>(std::lround((to - from) * 10)));
}

double MortalityModel::PersonYearsFrom(double age) const
{
    // Integrate S until it is negligible (or 300 years, for a hazard that hardly rises).
    double end = std::max(age, LastAge);
    while (end < 300.0 && Survival(end) > 1e-12)
        end += 10.0;
    // Beyond the end the hazard is at least its value there: S(end) / h(end)
    // bounds the rest, and is exact for a hazard that stays constant.
    return PersonYears(age, end) + Survival(end) / Hazard(end);
}

double MortalityModel::Quantile(double u) const
{
    if (Growth != 0.0) {
        // Through the cells' masses, each spread evenly over its cell.
        const std::vector<double> mass = GridMasses();
        double below = 0.0;
        for (int i = 0; i < GridPoints; ++i) {
            const double lo = std::max(FirstAge + (i - 0.5) * GridStep, FirstAge);
            const double hi = std::min(FirstAge + (i + 0.5) * GridStep, LastAge);
            const double m = mass[std::size_t(i)];
            if (below + m >= u || i == GridPoints - 1)
                return m > 0 ? std::min(hi, lo + (u - below) / m * (hi - lo)) : lo;
            below += m;
        }
    }
    // S(x) falls from 1 at 15 to S(110); find x with S(x) = 1 - u (1 - S(110)),
    // in cumulative hazard: H(x) = -log(1 - u (1 - S(110))).
    const double target = -std::log1p(-u * -std::expm1(-CumulativeHazard(LastAge)));
    double lo = FirstAge, hi = LastAge;
    for (int i = 0; i < 64; ++i) {
        const double mid = (lo + hi) / 2;
        if (CumulativeHazard(mid) < target)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

MortalityModel GompertzMakehamFromHazard(double A, double B, double C)
{
    return {MortalityKind::GompertzMakeham, {B * std::exp(C * FirstAge), C, A}};
}

} // namespace vetra
