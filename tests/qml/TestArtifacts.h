#pragma once

// The folder where QML tests leave files for CI to keep (screenshots): named by
// VANTREL_TEST_ARTIFACTS, else test-artifacts in the working folder.

#include <QDir>
#include <QString>
#include <QtGlobal>

inline QString testArtifactsDir()
{
    QString dir = qEnvironmentVariable("VANTREL_TEST_ARTIFACTS");
    if (dir.isEmpty())
        dir = QDir::current().absoluteFilePath(QStringLiteral("test-artifacts"));
    QDir().mkpath(dir);
    return dir;
}
