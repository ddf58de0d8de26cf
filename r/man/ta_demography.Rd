\name{ta_demography}
\alias{ta_demography}
\alias{print.ta_demography}
\title{The age-at-death distribution of a sample}
\description{
  Estimates the age-at-death distribution of a sample from every record's
  combined likelihood curve at once, as \command{vetra-cli demography} does:
  each record set up with its own sex and race, a mortality model from 15 on
  fitted by maximum marginal likelihood (Gompertz \eqn{a e^{bt}},
  Gompertz-Makeham \eqn{a e^{bt} + c} or Siler
  \eqn{a e^{bt} + c + a_1 e^{-b_1 t}}, \eqn{t} = age - 15, cut at 110), the
  models compared, then each skeleton's posterior under the converged model
  with the lowest AIC and the life table of that model. With the same
  arguments and seed it gives the numbers the command writes.
}
\usage{
ta_demography(records, parameters, model = "gompertz-makeham", bootstrap = 0,
              seed = 1, sex = NULL, race = NULL, life_table_step = 5,
              growth = 0, intervals = c("wald", "profile"), by = NULL)
}
\arguments{
  \item{records}{a data frame of records as for \code{\link{ta_analyse}}:
    \code{SKELETON_NAME}, \code{SEX}, \code{RACE} and the score columns
    (\code{NA} = unscored). A record's \code{SKELETON_ID} is its row
    number.}
  \item{parameters}{a \code{\link{ta_parameters}} object or a parameter file.}
  \item{model}{"gompertz", "gompertz-makeham", "siler", several of them (a
    vector or a comma-separated list) or "all".}
  \item{bootstrap}{replicates of the parametric bootstrap (samples of as
    many skeletons as analysed, the traits each record has scored drawn from
    the parameter file); 0: intervals from the observed information only.}
  \item{seed}{the bootstrap's seed: a whole number; as text up to
    18446744073709551615.}
  \item{sex, race}{only the records of this sex and race (case ignored).}
  \item{life_table_step}{the life table's classes: 5 or 1 years.}
  \item{growth}{the population's growth rate per year, -0.1 to 0.1: the
    distribution of age at death is the stationary one weighted by
    \eqn{e^{-R(age - 15)}}.}
  \item{intervals}{"wald": 95 \% intervals from the observed information
    only; "profile": also the profile-likelihood intervals of every
    parameter and of the mean age at death of each converged model (where
    the profile log-likelihood lies within 1.92 of its maximum), which
    follow a skewed likelihood on small samples. An end the likelihood never
    reaches before a parameter runs to 0 or to infinity is open.}
  \item{by}{NULL, "SEX" or "RACE": also fit the model the posteriors use to
    each sex (or race) apart, and test whether one model for all fits as
    well (the likelihood ratio of the groups' fits against the fit to all,
    chi-square with k (groups - 1) degrees of freedom). A group of fewer
    than 10 skeletons is not fitted, and the reason said.}
}
\value{
  A \code{ta_demography} list:
  \item{summary}{the content of the command's \file{summary.json} as a list
    under the same names (without \code{database}): \code{parameters},
    \code{selection}, \code{records} (matching, analysed, nothing scored,
    left out), \code{age_grid}, \code{growth}, \code{models} (each with its
    parameters, standard errors and 95 \% intervals, log-likelihood, AIC,
    mean age at death and life expectancy at 15, the bootstrap's intervals
    for the model the posteriors use, with \code{intervals = "profile"}
    each parameter's and the mean age's \code{profile95} (an end never
    reached as 0 or \code{Inf}, named in \code{profile95_open}; \code{NULL}
    when the profile could not be traced), and \code{goodness_of_fit}: the
    age classes' edges, the shares of deaths in them under the model and
    set free, the likelihood ratio, its degrees of freedom and p),
    \code{intervals}, \code{posterior_model}, \code{bootstrap},
    \code{comparison} (AIC, BIC, Akaike weights and the likelihood-ratio
    tests of the nested models), \code{life_table} (its \code{rows} a data
    frame of the columns of \file{life-table.csv}), \code{curves} (the
    hazard, survival from 15 and density of age at death of the model the
    posteriors use at whole years, with their pointwise 95 \% bands as
    \code{_low95} and \code{_high95} columns: from the observed information
    by the delta method, or the bootstrap's percentiles as \code{band}
    says), \code{non_parametric} (the cemetery's own distribution of ages at
    death without a model, by EM smoothed with a normal kernel of 2.5
    years, its \code{density} at whole years), \code{groups} (with
    \code{by}: a data frame of each group's size, fit, parameters and mean
    age at death, and \code{one_model_for_all}, the likelihood-ratio test or
    why there is none) and \code{warnings}. Numbers are unrounded; the
    bootstrap's seed is given as text.}
  \item{individuals}{a data frame of the analysed records, the columns of
    \file{individuals.csv}: \code{SKELETON_ID}, \code{SKELETON_NAME},
    \code{SEX}, \code{RACE}, \code{POSTERIOR_MODE}, \code{POSTERIOR_MEAN},
    \code{HDI95_LOW}, \code{HDI95_HIGH} (\code{NA} when no model
    converged).}
  \item{left_out}{why each record that could not be analysed was left out
    ("row 3 Burial 03: SEX is empty").}
  Records left out, models that do not converge and the warnings of the
  summary (fewer than 30 skeletons, posterior modes piled up at 15 or 110)
  are R warnings as well. No record matching, or none that could be
  analysed, is an error.
}
\examples{
p <- ta_parameters(system.file("extdata", "Parameters.dat", package = "vetra"))
records <- read.csv(system.file("extdata", "demo.csv", package = "vetra"))
d <- suppressWarnings(ta_demography(records, p, model = "gompertz"))
d
d$summary$models[[1]]$parameters$b
head(d$individuals)
head(d$summary$curves$rows)

# Profile intervals, and whether the sexes share one distribution
sexes <- suppressWarnings(ta_demography(records, p, model = "gompertz",
                                        intervals = "profile", by = "SEX"))
sexes$summary$models[[1]]$mean_age_at_death
sexes$summary$groups
plot(density ~ age, sexes$summary$curves$rows, type = "l",
     xlab = "age at death", ylab = "density")
lines(density ~ age, sexes$summary$non_parametric$density, lty = 2)
}
