test_that("a record's curves cover the grid, peak at its estimate and plot", {
  records <- example_records()
  curves <- ta_curves(records[1, ], example_parameters())
  expect_s3_class(curves, "ta_curves")
  expect_equal(names(curves), c("age", "PUBIS", "SUTURES", "AURICULAR", "combined", "corrected"))
  expect_equal(curves$age, seq(15, 110, by = 0.25))
  estimate <- ta_analyse(records[1, ], example_parameters())
  peak <- curves$age[which.max(curves$combined)]
  expect_lte(abs(peak - estimate$RES_ALL_MAX_LIKELIHOOD), 0.25 + 0.05)
  peak <- curves$age[which.max(curves$corrected)]
  expect_lte(abs(peak - estimate$RES_ALLCOR_MAX_LIKELIHOOD), 0.25 + 0.05)
  levels <- attr(curves, "levels")
  expect_equal(levels[["level"]], exp(-1.9208), tolerance = 1e-8)
  expect_equal(attr(curves, "name"), "Example 1 (all)")
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(curves), curves)
})

test_that("curves and report refuse what analyse refuses, in its words", {
  records <- example_records()
  no_sex <- records[1, ]
  no_sex$SEX <- NA
  cases <- list(
    list(record = no_sex, error = "SEX is empty"),
    list(record = records[8, ], error = "No data to analyze."),
    list(record = records[1:2, ], error = "one row")
  )
  for (case in cases) {
    expect_error(ta_curves(case$record, example_parameters()), case$error, fixed = TRUE)
    expect_error(ta_report(case$record, example_parameters()), case$error, fixed = TRUE)
  }
})

# Lines agree when equal, or when both end in an E-form value that differs in
# its last digit only (the platform's exp and log).
same_report_line <- function(got, want) {
  if (identical(got, want)) return(TRUE)
  e_form <- "^(.*?)(-?[0-9]\\.[0-9]+E[-+][0-9]+)$"
  if (!grepl(e_form, got, perl = TRUE) || !grepl(e_form, want, perl = TRUE)) return(FALSE)
  head_got <- sub(e_form, "\\1", got, perl = TRUE)
  head_want <- sub(e_form, "\\1", want, perl = TRUE)
  value_got <- as.numeric(sub(e_form, "\\2", got, perl = TRUE))
  value_want <- as.numeric(sub(e_form, "\\2", want, perl = TRUE))
  identical(head_got, head_want) && abs(value_got - value_want) <= 1e-13 * abs(value_want)
}

test_that("the report is the analysis report of the worked example, written as TATree.txt", {
  file <- tempfile(fileext = ".txt")
  text <- ta_report(example_records()[1, ], example_parameters(), file = file)
  expect_identical(readBin(file, "raw", file.size(file)), charToRaw(text))
  expected <- readBin(examples_file("report-example-1.txt"), "raw",
                      file.size(examples_file("report-example-1.txt")))
  got <- strsplit(text, "\r\n", fixed = TRUE)[[1]]
  want <- strsplit(rawToChar(expected), "\r\n", fixed = TRUE)[[1]]
  expect_equal(length(got), length(want))
  # The published report leaves these empty; the program names what it analysed with.
  named <- c("Sex           = Female", "Race          = Unknown", "HazardFunc    = Forensic")
  expect_true(all(named %in% got))
  want[match(named, got)] <- named
  differing <- which(!mapply(same_report_line, got, want))
  expect_equal(got[differing], want[differing])
  expect_error(ta_report(example_records()[1, ], example_parameters(), pdf = "case.pdf"),
               "not available|without")
})
