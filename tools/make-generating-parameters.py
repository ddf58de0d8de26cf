#!/usr/bin/env python3
"""Writes data/GeneratingParameters.dat: the known transition model from which
the demonstration reference sample is simulated (see data/README-calibration.md).

Each transition k of a trait is given by the age t_k at which half of those in
phase k have passed on, and its slope b_k per year; then a_k = -b_k * t_k.
Column 1 (female, other) holds the values below; males pass each transition
MALE_SHIFT years later, black individuals BLACK_SHIFT years earlier, and the
slopes are scaled per column by SLOPE_SCALE."""

import sys

MALE_SHIFT = 1.5
BLACK_SHIFT = -1.0
SLOPE_SCALE = [1.00, 0.95, 1.05, 1.00]

# complex, [(prefix, sides, label, [transition ages], [slopes])]
MODEL = [
    ("PUBIS", [
        ("DATA_PUB_RELIEF", 2, "relief", [19, 26, 35, 48, 63], [0.30, 0.22, 0.16, 0.13, 0.11]),
        ("DATA_PUB_TEXTURE", 2, "texture", [24, 42, 62], [0.18, 0.12, 0.10]),
        ("DATA_PUB_OSSICLE", 2, "cranial ossicle", [22, 33, 50], [0.25, 0.18, 0.13]),
        ("DATA_PUB_VENTRALM", 2, "ventral margin", [18, 23, 30, 40, 52, 68],
         [0.35, 0.28, 0.20, 0.15, 0.12, 0.10]),
        ("DATA_PUB_DORSALM", 2, "dorsal margin", [20, 27, 40, 58], [0.30, 0.22, 0.15, 0.11]),
    ]),
    ("AURICULAR", [
        ("DATA_AUR_TOPOSUP", 2, "topography superior", [30, 55], [0.12, 0.10]),
        ("DATA_AUR_TOPOINF", 2, "topography inferior", [32, 58], [0.12, 0.10]),
        ("DATA_AUR_MORSUP", 2, "morphology superior", [22, 32, 46, 64], [0.25, 0.18, 0.13, 0.10]),
        ("DATA_AUR_MORAPIC", 2, "morphology apical", [23, 34, 48, 66], [0.25, 0.18, 0.13, 0.10]),
        ("DATA_AUR_MORINF", 2, "morphology inferior", [21, 30, 44, 62], [0.25, 0.18, 0.13, 0.10]),
        ("DATA_AUR_TEXINF", 2, "texture inferior", [28, 45, 65], [0.15, 0.12, 0.10]),
        ("DATA_AUR_EXOSUP", 2, "exostoses superior", [25, 35, 47, 60, 75],
         [0.20, 0.15, 0.12, 0.10, 0.09]),
        ("DATA_AUR_EXOINF", 2, "exostoses inferior", [27, 37, 49, 62, 77],
         [0.20, 0.15, 0.12, 0.10, 0.09]),
        ("DATA_AUR_SPICUL", 2, "spicules", [35, 60], [0.12, 0.10]),
        ("DATA_AUR_LIPAPI", 2, "lipping apical", [30, 45, 60, 75], [0.12, 0.10, 0.09, 0.08]),
        ("DATA_AUR_LIPSUP", 2, "lipping superior", [32, 47, 62, 77], [0.12, 0.10, 0.09, 0.08]),
    ]),
    ("SUTURES", [
        ("DATA_CRA_PTERICA", 1, "coronal - pterica", [28, 40, 55, 72], [0.12, 0.10, 0.09, 0.08]),
        ("DATA_CRA_SANGITAL", 1, "sagittal - obelica", [26, 38, 52, 70], [0.12, 0.10, 0.09, 0.08]),
        ("DATA_CRA_LAMDOID", 1, "lambdoid - asterica", [30, 44, 60, 78], [0.12, 0.10, 0.09, 0.08]),
        ("DATA_CRA_INTERPL", 1, "interpalatine", [25, 40, 58, 80], [0.09, 0.08, 0.07, 0.06]),
        ("DATA_CRA_MAXILARE", 1, "zygomatico-maxillary", [35, 55, 75, 95], [0.08, 0.07, 0.06, 0.06]),
    ]),
]


def column_values(age, slope, column):
    shift = (MALE_SHIFT if column in (1, 3) else 0.0) + (BLACK_SHIFT if column >= 2 else 0.0)
    b = slope * SLOPE_SCALE[column]
    return -b * (age + shift), b


def main(out):
    w = out.write
    w("0.11            # version. GENERATING MODEL of the simulated demonstration sample, not fitted\n")
    w("4               # sex/race columns: 1 female, 2 male, 3 female black, 4 male black\n")
    w("1.0             # Resvar of the combined estimate (the model itself: no extra variance)\n")
    for name, traits in MODEL:
        w("\n1 %-14s # complex\n" % name)
        w("1.0             # Resvar of %s\n" % name)
        for prefix, sides, label, ages, slopes in traits:
            scores = len(ages) + 1
            side = "left and right" if sides == 2 else "one side"
            w("\n%d %-20s # %s, %s, scores 1..%d; transition ages %s, slopes %s (female other)\n"
              % (sides, prefix, label, side, scores,
                 " ".join(str(a) for a in ages), " ".join("%.2f" % s for s in slopes)))
            stage = [str(s) if s <= scores else "0" for s in range(1, 10)]
            w("%d  %s   # NumStages, phase of score 1..9\n" % (len(ages), " ".join(stage)))
            for k, (age, slope) in enumerate(zip(ages, slopes)):
                for column in range(4):
                    a, b = column_values(age, slope, column)
                    note = "   # transition %d (%d->%d)" % (k + 1, k + 1, k + 2) if column == 0 else ""
                    w("%d  %10.4f  %8.5f  0  0  0%s\n" % (k + 1, a, b, note))
        w("0               # end of %s\n" % name)
    w("\n0               # end of complexes\n")
    w("# Column j of transition k holds a = -b * t and b, with t the age at which half of\n")
    w("# those in phase k have passed on: males %.1f years later, black individuals %.1f years\n"
      % (MALE_SHIFT, BLACK_SHIFT))
    w("# (negative: earlier), slopes scaled by %s for columns 1..4.\n"
      % " ".join("%.2f" % s for s in SLOPE_SCALE))
    w("# Written by tools/make-generating-parameters.py.\n")


if __name__ == "__main__":
    main(open(sys.argv[1], "w") if len(sys.argv) > 1 else sys.stdout)
