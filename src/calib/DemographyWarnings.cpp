/*
 * Turns a sample size and a list of posterior modes into optional sentences, where std::nullopt
 * means there is nothing to warn of. The two checks share no state and can be called in any order;
 * each compares a count with a threshold and builds its text only once that is crossed.
 */
#include "DemographyWarnings.h"

namespace vetra
{

namespace
{

constexpr double FirstAge = 15.0;
constexpr double LastAge = 110.0;
constexpr double EdgeYears = 5.0;

std::string ofSkeletons(int count, std::size_t total)
{
    return std::to_string(count) + " of " + std::to_string(total) + " skeletons";
}

} // namespace

std::optional<std::string> SmallSampleWarning(int skeletons)
{
    if (skeletons >= SmallCemetery)
        return std::nullopt;
    return "only " + std::to_string(skeletons) + " skeleton" + (skeletons == 1 ? "" : "s") +
           " (fewer than " + std::to_string(SmallCemetery) +
           "): the 95 % intervals rest on large-sample approximations, which a sample this "
           "small does not meet; they are likely too narrow and show roughly where the values "
           "lie, not a range that holds them 19 times in 20";
}

std::optional<std::string> GridEdgeWarning(const std::vector<double>& posteriorModes)
{
    int old = 0, young = 0;
    for (double mode : posteriorModes) {
        old += mode >= LastAge - EdgeYears ? 1 : 0;
        young += mode <= FirstAge + EdgeYears ? 1 : 0;
    }
    const std::size_t n = posteriorModes.size();
    // Doubling the count tests for a strict majority without division: 5 of 10 modes gives 10 > 10
    // and no warning, 6 of 10 gives 12 > 10. An empty list compares 0 > 0 and stays silent. The
    // two bands, from 105 up and from 20 down, do not overlap, so at most one test can hold.
    if (2 * std::size_t(old) > n)
        return ofSkeletons(old, n) +
               " have their posterior mode within 5 years of 110, where the age grid ends: "
               "their posteriors are less reliable there (the traits have reached their last "
               "stages, so those ages rest mostly on the fitted model and on the cut at 110)";
    if (2 * std::size_t(young) > n)
        return ofSkeletons(young, n) +
               " have their posterior mode within 5 years of 15, where the age grid starts: "
               "their posteriors are less reliable there (the traits' first stages tell little "
               "apart at those ages, and the grid cuts them at 15)";
    return std::nullopt;
}

} // namespace vetra
