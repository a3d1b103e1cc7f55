#include "backend/studies/StudyScan.h"

#include "app/ShownText.h"

#include "backend/studies/StudyProfile.h"
#include "filesafe/Error.h"
#include "filesafe/LimitedJson.h"
#include "filesafe/Walk.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds the top-level "Name" of a dataset description without building the
// document, which may be many MiB: the name when the text is one JSON object
// whose last "Name" is a string, else nothing. Nesting deeper than any study
// file may be fails the read as it would fail the full parse. The cancel flag
// is looked at every few thousand tokens, so a read is abandoned promptly.
class DescriptionName : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit DescriptionName(const std::function<bool()>& cancelled)
        : cancelled(cancelled)
    {
    }

    bool wasCancelled = false;
    std::optional<std::string> name;
    bool topIsObject = false;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& text) override
    {
        if (depth == 1 && atName)
            name = text;
        return value();
    }
    bool key(string_t& text) override
    {
        if (depth == 1) {
            atName = text == "Name";
            if (atName)
                name.reset(); // the last one counts, as in the parsed document
        }
        return step();
    }
    bool start_object(std::size_t) override
    {
        if (depth == 0)
            topIsObject = true;
        return open();
    }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

private:
    bool step()
    {
        if (++tokens % 4096 == 0 && cancelled()) {
            wasCancelled = true;
            return false;
        }
        return true;
    }
    bool value()
    {
        atName = false;
        return step();
    }
    bool open()
    {
        atName = false;
        if (depth >= filesafe::kMaxJsonDepth)
            return false;
        ++depth;
        return step();
    }
    bool close()
    {
        --depth;
        return step();
    }

    const std::function<bool()>& cancelled;
    int depth = 0;
    bool atName = false;
    unsigned tokens = 0;
};

} // namespace

bool studyFolderBefore(const QString& a, const QString& b)
{
    const int caseless = a.compare(b, Qt::CaseInsensitive);
    return caseless != 0 ? caseless < 0 : a.toUtf8() < b.toUtf8();
}

std::vector<std::string> folderNamesIn(const filesafe::Root& folder, std::vector<std::string>* links,
                                       int* listError)
{
    std::vector<std::string> names;
    filesafe::Result<std::vector<std::string>> listed = folder.list("");
    if (listError)
        *listError = listed.error().error; // an unlistable root lists no study
    if (!listed)
        return names;
    for (const std::string& name : *listed) {
        // Hidden entries are no studies; a link at a folder's name is never
        // followed, so it is no study either.
        if (name.front() == '.')
            continue;
        const filesafe::Result<struct stat> st = folder.status(name);
        if (!st)
            continue;
        if (S_ISDIR(st->st_mode))
            names.push_back(name);
        else if (S_ISLNK(st->st_mode) && links)
            links->push_back(name);
    }
    return names;
}

StudyScan scanStudies(const QString& root, const std::function<bool()>& cancelled,
                      std::shared_ptr<filesafe::FileOps> ops)
{
    StudyScan scan;
    // The BIDS root is the operator's choice and followed once; every study
    // folder beneath it is read from its descriptor.
    const filesafe::Result<filesafe::Root> opened
        = filesafe::Root::open(QFile::encodeName(root).toStdString(), false, std::move(ops));
    if (!opened)
        return scan;
    const filesafe::Root& chosen = *opened;
    QStringList folders;
    std::vector<std::string> links;
    for (const std::string& name : folderNamesIn(chosen, &links))
        folders.append(QFile::decodeName(name.c_str()));
    const std::string shownRoot = QFile::encodeName(root).toStdString();
    const auto linked = [&](const std::string& name) {
        const filesafe::Error refused{ELOOP, name, filesafe::Error::Operation::OpenFolder};
        scan.linkedFolders.append(
            {QFile::decodeName(name.c_str()), shownOutsideMessage(refused.message(shownRoot))});
    };
    for (const std::string& name : links)
        linked(name);
    std::sort(folders.begin(), folders.end(), studyFolderBefore);
    const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    for (const QString& folder : folders) {
        if (cancelled()) {
            scan.cancelled = true;
            return scan;
        }
        const filesafe::Result<filesafe::Root> opened = chosen.beneath(QFile::encodeName(folder).toStdString(), false);
        if (!opened) {
            if (opened.error().error == ELOOP)
                linked(QFile::encodeName(folder).toStdString()); // swapped for a link since it was listed
            continue; // or removed
        }
        const filesafe::Root& study = *opened;
        if (!study.status("dataset_description.json"))
            continue;
        QString name;
        if (const std::optional<std::string> text = readStudyFileAt(study.ops(), study.fd(), "dataset_description.json")) {
            DescriptionName reader(cancelled);
            const bool parsed = nlohmann::json::sax_parse(*text, &reader, nlohmann::json::input_format_t::json, true,
                                                          false);
            if (reader.wasCancelled) {
                scan.cancelled = true;
                return scan;
            }
            if (parsed && reader.topIsObject && reader.name)
                name = QString::fromStdString(*reader.name);
        }
        if (name.isEmpty())
            name = folder;
        const QString directory = QFileInfo(base + folder).absoluteFilePath();
        StudyEntry entry{name, directory, {}, {}, false, fileStampAt(study, kStudyProfileName)};
        entry.profile = loadStudyProfileAt(study.ops(), study.fd(), directory, &entry.profileProblem,
                                           &entry.profileUnknown);
        scan.studies.append(entry);
    }
    return scan;
}
