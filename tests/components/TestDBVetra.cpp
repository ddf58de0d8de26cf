// The range editor against a real SQLite table, driven by keys and focus
// moves as the user drives it.

#include "ControlServices.h"
#include "DBVetra.h"
#include "DataSource.h"
#include "EngineErrors.h"
#include "SkeletonTable.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace vetra
{

namespace
{

// Drives TDBDoubleIntEdit, an editor that shows two one-digit numbers as a range and keeps them in
// a pair of integer columns. Range carries such a pair into the table through fill and back out of
// the file through stored. Each test binds a field, moves the table or types into the editor, and
// checks the text, the flag, the beeps and the stored numbers. An entry reaches the record when
// the editor is left or the table posts; a range that breaks the limits is flagged, reported and
// kept out. The beep and error handlers are global, so init sets them and cleanup clears them.
struct Range {
    QVariant low;
    QVariant upper;
};

} // namespace

class TestDBVetra : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;
    std::unique_ptr<SkeletonTable> table;
    std::unique_ptr<DataSource> source;
    std::unique_ptr<QWidget> window;
    TDBDoubleIntEdit* editor = nullptr;
    QLineEdit* other = nullptr;
    // Counted by the handler from init. Tests that care about it reset it after filling the table,
    // because showing records can beep as well.
    int beeps = 0;
    QStringList errors;

    QString file() const { return dir.filePath("TAData.db"); }

    // One record per range, on DATA_PUB_RELIEF_L_LOW/_UPPER.
    void fill(const QList<Range>& ranges)
    {
        for (const Range& r : ranges) {
            // Null variants pass through as they are, so a range can hold null as well as a
            // number.
            table->insert();
            table->setValue("SKELETON_NAME", "S");
            table->setValue("DATA_PUB_RELIEF_L_LOW", r.low);
            table->setValue("DATA_PUB_RELIEF_L_UPPER", r.upper);
            table->Post();
        }
        // Back to row 0, since posting leaves the cursor on the record just added.
        table->first();
    }

    // What the file holds, through a connection of its own.
    Range stored(int row) const
    {
        SkeletonTable reader;
        reader.setDatabase(file());
        reader.open();
        return {reader.valueAt(row, "DATA_PUB_RELIEF_L_LOW"),
                reader.valueAt(row, "DATA_PUB_RELIEF_L_UPPER")};
    }

    void focusEditor()
    {
        other->setFocus();
        // Enters by a real Tab, as a user does. The edit was created just before the editor, so it
        // comes right before it in the tab order.
        QTest::keyClick(other, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), editor);
    }
    void leaveEditor()
    {
        // The window has two widgets that take the focus, so Tab from the second wraps round to
        // the first. This is the step that makes the editor write its entry.
        QTest::keyClick(editor, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), other);
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        QFile::remove(file());
        table = std::make_unique<SkeletonTable>();
        table->setDatabase(file());
        table->open();
        source = std::make_unique<DataSource>(table.get());
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        other = new QLineEdit(window.get());
        // No field is bound here. Each test does that itself, before or after filling the table,
        // so both orders are exercised.
        editor = new TDBDoubleIntEdit(window.get());
        layout->addWidget(other);
        layout->addWidget(editor);
        editor->SetDataSource(source.get());
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        beeps = 0;
        errors.clear();
        // Stands in for the speaker. The pitch and length are checked on each beep, and a mismatch
        // returns before the beep is counted.
        ControlServices::SetBeepHandler([this](int frequency, int ms) {
            QCOMPARE(frequency, 500);
            QCOMPARE(ms, 50);
            ++beeps;
        });
        ControlServices::SetErrorHandler(
            [this](QWidget*, const QString& message) { errors << message; });
    }
    void cleanup()
    {
        // The editor goes first, while the source and table it is tied to are still alive.
        window.reset();
        source.reset();
        table.reset();
        // The handlers hold a pointer to this object and would otherwise outlive the test that set
        // them.
        ControlServices::SetBeepHandler(nullptr);
        ControlServices::SetErrorHandler(nullptr);
    }

    void createdWithItsDefaults()
    {
        // A separate editor with no data source, so that nothing from a record colours the
        // defaults.
        TDBDoubleIntEdit e;
        QCOMPARE(e.toolTip(), QString("Format: 0-5"));
        e.SetDataLimitUpper(7); // the tooltip follows the limits
        QCOMPARE(e.toolTip(), QString("Format: 0-7"));
        QCOMPARE(e.DataLimitLow(), 0);
        QCOMPARE(e.width(), 25);
        QCOMPARE(e.ReadOnly(), false);
        // The text has four places: a blank, the low digit, the dash and the upper digit. With
        // both numbers at 0 the digit places are blank.
        QCOMPARE(e.displayText(), QString("  - "));
    }

    void pairsLowAndUpperColumns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("low");
        QTest::addColumn<QString>("upper");
        QTest::newRow("_LOW") << "DATA_PUB_RELIEF_L_LOW"
                              << "DATA_PUB_RELIEF_L_LOW"
                              << "DATA_PUB_RELIEF_L_UPPER";
        // Naming either column of a pair gives the same pair, low one first.
        QTest::newRow("_UPPER") << "DATA_CRA_PTERICA_UPPER"
                                << "DATA_CRA_PTERICA_LOW"
                                << "DATA_CRA_PTERICA_UPPER";
        // With neither ending there is no partner to find, and both fields name the same column.
        QTest::newRow("neither") << "RES_ALL_DEGFREE"
                                 << "RES_ALL_DEGFREE"
                                 << "RES_ALL_DEGFREE";
    }
    void pairsLowAndUpperColumns()
    {
        QFETCH(QString, name);
        QFETCH(QString, low);
        QFETCH(QString, upper);
        editor->SetDataField(name);
        QCOMPARE(editor->DataField(), low);
        QCOMPARE(editor->DataField2(), upper);
    }

    void typeTestRefusesOtherColumns()
    {
        // A valid pair is bound first so that the loop can show it survives each refused name.
        editor->SetDataField("DATA_PUB_RELIEF_L_LOW");
        const QString message =
            "RzDBSpinEdit.DataField can only be connected to columns of type Integer";
        for (const char* name : {"SKELETON_NAME", "SEX", "RES_ALL_CHI2"}) {
            try {
                editor->SetDataField(name);
                // Reached only if the binding was accepted. It reports the column's name and ends
                // the test.
                QFAIL(name);
            } catch (const EInvalidFieldType& e) {
                QCOMPARE(QString(e.what()), message);
            }
            QCOMPARE(editor->DataField(), QString("DATA_PUB_RELIEF_L_LOW"));
            QCOMPARE(editor->DataField2(), QString("DATA_PUB_RELIEF_L_UPPER"));
        }
        // An unknown column is an error of the table, not a wrong type.
        QVERIFY_THROWS_EXCEPTION(ETableError, editor->SetDataField("DATA_NOTHING_LOW"));

        // Bound while closed, refused when the table opens.
        table->close();
        // With the table closed the type is not checked yet, so the text column is accepted for
        // now and the error comes out of open.
        editor->SetDataField2("SKELETON_NAME");
        QCOMPARE(editor->DataField2(), QString("SKELETON_NAME"));
        QString raised;
        try {
            table->open();
        } catch (const EInvalidFieldType& e) {
            raised = e.what();
        }
        QCOMPARE(raised, message);
    }

    void showsTheRecord_data()
    {
        QTest::addColumn<QVariant>("low");
        QTest::addColumn<QVariant>("upper");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("beeps");
        QTest::newRow("3 and 0") << QVariant(3) << QVariant(0) << 5 << " 3- " << 0;
        QTest::newRow("0 and 0") << QVariant(0) << QVariant(0) << 5 << "  - " << 0;
        QTest::newRow("null and null") << QVariant() << QVariant() << 5 << "  - " << 0;
        QTest::newRow("2 and 4") << QVariant(2) << QVariant(4) << 5 << " 2-4" << 0;
        // Both digits are shown as stored even though 5 is above the limit of 4; the flag and one
        // beep mark it.
        QTest::newRow("2 and 5 over limit 4") << QVariant(2) << QVariant(5) << 4 << " 2-5" << 1;
        // There is one place per number, so 10 appears as its first digit. The 1 would be within
        // the limits, so the flag has to come from the stored number and not from the text.
        QTest::newRow("stored 10") << QVariant(10) << QVariant(0) << 5 << " 1- " << 1;
        // Equal ends do not count as a range; a single score is stored as 3 and 0, as in the first
        // row.
        QTest::newRow("3 and 3") << QVariant(3) << QVariant(3) << 5 << " 3-3" << 1;
        QTest::newRow("4 and 2") << QVariant(4) << QVariant(2) << 5 << " 4-2" << 1;
    }
    void showsTheRecord()
    {
        QFETCH(QVariant, low);
        QFETCH(QVariant, upper);
        QFETCH(int, limit);
        QFETCH(QString, text);
        // This local hides the member of the same name, hence this->beeps further down.
        QFETCH(int, beeps);
        editor->SetDataLimitUpper(limit);
        editor->SetDataField("DATA_PUB_RELIEF_L_LOW");
        // The valid record comes first, so the flag has to appear with the move to the second and
        // go away with the move back.
        fill({{0, 0}, {low, upper}});
        // Events left over from the fill are handled before the counter is reset, so its beeps are
        // not counted.
        QCoreApplication::processEvents();
        this->beeps = 0;
        table->next();
        QCOMPARE(editor->displayText(), text);
        // A beep may arrive by way of the event loop, so pending events are handled before
        // counting.
        QCoreApplication::processEvents();
        QCOMPARE(this->beeps, beeps);
        QCOMPARE(editor->Flagged(), beeps > 0);
        const QColor base = editor->palette().color(QPalette::Base);
        QCOMPARE(base == QColor(Qt::red), beeps > 0);
        // The colour is what the user sees.
        const QImage shown = editor->grab().toImage();
        // Four pixels in from the right edge at half height lies inside the frame and clear of the
        // digits, so it shows the background.
        QCOMPARE(shown.pixelColor(editor->width() - 4, editor->height() / 2), base);
        table->prior(); // back to a valid record: normal colour again
        QCOMPARE(editor->Flagged(), false);
    }

    void storedMinusOneBeeps()
    {
        editor->SetDataField("DATA_PUB_RELIEF_L_LOW");
        // The low number is below the lower limit of 0, the other side from the cases above.
        fill({{0, 0}, {-1, 0}});
        QCoreApplication::processEvents();
        beeps = 0;
        table->next();
        QCoreApplication::processEvents();
        QCOMPARE(beeps, 1);
        QCOMPARE(editor->Flagged(), true);
    }

    void typedRangesAreStoredOnLeaving_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("upper");
        QTest::addColumn<bool>("red");
        QTest::newRow("[ 3- ]") << "3" << 5 << " 3- " << 3 << 0 << false;
        // The keys are taken and shown, but the range is refused because 5 is above the limit.
        QTest::newRow("[ 2-5] over limit 4: refused") << "25" << 4 << " 2-5" << 2 << 5 << true;
        QTest::newRow("[ 4-2] refused") << "42" << 5 << " 4-2" << 4 << 2 << true;
        QTest::newRow("[ 1-4]") << "14" << 5 << " 1-4" << 1 << 4 << false;
        // The letters are dropped without moving on, so the 2 still lands in the low place and the
        // upper one stays blank, read as 0.
        QTest::newRow("letters refused") << "a2b" << 5 << " 2- " << 2 << 0 << false;
    }
    void typedRangesAreStoredOnLeaving()
    {
        QFETCH(QString, keys);
        QFETCH(int, limit);
        QFETCH(QString, text);
        QFETCH(int, low);
        QFETCH(int, upper);
        QFETCH(bool, red);
        // Starts from a valid range that differs from each typed one, so a write, or the lack of
        // one, can be told apart.
        fill({{1, 2}});
        editor->SetDataLimitUpper(limit);
        editor->SetDataField("DATA_PUB_RELIEF_L_LOW");
        // The record is put into Edit first; how typing starts an edit is the subject of a later
        // test.
        table->Edit();
        focusEditor();
        QCOMPARE(editor->displayText(), QString(" 1-2"));
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        // Delete empties the digit places but leaves the dash. Home then puts the cursor at the
        // start, so "14" fills the low place, passes the dash and fills the upper one.
        QTest::keyClick(editor, Qt::Key_Home);
        QTest::keyClicks(editor, keys);
        QCOMPARE(editor->displayText(), text);
        QCOMPARE(editor->Flagged(), red);
        QCoreApplication::processEvents();
        QCOMPARE(beeps, red ? 1 : 0);
        // Low and Upper report what is on show, refused or not.
        QCOMPARE(editor->Low(), low);
        QCOMPARE(editor->Upper(), upper);
        leaveEditor();
        if (red) {
            // Said on leaving, never written: the record keeps its range and
            // cannot be posted with the entry.
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors[0].contains("no valid score"), qPrintable(errors[0]));
            QCOMPARE(table->value("DATA_PUB_RELIEF_L_LOW").toInt(), 1);
            QCOMPARE(table->value("DATA_PUB_RELIEF_L_UPPER").toInt(), 2);
            // Posting has to fail as long as the refused entry stands; otherwise the record would
            // be saved as if the entry had been accepted.
            QVERIFY_THROWS_EXCEPTION(EInvalidEntry, table->Post());
            QCOMPARE(stored(0).low.toInt(), 1);
            QCOMPARE(stored(0).upper.toInt(), 2);
            return;
        }
        QCOMPARE(errors, QStringList());
        QCOMPARE(table->value("DATA_PUB_RELIEF_L_LOW").toInt(), low);
        QCOMPARE(table->value("DATA_PUB_RELIEF_L_UPPER").toInt(), upper);
        table->Post();
        const Range s = stored(0);
        QCOMPARE(s.low.toInt(), low);
        QCOMPARE(s.upper.toInt(), upper);
    }

    void clearingBothDigitsStoresZeros()
    {
        fill({{3, 4}});
        editor->SetDataField("DATA_PUB_RELIEF_L_LOW");
        table->Edit();
        focusEditor();
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QCOMPARE(editor->displayText(), QString("  - "));
        leaveEditor();
        table->Post();
        // Blank places are stored as the number 0, not as null.
        QCOMPARE(stored(0).low, QVariant(0));
        QCOMPARE(stored(0).upper, QVariant(0));
    }

    void leavingUnchangedWritesNothing()
    {
        // The text " 1- " does not say what is stored. Writing it back on leaving would turn 10
        // into 1, so an untouched editor must write nothing, even with the record in Edit.
        fill({{10, 0}});
        editor->SetDataField("DATA_PUB_RELIEF_L_LOW");
        table->Edit();
        focusEditor();
        QCOMPARE(editor->displayText(), QString(" 1- "));
        leaveEditor();
        table->Post();
        QCOMPARE(stored(0).low, QVariant(10));
    }

    void postWritesTheEntryWithoutLeaving()
    {
        fill({{0, 0}});
        editor->SetDataField("DATA_PUB_RELIEF_L_LOW");
        table->Edit();
        focusEditor();
        QTest::keyClick(editor, Qt::Key_Home);
        QTest::keyClicks(editor, "35");
        // The editor still has the focus, so the Post has to fetch the typed digits before it
        // saves.
        table->Post();
        QCOMPARE(stored(0).low, QVariant(3));
        QCOMPARE(stored(0).upper, QVariant(5));
    }

    void readOnlyFollowsEditingAndTypingCutPasteStartEditing()
    {
        fill({{2, 0}});
        editor->SetDataField("DATA_PUB_RELIEF_L_LOW");
        QCOMPARE(table->state(), DataSetState::Browse);
        focusEditor();
        // Qt's isReadOnly follows the state of the record, while the ReadOnly property used
        // further down is the setting made by the program.
        QCOMPARE(editor->isReadOnly(), true);
        // A typed digit starts editing the record and is taken.
        QTest::keyClick(editor, Qt::Key_Home);
        QTest::keyClicks(editor, "4");
        QCOMPARE(table->state(), DataSetState::Edit);
        QCOMPARE(editor->displayText(), QString(" 4- "));
        // Dropping the edit brings back the stored 2, and with the record in Browse again the
        // editor is locked.
        table->cancel();
        QCOMPARE(editor->displayText(), QString(" 2- "));
        QCOMPARE(editor->isReadOnly(), true);

        QApplication::clipboard()->setText("4");
        // Place 3 is the upper digit, counting the leading blank as 0, so the pasted 4 turns " 2-
        // " into " 2-4".
        editor->setCursorPosition(3);
        QTest::keySequence(editor, QKeySequence::Paste);
        QCOMPARE(table->state(), DataSetState::Edit);
        QCOMPARE(editor->isReadOnly(), false);
        QCOMPARE(editor->displayText(), QString(" 2-4"));
        table->Post();
        QCOMPARE(editor->isReadOnly(), true);
        QCOMPARE(stored(0).upper, QVariant(4));

        // A read-only editor ignores cut and paste.
        editor->SetReadOnly(true);
        editor->selectAll();
        QTest::keySequence(editor, QKeySequence::Cut);
        QCOMPARE(table->state(), DataSetState::Browse);
        QCOMPARE(editor->displayText(), QString(" 2-4"));
        // Focus from the program clears it.
        other->setFocus();
        // SetFocus is the editor's own method, not Qt's setFocus, and it resets the ReadOnly
        // property on the way.
        editor->SetFocus();
        QCOMPARE(editor->ReadOnly(), false);
    }

    void forgetsADataSourceThatGoesAway()
    {
        fill({{3, 0}});
        editor->SetDataField("DATA_PUB_RELIEF_L_LOW");
        QCOMPARE(editor->GetDataSource(), source.get());
        // The source dies before the editor here. The editor has to drop its pointer, but it keeps
        // the field name for a later source.
        source.reset();
        QCOMPARE(editor->GetDataSource(), nullptr);
        table->next(); // nothing reaches the editor any more
        QCOMPARE(editor->DataField(), QString("DATA_PUB_RELIEF_L_LOW"));
    }

    void lowAndUpperWrites()
    {
        // With one place per number, 12 becomes 9 and -4 becomes 0. The default upper limit of 5
        // does not cap these writes.
        editor->SetLow(12);
        QCOMPARE(editor->displayText(), QString(" 9- "));
        editor->SetUpper(3);
        QCOMPARE(editor->displayText(), QString(" 9-3"));
        editor->SetLow(-4);
        // A low of 0 is written out here because an upper number stands beside it; with both at 0
        // the places were blank.
        QCOMPARE(editor->displayText(), QString(" 0-3"));
        QCOMPARE(editor->Low(), 0);
        QCOMPARE(editor->Upper(), 3);
    }
};

} // namespace vetra

QTEST_MAIN(vetra::TestDBVetra)
#include "TestDBVetra.moc"
