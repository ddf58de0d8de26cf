\name{ta_parameters}
\alias{ta_parameters}
\alias{print.ta_parameters}
\title{Read a parameter file}
\description{
  Reads a version 0.11 parameter file with the engine's one strict reader.
  The object keeps the file's bytes, so it analyses as read even when the
  file changes later or the object is saved with the session.
}
\usage{
ta_parameters(path)
\method{print}{ta_parameters}(x, ...)
}
\arguments{
  \item{path}{the parameter file.}
  \item{x}{a \code{ta_parameters} object.}
  \item{...}{not used.}
}
\value{
  An object of class \code{ta_parameters}: a list with \code{path},
  \code{sha256} (of the file's bytes), \code{version} (the first line),
  \code{comment} (the first comment), \code{demonstration}, \code{columns}
  (sex/race columns: female, male, female black, male black),
  \code{resvar}, \code{traits} (a data frame of complex, trait, sides,
  transitions and the scores that are stages) and \code{bytes}.
  A file that cannot be read, is not of version 0.11 or is damaged is an
  error with the reader's text (naming the file and line).
}
\examples{
p <- ta_parameters(system.file("extdata", "Parameters.dat", package = "vetra"))
p
head(p$traits)
}
