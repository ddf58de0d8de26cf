# A CSV text in the dialect vetra-cli writes, as a data frame: empty cells NA,
# names kept.
read_csv_text <- function(text) {
  if (!nzchar(text)) return(data.frame())
  read.csv(text = text, stringsAsFactors = FALSE, check.names = FALSE, na.strings = "")
}

one_name <- function(value, what, choices) {
  if (!is.character(value) || length(value) != 1L || is.na(value))
    stop(what, " must be one of ", paste(choices, collapse = ", "))
  if (!tolower(value) %in% tolower(choices))
    stop(what, " must be ", paste(choices, collapse = ", "))
  value
}

# A seed as the engine reads it: text, since R's numbers hold whole numbers
# exactly only up to 2^53.
seed_text <- function(seed) {
  if (is.numeric(seed)) {
    if (length(seed) != 1L || is.na(seed) || seed < 0 || seed != round(seed) || seed >= 2^53)
      stop("seed needs a whole number from 0 to 2^53 (or any up to 18446744073709551615 as text)")
    seed <- format(seed, scientific = FALSE)
  }
  if (!is.character(seed) || length(seed) != 1L || is.na(seed))
    stop("seed needs a whole number from 0 to 18446744073709551615")
  seed
}

ta_simulate <- function(parameters, n, seed, hazard = "archeological", model = NULL,
                        theta = NULL, sex = "mixed", race = "mixed", out = NULL) {
  hazard_given <- !missing(hazard)
  parameters <- as_parameters(parameters)
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 || n != round(n) || n > .Machine$integer.max)
    stop("n needs a whole number of individuals, 0 or more")
  seed <- seed_text(seed)
  hazard <- tolower(one_name(hazard, "hazard", c("archeological", "forensic")))
  sex <- one_name(sex, "sex", c("Female", "Male", "mixed"))
  if (!is.character(race) || length(race) != 1L || is.na(race) || !nzchar(race))
    stop("race needs a value: White, Black, Unknown or mixed")
  if (!is.null(model) || !is.null(theta)) {
    if (hazard_given) stop("hazard and model exclude each other")
    if (is.null(model) || is.null(theta)) stop("model and theta go together")
    if (!is.numeric(theta)) stop("theta needs numbers")
  }
  text <- .vt_simulate(unclass(parameters), as.integer(n), seed, hazard,
                       if (is.null(model)) "" else model, as.double(theta), sex, race,
                       if (is.null(out)) "" else path.expand(out))
  sample <- read_csv_text(text)
  if (is.null(out)) sample else invisible(sample)
}

# A known-age sample for the engine's reader: a CSV file's path, or a data
# frame written as such a file would be (empty cells for NA).
sample_csv <- function(sample) {
  if (is.character(sample) && length(sample) == 1L)
    return(list(text = path.expand(sample), is_path = TRUE, name = basename(sample)))
  if (!is.data.frame(sample)) stop("the sample must be a data frame or a CSV file")
  lines <- utils::capture.output(write.csv(sample, row.names = FALSE, na = ""))
  list(text = paste0(paste(lines, collapse = "\n"), "\n"), is_path = FALSE,
       name = "reference sample")
}

ta_fit <- function(reference, template, out = NULL, min_individuals = 30L, note = NULL) {
  template <- as_parameters(template)
  if (!is.numeric(min_individuals) || length(min_individuals) != 1L || min_individuals < 1 ||
      min_individuals != round(min_individuals))
    stop("min_individuals needs a whole number of at least 1")
  csv <- sample_csv(reference)
  when <- format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")
  note <- if (is.null(note)) "" else gsub("\\s+", " ", trimws(note))
  fit <- .vt_fit(csv$text, csv$is_path, unclass(template), as.integer(min_individuals),
                 csv$name, when, note, if (is.null(out)) "" else path.expand(out))
  fit$parameters <- structure(fit$parameters, class = "ta_parameters")
  for (w in fit$warnings) warning(w, call. = FALSE)
  fit
}

ta_validate <- function(parameters, sample, hazard = "archeological") {
  parameters <- as_parameters(parameters)
  hazard <- tolower(one_name(hazard, "hazard", c("archeological", "forensic")))
  csv <- sample_csv(sample)
  .vt_validate(unclass(parameters), csv$text, csv$is_path, hazard)
}
