test_that("a parameter file is read with its comment, version, traits and digest", {
  p <- example_parameters()
  expect_s3_class(p, "ta_parameters")
  expect_equal(p$version, "0.11 # version of the parameter set")
  expect_equal(p$columns, 4L)
  expect_equal(unique(p$traits$complex), c("PUBIS", "SUTURES", "AURICULAR"))
  relief <- p$traits[p$traits$trait == "DATA_PUB_RELIEF", ]
  expect_equal(relief$sides, 2L)
  expect_equal(relief$stages, "1-6")
  bytes <- readBin(examples_file("Parameters.dat"), "raw", file.size(examples_file("Parameters.dat")))
  expect_identical(p$bytes, bytes)
  expect_match(p$sha256, "^[0-9a-f]{64}$")
  shown <- capture.output(print(p))
  expect_true(any(grepl("Female, Male, Female Black, Male Black", shown)))
  expect_true(any(grepl(p$sha256, shown, fixed = TRUE)))
  expect_true(any(grepl("DATA_CRA_PTERICA +one side", shown)))
})

test_that("a damaged or missing file is refused in the reader's words", {
  lines <- readLines(examples_file("Parameters.dat"))
  cases <- list(
    "wrong version" = list(lines = c("0.10", lines[-1]),
                           error = "Wrong version of parametreset."),
    "bad number" = list(lines = c(lines[1:2], "one", lines[-(1:3)]),
                        error = ", line 3: ")
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    expect_error(ta_parameters(parameter_file(case$lines)), case$error, fixed = TRUE,
                 info = name)
  }
  missing <- file.path(tempdir(), "no-such-file.dat")
  expect_error(ta_parameters(missing), paste("Cannot open the parameter file", missing),
               fixed = TRUE)
})

test_that("an object keeps analysing as read when its file changes", {
  path <- parameter_file(readLines(examples_file("Parameters.dat")))
  p <- ta_parameters(path)
  writeLines("0.10", path)
  records <- example_records()[1, ]
  expect_equal(ta_analyse(records, p)$RES_ALL_MAX_LIKELIHOOD, 46.9)
})
