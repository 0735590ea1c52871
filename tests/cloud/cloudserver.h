#pragma once

// A stand-in for the cloud service on 127.0.0.1 (cloudserver.py), for the tests of the cloud
// client and of what is built on it. Each test writes the answers it wants per endpoint path and
// reads back the requests the server received.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class CloudServer
{
public:
    CloudServer() = default;
    CloudServer(const CloudServer &) = delete;
    CloudServer &operator=(const CloudServer &) = delete;
    ~CloudServer() { stop(); }

    // Starts the server; false (with the reason in `error()`) when it does not come up in 10 s.
    bool start()
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary directory");
            return false;
        }
        setAnswers({});
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments({QStringLiteral(VESK_SOURCE_DIR "/tests/cloud/cloudserver.py"),
                                scenarioPath(), requestLogPath()});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            m_error = m_process.errorString();
            return false;
        }
        QByteArray output;
        QDeadlineTimer deadline(10000);
        while (!output.contains('\n') && !deadline.hasExpired()) {
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            output += m_process.readAllStandardOutput();
        }
        if (!output.startsWith("PORT ")) {
            m_error = QStringLiteral("the server did not report its port: ") + QString::fromUtf8(output);
            return false;
        }
        m_port = output.mid(5).trimmed().toInt();
        return m_port > 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    QString error() const { return m_error; }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    int port() const { return m_port; }

    // A settings store (in the server's temporary directory) whose service address is this server.
    QSettings *makeSettings()
    {
        auto *settings = new QSettings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings->setValue(QStringLiteral("ServiceAddress"), address());
        return settings;
    }

    // The answers by path: {"/do/api/companies": {"status": 200, "json": [...]}, ...}.
    void setAnswers(const QJsonObject &answers)
    {
        m_answers = answers;
        QFile file(scenarioPath() + QStringLiteral(".new"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(answers).toJson(QJsonDocument::Compact));
        file.close();
        // Replaced in one step: the server never reads half a file.
        QFile::remove(scenarioPath());
        QVERIFY(QFile::rename(file.fileName(), scenarioPath()));
    }
    void setAnswer(const QString &path, const QJsonObject &answer)
    {
        QJsonObject answers = m_answers;
        answers.insert(path, answer);
        setAnswers(answers);
    }
    void setJson(const QString &path, const QJsonValue &document, int status = 200)
    {
        setAnswer(path, QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("json"), document}});
    }

    // The requests received so far, oldest first, each {method, path, authorization, contentType, body}.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> list;
        QFile file(requestLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return list;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (!line.trimmed().isEmpty())
                list.append(QJsonDocument::fromJson(line).object());
        }
        return list;
    }
    QStringList requestPaths() const
    {
        QStringList paths;
        for (const QJsonObject &request : requests())
            paths.append(request.value(QLatin1String("path")).toString());
        return paths;
    }
    void clearRequests() { QFile::remove(requestLogPath()); }

private:
    QString scenarioPath() const { return m_dir.filePath(QStringLiteral("scenario.json")); }
    QString requestLogPath() const { return m_dir.filePath(QStringLiteral("requests.jsonl")); }

    QTemporaryDir m_dir;
    QProcess m_process;
    QJsonObject m_answers;
    QString m_error;
    int m_port = 0;
};

namespace CloudPaths {
inline const QString Companies = QStringLiteral("/do/api/companies");
inline const QString Projects = QStringLiteral("/do/api/projects");
inline const QString ProjectsNew = QStringLiteral("/do/api/projects/new");
inline const QString Shoots = QStringLiteral("/do/api/shoots");
} // namespace CloudPaths
