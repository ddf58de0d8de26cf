#pragma once
// What a demography's numbers do not say by themselves, as sentences printed
// beside them: a sample too small for its intervals, posteriors piled up at
// an end of the age grid. Standard C++ only.

#include <optional>
#include <string>
#include <vector>

namespace vetra
{

// Below this many skeletons the intervals are not what they say.
constexpr int SmallCemetery = 30;

// A warning for a sample of fewer than SmallCemetery skeletons.
std::optional<std::string> SmallSampleWarning(int skeletons);

// A warning when more than half of the posterior modes lie within 5 years of
// an end of the age grid (15 or 110).
std::optional<std::string> GridEdgeWarning(const std::vector<double>& posteriorModes);

} // namespace vetra
