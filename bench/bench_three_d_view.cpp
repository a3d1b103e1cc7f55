// The 3D sensor view at scale under Xvfb with llvmpipe: a 300-slot helmet in a
// 1920 x 1080 window. Figures:
// - frames per second while idle (nothing changes: Qt Quick draws nothing) and
//   while orbiting (synthetic left-button drags, one step per 16 ms);
// - the hover time per pointer move (the hover handler's ray pick and tooltip
//   update), p50 and p99; target: p99 under 2 ms.
//
// The benchmark starts its own Xvfb with GLX, as the application runs under X.
#include "OwnXvfb.h"

#include "app/GraphicsSetup.h"
#include "app/QmlSetup.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace {

constexpr double kTargetPickP99Ms = 2.0;

using bench::OwnXvfb;

// A stand-in backend whose model holds `slots` rows on a helmet-like dome (radius
// 100 mm, every third slot empty), and the view filling a full-HD window.
const char* const kScene = R"QML(
import QtQuick
import "qrc:/orlentaworks/Backend/ui/content"

Window {
    id: window
    property int slots: 300
    width: 1920
    height: 1080
    visible: true

    QtObject {
        id: backend
        property ListModel sensor3DModel: ListModel { dynamicRoles: true }
        function sensorSelectToggle(n) {}
    }

    Item {
        anchors.fill: parent
        ThreeDView { backend: backend }
    }

    Component.onCompleted: {
        const golden = Math.PI * (3 - Math.sqrt(5))
        for (let i = 0; i < slots; ++i) {
            const z = i / slots
            const r = Math.sqrt(1 - z * z)
            const a = i * golden
            backend.sensor3DModel.append({
                locationName: "L" + i,
                slotPosition: Qt.vector3d(100 * r * Math.cos(a), 100 * r * Math.sin(a), 100 * z - 50),
                slotRotation: Qt.quaternion(1, 0, 0, 0),
                sensorNumber: i % 3 === 2 ? -1 : i,
                wasLocalized: false,
                isSelected: i % 7 === 0,
                populated: i % 3 !== 2
            })
        }
    }
}
)QML";

void spin(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void sendMouse(QQuickWindow* window, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, pos, window->mapToGlobal(pos), button, buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QGuiApplication::sendEvent(window, &event);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - 1);
    return v[i];
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int slots = smoke ? 60 : 300;
    const double settle = smoke ? 1.0 : 3.0;
    const double span = smoke ? 1.0 : 5.0;
    const int moves = smoke ? 100 : 1000;

    OwnXvfb xvfb;
    if (!xvfb.startForApplication())
        return 1;

    int rc = 0;
    {
        vantrelapp::setDefaultGraphicsFormat();
        QGuiApplication app(argc, argv);
        vantrelapp::registerApplicationFonts();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/ThreeDViewBench.qml")));
        std::unique_ptr<QObject> root(component.createWithInitialProperties({{QStringLiteral("slots"), slots}}));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) {
            std::fprintf(stderr, "scene: %s\n", qPrintable(component.errorString()));
            return 1;
        }
        int frames = 0;
        QObject::connect(window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        spin(settle);

        frames = 0;
        spin(span);
        const double idleFps = frames / span;

        // Orbit: a left-button drag back and forth across the middle of the view.
        const QPointF centre(960, 540);
        sendMouse(window, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
        frames = 0;
        QElapsedTimer clock;
        clock.start();
        int step = 0;
        while (clock.elapsed() < span * 1000) {
            const double dx = 300 * std::sin(step++ * 0.05);
            sendMouse(window, QEvent::MouseMove, centre + QPointF(dx, dx / 3), Qt::NoButton, Qt::LeftButton);
            spin(0.016);
        }
        const double orbitFps = frames / (clock.elapsed() / 1000.0);
        sendMouse(window, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
        spin(0.5);

        // Hover: each move runs the hover handler's pick; time the delivery.
        std::vector<double> ms;
        ms.reserve(moves);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> x(660, 1260), y(300, 780);
        for (int i = 0; i < moves; ++i) {
            const QPointF p(x(rng), y(rng));
            QElapsedTimer t;
            t.start();
            sendMouse(window, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
            ms.push_back(t.nsecsElapsed() / 1e6);
            if (i % 20 == 0)
                QCoreApplication::processEvents();
        }
        const double p50 = percentile(ms, 0.50);
        const double p99 = percentile(ms, 0.99);

        std::printf("3D view, %d slots, %dx%d: idle %.1f frames/s; orbiting %.1f frames/s\n", slots, window->width(),
                    window->height(), idleFps, orbitFps);
        std::printf("3D view hover pick per pointer move: p50 %.3f ms, p99 %.3f ms (target p99 under %.1f ms)%s\n", p50,
                    p99, kTargetPickP99Ms, p99 < kTargetPickP99Ms ? "" : "  ** above target **");
    }
    xvfb.stop();
    return rc;
}
