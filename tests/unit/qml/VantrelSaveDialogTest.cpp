/*
 * Drives the save, load and directory choosers through real modal dialogs and checks where they
 * open, what they return and what they log. A chooser call does not return until its dialog
 * closes, so a test first arms answerNextDialog, whose timer fires inside the dialog's own event
 * loop and accepts or rejects it from there. What the answer sees is copied into locals of the
 * test and checked once the chooser has returned. The fixture gives each test its own settings
 * folder, which the choosers treat as home, and a log capture. The last tests open no dialog and
 * check the plain directory getters and the methods exposed to QML.
 */
#include "qml/VantrelSaveDialog.h"

#include "app/VantrelConfig.h"
#include "models/FreshSettings.h"
#include "data/LogCapture.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

// Answers the next modal file dialog: the callback looks at it and accepts or
// rejects it. Returns what it saw through the captured state.
void answerNextDialog(std::function<void(QFileDialog&)> answer)
{
    // Must be called before the chooser, which blocks the caller. The timer outlives this function
    // and deletes itself once it has found a dialog, so one call gives one answer; until a dialog
    // appears it keeps polling.
    auto* timer = new QTimer;
    timer->setInterval(20);
    // Counts only the ticks that find a dialog, because the test for a dialog comes first and
    // short-circuits the increment. Sightings 1 to 4 return and the fifth answers, so at 20 ms a
    // tick the dialog has had about 80 ms since it was first seen. The count is shared through a
    // pointer because the lambda is not mutable.
    auto seen = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Let the dialog settle (its folder model loads) before answering.
        if (!dialog || ++*seen < 5)
            return;
        // Stopped before the answer runs, so that event processing during the answer cannot give
        // it a second time. The deletion is deferred because this lambda is running from the
        // timer's own signal.
        timer->stop();
        timer->deleteLater();
        answer(*dialog);
        // A dialog that refused the answer must not hang the test.
        QTimer::singleShot(5000, dialog, [dialog] {
            // The dialog is also the context object of this delayed call, so the check is dropped
            // if the dialog is destroyed within the five seconds.
            if (!dialog->isVisible())
                return;
            ADD_FAILURE() << "dialog did not close";
            dialog->reject();
        });
    });
    timer->start();
}

// Types a name into the dialog's file-name field and accepts.
void typeAndAccept(QFileDialog& d, const QString& name)
{
    // Looks for the line edit inside Qt's own widget dialog, so it relies on that dialog being
    // used and not a native one. A failed assertion leaves only this helper; the dialog then stays
    // open until the five-second check rejects it.
    auto* edit = d.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    // QFileDialog declares accept as protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(&d, "accept");
}

// Members are built in declaration order, so the settings folder is in place before the dialog
// object exists and is destroyed after it.
class VantrelSaveDialogTest : public ::testing::Test
{
protected:
    // The load chooser is expected to start in this folder, and bare names typed into the save and
    // load choosers resolve against it.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(settings.path() + "/Downloads")); }

    FreshSettings settings;
    VantrelSaveDialog dialog;
    LogCapture log{"GUIBackend"};
};

TEST_F(VantrelSaveDialogTest, CancellingReturnsEmptyAndLogsNothing)
{
    // The calls are wrapped in lambdas so that the loop can arm an answer before each one opens
    // its dialog.
    const std::vector<std::pair<const char*, std::function<QString()>>> choosers = {
        {"saveFile", [&] { return dialog.saveFile(); }},
        {"loadFile", [&] { return dialog.loadFile(); }},
        {"loadFile fif", [&] { return dialog.loadFile("FIF files (*.fif)"); }},
        {"getDirectory", [&] { return dialog.getDirectory(); }},
    };
    for (const auto& [name, open] : choosers) {
        SCOPED_TRACE(name);
        answerNextDialog([](QFileDialog& d) { d.reject(); });
        EXPECT_EQ(open(), QString());
    }
    // A search limited to position 0 is a prefix test, so captured lines from elsewhere do not
    // matter.
    for (const std::string& line : log.texts())
        EXPECT_EQ(line.rfind("SaveDialog", 0), std::string::npos) << line;
}

TEST_F(VantrelSaveDialogTest, NameSuggestionsCloseBeforeTheChooserLeavesTheScreen)
{
    // The suggestion popup holds the pointer grab: still open once the chooser is
    // hidden, it would take the operator's next click.
    const QString downloads = settings.path() + "/Downloads";
    // Gives the load chooser an existing file to accept. The temporary object closes it at the end
    // of the statement, leaving an empty file on disk.
    QFile(downloads + "/site.params").open(QIODevice::WriteOnly);
    bool popupShown = false;
    // Starts as true so that the test fails if the hide event is never seen.
    bool popupAtHide = true;
    // Records whether a popup is still open when the file dialog is about to receive its hide
    // event. Returning false lets the event go on to the dialog, so the probe only watches.
    struct HideProbe : QObject {
        bool* popupAtHide = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Hide && qobject_cast<QFileDialog*>(watched))
                *popupAtHide = QApplication::activePopupWidget() != nullptr;
            return false;
        }
    } probe;
    probe.popupAtHide = &popupAtHide;
    answerNextDialog([&](QFileDialog& d) {
        auto* edit = d.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->completer(), nullptr);
        edit->setText(downloads + "/site.params");
        // Shown as typing shows it, whether or not the folder has been read yet.
        edit->completer()->popup()->show();
        // Proves that the popup really was open before accepting; without this, finding no popup
        // at hide time would show nothing.
        popupShown = QApplication::activePopupWidget() == edit->completer()->popup();
        // The dialog exists only while loadFile is running, so the filter has to be installed from
        // inside the answer.
        d.installEventFilter(&probe);
        QMetaObject::invokeMethod(&d, "accept");
    });
    EXPECT_EQ(dialog.loadFile("Params files (*.params)"), downloads + "/site.params");
    EXPECT_TRUE(popupShown);
    EXPECT_FALSE(popupAtHide);
}

// Each chooser opens centred on the window it is asked from, as the other
// secondary windows do (on the screen without one), not at the screen's top
// left over the header.
TEST_F(VantrelSaveDialogTest, EveryChooserOpensCentredOnTheWindowAskingOrTheScreen)
{
    const std::vector<std::pair<const char*, std::function<QString()>>> choosers = {
        {"saveFile", [&] { return dialog.saveFile(); }},
        {"loadFile", [&] { return dialog.loadFile(); }},
        {"loadFile fif", [&] { return dialog.loadFile("FIF files (*.fif)"); }},
        {"getDirectory", [&] { return dialog.getDirectory(); }},
    };
    // This half runs before the test shows a window of its own, so the free area of the screen is
    // the reference for the centre.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& [name, open] : choosers) {
        SCOPED_TRACE(name);
        QRect shown;
        answerNextDialog([&](QFileDialog& d) {
            shown = d.frameGeometry();
            d.reject();
        });
        open();
        // The rectangle stays empty if the answer never ran, which would make the distance below
        // meaningless.
        ASSERT_FALSE(shown.isEmpty());
        // The tolerance is the horizontal and vertical offsets added together: 2 and 2 pixels
        // pass, 3 and 2 do not.
        EXPECT_LE((shown.center() - area.center()).manhattanLength(), 4)
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height() << " on "
            << area.width() << "x" << area.height();
        // A dialog larger than the screen could still be centred, so containment is checked as
        // well.
        EXPECT_TRUE(area.contains(shown)) << shown.x() << "," << shown.y();
    }

    QWindow asker;
    // The centre of this window is (389, 279), well towards the top left on an ordinary screen, so
    // a dialog centred on the screen would miss it.
    asker.setGeometry(40, 30, 700, 500);
    asker.show();
    asker.requestActivate();
    // loadFile is given no window, so the asking one has to be active before the call.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&asker));
    QRect shown;
    answerNextDialog([&](QFileDialog& d) {
        shown = d.frameGeometry();
        d.reject();
    });
    dialog.loadFile();
    EXPECT_LE((shown.center() - asker.geometry().center()).manhattanLength(), 4)
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
}

TEST_F(VantrelSaveDialogTest, ChoicesAreReturnedAndLogged)
{
    const QString downloads = settings.path() + "/Downloads";
    QStringList filters;
    QString caption;
    answerNextDialog([&](QFileDialog& d) {
        filters = d.nameFilters();
        caption = d.windowTitle();
        typeAndAccept(d, "view");
    });
    const QString saved = dialog.saveFile();
    EXPECT_EQ(saved, downloads + "/view"); // no ".conf" added
    EXPECT_EQ(filters, QStringList{"Conf files (*.conf)"});
    EXPECT_EQ(caption, "Save configuration");

    // Both files are created before the load choosers open, so the names typed below refer to
    // files that exist.
    QFile(downloads + "/a.conf").open(QIODevice::WriteOnly);
    QFile(downloads + "/r.fif").open(QIODevice::WriteOnly);
    QString startDir;
    answerNextDialog([&](QFileDialog& d) {
        filters = d.nameFilters();
        caption = d.windowTitle();
        startDir = d.directory().absolutePath();
        typeAndAccept(d, "a.conf");
    });
    EXPECT_EQ(dialog.loadFile(), downloads + "/a.conf");
    EXPECT_EQ(filters, QStringList{"Conf files (*.conf)"});
    EXPECT_EQ(caption, "Load configuration");
    EXPECT_EQ(startDir, downloads);

    answerNextDialog([&](QFileDialog& d) {
        filters = d.nameFilters();
        typeAndAccept(d, "r.fif");
    });
    EXPECT_EQ(dialog.loadFile("FIF files (*.fif)"), downloads + "/r.fif");
    EXPECT_EQ(filters, QStringList{"FIF files (*.fif)"});

    // Both forms of getDirectory start at home.
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form);
        answerNextDialog([&](QFileDialog& d) {
            startDir = d.directory().absolutePath();
            caption = d.windowTitle();
            EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(d.testOption(QFileDialog::ShowDirsOnly));
            // Moves away from the start folder before accepting, so the returned path shows the
            // operator's choice and not the default.
            d.setDirectory(downloads);
            QMetaObject::invokeMethod(&d, "accept");
        });
        // Form 0 uses the overload without an argument and form 1 the one taking a string; start
        // folder, caption and result must agree.
        EXPECT_EQ(form == 0 ? dialog.getDirectory() : dialog.getDirectory(""), downloads);
        EXPECT_EQ(startDir, settings.path());
        EXPECT_EQ(caption, "Directory Select");
    }
    // One line for each accepted choice, in the order made above. The directory line appears twice
    // because the loop accepted a directory twice.
    const std::vector<std::string> expected = {
        "SaveDialog: Selected save file path: " + (downloads + "/view").toStdString(),
        "SaveDialog: Selected load file path: " + (downloads + "/a.conf").toStdString(),
        "SaveDialog: Selected load file path: " + (downloads + "/r.fif").toStdString(),
        "SaveDialog: Selected directory: " + downloads.toStdString(),
        "SaveDialog: Selected directory: " + downloads.toStdString(),
    };
    std::vector<std::string> lines;
    for (const std::string& line : log.texts())
        if (line.rfind("SaveDialog", 0) == 0)
            lines.push_back(line);
    EXPECT_EQ(lines, expected);
}

TEST_F(VantrelSaveDialogTest, Directories)
{
    EXPECT_EQ(dialog.getHomeDirectory(), settings.path());
    EXPECT_EQ(dialog.getCurrentDirectory(), QDir::currentPath());
    // Until a recording directory is set, the current directory stands in for it.
    EXPECT_EQ(dialog.getRecordingDirectory(), dialog.getCurrentDirectory());
    // Saves earlier changes first, so that the dirty flag checked at the end comes from the update
    // below.
    VantrelConfig::instance()->saveIfDirty(std::chrono::nanoseconds::zero());
    dialog.updateRecordingDirectory(settings.path() + "/rec");
    EXPECT_EQ(dialog.getRecordingDirectory(), settings.path() + "/rec");
    EXPECT_TRUE(VantrelConfig::instance()->isDirty());
}

// Starting at methodOffset leaves out the methods inherited from the base class. The comparison is
// by position, so adding, removing or reordering an invokable method changes the result.
TEST(VantrelSaveDialogMeta, NineInvokablesInOrder)
{
    const QMetaObject& mo = VantrelSaveDialog::staticMetaObject;
    QStringList methods;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        methods.append(QString::fromLatin1(mo.method(i).methodSignature()) + " " + mo.method(i).typeName());
    EXPECT_EQ(methods, (QStringList{"saveFile() QString", "loadFile() QString", "loadFile(QString) QString",
                           "getDirectory(QString) QString", "getDirectory() QString", "getHomeDirectory() QString",
                           "getCurrentDirectory() QString", "getRecordingDirectory() QString",
                           "updateRecordingDirectory(QString) void"}));
    // Equal count and offset mean that the class adds no properties of its own.
    EXPECT_EQ(mo.propertyCount(), mo.propertyOffset());
    // The value "auto" registers the type in QML under its C++ class name.
    EXPECT_STREQ(mo.classInfo(mo.indexOfClassInfo("QML.Element")).value(), "auto");
}

} // namespace
