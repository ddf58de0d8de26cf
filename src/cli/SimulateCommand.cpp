#include "SimulateCommand.h"

#include "DemographyModel.h"
#include "ParameterModel.h"
#include "SaveFile.h"
#include "Simulation.h"

#include <QFile>

#include <iostream>
#include <sstream>

namespace vetra
{

namespace
{

const char* SimulateHelp =
    "Usage: vetra-cli simulate --params FILE --n N --seed S\n"
    "                          [--hazard archeological|forensic |\n"
    "                           --model gompertz|gompertz-makeham|siler --theta LIST]\n"
    "                          [--sex Female|Male|mixed] [--race White|Black|Unknown|mixed]\n"
    "                          [--complex-spread YEARS] [--misscored SHARE] [--out CSV]\n"
    "\n"
    "Draws a known-age reference sample from a parameter file: ages at death from\n"
    "the Gompertz-Makeham model of the hazard (from 15, cut at 110), phases of every\n"
    "trait and side from the file's transitions (in each individual's sex/race\n"
    "column), scores as the lowest score of each phase. The same seed gives the same\n"
    "file on every machine.\n"
    "\n"
    "  --hazard   default archeological\n"
    "  --model    draw the ages from this model instead, with hazard in t = age - 15\n"
    "             gompertz a exp(b t); gompertz-makeham a exp(b t) + c;\n"
    "             siler a exp(b t) + c + a1 exp(-b1 t) (from 15, cut at 110)\n"
    "  --theta    its parameters, comma-separated in that order, e.g. 0.004,0.07,0.012\n"
    "  --sex      default mixed (half Female, half Male)\n"
    "  --race     default mixed (half White, half Black)\n"
    "  --complex-spread YEARS  extra variance: each complex's phases drawn at the age\n"
    "             plus one normal deviate of this SD shared by its traits (default 0)\n"
    "  --misscored SHARE  extra variance: this share of traits (0 to 1) takes a phase\n"
    "             drawn uniformly among the trait's phases (default 0)\n"
    "  --out      default: standard output\n"
    "\n"
    "Exit status: 0 written, 1 failed (bad file), 2 wrong command line.\n";

} // namespace

int SimulateCommand::run(const QStringList& args)
{
    CliOptions options("simulate", SimulateHelp);
    for (const char* name : {"params", "n", "seed", "hazard", "model", "theta", "sex", "race",
                             "complex-spread", "misscored", "out"})
        options.addValueOption(name, "VALUE");
    if (!options.parse(args, 0))
        return ExitOk;
    SimulationOptions sim;
    const QString params = options.required("params");
    bool ok = false;
    sim.Count = options.required("n").toInt(&ok);
    if (!ok || sim.Count < 0)
        throw UsageError("--n needs a whole number of individuals, 0 or more");
    sim.Seed = options.required("seed").toULongLong(&ok);
    if (!ok)
        throw UsageError("--seed needs a whole number from 0 to 18446744073709551615");
    if (options.isSet("hazard")) {
        const QString h = options.value("hazard").toLower();
        if (h != "archeological" && h != "forensic")
            throw UsageError("--hazard must be archeological or forensic");
        sim.Hazard = h.toStdString();
    }
    if (options.isSet("model") || options.isSet("theta")) {
        if (options.isSet("hazard"))
            throw UsageError("--hazard and --model exclude each other");
        const auto kind = ParseMortalityName(options.required("model").toStdString());
        if (!kind)
            throw UsageError("unknown model '" + options.value("model").toStdString() +
                             "': gompertz, gompertz-makeham or siler");
        MortalityModel mortality{*kind, {}};
        for (const QString& part : options.required("theta").split(',')) {
            bool number = false;
            mortality.Theta.push_back(part.trimmed().toDouble(&number));
            if (!number)
                throw UsageError("--theta needs numbers separated by commas, not '" +
                                 part.toStdString() + "'");
        }
        try {
            mortality.Check();
        } catch (const std::invalid_argument& e) {
            throw UsageError(std::string("--theta: ") + e.what());
        }
        // Ages that all fall within a year (at 15, or piled up at 110) make a
        // sample that shows no transition at all.
        const double low = mortality.Quantile(0.01);
        const double high = mortality.Quantile(0.99);
        if (!(high - low >= 1.0))
            throw UsageError("--theta " + options.value("theta").toStdString() +
                             " gives a degenerate sample: 98 % of the ages at death lie between " +
                             QString::number(low, 'f', 1).toStdString() + " and " +
                             QString::number(high, 'f', 1).toStdString() + " years");
        sim.AgeQuantile = [mortality](double u) { return mortality.Quantile(u); };
    }
    if (options.isSet("sex")) {
        const QString s = options.value("sex");
        if (s.compare("mixed", Qt::CaseInsensitive) != 0 &&
            s.compare("female", Qt::CaseInsensitive) != 0 &&
            s.compare("male", Qt::CaseInsensitive) != 0)
            throw UsageError("--sex must be Female, Male or mixed");
        sim.Sex = s.toStdString();
    }
    if (options.isSet("race")) {
        const QString r = options.value("race");
        if (r.isEmpty())
            throw UsageError("--race needs a value: White, Black, Unknown or mixed");
        sim.Race = r.toStdString();
    }
    if (options.isSet("complex-spread")) {
        sim.ComplexAgeSpread = options.value("complex-spread").toDouble(&ok);
        if (!ok || !(sim.ComplexAgeSpread >= 0) || sim.ComplexAgeSpread > 100)
            throw UsageError("--complex-spread needs years from 0 to 100");
    }
    if (options.isSet("misscored")) {
        sim.MisscoredShare = options.value("misscored").toDouble(&ok);
        if (!ok || !(sim.MisscoredShare >= 0) || sim.MisscoredShare > 1)
            throw UsageError("--misscored needs a share from 0 to 1");
    }
    requireFile(params, "parameter file");
    const ParameterModel model = ReadParameterModel(params.toStdString());
    // The sample is made in memory and then saved whole: about three bytes a
    // score cell and forty for the rest of a row, held twice while saved.
    std::size_t cells = 0;
    for (const ComplexParameters& complex : model.Complexes)
        for (const TraitParameters& trait : complex.Traits)
            cells += trait.ScoreColumns().size();
    requireMemory("--n " + std::to_string(sim.Count),
                  2.0 * double(sim.Count) * (40.0 + 3.0 * double(cells)));
    std::ostringstream text;
    SimulateReferenceSample(model, sim, text);
    if (options.isSet("out")) {
        SaveFile(QFile::encodeName(options.value("out")).toStdString(), text.str());
    } else {
        std::cout << text.str() << std::flush;
    }
    return ExitOk;
}

CliCommand SimulateCommand::command()
{
    return {"simulate", "draw a known-age reference sample from a parameter file",
            SimulateCommand::run};
}

} // namespace vetra
