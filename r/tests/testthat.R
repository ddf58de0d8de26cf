library(testthat)
library(vetra)

test_check("vetra")
