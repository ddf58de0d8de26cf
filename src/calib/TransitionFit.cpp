/*
 * Fits logit transition curves over age to observations that fix each side only to a range of
 * phases. FitTransitions loads the observations into an Objective, starts from flat curves and
 * repeats damped Newton steps: evaluate gives value, gradient and Hessian, choleskySolve gives the
 * step, and a trial is kept only if the likelihood does not fall beyond rounding. The work is done
 * on centred, scaled ages, with intercept and slope of transition k (from 0) at theta[2k] and
 * theta[2k + 1]; toAgeScale converts back at the end. TransitionLogLikelihood reuses the Objective
 * for given parameters, while SeparationProblem examines the raw observations and is not called by
 * the fit.
 */
#include "TransitionFit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vetra {

namespace
{

// Ages enter the fit centred and scaled, so the Newton matrix is well
// conditioned; a = alpha - beta * Centre / Scale, b = beta / Scale.
constexpr double Centre = 50.0;
constexpr double Scale = 20.0;

// One informative observation: u is the scaled age (70 becomes 1), lo and hi the first and last
// phase it may be in, counted from 1.
struct Point {
    double u;
    int lo;
    int hi;
};

// log(1 + exp(x)) without overflow.
double softplus(double x)
{
    // For x = 1000 exp(x) would overflow; the rewritten form gives 1000. log1p keeps the small
    // remainder that 1 + exp would round away.
    return x > 0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x));
}

// Holds the usable observations of one trait. p_ and logp_ are scratch space overwritten for each
// point, so one object must not be evaluated from two threads at once.
class Objective
{
public:
    Objective(const std::vector<SideObservation>& obs, int s) : s_(s), n_(2 * s)
    {
        for (const auto& o : obs) {
            // An upper end below the lower one is raised to it, and one beyond the last phase is
            // cut: with s = 3, Entered 2 and NotOutOf 9 become 2..4. Entered itself is expected to
            // be at most s + 1.
            const int lo = std::max(1, o.Entered);
            const int hi = std::min(s + 1, std::max(lo, o.NotOutOf));
            // A range over all phases has probability 1 whatever theta is, so it would add nothing
            // to the sum or its derivatives.
            if (o.Entered <= 0 || (lo == 1 && hi == s + 1))
                continue;
            points_.push_back({(o.Age - Centre) / Scale, lo, hi});
        }
        p_.resize(s_);
        logp_.resize(s_);
    }

    int size() const { return n_; }
    bool empty() const { return points_.empty(); }

    // Log-likelihood; with derivatives also the gradient and Hessian in theta.
    long double evaluate(const std::vector<double>& theta, std::vector<double>* g,
                         std::vector<double>* h)
    {
        // A range lo..hi has the probability of making transitions 1 .. lo - 1, times that of not
        // making all of lo .. hi. With s = 3 and the range 2..3 this is p1 (1 - p2 p3).
        long double ll = 0;
        if (g) {
            std::fill(g->begin(), g->end(), 0.0);
            std::fill(h->begin(), h->end(), 0.0);
        }
        for (const Point& pt : points_) {
            const int last = std::min(pt.hi, s_); // highest transition touched
            for (int k = 0; k < last; ++k) {
                const double eta = theta[2 * k] + theta[2 * k + 1] * pt.u;
                // Taken from eta rather than as log(p_[k]): at eta = -800 p_ underflows to 0, but
                // its logarithm stays a finite -800.
                logp_[k] = -softplus(-eta);
                p_[k] = 1 / (1 + std::exp(-eta));
            }
            // Transitions made for sure: 1 .. lo - 1.
            for (int k = 0; k < pt.lo - 1; ++k) {
                ll += logp_[k];
                if (g)
                    addTerm(*g, *h, pt.u, k, k, 1 - p_[k], -p_[k] * (1 - p_[k]));
            }
            if (pt.hi > s_)
                continue; // the range reaches the last phase: nothing more to know
            // Not all of transitions lo .. hi made: log(1 - Q), Q their product.
            double logQ = 0;
            for (int k = pt.lo - 1; k < pt.hi; ++k)
                logQ += logp_[k];
            // expm1 keeps the digits of 1 - Q when Q is close to 1.
            const double oneMinusQ = -std::expm1(logQ);
            // Q has rounded to 1, or a value is NaN. The early return leaves g and h half filled,
            // so they must not be used with an infinite result; as a trial value it is rejected by
            // the fit.
            if (!(oneMinusQ > 0))
                return -std::numeric_limits<double>::infinity();
            ll += std::log(oneMinusQ);
            if (!g)
                continue;
            // r is the odds Q / (1 - Q), and the derivative of log(1 - Q) by eta j is -r qj. Check
            // with a single transition at p = 0.5: r = 1, the gradient is -0.5 and the second
            // derivative -2 * 0.25 + 0.25 = -0.25, which is -p (1 - p).
            const double r = std::exp(logQ) / oneMinusQ;
            for (int j = pt.lo - 1; j < pt.hi; ++j) {
                const double qj = 1 - p_[j];
                for (int k = pt.lo - 1; k < pt.hi; ++k) {
                    const double qk = 1 - p_[k];
                    double second = -r / oneMinusQ * qj * qk;
                    if (j == k)
                        second += r * p_[k] * qk;
                    addHessian(*h, pt.u, j, k, second);
                }
                addGradient(*g, pt.u, j, -r * qj);
            }
        }
        return ll;
    }

    // Start: each transition's share of makers among those known either way, flat in age.
    std::vector<double> start() const
    {
        std::vector<double> theta(n_, 0.0);
        // Points whose range straddles the transition count for neither side. The added halves
        // keep the logarithm finite when a count is zero: 3 made and 0 not made start at log(3.5 /
        // 0.5), about 1.95.
        for (int k = 1; k <= s_; ++k) {
            double made = 0, notMade = 0;
            for (const Point& pt : points_) {
                if (pt.lo > k)
                    ++made;
                else if (pt.hi <= k)
                    ++notMade;
            }
            theta[2 * (k - 1)] = std::log((made + 0.5) / (notMade + 0.5));
        }
        return theta;
    }

private:
    void addGradient(std::vector<double>& g, double u, int k, double d)
    {
        g[2 * k] += static_cast<double>(d);
        g[2 * k + 1] += static_cast<double>(d * u);
    }
    // Adds to the 2 by 2 block for transitions j and k in the row-major matrix. It does not mirror
    // the block, so for j != k the caller has to add (k, j) as well.
    void addHessian(std::vector<double>& h, double u, int j, int k, double d)
    {
        const int a = 2 * j, b = 2 * k;
        h[a * n_ + b] += static_cast<double>(d);
        h[a * n_ + b + 1] += static_cast<double>(d * u);
        h[(a + 1) * n_ + b] += static_cast<double>(d * u);
        h[(a + 1) * n_ + b + 1] += static_cast<double>(d * u * u);
    }
    void addTerm(std::vector<double>& g, std::vector<double>& h, double u, int j, int k,
                 double grad, double second)
    {
        addGradient(g, u, k, grad);
        addHessian(h, u, j, k, second);
    }

    int s_;
    int n_;
    std::vector<Point> points_;
    std::vector<double> p_, logp_;
};

// Solves m x = y for a symmetric positive definite m (Cholesky); false when
// m is not positive definite.
bool choleskySolve(std::vector<double> m, int n, const std::vector<double>& y,
                   std::vector<double>& x)
{
    // Works on its own copy of m, replacing the lower triangle by the factor L; the upper triangle
    // is never read.
    for (int j = 0; j < n; ++j) {
        double d = m[j * n + j];
        for (int k = 0; k < j; ++k)
            d -= m[j * n + k] * m[j * n + k];
        // Written as a negation so that NaN is refused too. x has not been touched at this point.
        if (!(d > 0))
            return false;
        d = std::sqrt(d);
        m[j * n + j] = d;
        for (int i = j + 1; i < n; ++i) {
            double s = m[i * n + j];
            for (int k = 0; k < j; ++k)
                s -= m[i * n + k] * m[j * n + k];
            m[i * n + j] = s / d;
        }
    }
    x = y;
    // Forward substitution with L, then backward with its transpose, both in place in x.
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < i; ++k)
            x[i] -= m[i * n + k] * x[k];
        x[i] /= m[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int k = i + 1; k < n; ++k)
            x[i] -= m[k * n + i] * x[k];
        x[i] /= m[i * n + i];
    }
    return true;
}

std::vector<TransitionEstimate> toAgeScale(const std::vector<double>& theta)
{
    std::vector<TransitionEstimate> out(theta.size() / 2);
    for (size_t k = 0; k < out.size(); ++k) {
        // A scaled intercept of 0 and slope of 2 give b = 0.1 and a = -5, a curve that passes one
        // half at age 50.
        out[k].b = theta[2 * k + 1] / Scale;
        out[k].a = theta[2 * k] - theta[2 * k + 1] * Centre / Scale;
    }
    return out;
}

} // namespace

std::string SeparationProblem(const std::vector<SideObservation>& observations, int numStages)
{
    for (int k = 1; k <= numStages; ++k) {
        int made = 0, notMade = 0;
        double youngestMade = std::numeric_limits<double>::infinity();
        double oldestNotMade = -std::numeric_limits<double>::infinity();
        for (const auto& o : observations) {
            if (o.Entered <= 0)
                continue;
            // Entered beyond k proves the transition made, an upper end at or below k proves it
            // not made. A range across k proves neither and is left out.
            if (o.Entered > k) {
                ++made;
                youngestMade = std::min(youngestMade, o.Age);
            } else if (std::max(o.Entered, o.NotOutOf) <= k) {
                ++notMade;
                oldestNotMade = std::max(oldestNotMade, o.Age);
            }
        }
        const std::string t = "transition " + std::to_string(k);
        if (made == 0)
            return t + " is seen by nobody";
        if (notMade == 0)
            return t + " is seen by everybody";
        // When everyone who crossed is older than everyone who did not, a steeper slope always
        // fits better, so no finite maximum exists. One shared age is enough to pass this test.
        if (oldestNotMade < youngestMade)
            return t + " separates the ages completely";
    }
    return {};
}

double TransitionLogLikelihood(const std::vector<SideObservation>& observations, int numStages,
                               const std::vector<TransitionEstimate>& parameters)
{
    Objective f(observations, numStages);
    std::vector<double> theta(2 * numStages);
    for (int k = 0; k < numStages; ++k) {
        // The inverse of toAgeScale: b = 0.1 and a = -5 return to slope 2 and intercept 0.
        // parameters needs at least numStages entries.
        theta[2 * k + 1] = parameters[k].b * Scale;
        theta[2 * k] = parameters[k].a + parameters[k].b * Centre;
    }
    return static_cast<double>(f.evaluate(theta, nullptr, nullptr));
}

TransitionFitResult FitTransitions(const std::vector<SideObservation>& observations, int numStages,
                                   int maxIterations)
{
    TransitionFitResult result;
    Objective f(observations, numStages);
    const int n = f.size();
    std::vector<double> theta = f.start();
    std::vector<double> g(n), h(n * n), step(n), trial(n), m(n * n);
    // With nothing to learn from, the start values are all zero and go back with Converged still
    // false.
    if (f.empty()) {
        result.Transitions = toAgeScale(theta);
        return result;
    }
    long double ll = f.evaluate(theta, &g, &h);
    double lambda = 1e-4;
    for (int it = 1; it <= maxIterations; ++it) {
        result.Iterations = it;
        bool accepted = false;
        // Retries from the same theta with ten times the damping until a step is accepted; g and h
        // stay valid because they are recomputed only after acceptance.
        while (!accepted && lambda < 1e12) {
            for (int i = 0; i < n * n; ++i)
                m[i] = -h[i];
            // Damping follows each parameter's own curvature, and the floor of 1e-6 still acts
            // where the curvature is nearly zero. Large values shorten the step and help make m
            // positive definite.
            for (int i = 0; i < n; ++i)
                m[i * n + i] += lambda * std::max(std::abs(h[i * n + i]), 1e-6);
            if (!choleskySolve(m, n, g, step)) {
                lambda *= 10;
                continue;
            }
            for (int i = 0; i < n; ++i)
                trial[i] = theta[i] + step[i];
            const long double trialLl = f.evaluate(trial, nullptr, nullptr);
            // The small allowance accepts a step whose loss is only rounding; without it the
            // search could stall at the optimum.
            if (trialLl >= ll - 1e-12 * (1 + std::abs(ll))) {
                accepted = true;
                theta = trial;
                // Must be taken before ll is overwritten on the next line.
                const long double gain = trialLl - ll;
                ll = f.evaluate(theta, &g, &h);
                lambda = std::max(lambda / 10, 1e-10);
                double largest = 0;
                for (double s : step)
                    largest = std::max(largest, std::abs(s));
                // A tiny step is enough alone; a moderately small one counts only if the
                // likelihood has also stopped growing. Steps are in scaled units.
                if (largest < 1e-7 || (largest < 1e-4 && gain < 1e-11 * (1 + std::abs(ll)))) {
                    result.Converged = true;
                }
            } else {
                lambda *= 10;
            }
        }
        if (!accepted) {
            // No step improves: at the optimum when the gradient has vanished.
            double largest = 0;
            for (double d : g)
                largest = std::max(largest, std::abs(d));
            result.Converged = largest < 1e-6 * (1 + std::abs(static_cast<double>(ll)));
            break;
        }
        if (result.Converged)
            break;
    }
    // A finite optimum has modest values on the scaled ages.
    for (double t : theta)
        if (!std::isfinite(t) || std::abs(t) > 60)
            result.Converged = false;
    // Estimates are filled in even when the fit did not converge, so callers have to look at
    // Converged.
    result.Transitions = toAgeScale(theta);
    result.LogLikelihood = static_cast<double>(ll);
    return result;
}

} // namespace vetra
