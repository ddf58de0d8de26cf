# The one record of a data frame of records (a data frame row or a list).
one_record <- function(record) {
  if (is.list(record) && !is.data.frame(record))
    record <- as.data.frame(record, stringsAsFactors = FALSE)
  if (!is.data.frame(record) || nrow(record) != 1L)
    stop("record must be one row of a data frame of records")
  record
}

ta_curves <- function(record, parameters) {
  parameters <- as_parameters(parameters)
  curves <- .vt_curves(record_columns(one_record(record)), unclass(parameters))
  result <- data.frame(age = curves$age)
  for (complex in names(curves$complexes)) result[[complex]] <- curves$complexes[[complex]]
  result$combined <- curves$combined
  result$corrected <- curves$corrected
  structure(result, class = c("ta_curves", "data.frame"), name = curves$name,
            levels = c(level = curves$level, combined = curves$combined_level,
                       corrected = curves$corrected_level))
}

# The Graph page's colours: fuchsia, teal and gray of the classic palette.
curve_colours <- c(PUBIS = "#FF00FF", AURICULAR = "#008080", SUTURES = "#FF0000",
                   combined = "#000000", corrected = "#0000FF")

plot.ta_curves <- function(x, main = attr(x, "name"), ...) {
  complexes <- setdiff(names(x), c("age", "combined", "corrected"))
  curves <- c(intersect(c("PUBIS", "AURICULAR", "SUTURES"), complexes), "combined", "corrected")
  top <- max(1, unlist(x[curves]), na.rm = TRUE)
  plot(NA, xlim = range(x$age), ylim = c(0, top), xlab = "Age (years)",
       ylab = "Likelihood", main = main, ...)
  levels <- attr(x, "levels")
  abline(h = levels[["level"]], col = "#505050", lty = "dotted")
  abline(h = levels[["combined"]], col = "#808080", lty = "dotted")
  abline(h = levels[["corrected"]], col = "#0000FF", lty = "dotted")
  for (curve in curves) lines(x$age, x[[curve]], col = curve_colours[[curve]], lwd = 2)
  legend("topright", legend = c("All", "Haz", "Cra", "Pub", "Aur"),
         col = curve_colours[c("combined", "corrected", "SUTURES", "PUBIS", "AURICULAR")],
         lwd = 2, bty = "n")
  invisible(x)
}

ta_report <- function(record, parameters, file = NULL, pdf = NULL) {
  if (!is.null(pdf))
    stop("the PDF case report is drawn with Qt, which this package is built without: ",
         "vetra-cli report writes it")
  parameters <- as_parameters(parameters)
  target <- if (is.null(file)) "" else path.expand(file)
  text <- .vt_report(record_columns(one_record(record)), unclass(parameters), target)
  if (is.null(file)) text else invisible(text)
}

