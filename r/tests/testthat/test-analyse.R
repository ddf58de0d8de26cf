test_that("the worked examples give their expected result columns, every one", {
  results <- ta_analyse(example_records(), example_parameters())
  expected <- read.csv(examples_file("expected-results.csv"), stringsAsFactors = FALSE)
  expect_equal(names(results), c(names(expected), "MESSAGE"))
  expect_identical(results$SKELETON_NAME, expected$SKELETON_NAME)
  for (column in names(expected)[-1])
    expect_identical(as.double(results[[column]]), as.double(expected[[column]]),
                     info = column)
  expect_type(results$RES_ALL_DEGFREE, "integer")
  expect_identical(results$MESSAGE, c(rep(NA, 7), "No data to analyze."))
})

test_that("a parameter file's path serves as well as the object read from it", {
  records <- example_records()
  expect_identical(ta_analyse(records, examples_file("Parameters.dat")),
                   ta_analyse(records, example_parameters()))
})

test_that("refused records say why beside good ones, which keep their results", {
  records <- example_records()
  good <- ta_analyse(records, example_parameters())
  refused <- list(
    "no sex" = list(column = "SEX", value = NA, message = "SEX is empty"),
    "blank race" = list(column = "RACE", value = "  ", message = "RACE is empty"),
    "no hazard" = list(column = "HAZARDFUNC", value = "", message = "HAZARDFUNC is empty"),
    "unknown sex" = list(column = "SEX", value = "Femail", message = "Femail"),
    "unknown hazard" = list(column = "HAZARDFUNC", value = "Modern", message = "Modern"),
    "score outside its stages" = list(column = "DATA_PUB_RELIEF_R_LOW", value = 9,
                                      message = "DATA_PUB_RELIEF right: 9"),
    "score not whole" = list(column = "DATA_PUB_RELIEF_R_LOW", value = 2.5,
                             message = "DATA_PUB_RELIEF_R_LOW: 2.5 is not a score")
  )
  mixed <- records[rep(1:2, length(refused)), ]
  for (i in seq_along(refused)) mixed[2 * i, refused[[i]]$column] <- refused[[i]]$value
  results <- ta_analyse(mixed, example_parameters())
  for (i in seq_along(refused)) {
    case <- refused[[i]]
    bad <- results[2 * i, ]
    expect_match(bad$MESSAGE, case$message, fixed = TRUE, info = names(refused)[i])
    expect_true(all(is.na(bad[grep("^RES_", names(bad))])), info = names(refused)[i])
    expect_equal(results[2 * i - 1, ], good[1, ], ignore_attr = TRUE, info = names(refused)[i])
  }
})

test_that("a trait without columns is unscored, and hazard overrides the records'", {
  records <- example_records()[1:2, ]
  pubis_only <- records[, c("SKELETON_NAME", "SEX", "RACE", "HAZARDFUNC",
                            grep("^DATA_PUB_", names(records), value = TRUE))]
  blanked <- records
  blanked[, grep("^DATA_(CRA|AUR)_", names(records))] <- NA
  expect_identical(ta_analyse(pubis_only, example_parameters()),
                   ta_analyse(blanked, example_parameters()))
  forensic <- records
  forensic$HAZARDFUNC <- "Forensic"
  expect_identical(ta_analyse(records, example_parameters(), hazard = "Forensic"),
                   ta_analyse(forensic, example_parameters()))
})

test_that("scores of traits the file does not define are analysed without them, with a warning", {
  records <- example_records()[1, ]
  records$DATA_TEETH_M1_LOW <- 3
  records$DATA_TEETH_M1_UPPER <- NA
  expect_warning(results <- ta_analyse(records, example_parameters()), "DATA_TEETH_M1")
  expect_equal(results$RES_ALL_MAX_LIKELIHOOD, 46.9)
  expect_true(is.na(results$MESSAGE))
})

test_that("no records give no rows", {
  results <- ta_analyse(example_records()[0, ], example_parameters())
  expect_equal(nrow(results), 0L)
  expect_true("RES_CRA_CHI2_P" %in% names(results))
})
