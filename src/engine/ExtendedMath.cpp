#include "ExtendedMath.h"

#include <cmath>

long double ExpL(long double x)
{
    return std::exp(x);
}

long double LnL(long double x)
{
    return std::log(x);
}

long double PowerL(long double base, long double exponent)
{
    if (exponent == 0.0L)
        return 1.0L;
    if (base == 0.0L)
        return exponent > 0.0L ? 0.0L : HUGE_VALL;
    return std::pow(base, exponent);
}
