// The range editor's text as a user may type or paste it: the first byte sets
// the limits, the bytes up to the first NUL are set as the text, the rest are
// keys (1 Backspace, 2 Delete, 3 Left, 4 Right, 5 Home, 6 End, 7 leave and
// come back, any other byte typed as it is). The entry is written to a real
// record on leaving; the digits shown and stored must stay digits.

#include "ControlServices.h"
#include "DBVetra.h"
#include "DataSource.h"
#include "SkeletonTable.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>

using namespace vetra;

namespace
{

struct Fixture {
    QTemporaryDir dir;
    SkeletonTable table;
    DataSource source{&table};
    TDBDoubleIntEdit editor;

    Fixture()
    {
        table.setDatabase(dir.filePath("TAData.db"));
        table.open();
        table.insert();
        table.setValue("SKELETON_NAME", "S");
        table.Post();
        editor.SetDataSource(&source);
        editor.SetDataField("DATA_PUB_RELIEF_L_LOW");
        ControlServices::SetBeepHandler([](int, int) {});
        ControlServices::SetErrorHandler([](QWidget*, const QString&) {});
    }
};

Fixture* Fx = nullptr;

void Send(QEvent& event)
{
    QCoreApplication::sendEvent(&Fx->editor, &event);
}

void Key(int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    Send(press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    Send(release);
}

void Focus(QEvent::Type type)
{
    QFocusEvent event(type, Qt::TabFocusReason);
    Send(event);
}

bool DigitOrNull(const QVariant& v)
{
    if (v.isNull())
        return true;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok && n >= 0 && n <= 9;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: its end would run after the database connections' statics are gone.
    new QApplication(*argc, *argv);
    Fx = new Fixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Fx->editor.SetDataLimitLow(data[0] & 3);
    Fx->editor.SetDataLimitUpper((data[0] >> 2) & 15);
    std::size_t i = 1;
    QByteArray text;
    while (i < size && data[i] != 0)
        text += char(data[i++]);
    ++i;
    Focus(QEvent::FocusIn);
    Fx->editor.setText(QString::fromUtf8(text));
    for (; i < size; ++i) {
        switch (data[i]) {
        case 1: Key(Qt::Key_Backspace); break;
        case 2: Key(Qt::Key_Delete); break;
        case 3: Key(Qt::Key_Left); break;
        case 4: Key(Qt::Key_Right); break;
        case 5: Key(Qt::Key_Home); break;
        case 6: Key(Qt::Key_End); break;
        case 7:
            Focus(QEvent::FocusOut);
            Focus(QEvent::FocusIn);
            break;
        default: {
            const QString typed = QString(QChar(char16_t(data[i])));
            Key(typed.at(0).isDigit() ? Qt::Key_0 + typed.at(0).digitValue() : Qt::Key_A, typed);
        }
        }
    }
    Focus(QEvent::FocusOut);
    if (Fx->editor.Low() < 0 || Fx->editor.Low() > 9 || Fx->editor.Upper() < 0 ||
        Fx->editor.Upper() > 9)
        __builtin_trap();
    try {
        if (Fx->table.state() != DataSetState::Browse)
            Fx->table.Post();
    } catch (const std::exception&) {
        Fx->table.cancel();
    }
    if (!DigitOrNull(Fx->table.value("DATA_PUB_RELIEF_L_LOW")) ||
        !DigitOrNull(Fx->table.value("DATA_PUB_RELIEF_L_UPPER"))) {
        std::fprintf(stderr, "stored range is not digits\n");
        __builtin_trap();
    }
    return 0;
}
