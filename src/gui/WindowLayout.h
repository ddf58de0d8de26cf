#pragma once
// The tables the window builds its rows from: the traits of the three range-editor
// groups and the caption blocks of the results panel.

#include "GraphCurves.h"
#include "SkeletonColumns.h"

#include <QColor>
#include <QString>
#include <vector>

namespace vetra
{

namespace WindowLayout
{

// The three range-editor groups of the database page, top to bottom, each
// with the complex whose traits it holds.
struct EditorGroup {
    const char* objectName;
    const char* title;
    const char* complex;
    bool paired; // a left and a right editor per row
};

inline const std::vector<EditorGroup>& editorGroups()
{
    static const std::vector<EditorGroup> groups = {
        {"suturesGroup", "Cranial &sutures", "SUTURES", false},
        {"pubisGroup", "&Pubic symphysis", "PUBIS", true},
        {"auricularGroup", "&Facies auricularis", "AURICULAR", true},
    };
    return groups;
}

// A trait as the form shows it, for messages: "Pubic symphysis \u2013 Relief, left"
// (side "left", "right" or ""). A name the table does not have stays as it is.
inline QString traitCaption(const QString& stem, const QString& side)
{
    for (const SkeletonTrait& trait : SkeletonColumns::traits()) {
        if (trait.stem != stem)
            continue;
        for (const EditorGroup& g : editorGroups())
            if (trait.complex == QLatin1String(g.complex)) {
                const QString caption = QString::fromUtf8(g.title).remove(QLatin1Char('&')) +
                                        QStringLiteral(" \u2013 ") + trait.label;
                return side.isEmpty() ? caption : caption + QStringLiteral(", ") + side;
            }
    }
    return side.isEmpty() ? stem : stem + QLatin1Char(' ') + side;
}

// The named colours of the window and the graph's curves and legend.
using GraphCurves::Fuchsia;
using GraphCurves::Gray;
using GraphCurves::Teal;

struct ResultCaption {
    QString caption;
    QString field;
};

struct ResultBlock {
    QString heading; // empty: the identity block, which has none
    QColor colour;
    int headingPixelSize;
    std::vector<ResultCaption> captions;
};

// Top to bottom; the heading colours are the curve colours of the graph.
inline std::vector<ResultBlock> resultBlocks()
{
    const auto complexBlock = [](const QString& heading, QColor colour, const QString& prefix) {
        return ResultBlock{heading,
                           colour,
                           13,
                           {{"Max L.", prefix + "MAX_LIKELIHOOD"},
                            {"L95%", prefix + "LOW95P_CONF"},
                            {"U95%", prefix + "UPPER95P_CONF"},
                            {"Freedom", prefix + "DEGFREE"},
                            {"Chi 2", prefix + "CHI2"},
                            {"p", prefix + "CHI2_P"}}};
    };
    return {
        // The stored standard error (always 1) is no standard error: not shown.
        {"All data (Corrected)",
         Qt::blue,
         16,
         {{"Max L.", "RES_ALLCOR_MAX_LIKELIHOOD"},
          {"L95%", "RES_ALLCOR_LOW95P_CONF"},
          {"U95%", "RES_ALLCOR_UPPER95P_CONF"}}},
        {"All data",
         Qt::black,
         13,
         {{"Max L.", "RES_ALL_MAX_LIKELIHOOD"},
          {"L95%", "RES_ALL_LOW95P_CONF"},
          {"U95%", "RES_ALL_UPPER95P_CONF"},
          {"DF", "RES_ALL_DEGFREE"},
          {"Chi 2", "RES_ALL_CHI2"},
          {"p", "RES_ALL_CHI2_P"}}},
        complexBlock("Cranial Sutures", Qt::red, "RES_CRA_"),
        complexBlock("Pubic Symphysis", Fuchsia, "RES_PUB_"),
        complexBlock("Auricular Surface", Teal, "RES_AUR_"),
    };
}

using GraphCurves::curveStyles;
using GraphCurves::legendCaptions;

} // namespace WindowLayout

} // namespace vetra
