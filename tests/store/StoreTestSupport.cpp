/*
 * Gives the store tests real SQLite files and a way to check them apart from the table under test.
 * SQL checks run through one helper that opens a short-lived connection for each statement, while
 * fileBytes reads the raw file.
 */
#include "StoreTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace vetra {

namespace
{
// QCoreApplication keeps references to these, so they are static and defined before it.
int argc = 1;
char arg0[] = "store_tests";
char* argv[] = {arg0, nullptr};
QCoreApplication app(argc, argv);

template <typename F> auto withConnection(const QString& file, F f)
{
    const QString name = QStringLiteral("test-inspect");
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        result = f(q);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}
} // namespace

void StoreFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
}

QString StoreFixture::path(const QString& name) const
{
    return dir.filePath(name);
}

void StoreFixture::openWithNames(SkeletonTable& table, const QStringList& names)
{
    table.setDatabase(path());
    table.open();
    for (const QString& n : names) {
        table.insert();
        table.setText("SKELETON_NAME", n);
        table.Post();
    }
}

QVariant sqlValue(const QString& file, const QString& sql)
{
    return withConnection(file, [&](QSqlQuery& q) {
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        // A statement that yields no row gives an invalid QVariant.
        return q.next() ? q.value(0) : QVariant();
    });
}

void sqlExec(const QString& file, const QString& sql)
{
    sqlValue(file, sql);
}

QByteArray fileBytes(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

} // namespace vetra
