// Targets: fit on 2,000 individuals with every trait scored under 2 s;
// validate on 10,000 individuals under 5 s; 10-fold cross-validation of
// 2,000 individuals (ten fits and estimates, and the in-sample fit) under 10 s. Samples are
// simulated from the generating model (every trait of every individual scored) before timing.

#include "Calibration.h"
#include "CrossValidation.h"
#include "ParameterModel.h"
#include "ReferenceSample.h"
#include "Simulation.h"
#include "Validation.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace vetra
{

namespace
{

std::string simulatedCsv(int n, std::uint64_t seed)
{
    SimulationOptions o;
    o.Count = n;
    o.Seed = seed;
    std::ostringstream out;
    SimulateReferenceSample(ReadParameterModel(VETRA_GENERATING_FILE), o, out);
    return out.str();
}

// The whole of `vetra-cli fit`: read the template and the sample, read the
// phases through the analysis set-up, fit, derive Resvar, write the file.
void BM_Fit2000(benchmark::State& state)
{
    const std::string csv = simulatedCsv(2000, 1);
    for (auto _ : state) {
        const ParameterModel model = ReadParameterModel(VETRA_GENERATING_FILE);
        std::istringstream in(csv);
        const ReferenceSample sample = ReadReferenceSample(in, "bench.csv", model);
        const auto people = ObserveSample(sample, model, VETRA_GENERATING_FILE);
        const CalibrationResult result = Calibrate(model, people, CalibrationOptions{});
        std::ostringstream out;
        WriteParameterModel(result.Model, out);
        benchmark::DoNotOptimize(out.str().size());
    }
}
BENCHMARK(BM_Fit2000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole of `vetra-cli validate` without printing: the full analysis of
// every individual and the summaries.
void BM_Validate10000(benchmark::State& state)
{
    const std::string csv = simulatedCsv(10000, 2);
    for (auto _ : state) {
        const ParameterModel model = ReadParameterModel(VETRA_GENERATING_FILE);
        std::istringstream in(csv);
        const ReferenceSample sample = ReadReferenceSample(in, "bench.csv", model);
        const ValidationResult v = ValidateSample(sample, VETRA_GENERATING_FILE, "archeological");
        benchmark::DoNotOptimize(ValidationReportText(v).size());
    }
}
BENCHMARK(BM_Validate10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole of `vetra-cli validate --folds 10` without printing.
void BM_CrossValidate2000(benchmark::State& state)
{
    const std::string csv = simulatedCsv(2000, 3);
    for (auto _ : state) {
        const ParameterModel model = ReadParameterModel(VETRA_GENERATING_FILE);
        std::istringstream in(csv);
        const ReferenceSample sample = ReadReferenceSample(in, "bench.csv", model);
        const CrossValidationResult cv =
            CrossValidate(model, VETRA_GENERATING_FILE, sample, CrossValidationOptions{});
        benchmark::DoNotOptimize(CrossValidationText(cv).size());
    }
}
BENCHMARK(BM_CrossValidate2000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

} // namespace vetra

BENCHMARK_MAIN();
