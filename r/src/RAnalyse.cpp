// ta_analyse: every record set up and analysed by the batch runner, on the
// fast path with its exact fallback, giving the result columns vetra-cli
// analyse stores, and why a record has none.

#include "RGlue.h"

#include "BatchRunner.h"
#include "RecordCalculation.h"
#include "ResultWriter.h"

#include <exception>
#include <memory>

using namespace vetra;

namespace
{

// Rethrowing is the way to get at the type held in an exception_ptr, so the text comes from the
// handlers here. Failure must not be null, as std::rethrow_exception requires; vtAnalyse tests the
// pointer before it calls.
std::string FailureText(const std::exception_ptr& Failure)
{
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace

// [[Rcpp::export(.vt_analyse)]]
Rcpp::List vtAnalyse(Rcpp::List records, Rcpp::List parameters)
{
    const ParameterSet set = r::ParametersOf(parameters);
    const r::RecordColumns columns(records, set);
    const R_xlen_t count = columns.Count();
    const std::vector<std::string>& names = ResultColumnNames();
    // The columns are constructed one by one because copies of an Rcpp vector share the same R
    // memory, so filling from one prototype would make every column the same. A row that fails
    // keeps NA in each column.
    std::vector<Rcpp::NumericVector> values;
    for (std::size_t c = 0; c < names.size(); ++c)
        values.emplace_back(count, NA_REAL);
    Rcpp::CharacterVector message(count, NA_STRING);
    Rcpp::CharacterVector unused(count, NA_STRING);

    BatchRunner runner(
        [&](const RecordScores& record) { return SetUpRecord(record, columns.Traits(), set); },
        true);
    // Kept outside the lambda because read fills one chunk per call and has to carry on at the row
    // where the last call stopped.
    R_xlen_t next = 0;
    const auto read = [&](std::vector<BatchRecord>& chunk) {
        while (next < count && chunk.size() < runner.ChunkSize()) {
            BatchRecord& record = chunk.emplace_back();
            record.Row = std::size_t(next);
            // A row that cannot be read keeps its exception and still takes its place in the
            // chunk, so one bad row ends up as a message and the run goes on.
            try {
                record.Values = columns.Record(next);
            } catch (...) {
                record.Failure = std::current_exception();
            }
            ++next;
        }
    };
    const auto take = [&](std::vector<BatchRecord>& chunk) {
        for (BatchRecord& record : chunk) {
            const R_xlen_t row = R_xlen_t(record.Row);
            // A failure in reading the row comes before one from the analysis.
            const std::exception_ptr failure =
                record.Failure ? record.Failure : record.AnalysisFailure;
            if (failure) {
                message[row] = FailureText(failure);
                continue;
            }
            const TRecordCalculation& calculation = record.Calculation;
            if (!calculation.Scores.unusedTraits.empty())
                unused[row] = calculation.Scores.UnusedMessage();
            const std::vector<StoredResults::Column>& results = calculation.Results.Columns;
            // A complex the table has no columns for: the store refuses the
            // results, so the record keeps none.
            if (results.size() > names.size()) {
                // Names the first result beyond the table: with 40 column names and 45 results,
                // that is results[40].
                message[row] =
                    "Field '" + results[names.size()].Name + "' not found in table TAData";
                continue;
            }
            // Results match the columns by position; a result without a value leaves the NA in
            // place.
            for (std::size_t c = 0; c < results.size(); ++c)
                if (results[c].Value)
                    values[c][row] = *results[c].Value;
            if (!calculation.DataSet)
                message[row] = "No data to analyze.";
        }
        Rcpp::checkUserInterrupt();
        return true;
    };
    runner.Run(read, take);

    Rcpp::List out(names.size());
    for (std::size_t c = 0; c < names.size(); ++c) {
        // The coercion to integer turns NA_REAL into R's integer NA, so rows without results stay
        // missing.
        if (names[c].find("DEGFREE") != std::string::npos)
            out[c] = Rcpp::as<Rcpp::IntegerVector>(values[c]);
        else
            out[c] = values[c];
    }
    out.names() = Rcpp::wrap(names);
    return Rcpp::List::create(Rcpp::Named("results") = out, Rcpp::Named("message") = message,
                              Rcpp::Named("unused") = unused);
}
