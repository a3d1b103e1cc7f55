/*
 * Checks the list of components and licences that the model reports, reading it by row index and
 * role as a view would, and the function that finds a font's version in its raw bytes. The first
 * test pins only the first and last rows by position and gathers all rows by name, so the rows
 * between them may be reordered freely. The others cover role numbers, indexes that must give no
 * value, and cut or garbage font data.
 */
#include "qml/LicenseModel.h"

#include "../models/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

namespace {

// An invalid QVariant becomes an empty string here, so a role without a value shows up as a failed
// text check.
QString cell(const LicenseModel& m, int row, int role)
{
    return m.data(m.index(row), role).toString();
}

TEST(LicenseModel, RowsDescribeThisBuild)
{
    LicenseModel m;
    auto tester = modeltest::attachTester(&m);
    const int rows = m.rowCount();
    ASSERT_GT(rows, 2);
    EXPECT_EQ(m.rowCount(m.index(0)), rows); // whatever parent
    EXPECT_EQ(cell(m, 0, LicenseModel::NameRole), "Qt");
    EXPECT_EQ(cell(m, 0, LicenseModel::VersionRole), QStringLiteral(QT_VERSION_STR));
    EXPECT_EQ(cell(m, 0, LicenseModel::LicenseRole), "LGPL-3.0-only");
    EXPECT_EQ(cell(m, rows - 1, LicenseModel::NameRole), "liblsl");
    EXPECT_EQ(cell(m, rows - 1, LicenseModel::LicenseRole), "MIT");

    std::map<QString, std::pair<QString, QString>> byName;
    for (int row = 0; row < rows; ++row) {
        const QString name = cell(m, row, LicenseModel::NameRole);
        // A repeated name overwrites the earlier entry, so the checks by name see its last row.
        // The two emptiness checks below still run for every row.
        byName[name] = {cell(m, row, LicenseModel::VersionRole), cell(m, row, LicenseModel::LicenseRole)};
        EXPECT_FALSE(cell(m, row, LicenseModel::VersionRole).isEmpty()) << name.toStdString();
        EXPECT_FALSE(cell(m, row, LicenseModel::OwnerRole).isEmpty()) << name.toStdString();
    }
    // Components this build does not use, and licences it does not have.
    for (const char* absent : {"OpenSSL", "Protobuf", "mne-cpp", "pffft"})
        EXPECT_FALSE(byName.contains(absent)) << absent;
    for (const auto& [name, versionAndLicense] : byName)
        EXPECT_NE(versionAndLicense.second, "Commercial") << name.toStdString();

    const QRegularExpression dottedNumber("^\\d+\\.\\d+(\\.\\d+)?$");
    struct Row {
        const char* name;
        const char* license;
    };
    for (const Row& r : {Row{"Boost", "Boost"}, Row{"libvantrel", "GPL-3.0-or-later"}, Row{"Eigen", "MPL2"},
             Row{"nlohmann/json", "MIT"}, Row{"spdlog", "MIT"}, Row{"fmt", "MIT"}, Row{"FFTW", "GPL-2.0-or-later"},
             Row{"Qt Charts", "GPL-3.0"}, Row{"Montserrat", "OFL-1.1"}, Row{"Noto Sans", "OFL-1.1"},
             Row{"Roboto Mono", "OFL-1.1"}}) {
        SCOPED_TRACE(r.name);
        // Must stop here on a missing name, because operator[] below would insert an empty entry
        // for it.
        ASSERT_TRUE(byName.contains(r.name));
        EXPECT_EQ(byName[r.name].second, r.license);
        EXPECT_TRUE(dottedNumber.match(byName[r.name].first).hasMatch()) << byName[r.name].first.toStdString();
    }
    // Exact versions: when one of these components is upgraded, its number here has to follow.
    EXPECT_EQ(byName["Montserrat"].first, "9.000");
    EXPECT_EQ(byName["Boost"].first, "1.74.0");
    EXPECT_EQ(byName["libvantrel"].first, "0.12.18");
}

TEST(LicenseModel, RolesAndEmptyAnswers)
{
    LicenseModel m;
    const QHash<int, QByteArray> names = m.roleNames();
    EXPECT_EQ(names, (QHash<int, QByteArray>{
                         {257, "name"}, {258, "version"}, {259, "license"}, {260, "owner"}, {261, "website"}}));
    // Qt::UserRole is 256 and the roles run from 257 to 261, so 256 and 262 are the nearest
    // numbers outside them.
    EXPECT_FALSE(m.data(m.index(0), 256).isValid());
    EXPECT_FALSE(m.data(m.index(0), 262).isValid());
    EXPECT_FALSE(m.data(m.index(0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(m.data(m.index(m.rowCount()), 257).isValid());
    EXPECT_FALSE(m.data(QModelIndex(), 257).isValid());
    LicenseModel other;
    EXPECT_FALSE(m.data(other.index(0), 257).isValid()); // another model's index
}

TEST(LicenseModel, FontVersionFromNameTable)
{
    QFile font(QStringLiteral(VANTREL_SOURCE_DIR) + "/ui/content/fonts/RobotoMono-Regular.ttf");
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    const QByteArray data = font.readAll();
    EXPECT_EQ(LicenseModel::fontVersion(data), "3.001");
    // Cut or garbage data gives nothing and reads nothing out of bounds.
    for (qsizetype cut : {0, 5, 12, 40, 300})
        EXPECT_TRUE(LicenseModel::fontVersion(data.left(cut)).isEmpty()) << cut;
    // With every byte 0xff, a 16-bit count or offset reads as 65535, far past the 64 bytes
    // present.
    EXPECT_TRUE(LicenseModel::fontVersion(QByteArray(64, '\xff')).isEmpty());
}

} // namespace
