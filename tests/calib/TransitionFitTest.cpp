/*
 * Tests the transition fit on data whose true curves are known: draw makes sides from Truth, and
 * FitTransitions has to give the ages and slopes back. SeparationProblem is checked apart, on
 * small hand-made sets that do or do not allow a finite fit. A side is an age with the lowest and
 * highest phase it may be in.
 */
#include "TransitionFit.h"

#include "Prng.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vetra {

namespace
{

// A transition is passed with probability one half where a + b * age is 0, that is at age -a / b:
// here 20, 30 and 50 years.
const std::vector<TransitionEstimate> Truth = {{-6.0, 0.30}, {-6.0, 0.20}, {-6.0, 0.12}};

// Sides drawn from Truth at ages spread evenly over 15..90; with censor > 0,
// that share of sides is reported only as phase 1-2 or 3-4 (a coarsening that
// does not depend on where in the range the side lies).
std::vector<SideObservation> draw(int n, std::uint64_t seed, double censor)
{
    Prng rng(seed);
    std::vector<SideObservation> sides;
    for (int i = 0; i < n; ++i) {
        const double age = 15 + 75 * rng.uniform();
        int phase = 1;
        for (const auto& t : Truth) {
            // This is the chance of passing a transition once the earlier ones are passed, as the
            // first failure ends the loop. At age 30 the second has -6 + 0.20 * 30 = 0, so p is
            // 0.5.
            const double p = 1 / (1 + std::exp(-(t.a + t.b * age)));
            if (rng.uniform() < p)
                ++phase;
            else
                break;
        }
        // The number is drawn even when censor is 0, so one seed gives the same ages and phases
        // for every share. A censored side in phase 3 is stored as 3 to 4.
        if (rng.uniform() < censor)
            sides.push_back({age, phase <= 2 ? 1 : 3, phase <= 2 ? 2 : 4});
        else
            sides.push_back({age, phase, phase});
    }
    return sides;
}

} // namespace

TEST(TransitionFit, RecoversAgesAndSlopes)
{
    for (double censor : {0.0, 0.3}) {
        SCOPED_TRACE(censor);
        const auto sides = draw(6000, 11, censor);
        const TransitionFitResult fit = FitTransitions(sides, 3);
        ASSERT_TRUE(fit.Converged);
        ASSERT_EQ(fit.Transitions.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            const double age = -fit.Transitions[k].a / fit.Transitions[k].b;
            EXPECT_NEAR(age, -Truth[k].a / Truth[k].b, 1.5) << "transition " << k + 1;
            EXPECT_NEAR(fit.Transitions[k].b / Truth[k].b, 1.0, 0.12) << "transition " << k + 1;
        }
        // A maximum: no better than the fit at the true values, nor a step away.
        EXPECT_GE(fit.LogLikelihood, TransitionLogLikelihood(sides, 3, Truth));
        for (size_t k = 0; k < 3; ++k) {
            auto moved = fit.Transitions;
            // One slope is raised by 1 percent while the rest stay at the fitted values, so an
            // error in a single transition cannot hide behind the others.
            moved[k].b *= 1.01;
            EXPECT_GT(fit.LogLikelihood, TransitionLogLikelihood(sides, 3, moved));
        }
    }
}

TEST(TransitionFit, SeparationIsNamed)
{
    // Two transitions part three phases. In "ages separate", phase 1 ends at 30 and higher phases
    // begin at 40, so an ever steeper curve fits ever better and no finite slope is best. In
    // "fine", a side aged 45 is still in phase 1 while one aged 30 is in phase 2.
    struct Case {
        const char* name;
        std::vector<SideObservation> sides;
        std::string problem;
    } cases[] = {
        {"nobody crosses 2",
         {{20, 1, 1}, {40, 2, 2}, {60, 1, 1}, {70, 2, 2}},
         "transition 2 is seen by nobody"},
        {"everybody crosses 1",
         {{20, 2, 2}, {40, 3, 3}, {60, 2, 2}, {70, 3, 3}},
         "transition 1 is seen by everybody"},
        {"ages separate",
         {{20, 1, 1}, {30, 1, 1}, {40, 2, 2}, {50, 3, 3}, {60, 2, 2}},
         "transition 1 separates the ages completely"},
        {"fine", {{20, 1, 1}, {45, 1, 1}, {30, 2, 2}, {50, 3, 3}, {60, 2, 2}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SeparationProblem(c.sides, 2), c.problem) << c.name;
}

TEST(TransitionFit, UninformativeSidesAreIgnored)
{
    auto sides = draw(2000, 5, 0.0);
    const TransitionFitResult plain = FitTransitions(sides, 3);
    // A range over all four phases has probability 1 at any age, so it adds 0 to the
    // log-likelihood and must leave the slopes unchanged.
    for (int i = 0; i < 500; ++i)
        sides.push_back({20.0 + i % 60, 1, 4}); // phase 1 to 4: anything
    const TransitionFitResult padded = FitTransitions(sides, 3);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(padded.Transitions[k].b, plain.Transitions[k].b, 1e-9);
}

} // namespace vetra
