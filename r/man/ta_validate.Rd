\name{ta_validate}
\alias{ta_validate}
\title{Accuracy of a parameter file on a known-age sample}
\description{
  Analyses every individual of a known-age sample and summarises, as
  \command{vetra-cli validate} does, overall and by 10-year age class: n,
  bias (mean estimate - age), inaccuracy (mean absolute error), RMSE and
  the share of true ages inside the 95 \% limits, for the combined and for
  the hazard-corrected estimate.
}
\usage{
ta_validate(parameters, sample, hazard = "archeological")
}
\arguments{
  \item{parameters}{a \code{\link{ta_parameters}} object or a parameter file.}
  \item{sample}{a data frame or CSV file as for \code{\link{ta_fit}}.}
  \item{hazard}{"archeological" or "forensic": the model of the corrected
    estimate.}
}
\value{
  A list: \code{cases} (each individual's age, estimates and 95 \% limits),
  \code{classes} (n, bias, inaccuracy, rmse, coverage, the shares whose
  limits lie wholly above or below the age and the mean width of the limits,
  for each class and estimate, "all" first), \code{not_analysed} (rows
  with nothing scored), \code{failures} and \code{report} (the table
  \command{vetra-cli validate} prints).
}
\examples{
p <- ta_parameters(system.file("extdata", "Parameters.dat", package = "vetra"))
result <- ta_validate(p, ta_simulate(p, n = 30, seed = 3))
cat(result$report)
}
