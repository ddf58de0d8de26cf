\name{ta_read_db}
\alias{ta_read_db}
\title{The skeleton table of a Vetra database file}
\description{
  Reads the table \code{TAData} of a Vetra database file (SQLite), read-only,
  in \code{SKELETON_ID} order, as a data frame that \code{\link{ta_analyse}}
  takes. It needs the suggested packages DBI and RSQLite; without them it
  says so (\command{vetra-cli export} writes the table as CSV instead).
}
\usage{
ta_read_db(path)
}
\arguments{
  \item{path}{the database file.}
}
\value{
  A data frame with the table's columns (the stored results included).
}
\examples{
if (requireNamespace("RSQLite", quietly = TRUE)) {
  db <- tempfile(fileext = ".db")
  con <- DBI::dbConnect(RSQLite::SQLite(), db)
  records <- read.csv(system.file("extdata", "demo.csv", package = "vetra"))
  DBI::dbWriteTable(con, "TAData", cbind(SKELETON_ID = seq_len(nrow(records)), records))
  DBI::dbDisconnect(con)
  ta_analyse(ta_read_db(db), system.file("extdata", "Parameters.dat", package = "vetra"))[1:3, 1:3]
}
}
