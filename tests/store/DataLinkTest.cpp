#include "DataSource.h"
#include "EngineErrors.h"
#include "FieldDataLink.h"
#include "SkeletonTable.h"
#include "StoreTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace vetra {

namespace
{

// A stand-in for a data-aware control: it logs what its link tells it and
// writes its own text when asked for an update.
struct Control {
    explicit Control(const std::string& id) : id(id) {}
    void bind(DataSource& source, const QString& field, std::vector<std::string>& log)
    {
        link.OnDataChange = [this, &log] {
            text = link.displayText();
            log.push_back(id + " data " + text.toStdString());
        };
        link.OnEditingChange = [this, &log] {
            log.push_back(id + (link.editing() ? " editing" : " browsing"));
        };
        link.OnActiveChange = [this, &log] {
            log.push_back(id + (link.active() ? " active" : " inactive"));
        };
        link.OnUpdateData = [this, &log] {
            log.push_back(id + " update");
            link.setText(text);
        };
        link.setFieldName(field);
        link.setDataSource(&source);
    }
    void type(const QString& t)
    {
        link.edit();
        text = t;
        link.modified();
    }
    std::string id;
    QString text;
    FieldDataLink link;
};

} // namespace

using DataLinkTest = StoreFixture;

TEST_F(DataLinkTest, LinksFollowOpenMovesEditsAndPosts)
{
    SkeletonTable t;
    openWithNames(t, {"A", "B"});
    t.close();
    DataSource source(&t);
    std::vector<std::string> log;
    Control name("name"), sex("sex"), sex2("sex2");
    name.bind(source, "skeleton_name", log);
    sex.bind(source, "SEX", log);
    sex2.bind(source, "Sex", log);
    log.clear();

    t.open();
    EXPECT_EQ(log, (std::vector<std::string>{"name active", "sex active", "sex2 active",
                                             "name data A", "sex data ", "sex2 data "}));
    log.clear();
    sex.type("Male"); // starts editing through the link
    EXPECT_EQ(t.state(), DataSetState::Edit);
    EXPECT_EQ(log, (std::vector<std::string>{"name editing", "sex editing", "sex2 editing"}));
    log.clear();
    t.Post(); // asks the modified control for its value first
    EXPECT_EQ(log, (std::vector<std::string>{"sex update", "sex2 data Male", "name browsing",
                                             "sex browsing", "sex2 browsing"}));
    EXPECT_EQ(sqlValue(path(), "SELECT SEX FROM TAData WHERE SKELETON_ID = 1").toString(), "Male");
    log.clear();
    t.next();
    EXPECT_EQ(log, (std::vector<std::string>{"name data B", "sex data ", "sex2 data "}));
    log.clear();
    t.close();
    EXPECT_EQ(log[0], "name inactive");
    EXPECT_FALSE(name.link.active());
}

TEST_F(DataLinkTest, ReadOnlyLinkNeverEditsAndUnknownColumnIsNamed)
{
    SkeletonTable t;
    openWithNames(t, {"A"});
    DataSource source(&t);
    FieldDataLink link;
    link.setDataSource(&source);
    link.setFieldName("SKELETON_NAME");
    link.setReadOnly(true);
    EXPECT_FALSE(link.edit());
    EXPECT_EQ(t.state(), DataSetState::Browse);
    t.Edit();
    EXPECT_FALSE(link.editing());
    EXPECT_EQ(int(link.fieldType()), int(FieldType::String));
    link.setFieldName("DATA_PUB_NOTHING_LOW");
    try {
        link.fieldType();
        FAIL() << "no error";
    } catch (const ETableError& e) {
        EXPECT_EQ(std::string(e.what()), "Field 'DATA_PUB_NOTHING_LOW' not found in table TAData");
    }
}

TEST_F(DataLinkTest, DestroyingEitherSideFirstIsSafe)
{
    auto t = std::make_unique<SkeletonTable>();
    openWithNames(*t, {"A"});
    auto source = std::make_unique<DataSource>(t.get());
    FieldDataLink link;
    link.setDataSource(source.get());
    link.setFieldName("SKELETON_NAME");
    EXPECT_EQ(link.displayText().toStdString(), "A");
    t.reset();
    EXPECT_EQ(source->dataSet(), nullptr);
    EXPECT_FALSE(link.active());
    source.reset();
    EXPECT_EQ(link.dataSource(), nullptr);
    EXPECT_EQ(link.displayText().toStdString(), "");
}

} // namespace vetra
