// The data-aware controls of the database page on a real SQLite table:
// what they show, what a user's clicks and keys write, and when.

#include "ControlServices.h"
#include "DBControls.h"
#include "DataSource.h"
#include "SkeletonTable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace vetra {

// Runs five data-aware controls against a SkeletonTable kept in a temporary SQLite file. init
// builds a chain of table, DataSource and window, each test adds one control to it, and changes
// then travel both ways: moving the table updates the control, while keys and clicks put the table
// into Edit and reach the record on leaving or on Post. Checks read either the live table or,
// through stored, what a second reader finds in the file. cleanup takes the chain down in the
// reverse order and clears the global error handler, which points into this object.
class TestDBControls : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;
    std::unique_ptr<SkeletonTable> table;
    std::unique_ptr<DataSource> source;
    std::unique_ptr<QWidget> window;
    // A plain edit that gives the focus somewhere to go, so that a control under test can be left.
    // The window owns it, so it dangles between cleanup and the next init.
    QLineEdit* other = nullptr;
    // Messages passed to the handler installed by init, in order of arrival; emptied before each
    // test.
    QStringList errors;

    QString file() const { return dir.filePath("TAData.db"); }

    void fill(const QList<QPair<QString, QString>>& nameAndSex)
    {
        // Each record is posted before the next insert, so the rows keep the order of the list and
        // row 0 is its first pair.
        for (const auto& [name, sex] : nameAndSex) {
            table->insert();
            table->setText("SKELETON_NAME", name);
            table->setText("SEX", sex);
            table->Post();
        }
        // Posting leaves the cursor on the last record added, while the tests count on starting at
        // the first.
        table->first();
    }
    QVariant stored(int row, const QString& field) const
    {
        // A separate reader on the same file sees what was really posted, not the edit buffer of
        // the table under test. Rows count from 0.
        SkeletonTable reader;
        reader.setDatabase(file());
        reader.open();
        return reader.valueAt(row, field);
    }
    template <class T> T* add()
    {
        // The window is the parent and deletes the control, so callers keep a plain pointer that
        // is valid until cleanup. The field is left for the test to choose, since the controls
        // differ in what they bind.
        auto* w = new T(window.get());
        window->layout()->addWidget(w);
        w->SetDataSource(source.get());
        return w;
    }
    void show()
    {
        window->show();
        window->activateWindow();
        // Focus changes take effect only in an active window, and the exit handlers hang on them.
        // A failed check returns from this helper.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

private slots:
    void init()
    {
        // Without this the rows of the previous test would still be there, and the row numbers
        // passed to stored would be off.
        QFile::remove(file());
        table = std::make_unique<SkeletonTable>();
        table->setDatabase(file());
        table->open();
        source = std::make_unique<DataSource>(table.get());
        window = std::make_unique<QWidget>();
        new QVBoxLayout(window.get());
        other = new QLineEdit(window.get());
        window->layout()->addWidget(other);
        errors.clear();
        ControlServices::SetErrorHandler(
            [this](QWidget*, const QString& message) { errors << message; });
    }
    void cleanup()
    {
        // The controls go while their source still exists, and the source while its table does.
        window.reset();
        source.reset();
        table.reset();
        ControlServices::SetErrorHandler(nullptr);
    }

    void fieldTextFollowsTheRecord()
    {
        fill({{"Ann", "Female"}, {"Bob", "Male"}});
        auto* text = add<TDBText>();
        text->SetDataField("SKELETON_NAME");
        QCOMPARE(text->text(), QString("Ann"));
        table->next();
        QCOMPARE(text->text(), QString("Bob"));
        // Closing must blank the text; otherwise the last name would stay on show with no record
        // behind it.
        table->close();
        QCOMPARE(text->text(), QString());
    }

    void editBoxTypingEditsAndLeavingWrites()
    {
        fill({{"Ann", "Female"}});
        auto* edit = add<TDBEdit>();
        edit->SetDataField("SKELETON_NAME");
        int exits = 0;
        // Counts exits and looks at the record from inside the handler, which proves the order:
        // write first, then report.
        edit->OnExit = [&] {
            ++exits;
            // The record holds the text by the time the exit is reported.
            QCOMPARE(table->displayText("SKELETON_NAME"), QString("Annie"));
        };
        show();
        QCOMPARE(edit->text(), QString("Ann"));
        edit->setFocus();
        // Focus alone must not start an edit. The box stays read-only until a key is typed.
        QCOMPARE(table->state(), DataSetState::Browse);
        QCOMPARE(edit->isReadOnly(), true);
        // Typed characters go in at the cursor, so it is put behind "Ann" without selecting; "ie"
        // then makes "Annie".
        edit->end(false);
        QTest::keyClicks(edit, "ie");
        QCOMPARE(table->state(), DataSetState::Edit);
        QCOMPARE(edit->text(), QString("Annie"));
        QCOMPARE(table->displayText("SKELETON_NAME"), QString("Ann")); // not yet written
        // Leaving moves the text into the record, but the file changes only with the Post below.
        other->setFocus();
        QCOMPARE(exits, 1);
        table->Post();
        QCOMPARE(stored(0, "SKELETON_NAME"), QVariant("Annie"));

        // Escape shows the record again.
        edit->setFocus();
        QTest::keyClicks(edit, "xyz");
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(edit->text(), QString("Annie"));
    }

    void listBoxSelectsTheFieldTextIgnoringCase_data()
    {
        QTest::addColumn<QString>("sex");
        QTest::addColumn<int>("row");
        QTest::newRow("Male") << "Male" << 1;
        QTest::newRow("female") << "female" << 0;
        QTest::newRow("MALE") << "MALE" << 1;
        // A row of -1 stands for no selection: the text matches neither item.
        QTest::newRow("Unknown") << "Unknown" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void listBoxSelectsTheFieldTextIgnoringCase()
    {
        QFETCH(QString, sex);
        QFETCH(int, row);
        // The tested text is in the second record, so the selection has to come from moving to it
        // and not from binding the field.
        fill({{"Ann", "Female"}, {"Bob", sex}});
        auto* list = add<TDBListBox>();
        list->addItems({"Female", "Male"});
        list->SetDataField("SEX");
        table->next();
        QCOMPARE(list->selectedItems().size(), row < 0 ? 0 : 1);
        if (row >= 0)
            QCOMPARE(list->selectedItems().first()->text(), list->item(row)->text());
        // Leaving an untouched list writes nothing.
        show();
        list->setFocus();
        other->setFocus();
        // The Edit and Post would carry a wrongly pending entry to the file. With "MALE" the
        // selected item reads "Male", so a list that wrote its selection back would change the
        // stored spelling.
        table->Edit();
        table->Post();
        QCOMPARE(stored(1, "SEX").toString(), sex);
    }

    void listBoxClickEditsAndLeavingStores()
    {
        fill({{"Ann", "Unknown"}});
        auto* list = add<TDBListBox>();
        list->addItems({"Female", "Male"});
        list->SetDataField("SEX");
        QString seenOnExit;
        // Records what the table holds at the moment of the exit, to show that the pick is written
        // before OnExit runs.
        list->OnExit = [&] { seenOnExit = table->displayText("SEX"); };
        show();
        QCOMPARE(table->state(), DataSetState::Browse);
        // Item rectangles are in viewport coordinates, which is why the click goes to the viewport
        // and not to the list itself.
        const QRect male = list->visualItemRect(list->item(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, male.center());
        QCOMPARE(table->state(), DataSetState::Edit);
        QCOMPARE(list->currentItem()->text(), QString("Male"));
        QCOMPARE(table->displayText("SEX"), QString("Unknown")); // until it is left
        other->setFocus();
        QCOMPARE(seenOnExit, QString("Male"));
        table->Post();
        QCOMPARE(stored(0, "SEX"), QVariant("Male"));

        // A pick by the keyboard is written by the post as well.
        list->setFocus();
        // Up moves from row 1, "Male", to row 0. The list keeps the focus, so the Post itself has
        // to collect the pending pick.
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentItem()->text(), QString("Female"));
        table->Post();
        QCOMPARE(stored(0, "SEX"), QVariant("Female"));
    }

    void gridListsNamesAndMovesOnClick()
    {
        fill({{"Ann", ""}, {"Bob", ""}, {"Cid", ""}});
        auto* grid = add<TDBGrid>();
        grid->SetColumn("SKELETON_NAME", "Skeleton id-no.", 183);
        show();
        QAbstractItemModel* m = grid->model();
        QCOMPARE(m->rowCount(), 3);
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QString("Skeleton id-no."));
        QCOMPARE(grid->columnWidth(0), 183);
        QCOMPARE(m->index(2, 0).data().toString(), QString("Cid"));
        // The vertical header carries the triangle on the row of the table's current record and is
        // empty on the others.
        QCOMPARE(m->headerData(0, Qt::Vertical).toString(), QString("\u25B6"));
        QCOMPARE(m->headerData(1, Qt::Vertical).toString(), QString());

        int befores = 0;
        // Counts the moves announced by the table. One click must give exactly one, with no second
        // move caused by the grid following the table.
        table->BeforeScroll = [&] { ++befores; };
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(m->index(2, 0)).center());
        QCOMPARE(table->recNo(), 2);
        QCOMPARE(befores, 1);
        QCOMPARE(m->headerData(2, Qt::Vertical).toString(), QString("\u25B6"));
        QCOMPARE(grid->selectionModel()->selectedRows().first().row(), 2);
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);

        // A refused move leaves the indicator where it was.
        table->BeforeScroll = [] { throw std::runtime_error("refused"); };
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(m->index(0, 0)).center());
        QCOMPARE(table->recNo(), 2);
        // The exception thrown by the handler ends up as a message here instead of escaping
        // through Qt's event handling.
        QCOMPARE(errors, QStringList{"refused"});
        QCOMPARE(grid->selectionModel()->selectedRows().first().row(), 2);
        table->BeforeScroll = nullptr;

        // Inserting adds a row, marked as being inserted.
        table->insert();
        // The new row counts before it is posted.
        QCOMPARE(m->rowCount(), 4);
        QCOMPARE(m->headerData(table->recNo(), Qt::Vertical).toString(), QString("*"));
    }

    void navigatorActsThenRunsOnClick()
    {
        fill({{"Ann", ""}, {"Bob", ""}, {"Cid", ""}});
        auto* nav = add<TDBNavigator>();
        show();
        QStringList clicks;
        // Logs the name the table shows when OnClick runs. A handler called before the move would
        // log "Ann" for the first Next, not "Bob".
        nav->OnClick = [&] { clicks << table->displayText("SKELETON_NAME"); };
        const auto button = [&](const char* name) {
            // Finds a button by its object name; the result is null if there is none, which the
            // loop below rules out for the names used here.
            auto* b = nav->findChild<QAbstractButton*>(name);
            return b;
        };
        for (const char* name : {"First", "Prior", "Next", "Last", "Insert"})
            QVERIFY2(button(name), name);
        QCOMPARE(button("First")->isEnabled(), false); // at the first record
        QTest::mouseClick(button("Next"), Qt::LeftButton);
        QTest::mouseClick(button("Last"), Qt::LeftButton);
        QTest::mouseClick(button("Prior"), Qt::LeftButton);
        QTest::mouseClick(button("First"), Qt::LeftButton);
        QCOMPARE(clicks, (QStringList{"Bob", "Cid", "Bob", "Ann"}));
        QTest::mouseClick(button("Last"), Qt::LeftButton);
        QTest::mouseClick(button("Next"), Qt::LeftButton); // at the end: the end mark
        QCOMPARE(table->eof(), true);
        QCOMPARE(button("Next")->isEnabled(), false);
        QCOMPARE(button("Last")->isEnabled(), false);
        // The last two clicks were logged too and must not count towards the insert.
        clicks.clear();
        QTest::mouseClick(button("Insert"), Qt::LeftButton);
        QCOMPARE(table->state(), DataSetState::Insert);
        // One click, run with the blank new record already current.
        QCOMPARE(clicks, QStringList{""});

        // A refused move reports its error and runs no OnClick.
        table->Post();
        table->BeforeScroll = [] { throw std::runtime_error("refused"); };
        clicks.clear();
        QTest::mouseClick(button("First"), Qt::LeftButton);
        QCOMPARE(errors, QStringList{"refused"});
        QCOMPARE(clicks, QStringList());
        table->BeforeScroll = nullptr;
    }
};

} // namespace vetra

// The macro defines main, so this file becomes a test program of its own.
QTEST_MAIN(vetra::TestDBControls)
#include "TestDBControls.moc"
