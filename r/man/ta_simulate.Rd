\name{ta_simulate}
\alias{ta_simulate}
\title{Draw a known-age reference sample}
\description{
  Draws a known-age reference sample from a parameter file, as
  \command{vetra-cli simulate} does: ages at death from the Gompertz-Makeham
  model of the hazard (from 15, cut at 110) or from another model, phases of
  every trait and side from the file's transitions in each individual's
  sex/race column, scores as the lowest score of each phase. The same seed
  gives the same sample, to the byte, on every machine and in both.
}
\usage{
ta_simulate(parameters, n, seed, hazard = "archeological", model = NULL,
            theta = NULL, sex = "mixed", race = "mixed", out = NULL)
}
\arguments{
  \item{parameters}{a \code{\link{ta_parameters}} object or a parameter file.}
  \item{n}{the number of individuals.}
  \item{seed}{a whole number; as text up to 18446744073709551615.}
  \item{hazard}{"archeological" or "forensic".}
  \item{model, theta}{instead of the hazard: "gompertz" (a, b),
    "gompertz-makeham" (a, b, c) or "siler" (a, b, c, a1, b1), with hazard in
    t = age - 15.}
  \item{sex}{"Female", "Male" or "mixed" (half each).}
  \item{race}{"White", "Black", "Unknown" or "mixed" (half White, half Black).}
  \item{out}{when given, the CSV file is written there as well.}
}
\value{
  A data frame: \code{SKELETON_NAME}, \code{AGE}, \code{SEX}, \code{RACE} and
  the score columns of every trait (invisibly when \code{out} is given).
}
\examples{
p <- ta_parameters(system.file("extdata", "Parameters.dat", package = "vetra"))
sample <- ta_simulate(p, n = 20, seed = 1)
sample[1:5, 1:6]
}
