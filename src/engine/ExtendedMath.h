#pragma once
// Exponential, logarithm and power in long double, the engine's working
// precision. Every evaluation of the engine goes through these, so a value
// computed twice is the same bit for bit.

long double ExpL(long double x);
long double LnL(long double x);
// Real power: an exponent of 0 gives 1, a base of 0 with a positive exponent 0.
long double PowerL(long double base, long double exponent);
