// A reference sample, and optionally the template it is fitted to, as `fit`
// reads them: the input is the sample, or a template, a line "%%" and the
// sample. The fitted file must read back. Refusals naming file and line are
// expected; anything else ends the run.

#include "Calibration.h"
#include "EngineErrors.h"
#include "ParameterModel.h"
#include "ReferenceSample.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace vetra;

namespace
{

// Takes each input through reading the model, reading the sample against it, observing the
// individuals and fitting, then writes the fitted model to memory and parses it again. The
// engine's listed errors end an input quietly at whichever stage they arise, except that an
// EInOutError from the final parse traps. The built-in template and the path of the template file
// are set up once and shared by all inputs of the process.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string fixedTemplate = ReadWhole(VETRA_SOURCE_DIR "/tests/data/calib/small-model.dat");
    // The process number keeps fuzzers running side by side from overwriting each other's
    // template.
    static const std::string templatePath =
        (std::filesystem::temp_directory_path() /
         ("vetra-fuzz-template-" + std::to_string(getpid()) + ".dat"))
            .string();

    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string templ = fixedTemplate;
    std::string sample = input;
    // The first separator splits the input, and the template keeps its last newline: "A\n%%\nB"
    // gives the template "A\n" and the sample "B". Without a separator the whole input is the
    // sample.
    const std::size_t cut = input.find("\n%%\n");
    if (cut != std::string::npos) {
        templ = input.substr(0, cut + 1);
        sample = input.substr(cut + 4);
    }
    {
        // The block closes the file, so the text is on disk before ObserveSample is given its
        // path.
        std::ofstream out(templatePath, std::ios::binary | std::ios::trunc);
        out << templ;
    }
    try {
        std::istringstream templText(templ);
        const ParameterModel model = ReadParameterModel(templText, templatePath);
        std::istringstream sampleText(sample);
        const ReferenceSample ref = ReadReferenceSample(sampleText, "sample.csv", model);
        const std::vector<ObservedIndividual> people = ObserveSample(ref, model, templatePath);
        if (people.empty())
            return 0;
        CalibrationOptions options;
        // Lowered to 1 so that very small samples can reach the fit.
        options.MinIndividuals = 1;
        const CalibrationResult result = Calibrate(model, people, options);
        std::ostringstream written;
        WriteParameterModel(result.Model, written);
        std::istringstream back(written.str());
        // This inner handler is needed because the outer one would take the same error for an
        // ordinary refusal of the input.
        try {
            ReadParameterModel(back, "fitted.dat");
        } catch (const EInOutError& e) {
            std::fprintf(stderr, "the fitted file does not read back: %s\n", e.what());
            __builtin_trap();
        }
    } catch (const EInOutError&) {
    } catch (const EWrongParameterVersion&) {
    } catch (const EAssertionFailed&) {
    } catch (const ETableError&) {
    }
    return 0;
}
