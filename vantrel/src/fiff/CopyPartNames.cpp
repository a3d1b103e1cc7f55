#include "fiff/CopyPartNames.h"

#include "filesafe/AtomicWrite.h"

#include <QFile>

#include <algorithm>
#include <charconv>

namespace FIFFLIB::detail {

namespace {

// More parts than any copy has; it keeps the index within an int.
constexpr std::size_t kMaxIndexDigits = 9;

} // namespace

CopyPartNames::CopyPartNames(const QString& fileName)
{
    qsizetype dot = fileName.endsWith(QLatin1String(".fif"), Qt::CaseInsensitive) ? fileName.size() - 4
                                                                                  : fileName.lastIndexOf('.');
    if (dot < 0)
        dot = fileName.size();
    stem_ = QFile::encodeName(fileName.left(dot)).toStdString();
    extension_ = QFile::encodeName(fileName.mid(dot)).toStdString();
}

std::string CopyPartNames::part(int index) const
{
    return index == 0 ? stem_ + extension_ : stem_ + "-" + std::to_string(index) + extension_;
}

bool CopyPartNames::isHiddenFile(std::string_view entry) const
{
    if (filesafe::isTemporaryOf(entry, hidden(0)))
        return true;
    // ".<stem>-<index>": the index read, then the whole entry checked against that part's name.
    const std::string lead = "." + stem_ + "-";
    if (entry.substr(0, lead.size()) != lead)
        return false;
    const std::string_view rest = entry.substr(lead.size());
    int index = 0;
    const std::from_chars_result read =
        std::from_chars(rest.data(), rest.data() + std::min(rest.size(), kMaxIndexDigits), index);
    return read.ec == std::errc() && index > 0 && filesafe::isTemporaryOf(entry, hidden(index));
}

} // namespace FIFFLIB::detail
