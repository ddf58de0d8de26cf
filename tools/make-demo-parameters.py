#!/usr/bin/env python3
"""Writes the illustrative demonstration parameter file data/Parameters.dat.

The numbers are invented so that transition ages (-a/b) rise smoothly across a
trait's stages; they are not fitted to any reference sample.
"""
import sys

# (stem, sides, highest score, first and last transition age, slope per year)
PUBIS = [
    ("DATA_PUB_RELIEF", 2, 6, 19.0, 62.0, 0.19),
    ("DATA_PUB_TEXTURE", 2, 4, 22.0, 65.0, 0.12),
    ("DATA_PUB_OSSICLE", 2, 4, 18.0, 38.0, 0.22),
    ("DATA_PUB_VENTRALM", 2, 7, 20.0, 75.0, 0.15),
    ("DATA_PUB_DORSALM", 2, 5, 21.0, 70.0, 0.14),
]
AURICULAR = [
    ("DATA_AUR_TOPOSUP", 2, 3, 25.0, 55.0, 0.11),
    ("DATA_AUR_TOPOINF", 2, 3, 28.0, 60.0, 0.10),
    ("DATA_AUR_MORSUP", 2, 5, 20.0, 66.0, 0.17),
    ("DATA_AUR_MORAPIC", 2, 5, 22.0, 70.0, 0.14),
    ("DATA_AUR_MORINF", 2, 5, 21.0, 68.0, 0.15),
    ("DATA_AUR_TEXINF", 2, 4, 24.0, 75.0, 0.09),
    ("DATA_AUR_EXOSUP", 2, 6, 30.0, 85.0, 0.10),
    ("DATA_AUR_EXOINF", 2, 6, 32.0, 85.0, 0.09),
    ("DATA_AUR_SPICUL", 2, 3, 35.0, 70.0, 0.08),
    ("DATA_AUR_LIPAPI", 2, 5, 30.0, 80.0, 0.11),
    ("DATA_AUR_LIPSUP", 2, 5, 32.0, 82.0, 0.10),
]
SUTURES = [
    ("DATA_CRA_PTERICA", 1, 5, 25.0, 80.0, 0.07),
    ("DATA_CRA_SANGITAL", 1, 5, 22.0, 78.0, 0.06),
    ("DATA_CRA_LAMDOID", 1, 5, 26.0, 82.0, 0.06),
    ("DATA_CRA_INTERPL", 1, 5, 24.0, 76.0, 0.08),
    ("DATA_CRA_MAXILARE", 1, 5, 30.0, 85.0, 0.065),
]
COMPLEXES = [("PUBIS", 1.5, PUBIS), ("AURICULAR", 2.0, AURICULAR), ("SUTURES", 1.1, SUTURES)]

# Columns: 1 female, 2 male, 3 female black, 4 male black. Each differs a
# little in slope and in transition age.
COLUMN_SLOPE = [1.00, 1.06, 0.94, 1.03]
COLUMN_SHIFT = [0.0, 1.5, -1.0, 2.5]


def main(out):
    w = out.write
    # Only the rest of a line after its values may hold a comment: a line that
    # starts with "#" where a number is read is not valid, so the longer note
    # stands after the final terminator, where reading has stopped.
    w("0.11            # version. ILLUSTRATIVE DEMONSTRATION PARAMETERS, NOT FITTED:"
      " casework needs parameters fitted on a known-age reference sample\n")
    w("4               # sex/race columns: 1 female, 2 male, 3 female black, 4 male black\n")
    w("1.2             # Resvar of the combined estimate\n")
    for name, resvar, traits in COMPLEXES:
        w("\n1 %-16s# complex\n" % name)
        w("%-16s# Resvar of %s\n" % (resvar, name))
        for stem, sides, limit, first, last, slope in traits:
            stages = limit - 1
            phases = [str(s) if s <= limit else "0" for s in range(1, 10)]
            side_text = "left and right" if sides == 2 else "one side"
            w("\n%d %s   # %s, scores 1..%d\n" % (sides, stem, side_text, limit))
            w("%d  %s   # transitions, phase of score 1..9\n" % (stages, " ".join(phases)))
            for k in range(stages):
                age = first if stages == 1 else first + (last - first) * k / (stages - 1)
                # later transitions are a little less sharp
                b0 = slope * (1.0 - 0.04 * k)
                for col in range(4):
                    b = b0 * COLUMN_SLOPE[col]
                    a = -(age + COLUMN_SHIFT[col]) * b
                    note = "   # transition %d (%d->%d)" % (k + 1, k + 1, k + 2) if col == 0 else ""
                    w("%-4d %9.4f %8.5f  0  0  0%s\n" % (k + 1, a, b, note))
        w("0               # end of the traits of %s\n" % name)
    w("\n0               # end of the complexes\n")
    w("\n")
    w("ILLUSTRATIVE PARAMETERS FOR DEMONSTRATION ONLY (nothing below the line above is read).\n")
    w("The numbers above are invented: transition ages (-a/b) rise smoothly across\n")
    w("each trait's stages, with slopes of about 0.05 to 0.25 per year. They are not\n")
    w("fitted to any skeletal sample. Casework needs parameters fitted on a known-age\n")
    w("reference sample.\n")
    w("\n")
    w("Layout: version; number of columns; Resvar of the combined estimate; per\n")
    w("complex a line (1 NAME) and its Resvar; per trait a line (sides STEM), a stage\n")
    w("line (transitions, then the phase of scores 1..9) and per transition one line\n")
    w("per column: index a b c d e. A line holding 0 ends a list.\n")


if __name__ == "__main__":
    if len(sys.argv) > 1:
        with open(sys.argv[1], "w", newline="\n") as f:
            main(f)
    else:
        main(sys.stdout)
