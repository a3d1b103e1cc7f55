#pragma once

// A local HTTP address that records the paths asked of it, so QML tests can show
// that a text naming it was never loaded as markup (an <img> fetches its source as
// soon as the text is laid out), beside a control that is and does fetch.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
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
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readRequestLine(socket); });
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
    // The paths of the requests read so far, without the leading slash, in arrival order.
    Q_INVOKABLE QStringList requested() const { return paths; }
    Q_INVOKABLE void reset()
    {
        accepted = 0;
        paths.clear();
    }

private:
    // "GET /x.png HTTP/1.1": the path is noted and the connection closed unanswered.
    void readRequestLine(QTcpSocket* socket)
    {
        if (!socket->canReadLine())
            return;
        const QList<QByteArray> words = socket->readLine().trimmed().split(' ');
        if (words.size() >= 2)
            paths.append(QString::fromLatin1(words.at(1)).mid(1));
        socket->disconnectFromHost();
    }

    QTcpServer server;
    int accepted = 0;
    QStringList paths;
};
