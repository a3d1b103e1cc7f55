/*
 * Lists the libraries and fonts in use, with version, licence, owner and website, as a model for
 * QML. The constructor builds the whole list, taking versions from header macros, from text a
 * library supplies, or from the font files, so data only looks entries up. For a font,
 * fontFileVersion loads the bundled file and fontVersion walks its binary tables to the version
 * text. A version that cannot be read is left empty and its row stays in the list.
 */
#include "qml/LicenseModel.h"

#include "backend/streaming/LslLibrary.h"

#include <boost/version.hpp>
#include <fftw3.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <spdlog/version.h>
#include <Eigen/Core>

#include <QFile>
#include <QtEndian>

namespace {

QString fontFileVersion(const char* file)
{
    // The leading ":/" is Qt's resource system, so the font is read from inside the program and
    // not from the disk.
    QFile font(QStringLiteral(":/orlentaworks/Backend/ui/content/fonts/") + QLatin1String(file));
    if (!font.open(QIODevice::ReadOnly))
        return {};
    return LicenseModel::fontVersion(font.readAll());
}

QString fftwVersion()
{
    // "fftw-3.3.10-sse2-avx": the number after the name.
    const QString text = QString::fromLatin1(fftw_version);
    const QStringList parts = text.split(u'-');
    // A text without a hyphen is shown whole.
    return parts.size() > 1 ? parts[1] : text;
}

QString dotted(int major, int minor, int patch)
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

} // namespace

// Finds the version text (name ID 5) in the font's "name" table. The offsets come from the data
// itself, so each read is checked against its size, and -1 marks a number that lies past the end.
// Font files store their numbers big-endian.
QString LicenseModel::fontVersion(const QByteArray& data)
{
    auto u16 = [&data](qsizetype at) -> int {
        return at + 2 <= data.size() ? qFromBigEndian<quint16>(data.constData() + at) : -1;
    };
    // The result is 64 bits wide so that -1 stays distinct from every unsigned 32-bit value.
    auto u32 = [&data](qsizetype at) -> qint64 {
        return at + 4 <= data.size() ? qFromBigEndian<quint32>(data.constData() + at) : -1;
    };
    // Data too short to hold the table count gives -1, so the loop is skipped and the result is
    // empty.
    const int tables = u16(4);
    for (int t = 0; t < tables; ++t) {
        // The header takes 12 bytes and each table record 16, so record 2 starts at byte 44. A
        // record opens with its four-letter tag and has the table's offset at its byte 8.
        const qsizetype record = 12 + 16 * qsizetype(t);
        if (record + 16 > data.size() || data.mid(record, 4) != "name")
            continue;
        const qint64 table = u32(record + 8);
        const int count = u16(table + 2);
        const int strings = u16(table + 4);
        if (table < 0 || count < 0 || strings < 0)
            return {};
        QString found;
        for (int i = 0; i < count; ++i) {
            // The name table has a 6-byte header and 12-byte records, so record 3 starts 42 bytes
            // into it.
            const qint64 entry = table + 6 + 12 * qint64(i);
            const int platform = u16(entry);
            const int nameId = u16(entry + 6);
            const int length = u16(entry + 8);
            const int offset = u16(entry + 10);
            // The offsets nest: with the table at 1000, its strings at 246 and this text at 20,
            // reading starts at byte 1266.
            const qint64 at = table + strings + offset;
            if (nameId != 5 || length < 0 || offset < 0 || at + length > data.size())
                continue;
            const QByteArray raw = data.mid(at, length);
            // Platforms 0 (Unicode) and 3 (Windows) store 16-bit units, and the first such record
            // ends the search. Text of another platform is read as Latin-1 and serves only if no
            // such record follows.
            if (platform == 0 || platform == 3) {
                QString text;
                // A stray odd byte at the end is dropped, as a unit needs two.
                for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                    text.append(QChar(qFromBigEndian<quint16>(raw.constData() + k)));
                found = text;
                break;
            }
            found = QString::fromLatin1(raw);
        }
        // "Version 9.000; ttfautohint ..." -> "9.000"
        found = found.section(u';', 0, 0).trimmed();
        // The prefix is 8 characters long with its space; a text without it is kept as it stands.
        if (found.startsWith(QLatin1String("Version "), Qt::CaseInsensitive))
            found = found.mid(8).trimmed();
        return found;
    }
    return {};
}

LicenseModel::LicenseModel(QObject* parent)
    : QAbstractListModel(parent)
{
    const QString qt = QStringLiteral(QT_VERSION_STR);
    const QString gpl3 = QStringLiteral("GPL-3.0");
    const QString qtCompany = QStringLiteral("The Qt Company Ltd. and other contributors");
    const QString ofl = QStringLiteral("OFL-1.1");
    // Each row gives name, version, licence, owner and website by position. Two libraries pack
    // their version into one number, split by division and remainder: 123456 would read 1.234.56
    // for Boost, which has three digits in the middle, and 12.34.56 for fmt, which has two.
    entries = {
        {"Qt", qt, "LGPL-3.0-only", qtCompany, "https://www.qt.io"},
        // Qt modules that Debian licenses under the GPL instead.
        {"Qt Charts", qt, gpl3, qtCompany, "https://www.qt.io"},
        {"Qt Quick 3D", qt, gpl3, qtCompany, "https://www.qt.io"},
        {"Qt Quick Timeline", qt, gpl3, qtCompany, "https://www.qt.io"},
        {"Boost", dotted(BOOST_VERSION / 100000, BOOST_VERSION / 100 % 1000, BOOST_VERSION % 100), "Boost",
            "Boost contributors", "https://www.boost.org"},
        {"libvantrel", dotted(VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_PATCH), "GPL-3.0-or-later", "Vantrel developers",
            ""},
        {"Eigen", dotted(EIGEN_WORLD_VERSION, EIGEN_MAJOR_VERSION, EIGEN_MINOR_VERSION), "MPL2",
            "Eigen contributors", "https://eigen.tuxfamily.org"},
        {"nlohmann/json",
            dotted(NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH), "MIT",
            "Niels Lohmann", "https://github.com/nlohmann/json"},
        {"spdlog", dotted(SPDLOG_VER_MAJOR, SPDLOG_VER_MINOR, SPDLOG_VER_PATCH), "MIT", "Gabi Melman",
            "https://github.com/gabime/spdlog"},
        {"fmt", dotted(FMT_VERSION / 10000, FMT_VERSION / 100 % 100, FMT_VERSION % 100), "MIT",
            "Victor Zverovich and fmt contributors", "https://fmt.dev"},
        {"FFTW", fftwVersion(), "GPL-2.0-or-later", "Matteo Frigo and Massachusetts Institute of Technology",
            "https://www.fftw.org"},
        {"Montserrat", fontFileVersion("Montserrat-Regular.ttf"), ofl, "The Montserrat Project Authors",
            "https://github.com/JulietaUla/Montserrat"},
        {"Noto Sans", fontFileVersion("NotoSans-Regular.ttf"), ofl, "The Noto Project Authors",
            "https://notofonts.github.io"},
        {"Roboto Mono", fontFileVersion("RobotoMono-Regular.ttf"), ofl, "The Roboto Mono Project Authors",
            "https://github.com/googlefonts/RobotoMono"},
        {"liblsl", liblslVersionText(), "MIT", "Christian A. Kothe and the LSL contributors",
            "https://github.com/sccn/liblsl"},
    };
}

int LicenseModel::rowCount(const QModelIndex&) const
{
    return static_cast<int>(entries.size());
}

QVariant LicenseModel::data(const QModelIndex& index, int role) const
{
    // Checked before at(), which requires a row inside the list; an index of another model is
    // turned away as well.
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() < 0
        || index.row() >= entries.size())
        return {};
    const LicenseEntry& e = entries.at(index.row());
    switch (role) {
    case NameRole: return e.name;
    case VersionRole: return e.version;
    case LicenseRole: return e.license;
    case OwnerRole: return e.owner;
    case WebsiteRole: return e.website;
    // Qt's standard roles, DisplayRole among them, end here, so a view has to use the named roles.
    default: return {};
    }
}

QHash<int, QByteArray> LicenseModel::roleNames() const
{
    // QML delegates reach the fields by these names, so a new role needs an entry here as well as
    // a case in data.
    return {
        {NameRole, "name"},
        {VersionRole, "version"},
        {LicenseRole, "license"},
        {OwnerRole, "owner"},
        {WebsiteRole, "website"},
    };
}
