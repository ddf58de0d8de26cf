# The record columns the engine reads from a data frame of records.
record_columns <- function(records, hazard = NULL) {
  if (!is.data.frame(records)) stop("records must be a data frame")
  names(records) <- toupper(names(records))
  n <- nrow(records)
  text <- function(column) {
    if (!column %in% names(records)) return(rep(NA_character_, n))
    as.character(records[[column]])
  }
  hazards <- text("HAZARDFUNC")
  if (!is.null(hazard)) {
    if (!is.character(hazard) || !(length(hazard) %in% c(1L, n)))
      stop("hazard must be one name or one per record")
    hazards <- rep_len(hazard, n)
  }
  score_names <- grep("^DATA_", names(records), value = TRUE)
  scores <- lapply(score_names, function(column) {
    values <- records[[column]]
    if (is.logical(values) && all(is.na(values))) return(rep(NA_real_, n))
    if (!is.numeric(values)) stop("score column ", column, " must hold numbers")
    as.double(values)
  })
  names(scores) <- score_names
  list(SKELETON_NAME = text("SKELETON_NAME"), SEX = text("SEX"), RACE = text("RACE"),
       HAZARDFUNC = hazards, scores = scores)
}

ta_analyse <- function(records, parameters, hazard = NULL) {
  parameters <- as_parameters(parameters)
  columns <- record_columns(records, hazard)
  out <- .vt_analyse(columns, unclass(parameters))
  unused <- out$unused[!is.na(out$unused)]
  if (length(unused))
    warning(sprintf("%d record(s): %s", length(unused), unused[1]), call. = FALSE)
  result <- data.frame(SKELETON_NAME = columns$SKELETON_NAME, stringsAsFactors = FALSE)
  result <- cbind(result, as.data.frame(out$results, stringsAsFactors = FALSE))
  result$MESSAGE <- out$message
  result
}
