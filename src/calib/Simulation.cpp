/*
 * Draws skeletons of known age and writes them as CSV lines. One generator supplies, for each
 * individual, the sex, race and age, then an optional age shift per complex and a phase per trait,
 * which is written as a score. All draws share that one stream, so their order is part of the
 * result: adding, dropping or moving a draw changes what later draws receive for the same seed.
 * Ages come from inverting a survival curve numerically, phases from climbing a trait's
 * transitions one by one.
 */
#include "Simulation.h"

#include "Csv.h"
#include "Prng.h"
#include "RecordSetUp.h"
#include "ReferenceSample.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>

namespace vetra
{

namespace
{

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Survival from 15 to x under Gompertz-Makeham hazard A + B exp(C x).
long double survival(const THazardParams& h, long double x)
{
    // Only elements 2 to 4 of the block matter here. Both terms are measured from MinAge, which
    // makes the result exactly 1 there; C is a divisor and must not be zero.
    const long double A = h[2], B = h[3], C = h[4];
    return std::exp(-A * (x - MinAge) - (B / C) * (std::exp(C * x) - std::exp(C * MinAge)));
}

} // namespace

int DrawPhase(const TraitParameters& t, int column, double x, Prng& rng)
{
    int phase = 1;
    // The first transition that fails ends the climb, so phase lies in 1 .. NumStages + 1. Two
    // successes and then a failure give phase 3 after three uniforms.
    for (int k = 0; k < t.NumStages; ++k) {
        const TransitionParameters& p = t.Params[k][column];
        if (rng.uniform() < LogitLink(p.a, p.b, p.c, p.d, p.e, x))
            ++phase;
        else
            break;
    }
    return phase;
}

const THazardParams& HazardBlock(const std::string& hazard)
{
    const std::string h = lower(hazard);
    if (h == "archeological")
        return ArcheologicalHazardParams;
    if (h == "forensic")
        return ForensicHazardParams;
    throw EAssertionFailed("illegal hazardfunction parameter: HF = " + hazard,
                           AssertionAt::HazardFunctionName);
}

double AgeAtDeathQuantile(const THazardParams& hazard, double u)
{
    // S(x) falls from 1 at 15 to S(110); find x with S(x) = 1 - u (1 - S(110)).
    const long double target = 1.0L - u * (1.0L - survival(hazard, MaxAge));
    // Bisection on a falling curve: survival above the target means the age sought is higher. The
    // fixed 64 halvings need no tolerance.
    long double lo = MinAge, hi = MaxAge;
    for (int i = 0; i < 64; ++i) {
        const long double mid = (lo + hi) / 2;
        if (survival(hazard, mid) > target)
            lo = mid;
        else
            hi = mid;
    }
    return static_cast<double>((lo + hi) / 2);
}

void SimulateReferenceSample(const ParameterModel& model, const SimulationOptions& options,
                             std::ostream& out)
{
    // Looked up even when AgeQuantile replaces it, so an unknown name fails before anything is
    // written.
    const THazardParams& hazard = HazardBlock(options.Hazard);
    std::function<double(double)> quantile = options.AgeQuantile;
    if (!quantile)
        quantile = [&hazard](double u) { return AgeAtDeathQuantile(hazard, u); };
    // Every phase is checked before the header goes out, so a model that cannot be simulated
    // leaves the stream untouched.
    for (const auto& c : model.Complexes)
        for (const auto& t : c.Traits)
            for (int phase = 1; phase <= t.NumStages + 1; ++phase)
                if (t.LowestScoreOfPhase(phase) == 0)
                    throw EInOutError("stage line of " + t.Prefix + ": no score for phase " +
                                      std::to_string(phase) + ", so it cannot be simulated");

    out << "SKELETON_NAME,AGE,SEX,RACE";
    for (const auto& name : ModelScoreColumns(model))
        out << "," << name;
    out << "\n";

    Prng rng(options.Seed);
    const std::string sexChoice = lower(options.Sex);
    const std::string raceChoice = lower(options.Race);
    std::string line;
    for (int i = 1; i <= options.Count; ++i) {
        const bool male = sexChoice == "mixed" ? rng.uniform() < 0.5 : sexChoice == "male";
        std::string race = options.Race;
        if (raceChoice == "mixed")
            race = rng.uniform() < 0.5 ? "White" : "Black";
        const std::string sex = sexChoice == "mixed" ? (male ? "Male" : "Female") : options.Sex;
        // Phases are drawn at the age as written, so the file is its own truth.
        char ageText[32];
        std::snprintf(ageText, sizeof ageText, "%.2f", quantile(rng.uniform()));
        const double age = std::strtod(ageText, nullptr);
        // The parameter column is counted from 1, while Params is indexed from 0.
        const int column = ParameterColumnFor(sex, race) - 1;

        line =
            "sim-" + std::to_string(i) + "," + ageText + "," + CsvCell(sex) + "," + CsvCell(race);
        for (const auto& c : model.Complexes) {
            // Restarted from the true age for each complex, so shifts do not add up from one
            // complex to the next.
            double at = age;
            if (options.ComplexAgeSpread > 0) {
                // Box-Muller, from two of the generator's uniforms.
                const double u = rng.uniform(), v = rng.uniform();
                at += options.ComplexAgeSpread * std::sqrt(-2 * std::log(u)) *
                      std::cos(6.283185307179586 * v);
            }
            for (const auto& t : c.Traits) {
                // Both sides of a paired trait show the one phase drawn: the
                // analysis counts identical sides once, so for such a sample
                // its likelihood is the exact one.
                int phase = 0;
                // With a share of 0 the test stops before drawing, so the default uses no extra
                // uniform. For three stages, a second uniform of 0.6 gives 1 + int(2.4) = 3.
                if (options.MisscoredShare > 0 && rng.uniform() < options.MisscoredShare)
                    phase = 1 + static_cast<int>(rng.uniform() * (t.NumStages + 1));
                else
                    phase = DrawPhase(t, column, at, rng);
                const std::string score = std::to_string(t.LowestScoreOfPhase(phase));
                line += "," + score + ",0";
                if (t.Sides != 1)
                    line += "," + score + ",0";
            }
        }
        out << line << "\n";
    }
}

} // namespace vetra
