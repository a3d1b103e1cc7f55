#pragma once

// The listening socket of the update file server. The application binds it
// itself, on the one local address through which this host reaches the chassis,
// so that an update goes on only once the port is really ours: a port another
// program holds is refused here, never discovered after the chassis was told to
// fetch from it.

#include <QString>

namespace update_server {

struct ListeningSocket {
    int fd = -1;     // close-on-exec; -1 when nothing listens
    QString address; // the numeric local address; empty when none reaches the chassis
    QString error;   // why the address could not be listened on
};

// Listens on `port` of the local address that the operating system uses to
// reach the numeric address `remote` (IPv4 or IPv6).
ListeningSocket listenFacing(const QString& remote, int port);

} // namespace update_server
