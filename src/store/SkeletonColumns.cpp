/*
 * Builds the column layout of TAData from a list of scored traits and a list of result names.
 * makeColumns joins the five leading columns, the score columns that scoreColumns derives from
 * each trait, and the result columns; createTableSql turns that same list into the CREATE TABLE
 * statement. The trait, column and result lists are built on first use and kept, so they are ready
 * even for a caller that runs during static initialisation. Other code addresses columns by
 * position, so the order here is part of the layout.
 */
#include "SkeletonColumns.h"

namespace vetra {

namespace
{

// The order of the rows sets the order of the score columns. Sixteen paired traits give four
// columns each and five unpaired ones two: 64 + 10 = 74.
std::vector<SkeletonTrait> makeTraits()
{
    return {
        {"DATA_PUB_RELIEF", "Relief", 6, true, "PUBIS"},
        {"DATA_PUB_TEXTURE", "Texture", 4, true, "PUBIS"},
        {"DATA_PUB_OSSICLE", "Cranial ossicle", 4, true, "PUBIS"},
        {"DATA_PUB_VENTRALM", "Ventral margin", 7, true, "PUBIS"},
        {"DATA_PUB_DORSALM", "Dorsal margin", 5, true, "PUBIS"},
        {"DATA_CRA_PTERICA", "Coronal - pterica", 5, false, "SUTURES"},
        {"DATA_CRA_SANGITAL", "Sagittal - obelica", 5, false, "SUTURES"},
        {"DATA_CRA_LAMDOID", "Lambdoid - asterica", 5, false, "SUTURES"},
        {"DATA_CRA_INTERPL", "Interpalatine suture", 5, false, "SUTURES"},
        {"DATA_CRA_MAXILARE", "Zygomatico-maxillary suture", 5, false, "SUTURES"},
        {"DATA_AUR_TOPOSUP", "Topography - superior", 3, true, "AURICULAR"},
        {"DATA_AUR_TOPOINF", "Topography - inferior", 3, true, "AURICULAR"},
        {"DATA_AUR_MORSUP", "Morphology - superior", 5, true, "AURICULAR"},
        {"DATA_AUR_MORAPIC", "Morphology - apical", 5, true, "AURICULAR"},
        {"DATA_AUR_MORINF", "Morphology - inferior", 5, true, "AURICULAR"},
        {"DATA_AUR_TEXINF", "Texture inferior", 4, true, "AURICULAR"},
        {"DATA_AUR_EXOSUP", "Exosteoses superior", 6, true, "AURICULAR"},
        {"DATA_AUR_EXOINF", "Exosteoses inferior", 6, true, "AURICULAR"},
        {"DATA_AUR_SPICUL", "Spicules", 3, true, "AURICULAR"},
        {"DATA_AUR_LIPAPI", "Lipping apical", 5, true, "AURICULAR"},
        {"DATA_AUR_LIPSUP", "Lipping superior", 5, true, "AURICULAR"},
    };
}

// Seven names for RES_ALL_, four for RES_ALLCOR_ and six for each of three prefixes make 7 + 4 +
// 18 = 29.
QStringList makeResultColumns()
{
    QStringList names;
    for (const char* s : {"MAX_LIKELIHOOD", "STD_ERROR", "LOW95P_CONF", "UPPER95P_CONF", "DEGFREE",
                          "CHI2", "CHI2_P"})
        names << QStringLiteral("RES_ALL_") + QLatin1String(s);
    for (const char* s : {"MAX_LIKELIHOOD", "STD_ERROR", "LOW95P_CONF", "UPPER95P_CONF"})
        names << QStringLiteral("RES_ALLCOR_") + QLatin1String(s);
    for (const char* prefix : {"RES_PUB_", "RES_AUR_", "RES_CRA_"})
        for (const char* s :
             {"MAX_LIKELIHOOD", "LOW95P_CONF", "UPPER95P_CONF", "DEGFREE", "CHI2", "CHI2_P"})
            names << QLatin1String(prefix) + QLatin1String(s);
    return names;
}

std::vector<SkeletonColumn> makeColumns()
{
    // These take positions 0 to 4; the scores follow at 5 to 78 and the results at 79 to 107.
    std::vector<SkeletonColumn> cols = {
        {"SKELETON_ID", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"SKELETON_NAME", "TEXT"},
        {"SEX", "TEXT"},
        {"RACE", "TEXT"},
        {"HAZARDFUNC", "TEXT"},
    };
    for (const SkeletonTrait& t : SkeletonColumns::traits())
        for (const QString& c : SkeletonColumns::scoreColumns(t))
            cols.push_back({c, "SMALLINT"});
    // The suffix test catches the DEGFREE column of each group that has one, four in all; the
    // other 25 results are REAL.
    for (const QString& c : SkeletonColumns::resultColumns())
        cols.push_back({c, c.endsWith(QLatin1String("DEGFREE")) ? "INTEGER" : "REAL"});
    return cols;
}

} // namespace

namespace SkeletonColumns
{

const std::vector<SkeletonTrait>& traits()
{
    static const std::vector<SkeletonTrait> list = makeTraits();
    return list;
}

const std::vector<SkeletonColumn>& all()
{
    static const std::vector<SkeletonColumn> list = makeColumns();
    return list;
}

QStringList scoreColumns(const SkeletonTrait& trait)
{
    // An unpaired stem such as DATA_CRA_PTERICA gives DATA_CRA_PTERICA_LOW and
    // DATA_CRA_PTERICA_UPPER, without a side letter.
    if (!trait.paired)
        return {trait.stem + "_LOW", trait.stem + "_UPPER"};
    return {trait.stem + "_R_LOW", trait.stem + "_R_UPPER", trait.stem + "_L_LOW",
            trait.stem + "_L_UPPER"};
}

QStringList resultColumns()
{
    static const QStringList list = makeResultColumns();
    return list;
}

QString createTableSql()
{
    QStringList defs;
    for (const SkeletonColumn& c : all())
        defs << QStringLiteral("\"%1\" %2").arg(c.name, c.sqlType);
    return QStringLiteral("CREATE TABLE \"TAData\" (") + defs.join(", ") + ")";
}

} // namespace SkeletonColumns

} // namespace vetra
