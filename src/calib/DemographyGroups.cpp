/*
 * Tests whether groups of skeletons share one mortality model by fitting the same kind to each
 * group and comparing the summed log-likelihoods with the pooled fit's. The pooled fit must come
 * from the same curves, or the difference means nothing. A group that cannot be fitted blocks the
 * test but not the remaining fits, so the result still lists every group.
 */
#include "DemographyGroups.h"

#include "ChiSq.h"

#include <algorithm>

namespace vetra
{

GroupComparison CompareGroups(const LikelihoodCurves& curves, const std::vector<std::string>& group,
                              const MortalityFit& pooled, const FitSettings& settings)
{
    GroupComparison c;
    c.Kind = pooled.Model.Kind;
    std::vector<std::string> names;
    for (const std::string& g : group)
        if (std::find(names.begin(), names.end(), g) == names.end())
            names.push_back(g);
    double sum = 0.0;
    std::string unsettled;
    for (const std::string& name : names) {
        LikelihoodCurves own;
        for (int i = 0; i < curves.Count() && std::size_t(i) < group.size(); ++i)
            if (group[std::size_t(i)] == name)
                own.Add(curves.Row(i).data());
        GroupFit& g = c.Groups.emplace_back();
        g.Group = name;
        g.Skeletons = own.Count();
        // Set ahead of the size check so that a group left unfitted still reports its kind;
        // FitMortality's result replaces the whole Fit.
        g.Fit.Model.Kind = c.Kind;
        const std::string count =
            std::to_string(g.Skeletons) + (g.Skeletons == 1 ? " skeleton" : " skeletons");
        if (g.Skeletons < MinGroupSkeletons) {
            g.Fit.Problem = "too few skeletons to fit apart";
            // Only the first obstacle is kept, in the order the groups appear.
            if (unsettled.empty())
                unsettled = name + " has " + count + ", too few to fit apart (fewer than " +
                            std::to_string(MinGroupSkeletons) + ")";
            continue;
        }
        g.Fit = FitMortality(own, c.Kind, settings);
        if (g.Fit.Settled)
            sum += g.Fit.LogLikelihood;
        else if (unsettled.empty())
            unsettled =
                "the model fitted to " + name + " (" + count + ") did not settle: " + g.Fit.Problem;
    }
    if (names.size() < 2)
        c.Problem = "only one group";
    else if (!pooled.Settled)
        c.Problem = "the model fitted to all did not settle";
    else if (!unsettled.empty())
        c.Problem = unsettled;
    if (!c.Problem.empty())
        return c;
    c.Tested = true;
    // Each group beyond the first brings its own parameter set: 3 parameters and 3 groups give 6.
    // The unsigned subtraction relies on the return above for fewer than two names.
    c.DegreesOfFreedom = static_cast<int>(pooled.Model.Theta.size() * (names.size() - 1));
    // Each group's maximum is at least the pooled one's on its skeletons, so
    // a negative difference is rounding.
    c.Statistic = std::max(0.0, 2 * (sum - pooled.LogLikelihood));
    if (c.Statistic < 1e-6)
        c.Statistic = 0.0;
    c.P = c.Statistic > 0 ? ChiSquareP(c.DegreesOfFreedom, c.Statistic) : 1.0;
    return c;
}

} // namespace vetra
