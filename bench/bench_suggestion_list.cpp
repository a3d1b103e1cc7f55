// The Subject list of a study with 587 202 participants: VantrelComboBox in a
// shown window, its rows given as the study's read gives them. Figures, each the
// best of several runs:
// - open: the longest the GUI thread is held (the widest gap of a 1-ms heartbeat)
//   from the arrow's open until the list is drawn, and the memory it adds;
//   target at most 50 ms and 50 MB;
// - scroll: jumps to the end, the middle and back, each until drawn;
// - typing "sub-58720" one key at a time: the longest hold, and the time until the
//   rows of the last key are drawn (they are filtered on the pool);
// the same targets hold for scrolling and typing.
// References measured in the same run: the same box opened with 6 options, and
// the list as it was made before (a Column with a Repeater over every option)
// opened with 5 000, a size where it still opens.
//
// The benchmark starts its own Xvfb with GLX, as the application runs under X.
#include "OwnXvfb.h"
#include "ResidentMemory.h"

#include "app/GraphicsSetup.h"
#include "app/QmlSetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <malloc.h>

Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace {

constexpr double kTargetHoldMs = 50.0;
constexpr double kTargetAddedMiB = 50.0;
constexpr int kParticipants = 587202;
constexpr int kOldFormRows = 5000;

// The Subject field as the Recorder feeds it: the study's participants arrive
// by the study manager's signal and are handed to the box.
constexpr const char* kRecorderForm = R"(
import QtQuick
import "qrc:/orlentaworks/Backend/ui/content/components"
Item {
    id: host
    property var source: null
    property var studyParticipants: []
    width: 440
    height: 60
    Connections {
        target: host.source
        function onStudyParticipantsRead(name, participants) {
            host.studyParticipants = participants
        }
    }
    VantrelComboBox {
        objectName: "subjectBidsInput"
        x: 20
        y: 20
        width: 400
        model: host.studyParticipants
    }
}
)";

// Stands in for the study manager: the participants' answer and nothing else.
class ParticipantsSource : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void studyParticipantsRead(QString name, QStringList participants);
};

// The list as it was made before: every option an item, in a Column in a Flickable.
constexpr const char* kOldForm = R"(
import QtQuick
Item {
    property var texts: []
    property bool shown: false
    width: 400
    height: 230
    Flickable {
        anchors.fill: parent
        clip: true
        contentHeight: rowColumn.height
        Column {
            id: rowColumn
            width: parent.width
            spacing: 1
            Repeater {
                model: shown ? texts : []
                delegate: MouseArea {
                    required property int index
                    required property var modelData
                    width: rowColumn.width
                    height: 36
                    hoverEnabled: true
                    Rectangle { anchors.fill: parent; color: "#1b2a41" }
                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        color: "white"
                        text: String(modelData)
                    }
                }
            }
        }
    }
}
)";

QStringList participants(int count)
{
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i)
        texts << QStringLiteral("sub-%1").arg(i, 6, 10, QLatin1Char('0'));
    return texts;
}

double mib(long kib) { return kib / 1024.0; }

// Runs `act`, then the event loop until `done` and a frame drawn after it; the
// widest gap between the beats of a 1-ms timer over that span is the longest the
// GUI thread was held.
struct Hold {
    double longestMs = 0;
    double totalMs = 0;
};

Hold measureHold(QQuickWindow& window, const std::function<void()>& act, const std::function<bool()>& done)
{
    std::atomic<int> frames{0};
    const auto swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, &window,
        [&frames] { frames.fetch_add(1); }, Qt::DirectConnection);
    QElapsedTimer clock;
    qint64 lastBeat = 0;
    qint64 widest = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        widest = std::max(widest, now - lastBeat);
        lastBeat = now;
    });
    heartbeat.start();
    clock.start();
    act();
    // The act itself held the thread until here.
    widest = std::max(widest, clock.nsecsElapsed());
    lastBeat = clock.nsecsElapsed();
    int framesAtDone = -1;
    while (clock.elapsed() < 300000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (framesAtDone < 0 && done()) {
            framesAtDone = frames.load();
            window.update();
        }
        if (framesAtDone >= 0 && frames.load() > framesAtDone)
            break;
        QThread::usleep(200);
    }
    const qint64 now = clock.nsecsElapsed();
    widest = std::max(widest, now - lastBeat);
    heartbeat.stop();
    QObject::disconnect(swapped);
    return {widest / 1e6, now / 1e6};
}

struct Best {
    Hold best{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    void add(const Hold& h)
    {
        best.longestMs = std::min(best.longestMs, h.longestMs);
        best.totalMs = std::min(best.totalMs, h.totalMs);
    }
};

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

QQuickItem* create(QQmlEngine& engine, QQuickWindow& window, QQmlComponent& component)
{
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (!item) {
        std::fprintf(stderr, "cannot create the list: %s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParentItem(window.contentItem());
    (void)engine;
    return item;
}

QQuickItem* itemNamed(QQuickItem* item, const char* name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == QLatin1String(name))
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = itemNamed(child, name))
            return found;
    return nullptr;
}

QObject* childNamed(QObject* root, const char* name)
{
    return root->findChild<QObject*>(QString::fromLatin1(name));
}

struct ComboFigures {
    Hold assign;
    Hold open;
    double openAddedMiB = 0;
    Hold scroll;
    Hold typing;
    double typedAddedMiB = 0;
    // The first run, which works out the list's order on the pool.
    Hold firstTyping;
    double firstTypedAddedMiB = 0;
    int rowsOfLastKey = -1;
};

// The new box with `options`: opened and closed `runs` times, scrolled, typed into.
bool measureCombo(QQmlEngine& engine, QQuickWindow& window, const QStringList& options, int runs, bool typing,
                  ComboFigures& out)
{
    QQmlComponent component(&engine);
    component.setData(kRecorderForm, QUrl(QStringLiteral("qrc:/bench/SubjectField.qml")));
    QQuickItem* host = create(engine, window, component);
    if (!host)
        return false;
    ParticipantsSource source;
    host->setProperty("source", QVariant::fromValue<QObject*>(&source));
    auto* combo = qobject_cast<QQuickItem*>(childNamed(host, "subjectBidsInput"));
    if (!combo) {
        std::fputs("no Subject field\n", stderr);
        return false;
    }
    settle(200);
    out.assign = measureHold(window, [&] { Q_EMIT source.studyParticipantsRead(QStringLiteral("study"), options); },
        [] { return true; });
    auto* popup = childNamed(combo, "listPopup");
    auto* rows = childNamed(combo, "suggestions");
    if (!popup || !rows) {
        std::fputs("the box has no list or rows\n", stderr);
        return false;
    }
    settle(300);
    combo->forceActiveFocus();

    Best open;
    for (int r = 0; r < runs; ++r) {
        malloc_trim(0);
        const long before = residentKiB();
        const Hold h = measureHold(window, [&] { QMetaObject::invokeMethod(combo, "openAll"); },
            [&] { return popup->property("opened").toBool(); });
        open.add(h);
        const double added = mib(residentKiB() - before);
        out.openAddedMiB = r == 0 ? added : std::min(out.openAddedMiB, added);
        QMetaObject::invokeMethod(popup, "close");
        settle(100);
    }
    out.open = open.best;

    QMetaObject::invokeMethod(combo, "openAll");
    settle(200);
    QObject* view = itemNamed(popup->property("contentItem").value<QQuickItem*>(), "suggestionRows");
    if (!view) {
        std::fputs("the list has no view\n", stderr);
        return false;
    }
    Best scroll;
    const int last = int(options.size()) - 1;
    for (int r = 0; r < runs; ++r)
        for (const int at : {last, last / 2, 0}) {
            scroll.add(measureHold(window,
                [&] { QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, at), Q_ARG(int, 3)); },
                [] { return true; }));
        }
    out.scroll = scroll.best;
    QMetaObject::invokeMethod(popup, "close");
    settle(100);

    if (typing) {
        const QString typed = QStringLiteral("sub-58720");
        auto* field = combo->findChild<QQuickItem*>();
        for (QQuickItem* item : combo->findChildren<QQuickItem*>())
            if (item->inherits("QQuickTextInput"))
                field = item;
        Best keys;
        for (int r = 0; r < runs; ++r) {
            malloc_trim(0);
            const long before = residentKiB();
            Hold worst;
            for (int n = 1; n <= typed.size(); ++n) {
                const QString text = typed.left(n);
                const bool lastKey = n == typed.size();
                const Hold h = measureHold(window,
                    [&] {
                        field->setProperty("text", text);
                        QMetaObject::invokeMethod(combo, "openFiltered");
                    },
                    [&] { return !lastKey || !rows->property("filtering").toBool(); });
                worst.longestMs = std::max(worst.longestMs, h.longestMs);
                worst.totalMs = lastKey ? h.totalMs : worst.totalMs;
            }
            keys.add(worst);
            const double added = mib(residentKiB() - before);
            if (r == 0) {
                out.firstTyping = worst;
                out.firstTypedAddedMiB = added;
            }
            out.typedAddedMiB = r == 0 ? added : std::min(out.typedAddedMiB, added);
            out.rowsOfLastKey = rows->property("count").toInt();
            field->setProperty("text", QString());
            QMetaObject::invokeMethod(combo, "openFiltered");
            QMetaObject::invokeMethod(popup, "close");
            settle(100);
        }
        out.typing = keys.best;
    }
    delete host;
    settle(100);
    return true;
}

// The old form with `options`, shown `runs` times.
bool measureOldForm(QQmlEngine& engine, QQuickWindow& window, const QStringList& options, int runs, Hold& best,
                    double& addedMiB)
{
    QQmlComponent component(&engine);
    component.setData(kOldForm, QUrl());
    QQuickItem* list = create(engine, window, component);
    if (!list)
        return false;
    list->setPosition({20, 80});
    list->setProperty("texts", options);
    settle(200);
    Best b;
    for (int r = 0; r < runs; ++r) {
        malloc_trim(0);
        const long before = residentKiB();
        b.add(measureHold(window, [&] { list->setProperty("shown", true); }, [] { return true; }));
        const double added = mib(residentKiB() - before);
        addedMiB = r == 0 ? added : std::min(addedMiB, added);
        list->setProperty("shown", false);
        settle(200);
    }
    best = b.best;
    delete list;
    settle(100);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int runs = smoke ? 1 : 5;
    const int count = smoke ? 20000 : kParticipants;
    const int oldRows = smoke ? 200 : kOldFormRows;

    bench::OwnXvfb xvfb;
    if (!xvfb.startForApplication())
        return 1;
    int rc = 0;
    {
        vantrelapp::setDefaultGraphicsFormat();
        QApplication app(argc, argv);
        vantrelapp::registerApplicationFonts();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickWindow window;
        window.resize(800, 700);
        window.show();
        settle(500);

        const QStringList many = participants(count);
        const QStringList few = participants(6);
        ComboFigures large, small;
        Hold oldOpen;
        double oldAdded = 0;
        if (!measureCombo(engine, window, many, runs, true, large) || !measureCombo(engine, window, few, runs, false, small)
            || !measureOldForm(engine, window, participants(oldRows), runs, oldOpen, oldAdded)) {
            rc = 1;
        } else {
            std::printf("Subject list of %d participants (best of %d):\n", count, runs);
            std::printf("  rows given (the study's read arrives): GUI thread held %7.2f ms\n", large.assign.longestMs);
            std::printf("  open:   GUI thread held %7.2f ms at most, drawn after %7.2f ms, %+.1f MB "
                        "(target at most %.0f ms, %.0f MB)\n",
                        large.open.longestMs, large.open.totalMs, large.openAddedMiB, kTargetHoldMs, kTargetAddedMiB);
            std::printf("  scroll: GUI thread held %7.2f ms at most, drawn after %7.2f ms\n", large.scroll.longestMs,
                        large.scroll.totalMs);
            std::printf("  typing \"sub-58720\": GUI thread held %7.2f ms at most, last key's %d rows drawn after "
                        "%7.2f ms, %+.1f MB\n",
                        large.typing.longestMs, large.rowsOfLastKey, large.typing.totalMs, large.typedAddedMiB);
            std::printf("  typing, first time (the list's order worked out on the pool): GUI thread held %7.2f ms at "
                        "most, last key's rows drawn after %7.2f ms, %+.1f MB\n",
                        large.firstTyping.longestMs, large.firstTyping.totalMs, large.firstTypedAddedMiB);
            std::printf("  reference, the same box with 6 options: open held %.2f ms, drawn after %.2f ms, %+.1f MB; "
                        "scroll held %.2f ms\n",
                        small.open.longestMs, small.open.totalMs, small.openAddedMiB, small.scroll.longestMs);
            std::printf("  reference, the former Column + Repeater with %d options: open held %.2f ms, drawn after "
                        "%.2f ms, %+.1f MB\n",
                        oldRows, oldOpen.longestMs, oldOpen.totalMs, oldAdded);
        }
    }
    xvfb.stop();
    return rc;
}

#include "bench_suggestion_list.moc"
