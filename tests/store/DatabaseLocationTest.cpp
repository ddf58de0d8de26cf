#include "DatabaseLocation.h"
#include "EngineErrors.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace vetra
{

using ::testing::HasSubstr;
using ::testing::Not;

TEST(DatabaseLocationTest, PlainPathsStayFiles)
{
    for (const char* path :
         {"TAData.db", "/tmp/x/TAData.db", "postgresql.db", "postgres:x.db", "./postgresql://x"}) {
        SCOPED_TRACE(path);
        const DatabaseLocation loc = DatabaseLocation::parse(path);
        EXPECT_FALSE(loc.isServer());
        EXPECT_EQ(loc.file.toStdString(), path);
    }
}

TEST(DatabaseLocationTest, ServerUrlsInTheirLibpqForms)
{
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* user;
        const char* database;
    };
    const std::vector<Case> cases = {
        {"postgresql://lab@db.example.org:5433/skeletons", "db.example.org", 5433, "lab",
         "skeletons"},
        {"postgresql:///skeletons?host=/var/run/postgresql", "/var/run/postgresql", 0, "",
         "skeletons"},
        {"postgres://10.0.0.7/ta", "10.0.0.7", 0, "", "ta"},
        {"postgresql://[::1]:5432/ta", "::1", 5432, "", "ta"},
        {"postgresql://ann%40lab@host/my%20db", "host", 0, "ann@lab", "my db"},
        {"postgresql://%2Ftmp%2Fsock/ta?user=bob&port=6000", "/tmp/sock", 6000, "bob", "ta"},
        {"postgresql://", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const DatabaseLocation loc = DatabaseLocation::parse(c.url);
        EXPECT_TRUE(loc.isServer());
        EXPECT_EQ(loc.host.toStdString(), c.host);
        EXPECT_EQ(loc.port, c.port);
        EXPECT_EQ(loc.user.toStdString(), c.user);
        EXPECT_EQ(loc.database.toStdString(), c.database);
        EXPECT_EQ(loc.text.toStdString(), c.url);
    }
    const DatabaseLocation options = DatabaseLocation::parse(
        "postgresql:///ta?sslmode=verify-full&service=lab_1&connect_timeout=20");
    EXPECT_EQ(options.sslMode.toStdString(), "verify-full");
    EXPECT_EQ(options.service.toStdString(), "lab_1");
    EXPECT_EQ(options.connectTimeout, 20);
}

TEST(DatabaseLocationTest, MalformedUrlsAreRefusedSayingWhy)
{
    struct Case {
        const char* url;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"postgresql://lab@host:99999/ta", "port must be a number from 1 to 65535"},
        {"postgresql://lab@host:x/ta", "port must be a number"},
        {"postgresql://host/ta?sslmode=maybe", "sslmode must be one of"},
        {"postgresql://host/ta?options=-c%20x", "unknown option 'options'"},
        {"postgresql://host/ta?host=a&host=b", "given twice"},
        {"postgresql://h1,h2/ta", "several hosts"},
        {"postgresql://host/ta#x", "'#'"},
        {"postgresql://host/a/b", "holds a '/'"},
        {"postgresql://ho st/ta", "neither a host name nor a socket folder"},
        {"postgresql://host/t%zz", "not followed by two hex digits"},
        {"postgresql://host/t%0Aa", "control character"},
        {"postgresql://host/ta?service=a;b", "not a service name"},
        {"postgresql://[::1/ta", "closing ']'"},
        {"postgresql://host/ta?port", "has no value"},
        // A newline at the end of a part must not pass for its end.
        {"postgresql://[::1\n]/ta", "not an IPv6 address"},
        {"postgresql://host:5432\n/ta", "port must be a number"},
        {"postgresql://host:5432/t@a", "'@' in the database name must be written %40"},
        {"postgresql://lab@host/t@a", "'@' in the database name must be written %40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            DatabaseLocation::parse(c.url);
            ADD_FAILURE() << "accepted";
        } catch (const ETableError& e) {
            EXPECT_THAT(e.what(), HasSubstr("Bad database address"));
            EXPECT_THAT(e.what(), HasSubstr(c.expected));
        }
    }
}

// A password would show in process lists, logs and messages: refused, and not repeated.
TEST(DatabaseLocationTest, PasswordsAreRefusedWithoutRepeatingThem)
{
    for (const char* url :
         {"postgresql://lab:s3cret-word@host/ta", "postgresql://host/ta?password=s3cret-word",
          "postgresql://lab:s3cret-word@h1,h2/ta",
          // A '/' in the password splits the address before its '@'.
          "postgresql://lab:s3cret/word@host/ta", "postgresql://lab:s3cret/word@host"}) {
        SCOPED_TRACE(url);
        try {
            DatabaseLocation::parse(url);
            ADD_FAILURE() << "accepted";
        } catch (const ETableError& e) {
            EXPECT_THAT(e.what(), HasSubstr("password does not belong"));
            EXPECT_THAT(e.what(), Not(HasSubstr("s3cret")));
        }
    }
}

} // namespace vetra
