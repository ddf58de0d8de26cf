# The sex/race columns of a parameter file, in its order.
column_labels <- function(n) {
  labels <- c("Female", "Male", "Female Black", "Male Black")
  if (n > length(labels)) labels <- c(labels, paste("column", seq(length(labels) + 1, n)))
  labels[seq_len(n)]
}

ta_parameters <- function(path) {
  if (!is.character(path) || length(path) != 1L || is.na(path))
    stop("path must be the name of one parameter file")
  structure(.vt_read_parameters(path.expand(path)), class = "ta_parameters")
}

# A ta_parameters object, or the path of a parameter file read now.
as_parameters <- function(parameters) {
  if (inherits(parameters, "ta_parameters")) return(parameters)
  if (is.character(parameters)) return(ta_parameters(parameters))
  stop("parameters must be read by ta_parameters() or name a parameter file")
}

print.ta_parameters <- function(x, ...) {
  cat("Parameter file", x$path, "\n")
  if (nzchar(x$comment)) cat(" ", x$comment, "\n", sep = "")
  cat("Version line: ", x$version, "\n", sep = "")
  cat("Sex/race columns: ", paste(column_labels(x$columns), collapse = ", "), "\n", sep = "")
  cat("SHA-256: ", x$sha256, "\n", sep = "")
  traits <- x$traits
  for (complex in unique(traits$complex)) {
    cat("\n", complex, "\n", sep = "")
    rows <- traits[traits$complex == complex, ]
    cat(sprintf("  %-24s %s, %d transitions, stages %s\n", rows$trait,
                ifelse(rows$sides == 1L, "one side  ", "left/right"), rows$transitions,
                rows$stages), sep = "")
  }
  invisible(x)
}
