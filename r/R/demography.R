mortality_models <- c("gompertz", "gompertz-makeham", "siler")

# Model names as vetra-cli demography --model takes them: a vector or a
# comma-separated list, or "all".
demography_models <- function(model) {
  if (!is.character(model) || !length(model) || anyNA(model))
    stop("model must be gompertz, gompertz-makeham, siler or all")
  names <- tolower(trimws(unlist(strsplit(model, ",", fixed = TRUE))))
  if (length(names) == 1L && names == "all") return(mortality_models)
  unknown <- setdiff(names, mortality_models)
  if (length(unknown))
    stop("unknown model '", unknown[1], "': gompertz, gompertz-makeham, siler or all")
  unique(names)
}

# A sex or race to select, trimmed; "" for all.
selected_value <- function(value, what) {
  if (is.null(value)) return("")
  if (!is.character(value) || length(value) != 1L || is.na(value) || !nzchar(trimws(value)))
    stop(what, " needs a value")
  trimws(value)
}

ta_demography <- function(records, parameters, model = "gompertz-makeham", bootstrap = 0,
                          seed = 1, sex = NULL, race = NULL, life_table_step = 5,
                          growth = 0, intervals = c("wald", "profile"), by = NULL) {
  parameters <- as_parameters(parameters)
  models <- demography_models(model)
  if (!is.numeric(bootstrap) || length(bootstrap) != 1L || is.na(bootstrap) || bootstrap < 0 ||
      bootstrap != round(bootstrap) || bootstrap > .Machine$integer.max)
    stop("bootstrap needs a whole number of replicates, 0 or more")
  seed <- seed_text(seed)
  if (!identical(life_table_step, 1) && !identical(life_table_step, 5) &&
      !identical(life_table_step, 1L) && !identical(life_table_step, 5L))
    stop("life_table_step needs 1 or 5 (years)")
  if (!is.numeric(growth) || length(growth) != 1L || is.na(growth) || abs(growth) > 0.1)
    stop("growth needs a rate per year from -0.1 to 0.1 (0.01 for 1 % a year)")
  intervals <- tolower(one_name(intervals[1], "intervals", c("wald", "profile")))
  if (!is.null(by)) by <- toupper(one_name(by, "by", c("SEX", "RACE")))
  sex <- selected_value(sex, "sex")
  race <- selected_value(race, "race")
  columns <- record_columns(records)
  if (!length(columns$SKELETON_NAME)) stop("records holds no record")
  columns$SEX <- trimws(columns$SEX)
  columns$RACE <- trimws(columns$RACE)
  out <- .vt_demography(columns, unclass(parameters), models, as.integer(bootstrap), seed,
                        as.integer(life_table_step), as.double(growth), sex, race, intervals,
                        if (is.null(by)) "" else by)
  summary <- out$summary
  if (length(out$left_out))
    warning(sprintf("%d record(s) left out: %s", length(out$left_out), out$left_out[1]),
            call. = FALSE)
  for (fit in summary$models)
    if (!fit$converged) warning(fit$model, " did not converge: ", fit$problem, call. = FALSE)
  for (w in summary$warnings) warning(w, call. = FALSE)
  structure(list(summary = summary, individuals = out$individuals, left_out = out$left_out),
            class = "ta_demography")
}

# "; profile 1.2 to 3.4", an open end said so, as vetra-cli prints it.
profile_text <- function(estimate, format) {
  if (!"profile95" %in% names(estimate)) return("")
  ends <- estimate$profile95
  if (is.null(ends)) return("; profile not traced")
  open <- c("low", "high") %in% estimate$profile95_open
  text <- ifelse(is.infinite(ends), "infinity", sprintf(format, ends))
  text <- paste0(text, ifelse(open, " (open)", ""))
  paste0("; profile ", text[1], " to ", text[2])
}

p_text <- function(p) if (p < 1e-4) "p < 0.0001" else sprintf("p = %.4f", p)

print.ta_demography <- function(x, ...) {
  s <- x$summary
  cat(sprintf("Demography: %d records analysed, %d with nothing scored, %d left out\n",
              s$records$analysed, s$records$nothing_scored, s$records$left_out))
  for (fit in s$models) {
    if (!fit$converged) {
      cat(sprintf("%-17s did not converge: %s\n", fit$model, fit$problem))
      next
    }
    cat(sprintf("%-17s log-likelihood %.3f  AIC %.3f%s\n", fit$model, fit$log_likelihood,
                fit$aic, if (identical(fit$model, s$posterior_model) && length(s$models) > 1)
                  "  (lowest)" else ""))
    for (name in names(fit$parameters)) {
      p <- fit$parameters[[name]]
      cat(sprintf("  %-3s %.6g  (95 %% %.6g to %.6g%s)\n", name, p$estimate, p$interval95[1],
                  p$interval95[2], profile_text(p, "%.6g")))
    }
    m <- fit$mean_age_at_death
    e <- fit$life_expectancy_at_15
    cat(sprintf("  mean age at death %.2f  (95 %% %.2f to %.2f%s)\n", m$estimate,
                m$interval95[1], m$interval95[2], profile_text(m, "%.2f")))
    cat(sprintf("  life expectancy at 15 %.2f  (95 %% %.2f to %.2f), %s\n", e$estimate,
                e$interval95[1], e$interval95[2], e$note))
    g <- fit$goodness_of_fit
    if (!is.null(g))
      cat(sprintf(paste("  goodness of fit against %d age classes set free: likelihood ratio",
                        "%.3f on %d degrees of freedom, %s\n"),
                  length(g$model_shares), g$statistic, g$df, p_text(g$p)))
  }
  if (!is.null(groups <- s$groups)) {
    cat(sprintf("By %s, %s:\n", tolower(groups$by), groups$model))
    rows <- groups$groups
    for (i in seq_len(nrow(rows))) {
      if (rows$settled[i])
        cat(sprintf("  %-17s n = %d  log-likelihood %.3f  mean age at death %.2f\n",
                    rows$group[i], rows$skeletons[i], rows$log_likelihood[i],
                    rows$mean_age_at_death[i]))
      else
        cat(sprintf("  %-17s n = %d  not fitted: %s\n", rows$group[i], rows$skeletons[i],
                    rows$problem[i]))
    }
    test <- groups$one_model_for_all
    if (is.null(test$problem))
      cat(sprintf("  one model for all: likelihood ratio %.3f on %d degrees of freedom, %s\n",
                  test$statistic, test$df, p_text(test$p)))
    else
      cat("  no test: ", test$problem, "\n", sep = "")
  }
  for (w in s$warnings) cat("Warning: ", w, "\n", sep = "")
  invisible(x)
}
