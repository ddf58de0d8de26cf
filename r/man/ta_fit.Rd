\name{ta_fit}
\alias{ta_fit}
\title{Fit a parameter file to a known-age reference sample}
\description{
  Fits a version 0.11 parameter file to a known-age reference sample, as
  \command{vetra-cli fit} does: every transition of every trait in every
  sex/race column by maximum likelihood (the pooled fit where a column has
  too few individuals), and the Resvar of every complex and of the combined
  estimate.
}
\usage{
ta_fit(reference, template, out = NULL, min_individuals = 30L, note = NULL)
}
\arguments{
  \item{reference}{a data frame or CSV file: \code{AGE} in years,
    \code{SEX}, \code{RACE} and score columns named as in the skeleton
    table (\code{NA} or empty = unscored).}
  \item{template}{a \code{\link{ta_parameters}} object or a parameter file:
    the traits, sides, stage lines and complexes to fit.}
  \item{out}{when given, the fitted parameter file is written there.}
  \item{min_individuals}{fewer scored individuals in a column take the
    pooled fit.}
  \item{note}{a line added to the notes at the end of the file.}
}
\value{
  A list: \code{parameters} (the fitted file as a \code{ta_parameters}
  object), \code{individuals} (rows with a scored trait), \code{rows},
  \code{resvar} (a data frame of each complex's and the combined Resvar with
  the individuals behind it, the mean chi-square per degree of freedom it
  comes from (\code{mean_chisq_df}) and that mean's standard error
  (\code{se}), the mean the fitted model itself gives (\code{expected}) and
  its 95 \% point for as many individuals (\code{upper95}), and whether the
  observed mean lies above that point, so that Resvar is inflated to
  observed over expected (\code{inflated}), as \command{vetra-cli fit}
  prints them) and \code{warnings} (also given as R warnings:
  the columns that fall back to the pooled fit).
}
\examples{
p <- ta_parameters(system.file("extdata", "Parameters.dat", package = "vetra"))
sample <- ta_simulate(p, n = 200, seed = 2, sex = "Female", race = "White")
fit <- suppressWarnings(ta_fit(sample, p))
fit$resvar
}
