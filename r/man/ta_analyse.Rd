\name{ta_analyse}
\alias{ta_analyse}
\title{Estimate the age at death of records}
\description{
  Sets every record up (its sex, race and hazard checked, its scores checked
  against the parameter file's stages) and analyses it, on the engine's
  batch runner and fast path, which takes the exact calculation wherever a
  rounding could differ: the results are the values \code{vetra-cli analyse}
  and the window store, to the last digit.
}
\usage{
ta_analyse(records, parameters, hazard = NULL)
}
\arguments{
  \item{records}{a data frame with the skeleton table's column names
    (any case): \code{SKELETON_NAME}, \code{SEX} (Female, Male or Unknown),
    \code{RACE}, \code{HAZARDFUNC} (Archeological or Forensic) and the score
    columns \code{DATA_..._LOW} and \code{DATA_..._UPPER}; \code{NA} is
    empty. \code{read.csv} of an import file gives them. A trait of the
    parameter file without columns is unscored.}
  \item{parameters}{a \code{\link{ta_parameters}} object or the path of a
    parameter file.}
  \item{hazard}{a hazard for every record (or one per record) instead of
    their \code{HAZARDFUNC}.}
}
\value{
  A data frame with one row per record, in order: \code{SKELETON_NAME}, the
  29 result columns under the table's names (\code{RES_ALL_MAX_LIKELIHOOD}
  \dots \code{RES_CRA_CHI2_P}; the \code{DEGFREE} columns are integers) and
  \code{MESSAGE}: \code{NA}, or why the record has no results
  ("No data to analyze." when nothing is scored, an empty sex, race or
  hazard, a score outside its trait's stages, \dots). A refused record does
  not stop the others. Scored traits the parameter file does not define are
  left out of the analysis with a warning.

  The records are analysed on as many threads as there are processors, at
  most four; the environment variable \code{VETRA_ANALYSE_THREADS} sets the
  number.
}
\examples{
p <- ta_parameters(system.file("extdata", "Parameters.dat", package = "vetra"))
records <- read.csv(system.file("extdata", "demo.csv", package = "vetra"))
ages <- ta_analyse(records, p)
ages[, c("SKELETON_NAME", "RES_ALL_MAX_LIKELIHOOD", "MESSAGE")]
}
