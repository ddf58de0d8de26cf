#pragma once
// Maximum-likelihood fit of the transitions of one trait. Each observation is
// one side of one individual: the phase range Entered..NotOutOf at an age,
// with likelihood P(Entered) - P(NotOutOf + 1) under the logit transition model.
// The fit maximises the full likelihood over every a and b of the trait at once
// by damped Newton steps (Levenberg-Marquardt) on exact derivatives.

#include <string>
#include <vector>

namespace vetra {

struct SideObservation {
    double Age = 0.0;
    int Entered = 0;  // phase 1 .. S + 1
    int NotOutOf = 0; // phase Entered .. S + 1
};

struct TransitionEstimate {
    double a = 0.0;
    double b = 0.0;
};

struct TransitionFitResult {
    std::vector<TransitionEstimate> Transitions; // one per transition
    bool Converged = false;
    int Iterations = 0;
    double LogLikelihood = 0.0;
};

// Why a fit would have no finite estimate, or "" when none is seen: a transition
// that no observation is known to have made ("seen by nobody"), that every
// informative observation has made ("seen by everybody"), or whose crossers are
// all older than those who have not crossed (complete separation by age).
std::string SeparationProblem(const std::vector<SideObservation>& observations, int numStages);

// Fits the numStages transitions. Observations carrying no information
// (phase 1 to S + 1) are ignored.
TransitionFitResult FitTransitions(const std::vector<SideObservation>& observations, int numStages,
                                   int maxIterations = 200);

// Log-likelihood of the observations under given parameters (for tests and checks).
double TransitionLogLikelihood(const std::vector<SideObservation>& observations, int numStages,
                               const std::vector<TransitionEstimate>& parameters);

} // namespace vetra
