file_bytes <- function(path) readBin(path, "raw", file.size(path))

test_that("a simulated sample is vetra-cli simulate's for the same seed, to the byte", {
  cases <- list(
    "demo-n40-seed7.csv" = list(n = 40, seed = 7),
    "demo-n25-gm-female-black.csv" = list(n = 25, seed = "12345678901234567",
                                          model = "gompertz-makeham",
                                          theta = c(0.004, 0.07, 0.012), sex = "Female",
                                          race = "Black")
  )
  for (name in names(cases)) {
    out <- tempfile(fileext = ".csv")
    args <- c(list(parameters = demo_parameters(), out = out), cases[[name]])
    written <- do.call(ta_simulate, args)
    expect_identical(file_bytes(out), file_bytes(cli_sample(name)), info = name)
    args$out <- NULL
    expect_identical(do.call(ta_simulate, args), read_cli_sample(name), info = name)
    expect_identical(written, read_cli_sample(name), info = name)
  }
})

test_that("a simulated sample is refused for arguments the command refuses", {
  p <- demo_parameters()
  expect_error(ta_simulate(p, -1, 1), "n needs a whole number")
  expect_error(ta_simulate(p, 5, "x1"), "seed needs a whole number")
  expect_error(ta_simulate(p, 5, 1, hazard = "modern"), "hazard must be")
  expect_error(ta_simulate(p, 5, 1, model = "weibull", theta = 1), "unknown model 'weibull'")
  expect_error(ta_simulate(p, 5, 1, model = "gompertz", theta = c(1, -1)), "theta: ")
  expect_error(ta_simulate(p, 5, 1, model = "gompertz", theta = c(100, 0.07)),
               "degenerate sample: 98 % of the ages at death lie between 15.0 and 15.0 years",
               fixed = TRUE)
  expect_error(ta_simulate(p, 5, 1, hazard = "forensic", model = "gompertz",
                           theta = c(0.004, 0.07)), "exclude each other")
  expect_equal(nrow(ta_simulate(p, 0, 1)), 0L)
})
