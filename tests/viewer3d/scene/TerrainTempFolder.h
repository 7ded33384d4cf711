#pragma once

#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

// Points QDir::tempPath() at a private folder while it lives, so that a test
// sees exactly the temporary files the code under test left behind.
class TerrainTempFolder {
public:
    TerrainTempFolder()
        : m_hadOld(qEnvironmentVariableIsSet("TMPDIR"))
        , m_old(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", m_folder.path().toLocal8Bit());
    }
    ~TerrainTempFolder()
    {
        if (m_hadOld)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }
    TerrainTempFolder(const TerrainTempFolder&) = delete;
    TerrainTempFolder& operator=(const TerrainTempFolder&) = delete;

    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }
    QStringList files() const { return QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden); }

private:
    QTemporaryDir m_folder;
    bool m_hadOld;
    QByteArray m_old;
};
