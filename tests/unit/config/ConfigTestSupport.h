#pragma once

// Helpers of the configuration tests: an ordered record of every signal an
// object emits, and model testers whose complaints fail the test.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMetaMethod>
#include <QObject>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Records the name of each signal declared by the watched object's own class, in
// the order this log's receivers run: a signal emitted by an earlier receiver of
// another signal (the object's own relays) appears before that other signal.
class SignalLog : public QObject {
    Q_OBJECT
public:
    explicit SignalLog(QObject* source)
    {
        const QMetaObject* meta = source->metaObject();
        const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("record()"));
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                connect(source, method, this, slot);
        }
    }
    QStringList names;

public Q_SLOTS:
    void record() { names.append(QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name())); }
};

// Attaches QAbstractItemModelTester to models, and a sorting proxy that keeps
// its own row mapping the way an attached view does. Any complaint of a tester,
// or a proxy whose rows differ from its model's (a change the model did not
// announce), fails the running test when the guard goes away.
class ModelCheck {
public:
    ModelCheck() { previous = qInstallMessageHandler(&ModelCheck::handler); }
    ~ModelCheck()
    {
        for (const auto& mirror : mirrors) {
            EXPECT_EQ(mirror->rowCount(), mirror->sourceModel()->rowCount())
                << "rows changed without a model notification";
        }
        testers.clear();
        mirrors.clear();
        qInstallMessageHandler(previous);
        std::lock_guard lock(messagesMutex());
        for (const auto& message : messages())
            ADD_FAILURE() << "model tester: " << message.toStdString();
        messages().clear();
    }
    ModelCheck(const ModelCheck&) = delete;
    ModelCheck& operator=(const ModelCheck&) = delete;

    void attach(QAbstractItemModel* model)
    {
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning));
        auto mirror = std::make_unique<QSortFilterProxyModel>();
        mirror->setSourceModel(model);
        mirror->rowCount(); // builds the row mapping now
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            mirror.get(), QAbstractItemModelTester::FailureReportingMode::Warning));
        mirrors.push_back(std::move(mirror));
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if ((type == QtWarningMsg || type == QtCriticalMsg) && context.category
            && QByteArray(context.category) == "qt.modeltest") {
            std::lock_guard lock(messagesMutex());
            messages().append(message);
        }
    }
    static QStringList& messages()
    {
        static QStringList all;
        return all;
    }
    static std::mutex& messagesMutex()
    {
        static std::mutex m;
        return m;
    }

    QtMessageHandler previous = nullptr;
    std::vector<std::unique_ptr<QSortFilterProxyModel>> mirrors;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};
