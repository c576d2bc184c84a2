/*
 * Runs the fake server as a child process that writes its log into a temporary folder owned by
 * this object. The constructor blocks until the child prints or 10 seconds pass, so a test checks
 * ready() first. received() then parses the log afresh on each call and gives an empty list while
 * the file cannot be opened.
 */
#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace qv::test {

// Starts the fake notification server for the life of the object and reads back what it received.
class NotificationServer {
public:
    NotificationServer()
    {
        m_process.setProgram(
            qEnvironmentVariable("QV_BINARY_DIR") + QStringLiteral("/tests/shell/fake_notification_server"));
        m_process.setArguments({ logPath() });
        m_process.start();
        m_ready = m_process.waitForReadyRead(10000) && m_process.readAll().contains("ready");
    }
    ~NotificationServer()
    {
        // Waiting after the kill lets the child end before m_dir removes the folder that holds its
        // log.
        m_process.kill();
        m_process.waitForFinished();
    }
    bool ready() const { return m_ready; }
    QString logPath() const { return m_dir.filePath(QStringLiteral("notifications.jsonl")); }

    QList<QJsonObject> received() const
    {
        QList<QJsonObject> out;
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ready = false;
};

} // namespace qv::test
