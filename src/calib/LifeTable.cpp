/*
 * Builds a life table from a mortality model in two passes and summarises many such tables as
 * percentile bands. The forward pass fills what a class can know by itself: survivors, deaths and
 * years lived. The backward pass adds up the years still to come, from which the expectancy
 * follows. The band function makes one table per model and compares them row by row.
 */
#include "LifeTable.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace vetra
{

namespace
{

constexpr int FirstAge = 15;
constexpr int LastAge = 110;

} // namespace

LifeTable MakeLifeTable(const MortalityModel& model, int step)
{
    // Testing step < 1 first keeps zero out of the remainder. The span is 95 years, so a step of 5
    // gives 19 closed classes and the open one, while 10 leaves 5 over and throws.
    if (step < 1 || (LastAge - FirstAge) % step != 0)
        throw std::invalid_argument("a life table's classes must divide 15 to 110 evenly, not " +
                                    std::to_string(step) + " years");
    LifeTable table;
    table.Step = step;
    for (int age = FirstAge; age <= LastAge; age += step) {
        LifeTableRow row;
        row.Age = age;
        row.Open = age == LastAge;
        const double alive = model.Survival(age);
        row.Survivors = table.Radix * alive;
        if (row.Open) {
            row.Deaths = row.Survivors;
            row.DeathProbability = 1.0;
            row.YearsLived = table.Radix * model.PersonYearsFrom(age);
        } else {
            // S(x) - S(x + n) without cancellation.
            const double dying = alive * -std::expm1(model.CumulativeHazard(age) -
                                                     model.CumulativeHazard(age + step));
            row.Deaths = table.Radix * dying;
            row.DeathProbability = alive > 0 ? dying / alive : 1.0;
            row.YearsLived = table.Radix * model.PersonYears(age, age + step);
        }
        table.Rows.push_back(row);
    }
    // Runs from the oldest class down because each total includes the classes after it. Where
    // nobody survives, the expectancy is set to 0 instead of dividing by zero.
    double from = 0.0;
    for (auto row = table.Rows.rbegin(); row != table.Rows.rend(); ++row) {
        from += row->YearsLived;
        row->YearsLivedFrom = from;
        row->Expectancy = row->Survivors > 0 ? from / row->Survivors : 0.0;
    }
    return table;
}

LifeTableBand MakeLifeTableBand(const std::vector<MortalityModel>& models, int step)
{
    std::vector<LifeTable> tables;
    for (const MortalityModel& m : models)
        tables.push_back(MakeLifeTable(m, step));
    LifeTableBand band;
    if (tables.empty())
        return band;
    // One step for all models means equal row counts, so the first table's size holds for the
    // others.
    const std::size_t rows = tables.front().Rows.size();
    std::vector<double> lx(tables.size()), ex(tables.size());
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t m = 0; m < tables.size(); ++m) {
            lx[m] = tables[m].Rows[r].Survivors;
            ex[m] = tables[m].Rows[r].Expectancy;
        }
        band.Survivors.push_back({Percentile(lx, 0.025), Percentile(lx, 0.975)});
        band.Expectancy.push_back({Percentile(ex, 0.025), Percentile(ex, 0.975)});
    }
    return band;
}

} // namespace vetra
