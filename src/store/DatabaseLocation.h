#pragma once
// Where the skeleton table lives: a SQLite file (any plain path, as always) or a
// PostgreSQL server named by a libpq URL, postgresql://user@host:port/dbname or
// postgresql:///dbname?host=/socket/folder. The URL is outside input: it is
// parsed strictly, and a password in it is refused (libpq's password file,
// service file or environment supply one; the window asks for it).

#include <QString>

namespace vetra
{

struct DatabaseLocation {
    enum class Kind { File, Server };

    Kind kind = Kind::File;
    QString text; // as given; never holds a password
    QString file; // File
    // Server; empty or 0: libpq's own default (environment, service file)
    QString host; // name, address or socket folder
    int port = 0;
    QString user;
    QString database;
    QString sslMode;
    QString service;
    int connectTimeout = 0; // seconds

    bool isServer() const { return kind == Kind::Server; }

    // True when text has the form of a server URL (and is not a file path).
    static bool isServerUrl(const QString& text);
    // Throws ETableError saying what is wrong; the message never repeats what
    // stands before the '@' beyond the user name.
    static DatabaseLocation parse(const QString& text);
    // The text as it may be shown or kept: a server URL without a password
    // in it (after the user name, or as an option); any other text as it is.
    static QString withoutPassword(const QString& text);
};

} // namespace vetra
