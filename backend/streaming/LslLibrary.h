#pragma once

// liblsl, loaded at run time. Debian ships no liblsl, so the program must start
// and work without it; only switching streaming on needs it. The declarations
// below are the few functions of liblsl's public C API that the outlet uses.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>

class QLibrary;

struct LslApi {
    // Opaque liblsl handles.
    using StreamInfo = void*;
    using XmlPtr = void*;
    using Outlet = void*;

    // cft_float32 of lsl_channel_format_t.
    static constexpr int32_t kFormatFloat32 = 1;

    StreamInfo (*createStreaminfo)(const char* name, const char* type, int32_t channelCount, double nominalRate,
                                   int32_t channelFormat, const char* sourceId) = nullptr;
    XmlPtr (*getDesc)(StreamInfo info) = nullptr;
    XmlPtr (*appendChild)(XmlPtr element, const char* name) = nullptr;
    XmlPtr (*appendChildValue)(XmlPtr element, const char* name, const char* value) = nullptr;
    Outlet (*createOutlet)(StreamInfo info, int32_t chunkSize, int32_t maxBuffered) = nullptr;
    int32_t (*pushSampleFtp)(Outlet outlet, const float* data, double timestamp, int32_t pushthrough) = nullptr;
    void (*destroyOutlet)(Outlet outlet) = nullptr;
    void (*destroyStreaminfo)(StreamInfo info) = nullptr;
    const char* (*lastError)() = nullptr;
    int32_t (*libraryVersion)() = nullptr;
};

class LslLibrary {
public:
    // Candidates tried in order: $VANTREL_LIBLSL when set, then liblsl.so.2 beside
    // the executable (where the build stages one), then "lsl" and "liblsl.so.2" on
    // the library path.
    LslLibrary();
    // requested: the file the operator named ($VANTREL_LIBLSL), which a fallback
    // to a later candidate must not pass over in silence.
    explicit LslLibrary(QStringList candidates, QString requested = {});
    ~LslLibrary();
    LslLibrary(const LslLibrary&) = delete;
    LslLibrary& operator=(const LslLibrary&) = delete;

    // The process-wide library, used by streaming and the component list.
    static LslLibrary& instance();

    static QStringList defaultCandidates();
    // The same list for an executable in appDir (none there when it is empty).
    static QStringList candidatesFor(const QString& fromEnv, const QString& appDir);

    // Loads and resolves on the first call only; later calls return the first
    // result. Thread-safe.
    bool load();

    // Null until a successful load().
    const LslApi* api() const;

    // Why load() failed, in one line for the operator: the file that would not
    // serve, or the files looked for, and what to run; empty after a success.
    QString errorString() const;

    // The file that loaded, or empty.
    QString fileName() const;

    // After a successful load() that passed over the requested file: why it did
    // not serve and which copy loaded, in one line (also logged); else empty.
    QString fallbackNotice() const;

private:
    bool tryLoad();

    QStringList candidates_;
    QString requested_;
    std::once_flag once_;
    bool ok_ = false;
    LslApi api_;
    QString error_;
    QString fallbackNotice_;
    std::unique_ptr<QLibrary> lib_;
};

// "major.minor" of the liblsl that loads (lsl_library_version), or "not found".
QString liblslVersionText();
