#pragma once

// An application directory of a test's own for the embedded interpreter: the standard library
// and the VeskApp module come from the build's application directory, everything else is the
// test's. Removed with the object.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class PythonTestEnvironment
{
public:
    PythonTestEnvironment()
    {
        const QString built = QStringLiteral(VESK_APP_DIR);
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("userPython"));
        root.mkpath(QStringLiteral("python"));
        QFile::link(built + QStringLiteral("/lib"), root.filePath(QStringLiteral("lib")));
        QFile::link(built + QStringLiteral("/python/VeskApp.so"),
                    root.filePath(QStringLiteral("python/VeskApp.so")));
    }

    QString path() const { return m_dir.path(); }
    bool isValid() const { return m_dir.isValid(); }

    // Writes a module file below the application directory, e.g. "userPython/foo.py".
    bool writeFile(const QString &relativePath, const QByteArray &contents) const
    {
        const QString target = QDir(m_dir.path()).filePath(relativePath);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(contents) == contents.size();
    }

private:
    QTemporaryDir m_dir;
};
