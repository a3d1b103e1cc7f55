// Filtering while the operator types: VantrelComboBox's filter and rank and
// VantrelTextInput's suggestion matching over 1000 options, per keystroke. Figure:
// best time of one recomputation for each prefix of a typed query, the worst prefix
// reported, beside the same filter written in C++ (QCollator) on the same data.
// Target: under 5 ms per keystroke for each component.
//
// The components are created in a window that is never shown: nothing is drawn,
// so the offscreen platform serves.
#include <QCollator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace {

constexpr double kTargetMs = 5.0;

QStringList makeOptions(int count)
{
    static const char* const syllables[] = {"ka", "lo", "ri", "ta", "ve", "mon", "sub", "eo", "rest", "ing",
                                            "al", "pha", "be", "ta", "vid", "neo", "ex", "pe"};
    QRandomGenerator rng(12345);
    QStringList options;
    for (int i = 0; i < count; ++i) {
        QString name;
        const int parts = 2 + static_cast<int>(rng.bounded(3));
        for (int p = 0; p < parts; ++p) {
            name += QString::fromLatin1(syllables[rng.bounded(int(std::size(syllables)))]);
            if (p == 0 && rng.bounded(2) == 0)
                name += QLatin1Char(' ');
        }
        name[0] = name[0].toUpper();
        options << name + QStringLiteral(" %1").arg(i);
    }
    return options;
}

// The combo box's rule in C++: every word contained, ranked exact / prefix / other,
// then by the locale's collation.
int referenceFilter(const QStringList& options, const QString& text, const QCollator& collator)
{
    const QString q = text.trimmed().toLower();
    const QStringList words = q.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    struct Match {
        QString text;
        QString lower;
        int rank;
    };
    std::vector<Match> matches;
    for (const QString& option : options) {
        const QString lower = option.toLower();
        if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return lower.contains(w); }))
            matches.push_back({option, lower, lower == q ? 0 : lower.startsWith(q) ? 1 : 2});
    }
    std::sort(matches.begin(), matches.end(), [&](const Match& a, const Match& b) {
        return a.rank != b.rank ? a.rank < b.rank : collator.compare(a.lower, b.lower) < 0;
    });
    return int(matches.size());
}

template <typename F>
double bestMs(int repeats, F&& work)
{
    double best = std::numeric_limits<double>::max();
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

QQuickItem* create(QQmlEngine& engine, QQuickWindow& window, const char* document)
{
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(document)));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (!item) {
        std::fprintf(stderr, "cannot create %s: %s\n", document, qPrintable(component.errorString()));
        std::exit(1);
    }
    item->setParentItem(window.contentItem());
    return item;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;

    const int count = smoke ? 100 : 1000;
    const int repeats = smoke ? 1 : 20;
    const QStringList options = makeOptions(count);
    const QString typed = QStringLiteral("sub al 1");

    QQuickItem* combo = create(engine, window, "qrc:/orlentaworks/Backend/ui/content/components/VantrelComboBox.qml");
    combo->setProperty("model", options);
    QQuickItem* input = create(engine, window, "qrc:/orlentaworks/Backend/ui/content/components/VantrelTextInput.qml");
    input->setProperty("suggestions", options);
    auto* inputField = input->property("textBox").value<QQuickItem*>();

    QCollator collator;
    double comboWorst = 0, inputWorst = 0, referenceWorst = 0;
    for (int n = 1; n <= typed.size(); ++n) {
        const QString text = typed.left(n);
        // The box filters when its text changes: each repeat starts from an empty text.
        double comboBest = std::numeric_limits<double>::max();
        for (int r = 0; r < repeats; ++r) {
            QMetaObject::invokeMethod(combo, "selectItemByText", Q_ARG(QVariant, QString()));
            QMetaObject::invokeMethod(combo, "updateFiltered");
            QMetaObject::invokeMethod(combo, "selectItemByText", Q_ARG(QVariant, text));
            comboBest = std::min(comboBest, bestMs(1, [&] { QMetaObject::invokeMethod(combo, "updateFiltered"); }));
        }
        comboWorst = std::max(comboWorst, comboBest);
        inputField->setProperty("text", text);
        inputWorst = std::max(inputWorst, bestMs(repeats, [&] { QMetaObject::invokeMethod(input, "updateFiltered"); }));
        referenceWorst = std::max(referenceWorst, bestMs(repeats, [&] { referenceFilter(options, text, collator); }));
    }

    std::printf("%d options, typing \"%s\", worst keystroke (best of %d):\n", count, qPrintable(typed), repeats);
    std::printf("  combo box filter and rank:      %7.3f ms  (C++ reference %.3f ms; target below %.0f ms)\n",
                comboWorst, referenceWorst, kTargetMs);
    std::printf("  text input suggestion matching: %7.3f ms  (C++ reference %.3f ms; target below %.0f ms)\n",
                inputWorst, referenceWorst, kTargetMs);
    return 0;
}
