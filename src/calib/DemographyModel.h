#pragma once
// Parametric age-at-death models for a cemetery sample, from 15 years on:
// Gompertz, Gompertz-Makeham and Siler hazards in time since 15, t = age - 15,
//
//   gompertz          h(t) = a exp(b t)
//   gompertz-makeham  h(t) = a exp(b t) + c
//   siler             h(t) = a exp(b t) + c + a1 exp(-b1 t)
//
// every parameter positive. The distribution of age at death is the one of
// survivors to 15, cut at 110 as the age grid is. In a population growing at
// r a year the deaths at age x come from a birth cohort exp(-r (x - 15))
// times as large as those at 15, so the distribution of age at death is the
// stationary one weighted by exp(-r (x - 15)); the hazard, survival and life
// expectancy are the cohorts' own, the same for every r. Standard C++ only.

#include <optional>
#include <string>
#include <vector>

namespace vetra
{

enum class MortalityKind { Gompertz, GompertzMakeham, Siler };

// "gompertz", "gompertz-makeham", "siler".
std::string MortalityName(MortalityKind kind);
// The kind of a name (any case); empty for another name.
std::optional<MortalityKind> ParseMortalityName(const std::string& name);
// Parameter names in the order of MortalityModel::Theta.
std::vector<std::string> MortalityParameterNames(MortalityKind kind);

struct MortalityModel {
    MortalityKind Kind = MortalityKind::GompertzMakeham;
    std::vector<double> Theta; // a, b [, c [, a1, b1]]
    double Growth = 0.0;       // r per year; 0: a stationary population

    // Throws std::invalid_argument unless Theta has the kind's length and
    // every value is finite and positive.
    void Check() const;

    double Hazard(double age) const;
    // Cumulative hazard from 15 to age.
    double CumulativeHazard(double age) const;
    // Survival from 15 to age.
    double Survival(double age) const;
    // Density of age at death at age, given survival to 15 and death by 110
    // (with growth, from the grid's masses weighted at their points).
    double Density(double age) const;
    // Probability of death in each cell of the age grid (the cell of point i
    // spans half a step either side of it, cut at 15 and 110); sums to 1.
    // With growth each cell is weighted at its point.
    std::vector<double> GridMasses() const;
    // Mean age at death of the distribution cut at 110 (with growth, over
    // the grid's masses).
    double MeanAgeAtDeath() const;
    // Life expectancy at 15 of the model (not cut at 110): PersonYearsFrom(15).
    double LifeExpectancyAt15() const;
    // Years lived between from and to per person alive at 15: the integral of
    // Survival, by Simpson's rule at twentieths of a year.
    double PersonYears(double from, double to) const;
    // Years lived from age on per person alive at 15 (the hazard carried on
    // beyond 110).
    double PersonYearsFrom(double age) const;
    // Age at death for u in (0, 1): the inverse of the distribution function
    // (with growth, of the grid's masses, linear within a cell).
    double Quantile(double u) const;
};

// The engine's fixed Gompertz-Makeham hazard A + B exp(C x) (x in years of
// age) as a model of this form.
MortalityModel GompertzMakehamFromHazard(double A, double B, double C);

} // namespace vetra
