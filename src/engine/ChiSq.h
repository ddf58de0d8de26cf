#pragma once
// Upper-tail probability of the chi-square distribution, for the consistency
// tests of the estimates. Arithmetic in long double; arguments and results double.

namespace vetra {

// Probability that a chi-square variable with DF degrees of freedom exceeds
// Chi2. Throws EAssertionFailed "Chi2 called by illegal input" when DF <= 0,
// Chi2 < 0 or either is NaN, and EChiSquareNotConverged when the expansion
// does not settle within its cap. Chi2 = +inf gives NaN.
double ChiSquareP(double DF, double Chi2);

// ln Gamma(x), x > 0.
double LnGamma(double x);

// Regularised lower incomplete gamma function P(a, x); LnGammaA = LnGamma(a).
// Throws EChiSquareNotConverged when its expansion does not settle.
double IncompleteGammaP(double a, double x, double LnGammaA);

} // namespace vetra
