#pragma once
// The abridged life table of a fitted mortality model, from 15 on, in the
// classic columns: of Radix people alive at 15, lx alive at the start of each
// class, dx dying in it, qx = dx / lx, Lx years lived in it, Tx years lived
// from its start on and ex = Tx / lx. The last class, from 110, is open: it
// holds the model's survivors to 110, its hazard carried on beyond the age
// grid as LifeExpectancyAt15 carries it, so e15 is the model's life
// expectancy at 15. A life table describes a stationary population. Standard
// C++ only.

#include "DemographyFit.h"
#include "DemographyModel.h"

#include <vector>

namespace vetra
{

struct LifeTableRow {
    double Age = 0.0;              // start of the class
    bool Open = false;             // the last class, Age and over
    double Deaths = 0.0;           // dx
    double Survivors = 0.0;        // lx
    double DeathProbability = 0.0; // qx
    double YearsLived = 0.0;       // Lx
    double YearsLivedFrom = 0.0;   // Tx
    double Expectancy = 0.0;       // ex
};

struct LifeTable {
    int Step = 5;
    double Radix = 100000.0;
    std::vector<LifeTableRow> Rows; // 15, 15 + Step, ..., 110 (open)
};

// Classes of step years (a divisor of 95: 1 or 5 in use) from 15 to 110.
// Throws std::invalid_argument for another step.
LifeTable MakeLifeTable(const MortalityModel& model, int step = 5);

// Pointwise 2.5 and 97.5 percentiles of lx and ex over the models given
// (bootstrap fits), one per row of a table of that step; empty without models.
struct LifeTableBand {
    std::vector<Interval> Survivors;
    std::vector<Interval> Expectancy;
};
LifeTableBand MakeLifeTableBand(const std::vector<MortalityModel>& models, int step = 5);

} // namespace vetra
