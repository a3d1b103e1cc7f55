// OpenGL tests of the graph renderers: a real context (Mesa under Xvfb), pixels
// read back. Each process gets a temporary HOME and the application's surface
// format. Built twice: the second build serves a deliberately broken fragment
// shader in place of the application's (GL_BROKEN_SHADERS).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>

#include "app/GraphicsSetup.h"

Q_IMPORT_QML_PLUGIN(BackendPlugin)

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home(QDir::tempPath() + "/vantrel-gl-home.XXXXXX");
    if (!home.isValid())
        return 2;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("SKIP_NVIDIA_CHECK", "1", 1);
#ifdef GL_BROKEN_SHADERS
    // Withdraw the application's shaders; this build's own bundle serves the
    // same names with a fragment shader that does not compile.
    Q_CLEANUP_RESOURCE(graph_shaders);
#endif
    vantrelapp::setDefaultGraphicsFormat();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
