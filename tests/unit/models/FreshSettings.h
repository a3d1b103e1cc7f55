#pragma once

// A private HOME with an empty settings file, loaded into the process-wide
// settings object, so stored values never leak between tests. reset() empties
// the settings again within a test.

#include "app/VantrelConfig.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class FreshSettings
{
public:
    FreshSettings()
        : previousHome(qgetenv("HOME"))
    {
        qputenv("HOME", home.path().toUtf8());
        reset();
    }
    ~FreshSettings() { qputenv("HOME", previousHome); }

    void reset()
    {
        const QString dir = home.path() + "/.local/share/Vantrel/config";
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile file(dir + "/vantrel-gui.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
        file.close();
        ASSERT_NE(VantrelConfig::instance(), nullptr);
        ASSERT_TRUE(VantrelConfig::instance()->loadLocked());
    }

    QString path() const { return home.path(); }

private:
    QTemporaryDir home;
    QByteArray previousHome;
};
