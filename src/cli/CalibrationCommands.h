#pragma once
// The reference-calibration commands of vetra-cli: fit a parameter file to a
// known-age sample, simulate a sample from a parameter file, and validate a
// parameter file on a known-age sample.

#include "CliCommand.h"

CliCommand fitCommand();
CliCommand simulateCommand();
CliCommand validateCommand();

// Writes a plot as PNG through QImage. Returns false when the file cannot be written.
struct PlotPrimitive;
bool writePlotPng(const std::vector<PlotPrimitive>& plot, int width, int height,
                  const QString& path);
