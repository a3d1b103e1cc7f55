#pragma once

// Records every signal of the watched objects' own classes in emission order,
// with whether each was emitted on the recorder's (the GUI) thread.

#include <QMetaMethod>
#include <QObject>
#include <QThread>

#include <map>
#include <string>
#include <vector>

class SignalRecorder : public QObject {
    Q_OBJECT
public:
    struct Entry {
        std::string name;
        bool guiThread;
    };

    // Names are "<prefix><signal>". With `inherited`, also the signals of the
    // base classes below QObject (a model's dataChanged, modelReset, ...).
    void watch(QObject* source, const std::string& prefix = {}, bool inherited = false)
    {
        prefixes[source] = prefix;
        const QMetaObject* meta = source->metaObject();
        const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("record()"));
        const int first = inherited ? QObject::staticMetaObject.methodCount() : meta->methodOffset();
        for (int i = first; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                connect(source, method, this, slot, Qt::DirectConnection);
        }
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.push_back(e.name);
        return out;
    }
    bool allOnGuiThread() const
    {
        for (const auto& e : entries)
            if (!e.guiThread)
                return false;
        return true;
    }
    int count(const std::string& name) const
    {
        int n = 0;
        for (const auto& e : entries)
            n += e.name == name ? 1 : 0;
        return n;
    }
    // The recorded names that appear in `wanted`, in order.
    std::vector<std::string> only(const std::vector<std::string>& wanted) const
    {
        std::vector<std::string> out;
        for (const auto& e : entries)
            for (const auto& w : wanted)
                if (e.name == w)
                    out.push_back(e.name);
        return out;
    }
    // The recorded names that were emitted off the recorder's thread.
    std::vector<std::string> offThread() const
    {
        std::vector<std::string> out;
        for (const auto& e : entries)
            if (!e.guiThread)
                out.push_back(e.name);
        return out;
    }
    int countWithPrefix(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& e : entries)
            n += e.name.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    void clear() { entries.clear(); }

    std::vector<Entry> entries;

public Q_SLOTS:
    void record()
    {
        const std::string name = sender()->metaObject()->method(senderSignalIndex()).name().toStdString();
        entries.push_back({prefixes[sender()] + name, QThread::currentThread() == thread()});
    }

private:
    std::map<const QObject*, std::string> prefixes;
};
