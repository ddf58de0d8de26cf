# The worked examples, copied here when the package is built.
examples_file <- function(name) test_path("examples", name)

example_parameters <- function() ta_parameters(examples_file("Parameters.dat"))

example_records <- function() read.csv(examples_file("records.csv"), stringsAsFactors = FALSE)

# A parameter file written beside the test from lines of text.
parameter_file <- function(lines) {
  path <- tempfile(fileext = ".dat")
  writeLines(lines, path)
  path
}

demo_parameters <- function() ta_parameters(system.file("extdata", "Parameters.dat", package = "vetra"))

demo_records <- function()
  read.csv(system.file("extdata", "demo.csv", package = "vetra"), stringsAsFactors = FALSE)

# Samples vetra-cli simulate wrote (the package check compares them with the
# current vetra-cli when it finds one).
cli_sample <- function(name) test_path("simulate", name)

read_cli_sample <- function(name)
  read.csv(cli_sample(name), stringsAsFactors = FALSE, check.names = FALSE, na.strings = "")
