/*
 * Splits a database address into its parts, or keeps the text as a file name when it has no server
 * scheme. parse() cuts off the query first, then the path, the user and the port, and
 * percent-decodes a part only after it has been cut out, so an escaped separator cannot split
 * anything. A part that breaks the rules throws ETableError, so the caller gets no half-filled
 * location. withoutPassword() works on the raw text by position and does not call parse(), so it
 * also handles addresses that parse() refuses.
 */
#include "DatabaseLocation.h"

#include "EngineErrors.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace vetra
{

namespace
{

const QString Schemes[] = {QStringLiteral("postgresql://"), QStringLiteral("postgres://")};

// Does not return, so code after a failed check may rely on the check having passed.
[[noreturn]] void refuse(const QString& why)
{
    throw ETableError(QStringLiteral("Bad database address: %1").arg(why).toStdString());
}

// Takes no argument on purpose of the message: nothing of the address is quoted, so the password
// does not end up in the error text.
[[noreturn]] void refusePassword()
{
    refuse(QStringLiteral(
        "a password does not belong in it (it would show in process lists and logs); keep it "
        "in the password file (~/.pgpass or PGPASSFILE) or a service file, or let the window "
        "ask for it"));
}

// A pattern the whole text must match: '^...$' would let a final newline through.
QRegularExpression whole(const char* pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Percent-decodes one part (UTF-8); what: the part's name for the message.
QString decode(const QString& part, const QString& what)
{
    // Bytes are collected first and decoded together, because one character may span several
    // escapes: "%C3%A9" is two bytes but one "é".
    QByteArray bytes;
    for (int i = 0; i < part.size(); ++i) {
        if (part[i] != QLatin1Char('%')) {
            bytes += part[i].unicode() < 0x80 ? QByteArray(1, char(part[i].unicode()))
                                              : QString(part[i]).toUtf8();
            continue;
        }
        // Both digits must lie within the text: "%4" at the end leaves hi at -1, which makes lo -1
        // too and leads to the refusal.
        const int hi = i + 2 < part.size() ? hexDigit(part[i + 1]) : -1;
        const int lo = hi >= 0 ? hexDigit(part[i + 2]) : -1;
        if (lo < 0)
            refuse(QStringLiteral("a '%' in the %1 is not followed by two hex digits").arg(what));
        // "%2F" gives 2 * 16 + 15 = 47, the slash. The index then skips the two digits, and the
        // loop's own step skips the "%".
        bytes += char(hi * 16 + lo);
        i += 2;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (utf8.hasError())
        refuse(QStringLiteral("the %1 is not valid UTF-8").arg(what));
    // Checked after decoding, so an escaped "%00" or "%0A" is refused just like a raw control
    // character.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            refuse(QStringLiteral("the %1 holds a control character").arg(what));
    return text;
}

bool isHostName(const QString& host)
{
    static const QRegularExpression name = whole("[A-Za-z0-9._-]+");
    return name.match(host).hasMatch();
}

// A host name, an address, or an absolute socket folder.
void checkHost(const QString& host)
{
    // An empty host passes, since the host may be left out or come from the host option instead.
    if (host.isEmpty() || host.startsWith(QLatin1Char('/')) || isHostName(host))
        return;
    refuse(QStringLiteral("'%1' is neither a host name nor a socket folder").arg(host));
}

int parsePort(const QString& text)
{
    static const QRegularExpression digits = whole("[0-9]{1,5}");
    // At most five digits, so toInt() cannot overflow. Text that does not match becomes 0 and
    // falls under the same range refusal as 99999.
    const int port = digits.match(text).hasMatch() ? text.toInt() : 0;
    if (port < 1 || port > 65535)
        refuse(QStringLiteral("the port must be a number from 1 to 65535, not '%1'").arg(text));
    return port;
}

void setOnce(QString& slot, const QString& value, const QString& what)
{
    if (!slot.isEmpty())
        refuse(QStringLiteral("the %1 is given twice").arg(what));
    slot = value;
}

} // namespace

bool DatabaseLocation::isServerUrl(const QString& text)
{
    for (const QString& s : Schemes)
        if (text.startsWith(s, Qt::CaseInsensitive))
            return true;
    return false;
}

QString DatabaseLocation::withoutPassword(const QString& text)
{
    if (!isServerUrl(text))
        return text;
    const qsizetype start = text.indexOf(QStringLiteral("://")) + 3;
    const qsizetype query = text.indexOf(QLatin1Char('?'), start);
    QString shown = text.left(query < 0 ? text.size() : query);
    // A password may hold '@' or '/' itself: the user part ends at the last '@'.
    if (const qsizetype at = shown.lastIndexOf(QLatin1Char('@')); at >= start) {
        const qsizetype colon = shown.indexOf(QLatin1Char(':'), start);
        if (colon >= 0 && colon < at)
            shown.remove(colon, at - colon);
    }
    if (query < 0)
        return shown;
    QStringList kept;
    for (const QString& pair : text.mid(query + 1).split(QLatin1Char('&'))) {
        // The name is decoded, trimmed and compared without case, so "Pass%77ord=x" is dropped
        // too. Options that are kept stay in their original escaped form.
        const QString key =
            QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 0, 0).toUtf8());
        if (key.trimmed().compare(QLatin1String("password"), Qt::CaseInsensitive) != 0)
            kept << pair;
    }
    return kept.isEmpty() ? shown : shown + QLatin1Char('?') + kept.join(QLatin1Char('&'));
}

DatabaseLocation DatabaseLocation::parse(const QString& text)
{
    DatabaseLocation loc;
    if (!isServerUrl(text)) {
        // No check is made on a file name here; it is stored exactly as given.
        loc.file = text;
        loc.text = text;
        return loc;
    }
    loc.kind = Kind::Server;
    QString rest = text.mid(text.indexOf(QStringLiteral("://")) + 3);
    if (rest.contains(QLatin1Char('#')))
        refuse(QStringLiteral("a '#' has no meaning in it"));

    QString query;
    // The query goes first, so that a "/" or "@" in an option value, as in "?host=/tmp", is not
    // taken for the path or the user part.
    if (const int q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString authority = rest;
    QString path;
    bool hasPath = false;
    if (const int slash = rest.indexOf(QLatin1Char('/')); slash >= 0) {
        authority = rest.left(slash);
        path = rest.mid(slash + 1);
        hasPath = true;
    }

    // A password holding a raw '/' ends the host part early ("lab:pa/ss@host"): it
    // is refused before any part of it can be quoted as a port or a name.
    if (hasPath && path.contains(QLatin1Char('@'))) {
        // Only digits after the colon look like a port, so "lab:5432/a@b" gets the message about
        // the database name, while "lab:pa/ss@host" gets the one about passwords. Neither message
        // quotes the address.
        const int colon = authority.indexOf(QLatin1Char(':'));
        static const QRegularExpression digits = whole("[0-9]*");
        if (!authority.startsWith(QLatin1Char('[')) && !authority.contains(QLatin1Char('@')) &&
            colon >= 0 && !digits.match(authority.mid(colon + 1)).hasMatch())
            refusePassword();
        refuse(QStringLiteral("an '@' in the database name must be written %40"));
    }
    if (const int at = authority.indexOf(QLatin1Char('@')); at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        // Tested before decoding, so a user name may contain a colon written "%3A". It also comes
        // before the test for a second "@", so "ann:p@ss@host" is reported as a password.
        if (userInfo.contains(QLatin1Char(':')))
            refusePassword();
        if (authority.contains(QLatin1Char('@')))
            refuse(QStringLiteral("an '@' in the user name must be written %40"));
        loc.user = decode(userInfo, QStringLiteral("user name"));
    }
    if (authority.contains(QLatin1Char(',')))
        refuse(QStringLiteral("it names several hosts; give one"));
    QString portText;
    // An IPv6 address has colons of its own, so the port is looked for only behind the bracket:
    // "[::1]:5433" gives host "::1" and port text "5433".
    if (authority.startsWith(QLatin1Char('['))) {
        const int close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            refuse(QStringLiteral("an IPv6 address lacks its closing ']'"));
        loc.host = authority.mid(1, close - 1);
        static const QRegularExpression ipv6 = whole("[0-9A-Fa-f:.]+");
        if (!ipv6.match(loc.host).hasMatch())
            refuse(QStringLiteral("'%1' is not an IPv6 address").arg(loc.host));
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                refuse(QStringLiteral("unexpected '%1' after the IPv6 address").arg(after));
            portText = after.mid(1);
        }
    } else {
        const int colon = authority.indexOf(QLatin1Char(':'));
        // Decoding comes before the host check, so a socket folder can be written in the host
        // position as "%2Ftmp", which becomes "/tmp".
        loc.host = decode(colon >= 0 ? authority.left(colon) : authority, QStringLiteral("host"));
        if (colon >= 0)
            portText = authority.mid(colon + 1);
        checkHost(loc.host);
    }
    // The second test catches "lab:", where the colon promises a port but none follows; that is
    // refused instead of being taken as no port.
    if (!portText.isEmpty() || authority.endsWith(QLatin1Char(':')))
        loc.port = parsePort(portText);

    if (hasPath) {
        if (path.contains(QLatin1Char('/')))
            refuse(QStringLiteral("the database name holds a '/' (write it %2F)"));
        loc.database = decode(path, QStringLiteral("database name"));
    }

    QStringList seen;
    // Empty parts are skipped, so a doubled or trailing "&" does no harm. Splitting comes before
    // decoding, so "%26" inside a value stays part of it.
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        const QString key = decode(eq >= 0 ? pair.left(eq) : pair, QStringLiteral("option name"));
        // Tested before the missing-value check, so a bare "password" gets the password message as
        // well.
        if (key == QLatin1String("password"))
            refusePassword();
        if (eq < 0)
            refuse(QStringLiteral("the option '%1' has no value").arg(key));
        // Catches an option repeated within the query; a clash with the part before the "?" is
        // caught further down, by setOnce() and the port test.
        if (seen.contains(key))
            refuse(QStringLiteral("the option '%1' is given twice").arg(key));
        seen << key;
        const QString value = decode(pair.mid(eq + 1), QStringLiteral("value of '%1'").arg(key));
        if (key == QLatin1String("host")) {
            checkHost(value);
            setOnce(loc.host, value, QStringLiteral("host"));
        } else if (key == QLatin1String("port")) {
            // 0 stands for "no port yet", which is unambiguous because parsePort() does not accept
            // 0.
            if (loc.port != 0)
                refuse(QStringLiteral("the port is given twice"));
            loc.port = parsePort(value);
        } else if (key == QLatin1String("user")) {
            setOnce(loc.user, value, QStringLiteral("user name"));
        } else if (key == QLatin1String("dbname")) {
            setOnce(loc.database, value, QStringLiteral("database name"));
        } else if (key == QLatin1String("sslmode")) {
            static const QStringList modes = {"disable", "allow",     "prefer",
                                              "require", "verify-ca", "verify-full"};
            if (!modes.contains(value))
                refuse(QStringLiteral("sslmode must be one of %1, not '%2'")
                           .arg(modes.join(QStringLiteral(", ")), value));
            loc.sslMode = value;
        } else if (key == QLatin1String("service")) {
            if (!isHostName(value))
                refuse(QStringLiteral("'%1' is not a service name").arg(value));
            loc.service = value;
        } else if (key == QLatin1String("connect_timeout")) {
            // Four digits at most keep toInt() in range; 0 is accepted.
            static const QRegularExpression digits = whole("[0-9]{1,4}");
            if (!digits.match(value).hasMatch())
                refuse(QStringLiteral("connect_timeout must be a number of seconds, not '%1'")
                           .arg(value));
            loc.connectTimeout = value.toInt();
        } else {
            // Refused rather than ignored, so a misspelt "sslmod=require" does not quietly lose
            // the setting.
            refuse(QStringLiteral("unknown option '%1' (known: host, port, user, dbname, "
                                  "sslmode, service, connect_timeout)")
                       .arg(key));
        }
    }
    loc.text = text;
    return loc;
}

} // namespace vetra
