// The one rule for a record's sex: blanks and case aside, an item or refused.

#include "SexItems.h"

#include <gtest/gtest.h>

namespace vetra
{

// Each text goes through both functions, and they must agree: blanks at the ends, tab, CR and LF
// included, fall away, case is ignored, and the answer has the item's own spelling.
TEST(SexItems, BlanksAndCaseAsideTheItemIsNamedInItsSpelling)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Female", "Female"}, {"Male", "Male"},  {"male", "Male"},           {"MALE", "Male"},
        {" Male", "Male"},    {"Male ", "Male"}, {"\tfEmAlE\r\n", "Female"}, {" unknown", "Unknown"},
    };
    for (const auto& [given, item] : cases) {
        EXPECT_EQ(SexItem(given), item) << '"' << given << '"';
        EXPECT_EQ(RequireSexItem(given), item) << '"' << given << '"';
    }
}

TEST(SexItems, AnyOtherTextIsRefusedByName)
{
    for (const char* given :
         {"", " ", "M", "F", "Mâle", "Ma le", "Males", "Female Male", "male\x1b[2J", "Unknow"}) {
        EXPECT_EQ(SexItem(given), "") << '"' << given << '"';
        // The throw skips ADD_FAILURE, which only a call that accepted the text would reach. The
        // message and Value hold the text exactly as given, untrimmed, so even " " is quoted
        // whole.
        try {
            RequireSexItem(given);
            ADD_FAILURE() << "accepted \"" << given << '"';
        } catch (const EUnknownSex& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("SEX \"") + given + "\" is not \"Female\", \"Male\" or \"Unknown\"");
            EXPECT_EQ(e.Value, given);
        }
    }
}

} // namespace vetra
