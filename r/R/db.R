ta_read_db <- function(path) {
  if (!requireNamespace("DBI", quietly = TRUE) || !requireNamespace("RSQLite", quietly = TRUE))
    stop("ta_read_db needs the R packages DBI and RSQLite, which are not installed ",
         "(Debian: r-cran-rsqlite); vetra-cli export --db writes the table as CSV instead")
  if (!is.character(path) || length(path) != 1L || !file.exists(path))
    stop("no database file \"", path, "\"")
  con <- DBI::dbConnect(RSQLite::SQLite(), path.expand(path), flags = RSQLite::SQLITE_RO)
  on.exit(DBI::dbDisconnect(con))
  if (!DBI::dbExistsTable(con, "TAData")) stop("\"", path, "\" holds no table TAData")
  # The table as the program reads it: in SKELETON_ID order, without the row
  # version the lost-update rule keeps.
  records <- DBI::dbGetQuery(con, 'SELECT * FROM "TAData" ORDER BY "SKELETON_ID"')
  records[names(records) != "ROW_VERSION"]
}
