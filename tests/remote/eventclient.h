#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QStringList>
#include <QWebSocket>

// A WebSocket client of the event stream that keeps what it heard.
struct EventClient
{
    QWebSocket socket;
    QList<QJsonObject> events;
    bool closed = false;
    bool connected = false;
    quint16 closeCode = 0;

    explicit EventClient(const QString &origin = QString())
        : socket(origin)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            // A message that is not a JSON object becomes an empty object, so its entry in names()
            // is an empty string.
            events << QJsonDocument::fromJson(text.toUtf8()).object();
        });
        QObject::connect(&socket, &QWebSocket::connected, [this] { connected = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] {
            closed = true;
            // The close code is read when the disconnect arrives, so a test can check why the
            // server closed the stream.
            closeCode = socket.closeCode();
        });
    }
    void open(quint16 port, const QByteArray &authorization = {})
    {
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(port)));
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        socket.open(request);
    }
    QStringList names() const
    {
        QStringList list;
        for (const QJsonObject &event : events)
            list << event.value(QStringLiteral("event")).toString();
        return list;
    }
};
