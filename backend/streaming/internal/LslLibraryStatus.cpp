/*
 * Turns the outcome of loading liblsl into text; every getter calls load() itself, so they work in
 * any order.
 */
#include "backend/streaming/internal/LslLibraryStatus.h"

#include "backend/streaming/LslLibrary.h"

LslLibraryStatus::LslLibraryStatus(QObject* parent) : LslLibraryStatus(LslLibrary::instance(), parent) {}

// Keeps only a reference, so the library must outlive this object.
LslLibraryStatus::LslLibraryStatus(LslLibrary& library, QObject* parent) : QObject(parent), library_(library) {}

QString LslLibraryStatus::unavailableReason() const
{
    return library_.load() ? QString() : library_.errorString();
}

QString LslLibraryStatus::fallbackNotice() const
{
    return library_.load() ? library_.fallbackNotice() : QString();
}

QString LslLibraryStatus::lastError() const
{
    // A failed load leaves api null, which skips the call below.
    const LslApi* api = library_.load() ? library_.api() : nullptr;
    const char* text = api ? api->lastError() : nullptr;
    return text ? QString::fromUtf8(text) : QString();
}
