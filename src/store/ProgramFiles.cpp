#include "ProgramFiles.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vetra
{

namespace
{

const QString ParameterFileName = QStringLiteral("Parameters.dat");

QString withSeparator(const QString& folder)
{
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

} // namespace

QString userDataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and ignored, as the desktop's base
    // directory rules say.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return withSeparator(base + QStringLiteral("/vetra"));
}

bool folderIsWritable(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable())
        return false;
#ifdef Q_OS_UNIX
    // access() lets root write anywhere; go by the bits as well.
    if (geteuid() == 0) {
        struct stat st {
        };
        if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0)
            return false;
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    }
#endif
    return true;
}

bool isSystemFolder(const QString& folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    return path == QLatin1String("/usr") || path.startsWith(QLatin1String("/usr/"));
}

QString siteFolder(const QString& programFolder)
{
    // An installation under .../usr keeps its settings in .../etc, any other
    // prefix in <prefix>/etc, as the GNU installation directories have it.
    const QString prefix = QDir::cleanPath(withSeparator(programFolder) + QStringLiteral(".."));
    const QString etc = prefix.endsWith(QLatin1String("/usr"))
                            ? prefix + QStringLiteral("/../etc/vetra")
                            : prefix + QStringLiteral("/etc/vetra");
    return withSeparator(etc);
}

QStringList parameterFileCandidates(const QString& programFolder)
{
    const QString program = withSeparator(programFolder);
    QStringList candidates{
        program + ParameterFileName,
        userDataFolder() + ParameterFileName,
        siteFolder(program) + ParameterFileName,
        QStringLiteral("/etc/vetra/") + ParameterFileName,
        withSeparator(program + QStringLiteral("../share/vetra")) + ParameterFileName,
        QStringLiteral("/usr/share/vetra/") + ParameterFileName,
    };
    candidates.removeDuplicates();
    return candidates;
}

ProgramFiles ProgramFiles::locate(const QString& programFolder)
{
    ProgramFiles files;
    files.programFolder = withSeparator(programFolder);
    files.besideProgram =
        folderIsWritable(files.programFolder) && !isSystemFolder(files.programFolder);
    if (files.besideProgram) {
        files.dataFolder = files.programFolder;
        files.parameterFile = files.programFolder + ParameterFileName;
        return files;
    }
    files.dataFolder = userDataFolder();
    const QStringList candidates = parameterFileCandidates(files.programFolder);
    // None found: the first place is named, so that the error says where it was expected.
    files.parameterFile = candidates.first();
    for (const QString& c : candidates) {
        if (QFileInfo(c).isFile()) {
            files.parameterFile = c;
            break;
        }
    }
    return files;
}

void ProgramFiles::makeDataFolder() const
{
    if (QFileInfo(dataFolder).isDir())
        return;
    // Casework records: the folder is the user's alone, as the desktop's rules ask.
    const QString parent = QFileInfo(QDir::cleanPath(dataFolder)).absolutePath();
    if (!QDir().mkpath(parent) ||
        !QDir().mkdir(dataFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw std::runtime_error("Cannot create the data folder " +
                                 QDir::toNativeSeparators(dataFolder).toStdString());
}

} // namespace vetra
