// The sensor-properties CSV: header, value forms, only the proxy's rows, RFC 4180
// quoting where a field needs it, and a new file that replaces nothing.
#include "backend/sensors/SensorPropertiesExport.h"
#include "filesafe/CrashingFileOps.h"
#include "filesafe/FileSafetySupport.h"
#include "models/SensorInfoModel.h"
#include "models/SensorInfoSelectedProxyModel.h"

#include <vantrel/SensorRecords.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>

namespace {

// Exercises two separate steps: turning an item model's rows into CSV text, with role names as the
// header, and writing such text to a file under a name not yet taken. The text tests use the real
// sensor table behind its selection proxy, then a hand-made model with one role per value form.
// The file tests read back what is left on disk after taken names, a failing write and a directory
// that is none.
TEST(SensorPropertiesExport, FileNameUsesDashesForColons)
{
    // Single-digit hour and minute show the zero padding: 9:03:27 becomes 09-03-27.
    const QDateTime at(QDate(2024, 5, 17), QTime(9, 3, 27));
    EXPECT_EQ(sensors::sensorPropertiesFileName(at), "2024-05-17T09-03-27-sensor_properties.csv");
}

TEST(SensorPropertiesExport, SelectedRowsOfTheSensorTable)
{
    SensorInfoModel model;
    SensorInfoSelectedProxyModel proxy;
    proxy.setSourceModel(&model);
    Vantrel::SensorConfigEntry entry;
    entry.sensorId = 36;
    entry.isMarkedBad = true;
    model.updateSensorStatus(3, entry);
    // The entry is reused: sensor 3 was stored as bad and enabled, sensors 1 and 2 are stored as
    // good and disabled, so swapped flag columns would show.
    entry.isMarkedBad = false;
    entry.isDisabled = true;
    model.updateSensorStatus(1, entry);
    model.updateSensorStatus(2, entry);
    // Sensor 3 alone gets a position; sensor 1 must then show the -- placeholder.
    model.updatePositions({{"L,7", {3, "000010"}}});
    proxy.setSortRole(256);
    proxy.sort(0, Qt::AscendingOrder);
    // Leaving out sensor 2 shows that the export follows the proxy and not the source table.
    proxy.setSelectedSensors({1, 3});

    const QList<QByteArray> lines = sensors::sensorPropertiesCsv(proxy).split('\n');
    ASSERT_EQ(lines.size(), 4); // header, two rows, the empty rest after the last line end
    EXPECT_EQ(lines[0],
        "sensorNum,sensorSerial,sensorPosition,sensorMarkedAsBad,sensorDisabled,bxCompField,byCompField,"
        "bzCompField,errorCode");
    EXPECT_TRUE(lines[1].startsWith("1,")) << lines[1].constData();
    EXPECT_TRUE(lines[1].contains(",--,false,true,")) << lines[1].constData();
    // A comma in the position stays inside its quoted field: nine columns still.
    EXPECT_TRUE(lines[2].startsWith("3,")) << lines[2].constData();
    EXPECT_TRUE(lines[2].contains(",\"L,7\",true,false,")) << lines[2].constData();
    EXPECT_TRUE(lines[3].isEmpty());
}

TEST(SensorPropertiesExport, ValueFormsByType)
{
    QStandardItemModel model(1, 1);
    // The ids are given out of order and a hash keeps no order: the expected columns run by role
    // id, from i at 256 to missing at 263.
    model.setItemRoleNames({{260, "z"}, {256, "i"}, {257, "d"}, {258, "b"}, {259, "t"}, {261, "q"}, {262, "x"},
        {263, "missing"}});
    auto* item = new QStandardItem;
    model.setItem(0, 0, item);
    item->setData(-42, 256);
    item->setData(1.005e3, 257);
    item->setData(false, 258);
    item->setData(QStringLiteral("caf\u00e9"), 259);
    item->setData(QStringLiteral("say \"hi\"\r\nbye"), 261);
    item->setData(QSizeF(1, 2), 262);
    item->setData(QString(), 260);
    // A double gets two decimals, a null string an empty field, and both the QSizeF and the role
    // without data give ERR. Inner quotes are doubled, and the CR LF stays inside its quoted field
    // while rows end in LF.
    EXPECT_EQ(sensors::sensorPropertiesCsv(model),
        QByteArray("i,d,b,t,z,q,x,missing\n-42,1005.00,false,caf\xc3\xa9,,\"say \"\"hi\"\"\r\nbye\",ERR,ERR\n"));
}

TEST(SensorPropertiesExport, NewFileNeverReplacesAndAddsSuffix)
{
    QTemporaryDir dir;
    const QString name = "2024-05-17T09-03-27-sensor_properties.csv";
    const auto first = sensors::writeNewCsvFile(dir.path(), name, "a\n");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, dir.filePath(name));
    // A planted link at the next name is not followed.
    const QString victim = dir.filePath("victim.txt");
    // The target starts empty, so its size at the end shows whether anything was written through
    // the link.
    QFile(victim).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(victim, dir.filePath("2024-05-17T09-03-27-sensor_properties-2.csv")));
    const auto second = sensors::writeNewCsvFile(dir.path(), name, "b\n");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dir.filePath("2024-05-17T09-03-27-sensor_properties-3.csv"));

    QFile firstFile(*first);
    ASSERT_TRUE(firstFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(firstFile.readAll(), "a\n");
    EXPECT_EQ(QFileInfo(victim).size(), 0);
}

// Whatever a colleague plants at the export's name, the export takes the next
// name and leaves what the plant leads to as it was; the directory, chosen
// through a link, is followed once.
TEST(SensorPropertiesExport, APlantedNameIsPassedOver)
{
    namespace fs = std::filesystem;
    const QString name = "2024-05-17T09-03-27-sensor_properties.csv";
    for (const filesafetest::Plant& plant : filesafetest::kPlants) {
        SCOPED_TRACE(plant.name);
        filesafetest::TempDir outside, chosen, links;
        filesafetest::writeFile(outside.path() / "secret", "private rows", 0644);
        fs::create_directory(outside.path() / "private");
        plant.make(chosen.path() / name.toStdString(), outside.path(), false);
        fs::create_directory_symlink(chosen.path(), links.path() / "exports");
        const auto before = filesafetest::snapshot(outside.path());
        const QString shown = QString::fromStdString((links.path() / "exports").string());

        const auto written = sensors::writeNewCsvFile(shown, name, "a\n");
        ASSERT_TRUE(written);
        // The returned path keeps the directory as the caller spelled it, link included, while the
        // file itself lies in chosen.
        EXPECT_EQ(*written, shown + "/2024-05-17T09-03-27-sensor_properties-2.csv");
        EXPECT_EQ(filesafetest::readFile(chosen.path() / "2024-05-17T09-03-27-sensor_properties-2.csv"), "a\n");
        EXPECT_EQ(filesafetest::snapshot(outside.path()), before);
        EXPECT_FALSE(fs::exists(outside.path() / "made"));
    }
}

// A write that fails part-way leaves no file behind.
TEST(SensorPropertiesExport, AFailedWriteLeavesNothing)
{
    const auto writeFails = std::make_shared<recordertest::CrashingFileOps>();
    writeFails->failCall(recordertest::CallFault::always(recordertest::Call::Write, ENOSPC));
    filesafetest::TempDir dir;
    EXPECT_FALSE(sensors::writeNewCsvFile(QString::fromStdString(dir.str()), "x.csv", "a\n", writeFails));
    // Confirms that the injected ENOSPC was reached; a refusal for another reason could leave the
    // directory empty too.
    EXPECT_TRUE(writeFails->callFaulted());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SensorPropertiesExport, UnwritableDirectoryIsReported)
{
    QTemporaryDir dir;
    const QString notADirectory = dir.filePath("plain");
    // A plain file in the directory's place fails for root as well, which permission bits would
    // not ensure.
    QFile(notADirectory).open(QIODevice::WriteOnly);
    EXPECT_FALSE(sensors::writeNewCsvFile(notADirectory, "x.csv", "a\n"));
}

} // namespace
