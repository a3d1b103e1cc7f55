#pragma once

// A local HTTP address that only counts the connections made to it, so QML tests
// can show that a text naming it was never loaded as markup (an <img> fetches its
// source as soon as the text is laid out).

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

class RequestProbe : public QObject {
    Q_OBJECT
public:
    RequestProbe()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++accepted;
                socket->disconnectFromHost();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // http://127.0.0.1:<port>/<path> on a port of its own, listening from the first call.
    Q_INVOKABLE QString url(const QString& path)
    {
        if (!server.isListening() && !server.listen(QHostAddress::LocalHost))
            return {};
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server.serverPort()).arg(path);
    }
    Q_INVOKABLE int connections() const { return accepted; }
    Q_INVOKABLE void reset() { accepted = 0; }

private:
    QTcpServer server;
    int accepted = 0;
};
