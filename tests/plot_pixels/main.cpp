// Pixel tests: a widgets application on the real OpenGL set-up of the program.
#include <gtest/gtest.h>

#include "app/GraphicsSetup.h"
#include "PixelScene.h"

#include <QApplication>

QString& pixels::shotDir()
{
    static QString dir;
    return dir;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith("--shots="))
            pixels::shotDir() = arg.mid(8);
    }
    vantrelapp::setDefaultGraphicsFormat();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
