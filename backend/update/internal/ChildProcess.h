#pragma once

class QProcess;

// Makes the process's child inherit no descriptor of the application: between
// fork and exec every descriptor from 3 up is marked close-on-exec (QProcess's
// own error pipe still works until the exec). Nothing else of the application
// runs in the child.
void inheritNoDescriptors(QProcess& process);

// As inheritNoDescriptors, and the child is sent SIGTERM when the thread that
// starts it ends, however it ends: a server must not outlive an application
// that was killed or crashed. An `input` other than -1 becomes the child's
// standard input: the way a server is handed the socket the application listens
// on. A `kept` descriptor above 2 stays open in the child at its own number: the
// way a server is handed the file it serves, already opened and checked.
void inheritNoDescriptorsAndEndWithStarter(QProcess& process, int input = -1, int kept = -1);
