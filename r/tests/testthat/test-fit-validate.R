test_that("a fit of a simulated sample gives a parameter file of the template's traits", {
  template <- example_parameters()
  sample <- ta_simulate(template, 400, 3, sex = "Female", race = "White")
  out <- tempfile(fileext = ".dat")
  fit <- suppressWarnings(ta_fit(sample, template, out = out, min_individuals = 20,
                                 note = "  a   test  "))
  expect_s3_class(fit$parameters, "ta_parameters")
  expect_identical(fit$parameters$bytes, readBin(out, "raw", file.size(out)))
  expect_identical(fit$parameters$traits[, c("complex", "trait", "sides", "transitions")],
                   template$traits[, c("complex", "trait", "sides", "transitions")])
  expect_equal(fit$individuals, 400L)
  expect_equal(fit$resvar$complex, c("PUBIS", "SUTURES", "AURICULAR", "combined"))
  expect_true(grepl("a test", rawToChar(fit$parameters$bytes), fixed = TRUE))
  estimates <- ta_analyse(example_records(), fit$parameters)
  expect_true(all(is.na(estimates$MESSAGE[1:7])))

  csv <- tempfile(fileext = ".csv")
  write.csv(sample, csv, row.names = FALSE, na = "")
  from_file <- suppressWarnings(ta_fit(csv, template))
  expect_identical(from_file$resvar, fit$resvar)

  unscored <- sample[1:3, c("SKELETON_NAME", "AGE", "SEX", "RACE")]
  expect_error(ta_fit(unscored, template), "nothing to fit")
})

test_that("validation analyses every individual as ta_analyse does and summarises by class", {
  p <- demo_parameters()
  sample <- ta_simulate(p, 60, 11)
  result <- ta_validate(p, sample, hazard = "forensic")
  expect_equal(nrow(result$cases), 60L)
  expect_equal(result$cases$AGE, sample$AGE)
  expect_equal(result$classes$class[1:2], c("all", "all"))
  expect_equal(result$classes$n[1], 60L)
  expect_match(result$report, "all")
  analysed <- ta_analyse(sample, p, hazard = "Forensic")
  expect_lte(max(abs(result$cases$estimate - analysed$RES_ALL_MAX_LIKELIHOOD)), 0.05 + 1e-9)
  expect_lte(max(abs(result$cases$corrected - analysed$RES_ALLCOR_MAX_LIKELIHOOD)), 0.05 + 1e-9)
  expect_error(ta_validate(p, sample, hazard = "modern"), "hazard must be")
})

test_that("a fit's Resvar comes with the mean chi-square/DF, its SE and the model's own, as vetra-cli fit prints them", {
  fit <- suppressWarnings(ta_fit(read_cli_sample("demo-n40-seed7.csv"), demo_parameters(),
                                 min_individuals = 10))
  r <- fit$resvar
  lines <- sprintf(paste("Resvar %-10s %.4f (%d individuals): mean chi-square/DF %.4f (SE %.4f),",
                         "expected %.4f under the fitted model, 95 %% up to %.4f: %s"),
                   r$complex, r$resvar, r$individuals, r$mean_chisq_df, r$se, r$expected,
                   r$upper95, ifelse(r$inflated, "inflated", "not inflated"))
  expect_identical(lines, readLines(test_path("fit", "demo-n40-seed7-resvar.txt")))
  expect_identical(r$inflated, r$resvar > 1)
})
