#pragma once
// Where the program's files live. A program folder that can be written (a build
// folder, a portable copy) keeps the database and the report beside the program,
// with the Parameters.dat found there. An installed program's folder cannot be
// written (and a folder under /usr is never written, even by root, who could):
// the database and the report then live in the user's data folder, and
// Parameters.dat is the first found beside the program, in the user's data
// folder, in the site's settings (/etc/vetra, where a lab puts its own file for
// every user), then in the shared data folder of the installation.

#include <QString>
#include <QStringList>

namespace vetra
{

struct ProgramFiles {
    QString programFolder; // absolute, with a trailing separator
    QString dataFolder;    // TAData.db and TATree.txt; absolute, with a trailing separator
    QString parameterFile; // the Parameters.dat to read
    bool besideProgram = true;

    // Decides for the program in programFolder; reads the environment and the file
    // system only, creates nothing.
    static ProgramFiles locate(const QString& programFolder);

    // Creates dataFolder when it is missing; throws std::runtime_error naming it
    // when it cannot.
    void makeDataFolder() const;
};

// $XDG_DATA_HOME/vetra (an absolute XDG_DATA_HOME only), else ~/.local/share/vetra;
// with a trailing separator.
QString userDataFolder();

// The places looked in for Parameters.dat when the program folder cannot be
// written, in order: beside the program, the user's data folder, the settings
// folder of the program's own installation (/etc/vetra for /usr/bin, <prefix>/etc/vetra
// otherwise), /etc/vetra, <prefix>/share/vetra of the installation, /usr/share/vetra.
QStringList parameterFileCandidates(const QString& programFolder);

// The settings folder of the installation that holds programFolder, with a
// trailing separator: <root>/etc/vetra for <root>/usr/bin, <prefix>/etc/vetra for
// <prefix>/bin.
QString siteFolder(const QString& programFolder);

// True when files can be created in folder. Permission bits count for root too, so
// that a folder made read-only is read-only for everybody.
bool folderIsWritable(const QString& folder);
// True for folders that are the system's, read-only by the file system hierarchy's
// rule however their bits are set: /usr and below (also reached through links).
bool isSystemFolder(const QString& folder);

} // namespace vetra
