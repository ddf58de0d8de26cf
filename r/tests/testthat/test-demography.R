# What vetra-cli demography wrote for the same records (the package check
# compares them with the current vetra-cli when it finds one).
cli_demography <- function(case) {
  dir <- test_path("demography", case)
  list(summary = jsonlite::read_json(file.path(dir, "summary.json")),
       individuals = read.csv(file.path(dir, "individuals.csv"), colClasses = "character",
                              check.names = FALSE))
}

# A data frame's rows as summary.json's objects, each made by row(i).
rows_as_json <- function(rows, row) lapply(seq_len(nrow(rows)), row)

# The summary as summary.json holds it: rows of tables as objects, bands as
# pairs, the seed as a number.
as_json_shape <- function(summary) {
  table <- summary$life_table
  if (!is.null(table)) {
    rows <- table$rows
    table$rows <- rows_as_json(rows, function(i) {
      row <- list(age = rows$age[i])
      if (rows$open[i]) row$open <- TRUE
      for (column in c("dx", "lx", "qx", "Lx", "Tx", "ex")) row[[column]] <- rows[[column]][i]
      if (!is.null(rows$lx_low95)) {
        row$lx_bootstrap95 <- c(rows$lx_low95[i], rows$lx_high95[i])
        row$ex_bootstrap95 <- c(rows$ex_low95[i], rows$ex_high95[i])
      }
      row
    })
    summary$life_table <- table
  }
  curves <- summary$curves
  if (!is.null(curves)) {
    rows <- curves$rows
    curves$rows <- rows_as_json(rows, function(i) {
      row <- list(age = rows$age[i])
      for (f in c("hazard", "survival", "density")) {
        row[[f]] <- rows[[f]][i]
        band <- paste0(f, c("_low95", "_high95"))
        if (!is.null(rows[[band[1]]])) row[[paste0(f, "95")]] <- c(rows[[band[1]]][i], rows[[band[2]]][i])
      }
      row
    })
    summary$curves <- curves
  }
  density <- summary$non_parametric$density
  summary$non_parametric$density <-
    rows_as_json(density, function(i) list(age = density$age[i], density = density$density[i]))
  groups <- summary$groups
  if (!is.null(groups)) {
    rows <- groups$groups
    theta <- setdiff(names(rows), c("group", "skeletons", "settled", "log_likelihood",
                                    "mean_age_at_death", "mean_age_low95", "mean_age_high95",
                                    "problem"))
    groups$groups <- rows_as_json(rows, function(i) {
      row <- list(group = rows$group[i], skeletons = rows$skeletons[i], settled = rows$settled[i])
      if (!rows$settled[i]) return(c(row, problem = rows$problem[i]))
      row$log_likelihood <- rows$log_likelihood[i]
      row$theta <- unlist(rows[i, theta])
      row$mean_age_at_death <- rows$mean_age_at_death[i]
      if (!is.na(rows$mean_age_low95[i]))
        row$mean_age_interval95 <- c(rows$mean_age_low95[i], rows$mean_age_high95[i])
      row
    })
    summary$groups <- groups
  }
  if (!is.null(summary$bootstrap)) summary$bootstrap$seed <- as.numeric(summary$bootstrap$seed)
  summary
}

# Every value of json in r, numbers to the 8 digits summary.json writes (null
# for an end at infinity).
expect_as_json <- function(r, json, where = "summary") {
  if (is.null(json)) return(expect_null(r, label = where))
  if (is.list(json) && !is.null(names(json))) {
    expect_setequal(names(r), names(json))
    for (name in names(r)) expect_as_json(r[[name]], json[[name]], paste0(where, "$", name))
    return(invisible())
  }
  if (is.list(json) && length(json) && (is.list(json[[1]]) || is.character(json[[1]]))) {
    expect_equal(length(r), length(json), label = where)
    for (i in seq_along(json)) expect_as_json(r[[i]], json[[i]], sprintf("%s[[%d]]", where, i))
    return(invisible())
  }
  if (is.list(json)) json <- lapply(json, function(v) if (is.null(v)) NA_real_ else v)
  values <- unlist(json)
  if (is.null(values)) return(expect_length(r, 0))
  if (is.numeric(values)) {
    r <- as.numeric(r)
    r[!is.finite(r)] <- NA
    expect_identical(sprintf("%.8g", r), sprintf("%.8g", values), label = where)
  } else {
    expect_identical(unlist(r), values, label = where)
  }
}

demography_cases <- list(
  "demo-gompertz-bootstrap" = list(records = function() demo_records(), model = "gompertz",
                                   bootstrap = 20, seed = 7),
  "simulated-all-growth" = list(records = function() read_cli_sample("demo-n40-seed7.csv"),
                                model = "all", growth = 0.01, life_table_step = 1),
  # Groups too small to fit apart, and groups fitted and tested.
  "demo-gompertz-profile-by-race" = list(records = function() demo_records(), model = "gompertz",
                                         intervals = "profile", by = "race"),
  "simulated-gompertz-profile-by-sex" =
    list(records = function() read_cli_sample("demo-n40-seed7.csv"), model = "gompertz",
         intervals = "profile", by = "SEX")
)

test_that("a demography is vetra-cli demography's for the same records and seed", {
  skip_if_not_installed("jsonlite")
  for (case in names(demography_cases)) {
    args <- demography_cases[[case]]
    args$records <- args$records()
    args$parameters <- demo_parameters()
    d <- suppressWarnings(do.call(ta_demography, args))
    cli <- cli_demography(case)
    cli$summary$database <- NULL
    cli$summary$parameters <- NULL
    d$summary$parameters <- NULL
    expect_as_json(as_json_shape(d$summary), cli$summary, case)
    i <- d$individuals
    mine <- data.frame(SKELETON_ID = as.character(i$SKELETON_ID),
                       SKELETON_NAME = i$SKELETON_NAME, SEX = i$SEX, RACE = i$RACE,
                       POSTERIOR_MODE = sprintf("%.2f", i$POSTERIOR_MODE),
                       POSTERIOR_MEAN = sprintf("%.2f", i$POSTERIOR_MEAN),
                       HDI95_LOW = sprintf("%.3f", i$HDI95_LOW),
                       HDI95_HIGH = sprintf("%.3f", i$HDI95_HIGH))
    expect_identical(mine, cli$individuals, info = case)
  }
})

# The value of expr and the texts of the warnings it gave.
with_warnings <- function(expr) {
  texts <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    texts <<- c(texts, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = texts)
}

test_that("a refused record is left out beside the others, with a warning", {
  records <- demo_records()
  records$SEX[3] <- NA
  records$DATA_PUB_RELIEF_R_LOW[5] <- 1.5
  run <- with_warnings(ta_demography(records, demo_parameters(), model = "gompertz"))
  d <- run$value
  expect_identical(run$warnings[1], paste("2 record(s) left out:", d$left_out[1]))
  expect_match(run$warnings[2], "^only 17 skeletons \\(fewer than 30\\)")
  expect_identical(d$summary$warnings, run$warnings[2])
  expect_identical(d$left_out[1], "row 3 Burial 03: SEX is empty")
  expect_match(d$left_out[2], "^row 5 Burial 05: DATA_PUB_RELIEF_R_LOW: 1.5 is not a score")
  expect_false(any(d$individuals$SKELETON_ID %in% c(3L, 5L)))
  expect_equal(d$summary$records[c("matching", "analysed", "nothing_scored", "left_out")],
               list(matching = 20L, analysed = 17L, nothing_scored = 1L, left_out = 2L))
})

test_that("a selection, and the arguments and samples the command refuses", {
  p <- demo_parameters()
  records <- demo_records()
  females <- suppressWarnings(ta_demography(records, p, model = "gompertz", sex = " female "))
  expect_true(all(females$individuals$SEX == "Female"))
  expect_equal(females$summary$selection, list(sex = "female", race = NULL))
  expect_error(ta_demography(records, p, sex = "Unknown"),
               "no record of sex Unknown in \"records\"", fixed = TRUE)
  expect_error(ta_demography(records[0, ], p), "holds no record")
  expect_error(ta_demography(records, p, model = "weibull"), "unknown model 'weibull'")
  expect_error(ta_demography(records, p, bootstrap = -1), "bootstrap needs")
  expect_error(ta_demography(records, p, seed = "x"), "seed needs")
  expect_error(ta_demography(records, p, life_table_step = 2), "life_table_step needs")
  expect_error(ta_demography(records, p, growth = 0.2), "growth needs")
  expect_error(ta_demography(records, p, sex = ""), "sex needs a value")
  expect_error(ta_demography(records, p, intervals = "bootstrap"), "intervals must be wald, profile")
  expect_error(ta_demography(records, p, by = "AGE"), "by must be SEX, RACE")
  # Twenty skeletons carry no Makeham term: no model, warnings, no posteriors.
  run <- with_warnings(ta_demography(records, p))
  none <- run$value
  expect_match(run$warnings[1], "^gompertz-makeham did not converge: parameter c runs to 0")
  expect_null(none$summary$posterior_model)
  expect_null(none$summary$life_table)
  expect_length(none$summary$models[[1]]$undetermined, 1L)
  expect_true(all(is.na(none$individuals$POSTERIOR_MODE)))
})
