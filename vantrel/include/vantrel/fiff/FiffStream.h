#pragma once
// Writes a raw FIFF copy (64-bit samples in physical units) from a measurement
// info. Into a folder held open (or, for a QFile, the target's folder opened
// once, a link there followed as the operator chose it), as a root of its own on
// that folder whose operations do every change: the parts are created in it
// under exclusive hidden temporary names, 0600 and never through a link, and
// renamed only by finish_writing_raw, the first part last and the folder synced
// once after, so a failed copy never leaves anything under the final names, the
// name chosen holds what it held before until every part it will refer to
// stands (an earlier split copy there is kept whole through a failure or a
// power cut, not through a kill between the renames of its parts), and no
// name planted in the folder is written through. The hidden files (parts being
// written, an earlier copy's parts set aside) are locked while they are the
// copy's, and a copy starts by removing those that copies to its name cut
// short left, never another save's in progress. Every name is resolved from
// the held folder, whatever its path names meanwhile. Where notes are kept
// (RecordingNotes), the save's note names each hidden file before it is made
// and each file set aside before it goes, so that the next start completes or
// puts back a save cut short; a save whose note cannot be written stops.

#include "vantrel/Export.h"
#include "vantrel/fiff/FiffInfo.h"

#include "filesafe/Result.h"

#include <Eigen/Core>

#include <QIODevice>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace filesafe {
class FileOps;
struct Error;
class Root;
using SharedRoot = std::shared_ptr<const Root>;
}

namespace FIFFLIB {

namespace detail {
class RawFileWriter;
struct CopyFolder;
}

// Where a copy goes: a name in a folder held open by the caller.
struct FiffCopyTarget {
    filesafe::SharedRoot folder; // the stream works on a descriptor of its own of the same folder
    QString folderPath;       // the folder as the operator knows it, for messages
    QString fileName;         // one path component
    mode_t permissionLimit = 07777; // the parts take no permission bit outside these
    std::shared_ptr<filesafe::FileOps> fileOps; // the operations that change the folder; empty: the system's
};

class VANTREL_API FiffStream {
public:
    ~FiffStream();
    FiffStream(const FiffStream&) = delete;
    FiffStream& operator=(const FiffStream&) = delete;

    // Writes the info of the picked channels (all when `picks` is empty) to
    // `device`, already open for writing (null otherwise); `cals` receives the
    // calibration written per channel.
    static std::shared_ptr<FiffStream> start_writing_raw(QIODevice& device, const FiffInfo& info,
                                                         Eigen::RowVectorXd& cals,
                                                         const Eigen::MatrixXi& picks = Eigen::MatrixXi(),
                                                         bool resetRange = true);
    // The stream writing a copy into `target`, or why it cannot start, told as
    // the operator's line (error().line).
    static filesafe::Result<std::shared_ptr<FiffStream>> try_start_writing_raw(
        const FiffCopyTarget& target, const FiffInfo& info, Eigen::RowVectorXd& cals,
        const Eigen::MatrixXi& picks = Eigen::MatrixXi(), bool resetRange = true);
    // The same, null when it cannot start.
    static std::shared_ptr<FiffStream> start_writing_raw(const FiffCopyTarget& target, const FiffInfo& info,
                                                         Eigen::RowVectorXd& cals,
                                                         const Eigen::MatrixXi& picks = Eigen::MatrixXi(),
                                                         bool resetRange = true);

    // `data`: picked channels x samples in physical units. `cals` is empty or the
    // source's calibration row; the written calibration is applied either way.
    bool write_raw_buffer(const Eigen::MatrixXd& data, const Eigen::RowVectorXd& cals = Eigen::RowVectorXd());

    // Ends the file set and gives every part its final name.
    bool finish_writing_raw();

    const QString& errorString() const { return error_; }

    // Part size at which a copy continues in "<name>-1.fif", ... (tests lower it).
    static void setSplitThreshold(int64_t bytes);
    static int64_t splitThreshold();

private:
    FiffStream();
    void discard();
    static std::shared_ptr<FiffStream> prepare(const FiffInfo& info, const Eigen::MatrixXi& picks, bool resetRange,
                                               FiffInfo& out);
    bool holdFolder(const FiffCopyTarget& target);
    bool begin(const FiffInfo& out, Eigen::RowVectorXd& cals);
    QString writerFailure() const;
    bool abandonParts(const filesafe::Error& failure, int renamedFrom);

    // Before the writer: the parts it writes hold the folder's root, so the
    // folder outlives them.
    std::unique_ptr<detail::CopyFolder> folder_; // the target's folder and the parts' temporary files
    std::unique_ptr<detail::RawFileWriter> writer_;
    QIODevice* device_ = nullptr;
    bool fileTarget_ = false;
    Eigen::RowVectorXd writtenCals_;
    std::vector<int> picks_;
    int sourceChannels_ = 0;
    bool failed_ = false;
    bool finished_ = false;
    QString error_;
};

} // namespace FIFFLIB
