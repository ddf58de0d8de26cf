#include "DemographyProfile.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace vetra
{

namespace
{

// Half the 95 % quantile of chi-square with one degree of freedom.
constexpr double HalfQuantile = 3.841458820694124 / 2;
// The drop of the log-likelihood an end is traced to, within this.
constexpr double DropTolerance = 2e-3;

using Function = std::function<double(const std::vector<double>&)>;

struct Point {
    std::vector<double> X; // log theta
    double Drop = 0.0;     // log-likelihood below the maximum
    double G = 0.0;
};

class EndTracer
{
public:
    // own: the coordinate g is (a parameter's profile), or -1.
    EndTracer(const LikelihoodCurves& curves, const MortalityFit& fit, Function g, int own,
              double sign, int& evaluations)
        : Curves(curves), Fit(fit), G(std::move(g)), Own(own), Sign(sign), Evaluations(evaluations)
    {
        for (double t : fit.Model.Theta)
            Centre.push_back(std::log(t));
        Frozen.assign(Centre.size(), false);
        Top = negLogLik(Centre);
    }

    // The end of the profile interval of g on the side of Sign; wald is the
    // Wald standard deviation of g, which sets the first multiplier. False
    // when the profile cannot be traced.
    bool Trace(double wald, ProfileEnd& end)
    {
        if (Own >= 0)
            return traceHeld(wald, end);
        Point low{Centre, 0.0, G(Centre)};
        double lambdaLow = 0.0;
        double lambda = 1.96 / std::max(wald, 1e-12);
        Point high;
        // Grow the multiplier until the log-likelihood has fallen far enough.
        for (int doubling = 0; doubling < 60; ++doubling) {
            if (!solve(lambda, low.X, high))
                return false;
            if (high.Drop >= HalfQuantile)
                break;
            if (ownAtBound(high)) {
                end = openEnd(high);
                return true;
            }
            low = high;
            lambdaLow = lambda;
            lambda *= 2;
        }
        if (high.Drop < HalfQuantile) {
            end = openEnd(high);
            return true;
        }
        // Then narrow the bracket until the drops at its ends are close; the
        // end lies between their values of g, in proportion to the drops.
        double lambdaHigh = lambda;
        for (int i = 0; i < 40 && high.Drop - low.Drop > DropTolerance; ++i) {
            const double mid =
                lambdaLow > 0 ? std::sqrt(lambdaLow * lambdaHigh) : (lambdaLow + lambdaHigh) / 2;
            Point p;
            if (!solve(mid, low.X, p))
                return false;
            if (p.Drop < HalfQuantile) {
                low = p;
                lambdaLow = mid;
            } else {
                high = p;
                lambdaHigh = mid;
            }
        }
        end.Open = false;
        end.Value = low.G;
        if (high.Drop > low.Drop)
            end.Value += (HalfQuantile - low.Drop) / (high.Drop - low.Drop) * (high.G - low.G);
        return true;
    }

private:
    double negLogLik(const std::vector<double>& x)
    {
        ++Evaluations;
        return NegativeLogLikelihoodAt(Curves, Fit.Model.Kind, Fit.Model.Growth, x);
    }

    bool ownAtBound(const Point& p) const { return Own >= 0 && AtSearchBound(p.X[Own]); }

    // An end the likelihood does not reach: g's own parameter at its bound
    // (beyond: past it) runs to 0 or infinity.
    ProfileEnd openEnd(const Point& p, bool beyond = false) const
    {
        constexpr double Infinity = std::numeric_limits<double>::infinity();
        if (Own >= 0 && (beyond || AtSearchBound(p.X[std::size_t(Own)])))
            return {Sign < 0 ? -Infinity : Infinity, true};
        return {p.G, true};
    }

    // The maximum of log L + Sign lambda g from start (with holdOwn, of log L
    // with g's own parameter held where start has it). A parameter other
    // than g's own that runs to a bound stays there from then on: the
    // likelihood no longer changes along it, and the search goes on over the
    // others.
    bool solve(double lambda, const std::vector<double> start, Point& p, bool holdOwn = false)
    {
        std::vector<std::size_t> free;
        std::vector<double> z;
        for (std::size_t q = 0; q < start.size(); ++q)
            if (!Frozen[q] && !(holdOwn && int(q) == Own)) {
                free.push_back(q);
                z.push_back(start[q]);
            }
        std::vector<double> x = start;
        const Function objective = [&](const std::vector<double>& y) {
            for (std::size_t i = 0; i < free.size(); ++i)
                x[free[i]] = y[i];
            const double f = negLogLik(x);
            return std::isfinite(f) ? f - Sign * lambda * G(x) : f;
        };
        LocalMinimum m = MinimiseNear(objective, z, 4000);
        if (!std::isfinite(m.F))
            return false;
        // Once more from there: along a flat ridge the first search may stop
        // short, and a drop too large would end the interval early.
        if (!m.Converged)
            m = MinimiseNear(objective, m.X, 4000);
        p.X = start;
        for (std::size_t i = 0; i < free.size(); ++i)
            p.X[free[i]] = m.X[i];
        p.Drop = negLogLik(p.X) - Top;
        p.G = G(p.X);
        for (std::size_t q = 0; q < p.X.size(); ++q)
            if (!holdOwn && int(q) != Own && AtSearchBound(p.X[q]))
                Frozen[q] = true;
        return true;
    }

    // A parameter's end: the parameter held at values stepping out from the
    // estimate, the others maximised from where the last step left them (so
    // the search follows the ridge, however flat), until the drop reaches
    // the quantile's half or the parameter its bound; then the last step
    // halved until the drops at its ends are close.
    bool traceHeld(double wald, ProfileEnd& end)
    {
        const std::size_t own = std::size_t(Own);
        Point low{Centre, 0.0, Centre[own]};
        Point high = low;
        double step = 0.5 * std::max(wald, 1e-3), lastStep = 0.0;
        for (int i = 0, tries = 0;; ++i) {
            // From where the last step left the others and from there carried
            // on along the ridge as the last step moved them; the better.
            Point next = high, ahead = high;
            next.X[own] += Sign * step;
            ahead.X[own] = next.X[own];
            if (lastStep > 0)
                for (std::size_t q = 0; q < ahead.X.size(); ++q)
                    if (q != own)
                        ahead.X[q] += (high.X[q] - low.X[q]) * step / lastStep;
            const bool solved = i < 80 && solve(0.0, next.X, next, true);
            if (lastStep > 0 && solve(0.0, ahead.X, ahead, true) &&
                (!solved || ahead.Drop < next.Drop))
                next = ahead;
            else if (!solved) {
                // Past the bound: a shorter step, until it is short.
                if (++tries == 20 || i >= 80) {
                    end = openEnd(high, true);
                    return true;
                }
                step /= 2;
                continue;
            }
            low = high;
            high = next;
            if (high.Drop >= HalfQuantile)
                break;
            if (ownAtBound(high)) {
                end = openEnd(high);
                return true;
            }
            lastStep = step;
            step *= 1.5;
        }
        for (int i = 0; i < 60 && high.Drop - low.Drop > DropTolerance; ++i) {
            // From low and from halfway to high (unless high ran to a bound);
            // the better.
            Point p = low, half = low;
            p.X[own] = (low.X[own] + high.X[own]) / 2;
            for (std::size_t q = 0; q < half.X.size(); ++q)
                half.X[q] = (low.X[q] + high.X[q]) / 2;
            if (!solve(0.0, p.X, p, true))
                return false;
            if (!std::any_of(high.X.begin(), high.X.end(), AtSearchBound) &&
                solve(0.0, half.X, half, true) && half.Drop < p.Drop)
                p = half;
            (p.Drop < HalfQuantile ? low : high) = p;
        }
        end.Open = false;
        end.Value = low.G;
        if (high.Drop > low.Drop)
            end.Value += (HalfQuantile - low.Drop) / (high.Drop - low.Drop) * (high.G - low.G);
        return true;
    }

    const LikelihoodCurves& Curves;
    const MortalityFit& Fit;
    Function G;
    int Own;
    double Sign;
    int& Evaluations;
    std::vector<double> Centre;
    std::vector<bool> Frozen;
    double Top = 0.0;
};

} // namespace

ProfileIntervals ProfileLikelihoodIntervals(const LikelihoodCurves& curves, const MortalityFit& fit)
{
    ProfileIntervals out;
    const std::size_t k = fit.Model.Theta.size();
    if (!fit.Converged || fit.Covariance.size() != k * k)
        return out;
    // Both ends of g's interval; false when either cannot be traced.
    const auto trace = [&](const Function& g, int own, double wald, ProfileInterval& interval) {
        interval.Found = true;
        for (const double sign : {-1.0, 1.0}) {
            EndTracer tracer(curves, fit, g, own, sign, out.Evaluations);
            if (!tracer.Trace(wald, sign < 0 ? interval.Low : interval.High)) {
                interval.Found = false;
                return;
            }
        }
    };
    for (std::size_t p = 0; p < k; ++p) {
        ProfileInterval interval;
        trace([p](const std::vector<double>& x) { return x[p]; }, int(p),
              std::sqrt(fit.Covariance[p * k + p]), interval);
        // Traced on log theta.
        for (ProfileEnd* e : {&interval.Low, &interval.High})
            e->Value = std::exp(e->Value);
        out.Theta.push_back(interval);
    }
    const MortalityKind kind = fit.Model.Kind;
    const double growth = fit.Model.Growth;
    const Function meanAge = [kind, growth](const std::vector<double>& x) {
        std::vector<double> theta(x.size());
        std::transform(x.begin(), x.end(), theta.begin(), [](double v) { return std::exp(v); });
        return MortalityModel{kind, theta, growth}.MeanAgeAtDeath();
    };
    trace(meanAge, -1, (fit.MeanAgeInterval.High - fit.MeanAgeInterval.Low) / (2 * 1.96),
          out.MeanAge);
    return out;
}

} // namespace vetra
