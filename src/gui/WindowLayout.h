#pragma once
// The tables the window builds its rows from: the traits of the three range-editor
// groups and the caption blocks of the results panel.

#include <QColor>
#include <QString>
#include <vector>

namespace vetra {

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

// Rows present but never shown, so their columns are not edited by hand.
inline bool isHiddenTrait(const QString& stem)
{
    return stem == QLatin1String("DATA_AUR_LIPAPI") || stem == QLatin1String("DATA_AUR_LIPSUP");
}

// The named colours of the window (fuchsia, teal and gray of the classic palette).
inline const QColor Fuchsia{0xff, 0x00, 0xff};
inline const QColor Teal{0x00, 0x80, 0x80};
inline const QColor Gray{0x80, 0x80, 0x80};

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
        {"All data (Corrected)",
         Qt::blue,
         16,
         {{"SE", "RES_ALLCOR_STD_ERROR"},
          {"L95%", "RES_ALLCOR_LOW95P_CONF"},
          {"Max L.", "RES_ALLCOR_MAX_LIKELIHOOD"},
          {"U95%", "RES_ALLCOR_UPPER95P_CONF"}}},
        {"All data",
         Qt::black,
         13,
         {{"SE", "RES_ALL_STD_ERROR"},
          {"L95%", "RES_ALL_LOW95P_CONF"},
          {"Max L.", "RES_ALL_MAX_LIKELIHOOD"},
          {"U95%", "RES_ALL_UPPER95P_CONF"},
          {"DF", "RES_ALL_DEGFREE"},
          {"Chi 2", "RES_ALL_CHI2"},
          {"p", "RES_ALL_CHI2_P"}}},
        complexBlock("Cranial Sutures", Qt::red, "RES_CRA_"),
        complexBlock("Pubic Symphysis", Fuchsia, "RES_PUB_"),
        complexBlock("Auricular Surface", Teal, "RES_AUR_"),
    };
}

// The eight curve components of the graph, drawn in this order of creation.
struct CurveStyle {
    const char* name;
    QColor colour;
    Qt::PenStyle pen;
    int width;
};

inline const std::vector<CurveStyle>& curveStyles()
{
    static const std::vector<CurveStyle> curves = {
        {"pubisCurve", Fuchsia, Qt::SolidLine, 2},
        {"auricularCurve", Teal, Qt::SolidLine, 2},
        {"suturesCurve", Qt::red, Qt::SolidLine, 2},
        {"allCurve", Qt::black, Qt::SolidLine, 2},
        {"correctedCurve", Qt::blue, Qt::SolidLine, 2},
        {"allLevelCurve", Gray, Qt::DotLine, 1},
        {"correctedLevelCurve", Qt::blue, Qt::DotLine, 1},
        {"levelCurve", Qt::white, Qt::DotLine, 1},
    };
    return curves;
}

// The legend captions under the plot, left to right.
struct LegendCaption {
    const char* text;
    QColor colour;
};

inline const std::vector<LegendCaption>& legendCaptions()
{
    static const std::vector<LegendCaption> captions = {
        {"All", Qt::black}, {"Haz", Qt::blue}, {"Cra", Qt::red}, {"Pub", Fuchsia}, {"Aur", Teal}};
    return captions;
}

} // namespace WindowLayout

} // namespace vetra
