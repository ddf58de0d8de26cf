\name{vetra-package}
\alias{vetra-package}
\alias{vetra}
\docType{package}
\title{Age at Death by Transition Analysis}
\description{
  The engine of the Vetra program in R: \code{\link{ta_parameters}} reads a
  parameter file, \code{\link{ta_analyse}} estimates the age at death of
  every record of a data frame with the result columns Vetra stores,
  \code{\link{ta_curves}} gives a record's likelihood curves and
  \code{\link{ta_report}} its analysis report; \code{\link{ta_simulate}},
  \code{\link{ta_fit}} and \code{\link{ta_validate}} simulate, fit and
  validate parameter files on known-age samples, \code{\link{ta_demography}}
  estimates a sample's age-at-death distribution, and
  \code{\link{ta_read_db}} reads the records of a Vetra database file.
  The demonstration parameter file and records are shipped in
  \code{system.file("extdata", package = "vetra")}: their numbers are made
  up, for trying the package only.
}
\examples{
p <- ta_parameters(system.file("extdata", "Parameters.dat", package = "vetra"))
records <- read.csv(system.file("extdata", "demo.csv", package = "vetra"))
ages <- ta_analyse(records, p)
ages[, c("SKELETON_NAME", "RES_ALL_MAX_LIKELIHOOD", "RES_ALL_LOW95P_CONF",
         "RES_ALL_UPPER95P_CONF", "MESSAGE")]
}
