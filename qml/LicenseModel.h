#pragma once

// The open-source components of this build for the About page, one row each:
// name, version, licence, copyright holder and web address. Versions come from
// the build itself (library headers, the linked libraries, the font files in
// the resources, the liblsl that loads), never from typed-in texts.

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct LicenseEntry {
    QString name;
    QString version;
    QString license;
    QString owner;
    QString website;
};

class LicenseModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Roles {
        NameRole = Qt::UserRole + 1,
        VersionRole,
        LicenseRole,
        OwnerRole,
        WebsiteRole,
    };

    explicit LicenseModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The version text of a TrueType font's name table ("9.000"), empty when the
    // data holds none.
    static QString fontVersion(const QByteArray& fontData);

private:
    QList<LicenseEntry> entries;
};
