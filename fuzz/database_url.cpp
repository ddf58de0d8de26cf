// A database named on the command line or in the window: a file path or a
// server URL. It is refused with the parser's own error or read into its parts;
// either way a password written into it is never kept, and the message of a
// refusal never repeats it.

#include "DatabaseLocation.h"
#include "EngineErrors.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>

using namespace vetra;

namespace
{

[[noreturn]] void fail(const char* why, const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", why, text.toUtf8().constData());
    __builtin_trap();
}

// What stands between ':' and '@' in the address part, as typed (empty without one).
QString passwordIn(const QString& text)
{
    if (!DatabaseLocation::isServerUrl(text))
        return {};
    QString authority = text.mid(text.indexOf(QStringLiteral("://")) + 3);
    for (const QChar end : {QLatin1Char('?'), QLatin1Char('/')})
        if (const int at = authority.indexOf(end); at >= 0)
            authority.truncate(at);
    const int at = authority.indexOf(QLatin1Char('@'));
    const int colon = authority.indexOf(QLatin1Char(':'));
    return at >= 0 && colon >= 0 && colon < at ? authority.mid(colon + 1, at - colon - 1) : QString();
}

bool hasPasswordOption(const QString& text)
{
    const int q = text.indexOf(QLatin1Char('?'));
    if (q < 0 || !DatabaseLocation::isServerUrl(text))
        return false;
    for (const QString& pair : text.mid(q + 1).split(QLatin1Char('&')))
        if (pair.section(QLatin1Char('='), 0, 0) == QLatin1String("password"))
            return true;
    return false;
}

// Whether a refusal that holds the password repeats it, rather than holding
// the same letters in its own words: the same text with other letters in
// place of the password is then refused without them.
bool repeatsPassword(const QString& text, const QString& password, const QString& message)
{
    if (!message.contains(password))
        return false;
    QString other = text;
    other.replace(password, QString(password.size(), QLatin1Char(password[0] == 'x' ? 'y' : 'x')));
    try {
        DatabaseLocation::parse(other);
    } catch (const ETableError& e) {
        return !QString::fromUtf8(e.what()).contains(password);
    }
    return true;
}

bool clean(const QString& part)
{
    for (const QChar c : part)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString password = passwordIn(text);
    DatabaseLocation loc;
    try {
        loc = DatabaseLocation::parse(text);
    } catch (const ETableError& e) {
        // A short or repeated one may stand in the message for another reason.
        if (password.size() >= 6 && text.count(password) == 1 &&
            repeatsPassword(text, password, QString::fromUtf8(e.what())))
            fail("the refusal repeats the password", text);
        return 0;
    }
    if (!loc.isServer()) {
        if (loc.file != text || loc.text != text)
            fail("a file path was changed", text);
        return 0;
    }
    if (!password.isEmpty() || hasPasswordOption(text))
        fail("a password was accepted", text);
    if (loc.port < 0 || loc.port > 65535 || loc.connectTimeout < 0)
        fail("a port or time-out out of range", text);
    if (!clean(loc.host) || !clean(loc.user) || !clean(loc.database) || !clean(loc.service))
        fail("a control character in a part", text);
    return 0;
}
