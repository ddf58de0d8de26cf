\name{ta_curves}
\alias{ta_curves}
\alias{plot.ta_curves}
\title{Likelihood curves of one record}
\description{
  Analyses one record on the exact path and gives its likelihood curves on
  the age grid (15 to 110 years in quarter years): the numbers the Graph page
  of the window draws. \code{plot} draws them as that page does.
}
\usage{
ta_curves(record, parameters)
\method{plot}{ta_curves}(x, main = attr(x, "name"), ...)
}
\arguments{
  \item{record}{one row of a data frame of records, as for
    \code{\link{ta_analyse}}.}
  \item{parameters}{a \code{\link{ta_parameters}} object or a parameter file.}
  \item{x}{curves from \code{ta_curves}.}
  \item{main}{the title (the record's name).}
  \item{...}{passed to \code{plot}.}
}
\value{
  A data frame of class \code{ta_curves}: \code{age}, one column of
  likelihoods per complex of the parameter file (named as there),
  \code{combined} and \code{corrected} (the hazard-corrected curve). The
  attribute \code{levels} holds the heights of the 95 \% level lines
  (\code{level}, and times the maximum of the combined and the corrected
  curve), \code{name} the record's name. A record that cannot be analysed is
  an error with the reason \code{ta_analyse} gives in \code{MESSAGE}.
}
\examples{
p <- ta_parameters(system.file("extdata", "Parameters.dat", package = "vetra"))
records <- read.csv(system.file("extdata", "demo.csv", package = "vetra"))
curves <- ta_curves(records[10, ], p)
head(curves)
plot(curves)
}
