// Bit-exactness guard for the estimation engine: thousands of random
// skeletons are analysed and every stored real (bit pattern), every integer
// and the full analysis tree report are hashed per record; the hashes must
// match tests/data/engine-golden-digests.txt. Any change of evaluation order,
// rounding or caching that moves a single bit of a result shows up here.
//
// VETRA_GOLDEN_COUNT=n analyses n records per parameter file instead of the
// default; VETRA_GOLDEN_WRITE=path writes the digests to path instead of
// comparing them (for recording a new reference after an intended change).

#include "AnalysisReport.h"
#include "ExtendedMath.h"
#include "MemoryTable.h"
#include "Prng.h"
#include "RandomSkeleton.h"
#include "TransitionsAnalyse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vetra
{

namespace
{

using namespace RandomSkeletons;

// Turns each random skeleton's analysis into one 64-bit hash and compares the hashes, line by
// line, with a recorded list. RecordDigest draws a record, sets it up, analyses it and feeds the
// results to a Digest; AllDigests collects these lines behind one for the math helpers. The
// records of a parameter file share one random stream, so the number and order of draws are part
// of the reference. A second test analyses copies of data sets on another thread and expects equal
// hashes.
constexpr int DefaultRecordsPerFile = 2000;

// FNV-1a with 64 bits: each byte is xored in, then the hash is multiplied modulo 2^64, so the
// order of the calls counts. Reals go in as their bytes, so 0.0 and -0.0 give different digests
// although they compare equal.
class Digest
{
public:
    void Bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            Hash ^= p[i];
            Hash *= 0x100000001b3ULL;
        }
    }
    void Real(double x) { Bytes(&x, sizeof x); }
    void LongReal(long double x)
    {
        unsigned char image[10]; // the 80-bit value, without padding bytes
        std::memcpy(image, &x, sizeof image);
        Bytes(image, sizeof image);
    }
    void Integer(long long x) { Bytes(&x, sizeof x); }
    void Text(const std::string& s)
    {
        // The length goes first so that neighbouring texts cannot run together: "ab", "c" and "a",
        // "bc" hash differently.
        Integer(static_cast<long long>(s.size()));
        Bytes(s.data(), s.size());
    }
    std::string Hex() const
    {
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(Hash));
        return buf;
    }

private:
    std::uint64_t Hash = 0xcbf29ce484222325ULL;
};

void AddCurve(Digest& d, const TTACurve& curve)
{
    for (const TTACurvePoint& p : curve) {
        d.Real(p.Age);
        d.Real(p.Lik);
    }
}

void AddDataSet(Digest& d, const TTransitionsAnalyseDataSet& ds)
{
    // The order of the fields is part of the digest. Adding, dropping or moving one changes the
    // digest of each analysed record, even when no result has changed, and calls for a new
    // reference.
    for (const TTAComplex& x : ds.Complexes) {
        d.Text(x.ComplexName);
        for (const TTAComponent& c : x.Components) {
            d.Text(c.ComponentName);
            for (int v :
                 {c.EnteredRight, c.NotOutOfRight, c.EnteredLeft, c.NotOutOfLeft, c.ScoreRightLow,
                  c.ScoreRightUpper, c.ScoreLeftLow, c.ScoreLeftUpper, c.NumStagesOfComponent})
                d.Integer(v);
            AddCurve(d, c.Curve);
            d.Real(c.MLA);
            d.Real(c.ComponentNormalizingConst);
            for (const TTAParameterArray* a : {&c.ParA, &c.ParB, &c.ParC, &c.ParD, &c.ParE})
                for (double v : *a)
                    d.Real(v);
        }
        for (double v :
             {x.Resvar, x.MLA, x.ML, x.CILow, x.CIHigh, x.SE, x.Consistency, x.PConsistency})
            d.Real(v);
        d.Integer(x.DF);
        AddCurve(d, x.Curve);
    }
    AddCurve(d, ds.Curve);
    AddCurve(d, ds.HazardCurve);
    for (double v : {ds.CL, ds.Resvar, ds.MLA, ds.ML, ds.CILow, ds.CIHigh, ds.SE, ds.Consistency,
                     ds.PConsistency, ds.Hazard_MLA, ds.Hazard_ML, ds.Hazard_SE, ds.Hazard_CILow,
                     ds.Hazard_CIHigh})
        d.Real(v);
    d.Integer(ds.DF);
    d.Integer(ds.ParameterColumn);
    d.Text(AnalyseTreeText(ds));
}

// The public likelihood and limit functions at ages off the grid, where no
// cached grid value can stand in for the direct evaluation.
void AddDirectEvaluations(Digest& d, const TTransitionsAnalyseDataSet& ds, Prng& rng)
{
    for (int k = 0; k < 4; ++k) {
        // A draw of 0.5 gives age 62.5. The four draws come from the stream that also makes the
        // next skeleton, so a record that stops before this point shifts the later records of its
        // file.
        const double x = 15.0 + 95.0 * rng.uniform();
        d.Real(CombinedLikelihood(ds, x));
        d.Real(HazardDensityGM(ds.Model.Hazard, x));
        for (const TTAComplex& complex : ds.Complexes) {
            d.Real(ComplexLikelihood(complex, x));
            for (const TTAComponent& c : complex.Components)
                d.Real(ComponentLikelihood(c, x));
        }
    }
    // The larger age comes first in each limit call: the estimate for a lower limit, MaxAge for an
    // upper one. An estimate on the edge of the age range leaves no interval to search, hence the
    // conditions. The two combined calls cover both the unit weight and the model's own weight.
    const TTAComplex& first = ds.Complexes.front();
    if (first.MLA > MinAge)
        d.Real(ComplexLimit(first, first.MLA, MinAge));
    if (first.MLA < MaxAge)
        d.Real(ComplexLimit(first, MaxAge, first.MLA));
    if (ds.MLA > MinAge)
        d.Real(CombinedLimit(ds, &UnitWeight, ds.MLA, MinAge, ds.Resvar, ds.ML));
    if (ds.Hazard_MLA < MaxAge)
        d.Real(CombinedLimit(ds, ds.Model.Weight, MaxAge, ds.Hazard_MLA, ds.Resvar, ds.Hazard_ML));
}

std::string RecordDigest(const std::string& parameterFile, Prng& rng)
{
    static const char* const Sexes[] = {"Female", "Male", "Unknown", ""};
    static const char* const Races[] = {"White", "Black", "Unknown"};
    static const char* const Hazards[] = {"Archeological", "Forensic"};
    // Skeleton, sex, race and hazard are drawn in separate statements, which fixes the order of
    // the draws; swapping two of them changes the records.
    MemoryTable table = RandomSkeleton(rng);
    const std::string sex = Sexes[Pick(rng, 4)];
    const std::string race = Races[Pick(rng, 3)];
    const std::string hazard = Hazards[Pick(rng, 2)];
    Digest d;
    try {
        TAnalyseDataSetPtr ds =
            NewAnalyseDataSet(table.Record(7), parameterFile, sex, race, "logit", hazard);
        if (!ds) {
            d.Text("no trait scored");
        } else {
            Analyse(ds.get());
            AddDataSet(d, *ds);
            AddDirectEvaluations(d, *ds, rng);
        }
    } catch (const std::exception& e) {
        // A refusal is a result too: its message is hashed after whatever the digest already
        // holds, so a changed error text shows up as a mismatch.
        d.Text(std::string("exception: ") + e.what());
    }
    return d.Hex();
}

// The extended-precision helpers over the ranges the engine feeds them.
std::string MathDigest()
{
    Prng rng(20261217);
    Digest d;
    for (int i = 0; i < 20000; ++i) {
        const long double u = rng.uniform();
        // A uniform value scaled by 2^0 down to 2^-139, to reach the logarithm and the power far
        // below 1. The next logarithm stays within 1/128 of 1, where the result is close to zero.
        const long double small = std::ldexp(rng.uniform(), -Pick(rng, 140));
        d.LongReal(LnL(small));
        d.LongReal(LnL(1.0L + (u - 0.5L) / 64));
        d.LongReal(LnL(u * 1e30L));
        d.LongReal(ExpL(-200.0L * u));
        d.LongReal(ExpL(20.0L * (u - 0.5L)));
        d.LongReal(PowerL(small, 1.0L / (0.5L + u)));
        d.LongReal(PowerL(u, 1.0L / 1.3L));
    }
    return d.Hex();
}

std::vector<std::string> AllDigests(int perFile)
{
    std::vector<std::string> lines;
    lines.push_back("math " + MathDigest());
    const std::string files[] = {std::string(VETRA_SOURCE_DIR) + "/data/Parameters.dat",
                                 std::string(VETRA_TEST_DATA_DIR) + "/examples/Parameters.dat"};
    for (int f = 0; f < 2; ++f) {
        Prng rng(1000 + static_cast<std::uint64_t>(f));
        for (int i = 0; i < perFile; ++i)
            lines.push_back(std::to_string(f) + " " + std::to_string(i) + " " +
                            RecordDigest(files[f], rng));
    }
    return lines;
}

TEST(GoldenDigest, EveryResultBitMatchesTheReference)
{
    int perFile = DefaultRecordsPerFile;
    if (const char* n = std::getenv("VETRA_GOLDEN_COUNT"))
        perFile = std::atoi(n);
    const std::vector<std::string> lines = AllDigests(perFile);

    if (const char* out = std::getenv("VETRA_GOLDEN_WRITE")) {
        std::ofstream file(out, std::ios::binary);
        for (const std::string& line : lines)
            file << line << '\n';
        ASSERT_TRUE(file.good()) << out;
        return;
    }

    std::ifstream file(std::string(VETRA_TEST_DATA_DIR) + "/engine-golden-digests.txt");
    ASSERT_TRUE(file.good());
    std::vector<std::string> expected;
    for (std::string line; std::getline(file, line);)
        expected.push_back(line);
    // One math line and 2000 for each of two files make 4001. A cut reference fails here, before
    // the loop below indexes it by the position of the computed lines.
    ASSERT_EQ(expected.size(), 1 + 2 * static_cast<std::size_t>(DefaultRecordsPerFile));
    if (perFile != DefaultRecordsPerFile)
        GTEST_SKIP() << "record count differs from the reference file";
    int mismatches = 0;
    // Each mismatch is counted, but the first ten alone are printed.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] != expected[i] && ++mismatches <= 10)
            ADD_FAILURE() << "expected " << expected[i] << ", got " << lines[i];
    EXPECT_EQ(mismatches, 0);
}

// The model travels in the data set: a thread that never did a set-up (its
// caches cold, nothing selected on it) analyses a data set set up elsewhere
// to the same bits, for either hazard and both parameter files.
TEST(GoldenDigest, AnalyseOnAThreadThatDidNoSetUpGivesTheSameBits)
{
    const std::string files[] = {std::string(VETRA_SOURCE_DIR) + "/data/Parameters.dat",
                                 std::string(VETRA_TEST_DATA_DIR) + "/examples/Parameters.dat"};
    Prng rng(77);
    std::vector<TAnalyseDataSetPtr> here, there;
    // The hazard changes with each i and the file after every two, so four successive values of i
    // cover the four combinations.
    for (int i = 0; i < 60; ++i) {
        MemoryTable table = RandomSkeleton(rng);
        const char* hazard = i % 2 == 0 ? "Forensic" : "Archeological";
        TAnalyseDataSetPtr ds = NewAnalyseDataSet(table.Record(7), files[i % 4 < 2 ? 0 : 1], "Male",
                                                  "Black", "logit", hazard);
        if (!ds)
            continue;
        // The copy is taken before the analysis, so both threads start from the same set-up, and
        // before the move, which leaves ds null.
        there.push_back(std::make_unique<TTransitionsAnalyseDataSet>(*ds));
        here.push_back(std::move(ds));
    }
    ASSERT_GT(here.size(), 20u);
    auto analysed = [](std::vector<TAnalyseDataSetPtr>& sets) {
        std::vector<std::string> digests;
        for (const TAnalyseDataSetPtr& ds : sets) {
            Digest d;
            // Caught inside the loop because an exception that leaves a thread's function ends the
            // program; it also lets the remaining data sets be analysed.
            try {
                Analyse(ds.get());
                AddDataSet(d, *ds);
            } catch (const std::exception& e) {
                d.Text(std::string("exception: ") + e.what());
            }
            digests.push_back(d.Hex());
        }
        return digests;
    };
    const std::vector<std::string> expected = analysed(here);
    std::vector<std::string> got;
    std::thread other([&] { got = analysed(there); });
    // The join must come before got is read, since the other thread writes it.
    other.join();
    EXPECT_EQ(got, expected);
}

} // namespace

} // namespace vetra
