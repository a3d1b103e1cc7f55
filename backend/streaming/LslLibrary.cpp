#include "LslLibrary.h"

#include "app/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <utility>

LslLibrary::LslLibrary() : candidates_(defaultCandidates()), requested_(qEnvironmentVariable("VANTREL_LIBLSL")) {}

LslLibrary::LslLibrary(QStringList candidates, QString requested)
    : candidates_(std::move(candidates)), requested_(std::move(requested))
{
}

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

QString LslLibrary::fallbackNotice() const
{
    return ok_ ? fallbackNotice_ : QString();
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

// What the operator runs to get a liblsl beside the program, or where else to point.
const QString kLiblslRemedy = QStringLiteral(
    "run bash scripts/run.sh in the source folder to install and stage it, or set VANTREL_LIBLSL to a liblsl.so.2 file");

// The loader's own reason, without QLibrary's "Cannot load library <name>: (<file>: ...)"
// wrapping, which repeats the name in every form it tried.
QString loaderReason(const QString& errorString)
{
    QString reason = errorString;
    const qsizetype colon = reason.lastIndexOf(QStringLiteral(": "));
    if (colon >= 0)
        reason = reason.mid(colon + 2);
    while (reason.endsWith(QLatin1Char(')')))
        reason.chop(1);
    return reason.trimmed();
}

bool isPath(const QString& name)
{
    return name.contains(QLatin1Char('/'));
}

} // namespace

bool LslLibrary::tryLoad()
{
    // Files named by path that are not there, and the first file found that would
    // not serve: one line about either, not the loader's chain for every name.
    QStringList absentPaths;
    bool searchedLibraryPath = false;
    QString unusable;
    // Why the requested file did not serve, for the line about the copy used instead.
    QString requestedProblem;
    for (const QString& name : std::as_const(candidates_)) {
        auto lib = std::make_unique<QLibrary>(name);
        if (!lib->load()) {
            if (!isPath(name)) {
                searchedLibraryPath = true;
                if (name == requested_ && requestedProblem.isEmpty())
                    requestedProblem = QStringLiteral("is not on the library path");
                continue;
            }
            const bool absent = !QFileInfo::exists(name);
            const QString why = absent ? QStringLiteral("is not there")
                                       : QStringLiteral("is not a usable liblsl (%1)").arg(loaderReason(lib->errorString()));
            if (name == requested_ && requestedProblem.isEmpty())
                requestedProblem = why;
            if (absent)
                absentPaths << name;
            else if (unusable.isEmpty())
                unusable = name + QLatin1Char(' ') + why;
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
            const QString why = QStringLiteral("is not a usable liblsl (it lacks %1)").arg(missing);
            if (name == requested_ && requestedProblem.isEmpty())
                requestedProblem = why;
            if (unusable.isEmpty())
                unusable = lib->fileName() + QLatin1Char(' ') + why;
            // Never unloaded: another candidate may be the same mapped object.
            continue;
        }
        if (!requestedProblem.isEmpty()) {
            const QString used = isPath(name) ? lib->fileName() : name + QStringLiteral(" from the library path");
            fallbackNotice_ = QStringLiteral("VANTREL_LIBLSL names %1, which %2: loaded %3 instead")
                                  .arg(requested_, requestedProblem, used);
            vantrel::log::logger()->warn("{}", fallbackNotice_.toStdString());
        }
        api_ = api;
        lib_ = std::move(lib);
        error_.clear();
        return true;
    }
    if (candidates_.isEmpty()) {
        error_ = QStringLiteral("no library name to load");
    } else if (!unusable.isEmpty()) {
        error_ = unusable + QStringLiteral(": ") + kLiblslRemedy;
    } else {
        QString where = absentPaths.isEmpty() ? QString() : QStringLiteral(" at ") + absentPaths.join(QStringLiteral(" or "));
        if (searchedLibraryPath)
            where += absentPaths.isEmpty() ? QStringLiteral(" on the library path") : QStringLiteral(" nor on the library path");
        error_ = QStringLiteral("liblsl.so.2 not found%1: %2").arg(where, kLiblslRemedy);
    }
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
