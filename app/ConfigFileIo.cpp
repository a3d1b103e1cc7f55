#include "app/ConfigFileIo.h"

#include "app/Logging.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vantrel::configio {

std::string formatJson(const nlohmann::json& document)
{
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool writeFileAtomically(const QString& path, const std::string& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<std::string> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes.toStdString();
}

bool keepUnreadableFile(const QString& path, const std::string& ownerPrefix)
{
    if (!QFileInfo::exists(path))
        return true;
    const QString badPath =
        path + QStringLiteral(".bad-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    if (!QFile::rename(path, badPath))
        return false;
    vantrel::log::get("GUIBackend")
        ->warn("{} moved unreadable file {} to {}", ownerPrefix, path.toStdString(), badPath.toStdString());
    return true;
}

} // namespace vantrel::configio
