/*
 * Builds the single backend on first use, tears it down in a fixed order at exit, and answers
 * version and folder queries. The folder functions are static, so calling them does not construct
 * the backend.
 */
#include "backend/SystemBackend.h"

#include "analysis/AnalysisBackend.h"
#include "app/AppPaths.h"
#include "app/ConfigSystem.h"
#include "app/Logging.h"

#include <vantrel/VantrelMgr.h>

SystemBackend& SystemBackend::instance()
{
    // Initialisation of a local static is thread-safe, so concurrent first calls still build one
    // object.
    static SystemBackend backend;
    return backend;
}

SystemBackend::~SystemBackend()
{
    // Members are destroyed only after this body ends, so the features are still whole for these
    // calls.
    features.chassisUpdate.stopUpdateServer();
    features.lsl.release();
    features.chassisUpkeep.killDiagnosticsScript();
    configSaveTimer.stop();
    // The library's threads must end while the handlers still exist: withdraw
    // both registrations (shutdown normally has already) and release the system,
    // then the manager, before any member is destroyed.
    if (features.session.system)
        features.session.system->RegisterCallbackHandler(nullptr);
    features.session.system.reset();
    if (features.session.manager)
        features.session.manager->RegisterLogger(nullptr);
    features.session.manager.reset();
}

QString SystemBackend::getApplicationVersion() const
{
    // The macro must expand to a string literal; QStringLiteral does not accept a run-time string.
    return QStringLiteral(VANTREL_VERSION_TAG);
}

QString SystemBackend::getApplicationVersionSemantic() const
{
    // Each arg() fills the lowest-numbered marker left, so 3, 1 and 4 give "3.1.4".
    return QStringLiteral("%1.%2.%3").arg(VANTREL_VERSION_MAJOR).arg(VANTREL_VERSION_MINOR).arg(VANTREL_VERSION_PATCH);
}

std::shared_ptr<DataVisConfig> SystemBackend::getDatavisConfig()
{
    // Nothing is cached: two calls give two independent objects.
    return std::make_shared<DataVisConfig>(nullptr);
}

std::string SystemBackend::dataDir() { return vantrel::paths::dataDir(); }
std::string SystemBackend::logsDir() { return vantrel::paths::logsDir(); }
vantrel::paths::FolderResult SystemBackend::guiLogDir() { return vantrel::paths::guiLogDir(); }
vantrel::paths::FolderResult SystemBackend::configDir() { return vantrel::paths::configDir(); }
vantrel::paths::FolderResult SystemBackend::systemsConfigDir() { return vantrel::paths::systemsConfigDir(); }
vantrel::paths::FolderResult SystemBackend::helmetScanDir() { return vantrel::paths::helmetScanDir(); }
vantrel::paths::FolderResult SystemBackend::defaultRecordingsDir() { return vantrel::paths::defaultRecordingsDir(); }
