\name{ta_report}
\alias{ta_report}
\title{The analysis report of one record}
\description{
  Analyses one record on the exact path and gives its analysis report: the
  same bytes as the window's \file{TATree.txt} (CR LF line ends).
}
\usage{
ta_report(record, parameters, file = NULL, pdf = NULL)
}
\arguments{
  \item{record}{one row of a data frame of records, as for
    \code{\link{ta_analyse}}.}
  \item{parameters}{a \code{\link{ta_parameters}} object or a parameter file.}
  \item{file}{when given, the report is also written there (replacing a
    regular file only).}
  \item{pdf}{the PDF case report is drawn with Qt, which this package is
    built without: asking for it is an error; \command{vetra-cli report}
    writes it.}
}
\value{
  The report as one string (invisibly when \code{file} is given). A record
  that cannot be analysed is an error with its reason.
}
\examples{
p <- ta_parameters(system.file("extdata", "Parameters.dat", package = "vetra"))
records <- read.csv(system.file("extdata", "demo.csv", package = "vetra"))
report <- ta_report(records[1, ], p)
cat(substr(gsub("\r", "", report), 1, 400))
}
