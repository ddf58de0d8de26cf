// ta_parameters: a parameter file read by the engine's one reader, kept as
// its bytes so that an object saved with the session analyses the same.

#include "RGlue.h"

#include <fstream>
#include <sstream>

using namespace vetra;

namespace
{

bool ReadBytes(const std::string& Path, std::string& Bytes)
{
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    Bytes = text.str();
    return !in.bad();
}

} // namespace

Rcpp::List r::ParametersObject(const std::string& path, const std::string& bytes)
{
    const ParameterSet set = ParseParameterSet(path, bytes);
    std::vector<std::string> complex, trait, stages;
    std::vector<int> sides, transitions;
    for (const ParameterComplex& c : set.Complexes)
        for (const ParameterTrait& t : c.Traits) {
            complex.push_back(c.Name);
            trait.push_back(t.Prefix);
            sides.push_back(t.Sides == 1 ? 1 : 2);
            transitions.push_back(t.Stages);
            stages.push_back(ValidStages(t));
        }
    Rcpp::RawVector raw(bytes.size());
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    Rcpp::DataFrame traits = Rcpp::DataFrame::create(
        Rcpp::Named("complex") = complex, Rcpp::Named("trait") = trait,
        Rcpp::Named("sides") = sides, Rcpp::Named("transitions") = transitions,
        Rcpp::Named("stages") = stages, Rcpp::Named("stringsAsFactors") = false);
    return Rcpp::List::create(
        Rcpp::Named("path") = set.Path, Rcpp::Named("sha256") = set.Sha256,
        Rcpp::Named("version") = set.VersionLine, Rcpp::Named("comment") = set.FirstComment,
        Rcpp::Named("demonstration") = set.Demonstration, Rcpp::Named("columns") = set.Columns,
        Rcpp::Named("resvar") = set.Resvar, Rcpp::Named("traits") = traits,
        Rcpp::Named("bytes") = raw);
}

// [[Rcpp::export(.vt_read_parameters)]]
Rcpp::List vtReadParameters(std::string path)
{
    std::string bytes;
    // A file that cannot be read is refused by the reader, in its words.
    if (!ReadBytes(path, bytes))
        ReadParameterSet(path);
    return r::ParametersObject(path, bytes);
}
