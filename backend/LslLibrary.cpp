#include "LslLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <utility>

LslLibrary::LslLibrary() : candidates_(defaultCandidates()) {}

LslLibrary::LslLibrary(QStringList candidates) : candidates_(std::move(candidates)) {}

// The library stays mapped after the object goes: outlets made through it may
// still be closing on liblsl's own threads at process exit.
LslLibrary::~LslLibrary() = default;

LslLibrary& LslLibrary::instance()
{
    static LslLibrary library;
    return library;
}

QStringList LslLibrary::defaultCandidates()
{
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return candidatesFor(qEnvironmentVariable("VANTREL_LIBLSL"), appDir);
}

QStringList LslLibrary::candidatesFor(const QString& fromEnv, const QString& appDir)
{
    QStringList names;
    if (!fromEnv.isEmpty())
        names << fromEnv;
    // The copy the build stages (and an installation ships) beside the program,
    // found from the executable's own path however the program was started. Named
    // even when absent, so that a failure says where it was looked for.
    if (!appDir.isEmpty())
        names << QDir(appDir).filePath(QStringLiteral("liblsl.so.2"));
    names << QStringLiteral("lsl") << QStringLiteral("liblsl.so.2");
    return names;
}

bool LslLibrary::load()
{
    std::call_once(once_, [this] { ok_ = tryLoad(); });
    return ok_;
}

const LslApi* LslLibrary::api() const
{
    return ok_ ? &api_ : nullptr;
}

QString LslLibrary::errorString() const
{
    return error_;
}

QString LslLibrary::fileName() const
{
    return ok_ && lib_ ? lib_->fileName() : QString();
}

namespace {

template <typename Fn>
bool resolve(QLibrary& lib, const char* symbol, Fn& out, QString& missing)
{
    out = reinterpret_cast<Fn>(lib.resolve(symbol));
    if (!out)
        missing = QString::fromLatin1(symbol);
    return out != nullptr;
}

} // namespace

bool LslLibrary::tryLoad()
{
    QStringList failures;
    for (const QString& name : std::as_const(candidates_)) {
        auto lib = std::make_unique<QLibrary>(name);
        if (!lib->load()) {
            failures << lib->errorString();
            continue;
        }
        LslApi api;
        QString missing;
        const bool all = resolve(*lib, "lsl_create_streaminfo", api.createStreaminfo, missing)
                         && resolve(*lib, "lsl_get_desc", api.getDesc, missing)
                         && resolve(*lib, "lsl_append_child", api.appendChild, missing)
                         && resolve(*lib, "lsl_append_child_value", api.appendChildValue, missing)
                         && resolve(*lib, "lsl_create_outlet", api.createOutlet, missing)
                         && resolve(*lib, "lsl_push_sample_ftp", api.pushSampleFtp, missing)
                         && resolve(*lib, "lsl_destroy_outlet", api.destroyOutlet, missing)
                         && resolve(*lib, "lsl_destroy_streaminfo", api.destroyStreaminfo, missing)
                         && resolve(*lib, "lsl_last_error", api.lastError, missing)
                         && resolve(*lib, "lsl_library_version", api.libraryVersion, missing);
        if (!all) {
            failures << QStringLiteral("%1: missing symbol %2").arg(lib->fileName(), missing);
            // Never unloaded: another candidate may be the same mapped object.
            continue;
        }
        api_ = api;
        lib_ = std::move(lib);
        error_.clear();
        return true;
    }
    error_ = failures.isEmpty() ? QStringLiteral("no library name to load") : failures.join(QStringLiteral("; "));
    return false;
}

QString liblslVersionText()
{
    LslLibrary& lib = LslLibrary::instance();
    if (!lib.load())
        return QStringLiteral("not found");
    const int32_t v = lib.api()->libraryVersion();
    return QStringLiteral("%1.%2").arg(v / 100).arg(v % 100);
}
