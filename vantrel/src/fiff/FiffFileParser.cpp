/*
 * Turns one FIFF file into a ParsedPart by walking its tags front to back; sample data is located
 * but not read. run keeps a stack of open blocks and hands the tags it needs to the handler for
 * the innermost block. Channel records, extended records, the bad-channel list and the extension
 * text are gathered separately, and finishInfo joins them when the measurement info block closes,
 * because they refer to each other. Data buffers are accepted only after that, since their length
 * in samples depends on the channel count. Handlers return false with error_ set, and run turns
 * that into the returned error.
 */
#include "fiff/FiffFileParser.h"

#include "fiff/FiffConstants.h"
#include "fiff/FiffTagWalk.h"
#include "fiff/MeasInfoWriter.h"

#include "filesafe/FileOps.h"

#include <QStringDecoder>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

namespace FIFFLIB::detail {

using namespace fiffc;

namespace {

// Blocks open at once; a start marker that would open the 33rd is refused.
constexpr int kMaxDepth = 32;
// Bounds what readPayload allocates for one tag. Sample buffers may be larger, as only their
// position and size are recorded.
constexpr int32_t kMaxInfoTagBytes = 16 * 1024 * 1024;
// More skipped samples than a day at 100 kHz on every channel is no recording.
constexpr int64_t kMaxSkippedSamples = int64_t{1} << 34;
// Holds for the declared count and for the records gathered. With 8-byte samples it keeps one
// frame at 800000 bytes or less.
constexpr int kMaxChannels = 100000;

// Names and texts are written as UTF-8; bytes that are no UTF-8 come from an
// older or foreign writer and are read as Latin-1 rather than replaced, so that
// a channel's short name and the bad-channel list still name it alike.
QString decodeText(const char* bytes, qsizetype size)
{
    // Decoding happens when the result is assigned to the QString, so hasError means something
    // only after that line. For example, the bytes B5 56 are no valid UTF-8 and come back as the
    // Latin-1 text "µV".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes, size));
    return utf8.hasError() ? QString::fromLatin1(bytes, size) : text;
}

// Reads a big-endian float on a little-endian host: the bytes 3F 80 00 00 give 1.0. Going through
// memcpy keeps this valid at any alignment and avoids reading an integer through a float pointer.
float beFloat(const char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    v = __builtin_bswap32(v);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

using Tag = FiffTagHeader;

// What one extended channel block says of its channel. An empty field means the block had no such
// tag, and finishInfo then keeps the value of the fixed-size record.
struct ExtendedChannel {
    std::optional<QString> name;
    std::optional<int> scanNo, logNo, kind, coilType, unit, unitMul, coordFrame;
    std::optional<float> range, cal;
    std::optional<std::array<float, 12>> loc;
};

// Serves one run over one file: the gathered state is not reset, so a second file needs a new
// Parser. The object must stay where it was built, because read_ reports its errno through the
// address of readErrno_.
class Parser {
public:
    Parser(filesafe::FileOps& ops, int fd, int64_t size, ParsedPart& out)
        : read_(fiffReadThrough(ops, fd, &readErrno_)), out_(out), size_(size)
    {
    }

    // The part, or why it is no raw FIFF data (EINVAL) or could not be read
    // (the read's errno), told as the operator's line.
    filesafe::Result<void> run();

private:
    bool readPayload(const Tag& t, QByteArray& data);
    bool expect(const Tag& t, int32_t type, int32_t size, const char* what);
    bool handleInfoTag(const Tag& t);
    bool handleChInfoBlockTag(const Tag& t);
    bool handleRawTag(const Tag& t);
    bool handleRefTag(const Tag& t);
    bool finishInfo();
    QString readString(const Tag& t, bool& ok);
    // Why the last read failed, for the message that names what it read.
    QString readFailure() const;

    // Every read of the file, through the file operations of its folder.
    FiffReadAt read_;
    // Stays 0 when a read came up short without a system error, which readFailure tells as a file
    // that ended early.
    int readErrno_ = 0;
    // Once set it stays set. It tells a failed read apart from malformed content, both for the
    // errno that run returns and for optional tags whose handlers do not report failure.
    bool readFailed_ = false;
    ParsedPart& out_;
    int64_t size_;
    QString error_;
    // Kinds of the blocks now open, innermost last; a tag's meaning depends on the last one.
    std::vector<int32_t> blocks_;
    // chs_ and extended_ are matched by position, so both must keep file order.
    std::vector<FiffChInfo> chs_;
    std::vector<ExtendedChannel> extended_;
    QString badList_;
    std::optional<int> nchan_;
    // Kept as raw text until finishInfo, because decoding it needs the final channel count and the
    // tag may come before that count.
    std::optional<std::string> extensionText_;
    bool infoDone_ = false;
    bool sawBuffer_ = false;
    // Skips met since the last data buffer. Those counted in buffers have no length in samples
    // until the next buffer shows its size, so the two units are kept apart.
    int64_t pendingSkipBuffers_ = 0;
    int64_t pendingSkipSamples_ = 0;
    bool readId(const Tag& t, std::string& hex);

    // The file reference block being read. Its tags may come in any order, so nothing is passed to
    // out_ until the block ends.
    std::optional<int32_t> refRole_;
    std::optional<QString> refName_;
    std::optional<std::string> refId_;
};

// Checks the size before allocating, so a tag cannot ask for more than the limit. Callers check
// type and size first and may then index into data without further bounds checks.
bool Parser::readPayload(const Tag& t, QByteArray& data)
{
    if (t.size > kMaxInfoTagBytes) {
        error_ = QStringLiteral("Tag %1 at %2 is too large (%3 bytes)").arg(t.kind).arg(t.pos).arg(t.size);
        return false;
    }
    data.resize(t.size);
    if (!read_(t.pos + kTagHeaderSize, data.data(), t.size)) {
        readFailed_ = true;
        // A failed read may have filled part of the array; no caller should see those bytes.
        data.clear();
        error_ = QStringLiteral("Cannot read tag %1 at %2: %3").arg(t.kind).arg(t.pos).arg(readFailure());
        return false;
    }
    return true;
}

QString Parser::readFailure() const
{
    // A read that gives nothing before the size the file had when it was opened:
    // the file was cut while it was read.
    return readErrno_ ? QString::fromLocal8Bit(std::strerror(readErrno_))
                      : QStringLiteral("the file ends before its size");
}

// Sets error_ on a mismatch. A negative size means that any length will do, as for texts.
bool Parser::expect(const Tag& t, int32_t type, int32_t size, const char* what)
{
    if (t.type != type || (size >= 0 && t.size != size)) {
        error_ = QStringLiteral("Wrong tag type for %1 at %2 (type %3, %4 bytes)")
                     .arg(QString::fromLatin1(what))
                     .arg(t.pos)
                     .arg(t.type)
                     .arg(t.size);
        return false;
    }
    return true;
}

// An empty result can also be a valid empty text, so callers must look at ok.
QString Parser::readString(const Tag& t, bool& ok)
{
    ok = expect(t, kTypeString, -1, "a text");
    QByteArray data;
    if (ok)
        ok = readPayload(t, data);
    return ok ? decodeText(data.constData(), data.size()) : QString();
}

bool Parser::handleInfoTag(const Tag& t)
{
    FiffInfo& info = out_.info;
    QByteArray d;
    bool ok = true;
    switch (t.kind) {
    case kNchan:
        if (!expect(t, kTypeInt, 4, "the channel count") || !readPayload(t, d))
            return false;
        nchan_ = be32(d.constData());
        // Checked here because the count later sizes frames: zero would make the frame size zero
        // and the division in handleRawTag undefined.
        if (*nchan_ <= 0 || *nchan_ > kMaxChannels) {
            error_ = QStringLiteral("Invalid channel count %1").arg(*nchan_);
            return false;
        }
        return true;
    case kSfreq:
        if (!expect(t, kTypeFloat, 4, "the sampling frequency") || !readPayload(t, d))
            return false;
        // Stored unchecked; finishInfo refuses a value that is not finite and positive, which also
        // covers a file without this tag if the default is not usable.
        info.sfreq = beFloat(d.constData());
        return true;
    case kLowpass:
    case kHighpass:
    case kLineFreq: {
        if (!expect(t, kTypeFloat, 4, "a frequency") || !readPayload(t, d))
            return false;
        // A line frequency that is NaN or infinite is passed over, leaving the earlier value; the
        // two filter limits are stored as they are.
        float v = beFloat(d.constData());
        if (t.kind == kLowpass)
            info.lowpass = v;
        else if (t.kind == kHighpass)
            info.highpass = v;
        else if (std::isfinite(v))
            info.lineFreq = v;
        return true;
    }
    case kMeasDate:
        // Seconds alone (4 bytes) or seconds and microseconds (8) are taken. Outside 4 to 8 bytes,
        // or with another type, the call to expect cannot succeed and serves to set the message.
        if (t.type != kTypeInt || t.size < 4 || t.size > 8)
            return expect(t, kTypeInt, 8, "the measurement date");
        if (!readPayload(t, d))
            return false;
        info.measDateSecs = be32(d.constData());
        // Sizes 5 to 7 hold no whole second integer, so reading it there would run past the
        // payload.
        info.measDateUsecs = t.size >= 8 ? be32(d.constData() + 4) : 0;
        return true;
    case kDescription:
        info.description = readString(t, ok);
        return ok;
    case kExperimenter:
        info.experimenter = readString(t, ok);
        return ok;
    case kProjName:
        info.proj_name = readString(t, ok);
        return ok;
    case kVantrelExtension: {
        if (!expect(t, kTypeString, -1, "the extension") || !readPayload(t, d))
            return false;
        extensionText_ = d.toStdString();
        return true;
    }
    case kChInfo: {
        if (!expect(t, kTypeChInfoStruct, kChInfoStructSize, "a channel record") || !readPayload(t, d))
            return false;
        // The declared count may come later or not at all, so the list needs a bound of its own
        // while it grows.
        if (static_cast<int>(chs_.size()) >= kMaxChannels) {
            error_ = QStringLiteral("Too many channel records");
            return false;
        }
        // The record is read by fixed offsets: the twelve location floats fill bytes 24 to 71, the
        // last at 24 + 4 * 11 = 68, and the unit follows at 72.
        const char* p = d.constData();
        FiffChInfo ch;
        ch.scanNo = be32(p);
        ch.logNo = be32(p + 4);
        ch.kind = be32(p + 8);
        ch.range = beFloat(p + 12);
        ch.cal = beFloat(p + 16);
        ch.coilType = be32(p + 20);
        for (int k = 0; k < 12; ++k)
            ch.loc[k] = beFloat(p + 24 + 4 * k);
        ch.unit = be32(p + 72);
        ch.unitMul = be32(p + 76);
        // A name that fills all 16 bytes has no terminating zero, so the length is bounded rather
        // than searched for.
        ch.ch_name = decodeText(p + 80, qsizetype(strnlen(p + 80, 16)));
        // The record carries no coordinate frame. This is a default by channel kind, which an
        // extended record may replace in finishInfo.
        ch.coordFrame = ch.kind == kKindMeg ? kFrameDevice : kFrameUnknown;
        chs_.push_back(ch);
        return true;
    }
    default:
        return true; // tags we do not need
    }
}

// Fills the record that run appended when the current channel block opened, hence the last one.
bool Parser::handleChInfoBlockTag(const Tag& t)
{
    if (extended_.empty())
        return true;
    ExtendedChannel& e = extended_.back();
    QByteArray d;
    // The two helpers leave the target empty on failure, so a field is set only from a payload of
    // the right type and size.
    auto readInt = [&](std::optional<int>& target) {
        if (!expect(t, kTypeInt, 4, "a channel field") || !readPayload(t, d))
            return false;
        target = be32(d.constData());
        return true;
    };
    auto readFloat = [&](std::optional<float>& target) {
        if (!expect(t, kTypeFloat, 4, "a channel field") || !readPayload(t, d))
            return false;
        target = beFloat(d.constData());
        return true;
    };
    switch (t.kind) {
    case kChScanNo: return readInt(e.scanNo);
    case kChLogicalNo: return readInt(e.logNo);
    case kChKind: return readInt(e.kind);
    case kChCoilType: return readInt(e.coilType);
    case kChUnit: return readInt(e.unit);
    case kChUnitMul: return readInt(e.unitMul);
    case kChCoordFrame: return readInt(e.coordFrame);
    case kChRange: return readFloat(e.range);
    case kChCal: return readFloat(e.cal);
    case kChLoc: {
        // 48 bytes are twelve 4-byte floats, which is what the loop below relies on.
        if (!expect(t, kTypeFloat, 48, "a channel location") || !readPayload(t, d))
            return false;
        std::array<float, 12> loc{};
        for (int k = 0; k < 12; ++k)
            loc[k] = beFloat(d.constData() + 4 * k);
        e.loc = loc;
        return true;
    }
    case kChDacqName: {
        bool ok = true;
        e.name = readString(t, ok);
        return ok;
    }
    default:
        return true;
    }
}

// Gathers skips until a buffer arrives, then records that buffer with the zeros that precede it.
// Skips after the last buffer of the file are not recorded.
bool Parser::handleRawTag(const Tag& t)
{
    QByteArray d;
    switch (t.kind) {
    case kFirstSample:
        if (!expect(t, kTypeInt, 4, "the first sample") || !readPayload(t, d))
            return false;
        // Once a buffer is recorded the start of the data is settled, and a later tag must not
        // move it.
        if (!sawBuffer_)
            out_.firstSample = be32(d.constData());
        return true;
    case kDataSkip:
    case kDataSkipSamp: {
        if (!expect(t, kTypeInt, 4, "a data skip") || !readPayload(t, d))
            return false;
        int32_t n = be32(d.constData());
        // Without this a negative count could cancel earlier skips or move samples backwards.
        if (n < 0) {
            error_ = QStringLiteral("Negative data skip at %1").arg(t.pos);
            return false;
        }
        if (t.kind == kDataSkip)
            pendingSkipBuffers_ += n;
        else
            pendingSkipSamples_ += n;
        return true;
    }
    case kDataBuffer: {
        // out_.info.nchan is set by finishInfo; before that there is no frame size to divide by.
        if (!infoDone_) {
            error_ = QStringLiteral("Data buffer before the measurement info");
            return false;
        }
        // Zero marks a type that is no sample format, and must be refused before it becomes the
        // divisor below.
        const int item = sampleTypeSize(t.type);
        if (item == 0) {
            error_ = QStringLiteral("Unsupported sample type %1 at %2").arg(t.type).arg(t.pos);
            return false;
        }
        // One frame is one sample of every channel. With 300 channels of 2-byte samples it is 600
        // bytes, so a buffer of 600000 bytes holds 1000 samples; a remainder means the buffer and
        // the channel count disagree.
        const int64_t frame = static_cast<int64_t>(item) * out_.info.nchan;
        if (t.size <= 0 || t.size % frame != 0) {
            error_ = QStringLiteral("Data buffer at %1 does not match the channel count %2")
                         .arg(t.pos)
                         .arg(out_.info.nchan);
            return false;
        }
        BufferEntry b;
        b.dataPos = t.pos + kTagHeaderSize;
        b.type = t.type;
        b.nsamp = t.size / frame;
        // Skips are counted in 64 bits and bounded, so a forged count cannot
        // overflow the sample positions or ask for an absurd amount of zeros.
        int64_t skipped = 0;
        // Must come before the products below are formed: once this sum is within the limit,
        // neither of them can overflow.
        if (__builtin_mul_overflow(pendingSkipBuffers_, b.nsamp, &skipped)
            || __builtin_add_overflow(skipped, pendingSkipSamples_, &skipped) || skipped > kMaxSkippedSamples) {
            error_ = QStringLiteral("Data skip before the buffer at %1 is too large").arg(t.pos);
            return false;
        }
        if (!sawBuffer_ && pendingSkipBuffers_ > 0) {
            // A skip before the first buffer moves the first sample, as in MNE-Python.
            out_.firstSample += pendingSkipBuffers_ * b.nsamp;
            pendingSkipBuffers_ = 0;
        }
        // Example: 2 skipped buffers and 50 skipped samples before a buffer of 1000 samples give
        // 2050 zeros. If it is the first buffer, the 2000 have already moved firstSample and only
        // 50 zeros remain.
        b.zerosBefore = pendingSkipBuffers_ * b.nsamp + pendingSkipSamples_;
        // Cleared so that the next buffer does not repeat the same gap.
        pendingSkipBuffers_ = pendingSkipSamples_ = 0;
        sawBuffer_ = true;
        out_.buffers.push_back(b);
        return true;
    }
    default:
        return true;
    }
}

// Only remembers what the tags say; run decides at the end of the block whether the reference
// names the next file.
bool Parser::handleRefTag(const Tag& t)
{
    QByteArray d;
    if (t.kind == kRefRole) {
        if (!expect(t, kTypeInt, 4, "a file reference role") || !readPayload(t, d))
            return false;
        refRole_ = be32(d.constData());
    } else if (t.kind == kRefFileName) {
        bool ok = true;
        refName_ = readString(t, ok);
        return ok;
    } else if (t.kind == kRefFileId) {
        std::string id;
        // A false result is not passed on: a malformed id counts as absent, and a failed read is
        // caught by run through readFailed_.
        if (readId(t, id))
            refId_ = id;
    }
    return true;
}

// An id tag of another shape than the standard one counts as no id.
bool Parser::readId(const Tag& t, std::string& hex)
{
    QByteArray d;
    // The shape is tested first, so a malformed tag is not read and leaves readFailed_ alone; that
    // is how the caller's caller tells the two cases apart.
    if (t.type != kTypeIdStruct || t.size != kIdStructSize || !readPayload(t, d))
        return false;
    hex = fiffIdHex(d.constData());
    return true;
}

// Runs when the measurement info block closes. It checks that the gathered pieces agree before
// copying channels to the result, and its success is what lets data buffers through.
bool Parser::finishInfo()
{
    FiffInfo& info = out_.info;
    if (!nchan_) {
        error_ = QStringLiteral("The measurement info has no channel count");
        return false;
    }
    if (static_cast<int>(chs_.size()) != *nchan_) {
        error_ = QStringLiteral("The measurement info lists %1 channel records for %2 channels")
                     .arg(chs_.size())
                     .arg(*nchan_);
        return false;
    }
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too.
    if (!(info.sfreq > 0.0f) || !std::isfinite(info.sfreq)) {
        error_ = QStringLiteral("Invalid sampling frequency");
        return false;
    }
    // Set before the extension is decoded below, which is given this count.
    info.nchan = *nchan_;
    std::map<QString, QString> shortToLong;
    if (!extended_.empty()) {
        // Extended records are optional as a whole, but a partial set could not be matched by
        // position.
        if (extended_.size() != chs_.size()) {
            error_ = QStringLiteral("The extended channel records do not match the channel count");
            return false;
        }
        for (size_t i = 0; i < chs_.size(); ++i) {
            const ExtendedChannel& e = extended_[i];
            FiffChInfo& ch = chs_[i];
            if (e.name) {
                // The short name must be noted before it is overwritten: the bad-channel list may
                // use it, and is translated with this map below.
                shortToLong[ch.ch_name] = *e.name;
                ch.ch_name = *e.name;
            }
            if (e.scanNo) ch.scanNo = *e.scanNo;
            if (e.logNo) ch.logNo = *e.logNo;
            if (e.kind) ch.kind = *e.kind;
            if (e.coilType) ch.coilType = *e.coilType;
            if (e.unit) ch.unit = *e.unit;
            if (e.unitMul) ch.unitMul = *e.unitMul;
            if (e.coordFrame) ch.coordFrame = *e.coordFrame;
            if (e.range) ch.range = *e.range;
            if (e.cal) ch.cal = *e.cal;
            if (e.loc) ch.loc = *e.loc;
        }
    }
    for (const FiffChInfo& ch : chs_) {
        info.chs.push_back(ch);
        info.ch_names.push_back(ch.ch_name);
    }
    if (!badList_.isEmpty()) {
        // Names are separated by colons and empty pieces dropped, so "A1::A2" gives two names. A
        // name without an entry in the map is kept as written.
        for (const QString& bad : badList_.split(':', Qt::SkipEmptyParts)) {
            auto it = shortToLong.find(bad);
            info.bads.push_back(it != shortToLong.end() ? it->second : bad);
        }
    }
    // The extension is an addition to the standard data, so failing to decode it costs a warning
    // and not the recording.
    if (extensionText_ && !extensionFromJson(*extensionText_, info.nchan, info.extension))
        out_.warnings.push_back(QStringLiteral("Ignored an unreadable extension record"));
    out_.hasInfo = true;
    infoDone_ = true;
    return true;
}

// Errors found before the measurement info is complete are fatal. After that, a file cut at its
// end keeps the buffers already found and adds a warning, while malformed tags and failed reads
// still fail.
filesafe::Result<void> Parser::run()
{
    // Passes on the errno of a failed read when there is one; everything else, a file that shrank
    // included, is reported as EINVAL.
    auto failWith = [&](const QString& text) {
        const int err = readFailed_ && readErrno_ != 0 ? readErrno_ : EINVAL;
        return filesafe::Error(err, {}, filesafe::Error::Operation::Read).toldAs(text.toStdString());
    };
    if (size_ == 0)
        return failWith(QStringLiteral("The file is empty"));
    // Used for the file id and the tag headers, so that their failures set readFailed_ as well;
    // readPayload calls read_ directly and sets the flag itself.
    const FiffReadAt read = [this](int64_t pos, char* out, int64_t size) {
        const bool whole = read_(pos, out, size);
        readFailed_ = readFailed_ || !whole;
        return whole;
    };
    const std::optional<std::string> fileId = readFiffFileId(read);
    // A file too short for the tag is no FIFF file; one that could not be read is unknown.
    if (!fileId && readFailed_ && size_ >= kTagHeaderSize + kIdStructSize)
        return failWith(QStringLiteral("Cannot read the file id: %1").arg(readFailure()));
    if (!fileId)
        return failWith(QStringLiteral("Not a FIFF file"));
    out_.fileId = *fileId;

    FiffTagWalk walk(read, size_);
    int tagIndex = 0;
    bool inMeasInfo = false;
    // Unlike inMeasInfo it stays true after the block ends, so a second measurement info block is
    // not entered.
    bool infoStarted = false;
    Tag t;
    for (FiffTagWalk::Step step; (step = walk.next(t)) != FiffTagWalk::Step::End;) {
        const int64_t pos = t.pos;
        if (step == FiffTagWalk::Step::TornHeader) {
            if (!infoDone_)
                return failWith(QStringLiteral("The file is cut inside its header"));
            out_.warnings.push_back(QStringLiteral("The file ends inside a tag header"));
            break;
        }
        if (step == FiffTagWalk::Step::ReadError)
            return failWith(QStringLiteral("Cannot read the tag at %1: %2").arg(pos).arg(readFailure()));
        if (step == FiffTagWalk::Step::Negative)
            return failWith(QStringLiteral("Negative tag size at %1").arg(pos));
        if (step == FiffTagWalk::Step::TornTag) {
            // A partly written buffer is dropped whole, since its declared size reaches past the
            // end of the file.
            if (t.kind == kDataBuffer && infoDone_) {
                out_.warnings.push_back(
                    QStringLiteral("The last data buffer is cut short by the end of the file and was left out"));
                break;
            }
            if (infoStarted && !infoDone_)
                return failWith(QStringLiteral("The file is cut inside the measurement info"));
            if (!infoDone_)
                return failWith(QStringLiteral("The file is cut inside its header"));
            out_.warnings.push_back(QStringLiteral("The file ends inside a tag"));
            break;
        }
        // The second tag of the file, counted from 0, has to be the directory pointer. The
        // directory itself is not used here; tags are found by walking.
        if (tagIndex == 1) {
            if (t.kind != kDirPointer || t.type != kTypeInt || t.size != 4)
                return failWith(QStringLiteral("The file has no directory pointer"));
            QByteArray d;
            if (!readPayload(t, d))
                return failWith(error_);
            // -1 (and 0) mean "no directory"; anything else must point at a tag header inside the file.
            const int64_t dirPos = be32(d.constData());
            if (dirPos < -1)
                return failWith(QStringLiteral("Invalid directory pointer %1").arg(dirPos));
            // The 32-bit value was widened first, so adding the header size cannot wrap around.
            if (dirPos > 0 && dirPos + kTagHeaderSize > size_)
                return failWith(QStringLiteral("The directory pointer %1 lies outside the file").arg(dirPos));
        }
        // Taken before a marker changes the stack, so for a block start this is the parent block.
        const int32_t block = blocks_.empty() ? 0 : blocks_.back();
        if (t.kind == kBlockStart || t.kind == kBlockEnd) {
            QByteArray d;
            if (!expect(t, kTypeInt, 4, "a block marker") || !readPayload(t, d))
                return failWith(error_);
            int32_t kind = be32(d.constData());
            if (t.kind == kBlockStart) {
                if (static_cast<int>(blocks_.size()) >= kMaxDepth)
                    return failWith(QStringLiteral("Blocks are nested too deeply at %1").arg(pos));
                // Counts only directly inside a measurement block; the same kind elsewhere is
                // stacked but its tags are not read as measurement info.
                if (kind == kBlockMeasInfo && block == kBlockMeas && !infoStarted) {
                    inMeasInfo = true;
                    infoStarted = true;
                }
                // Appended even if the block turns out to be empty, which keeps the positions in
                // step with the channel records.
                if (kind == kBlockChInfo && inMeasInfo)
                    extended_.emplace_back();
                // Otherwise a block lacking a name or id would inherit those of the reference
                // before it.
                if (kind == kBlockRef) {
                    refRole_.reset();
                    refName_.reset();
                    refId_.reset();
                }
                blocks_.push_back(kind);
            } else {
                // The end marker must name the innermost open block, or the tags after it would be
                // read in the wrong context.
                if (blocks_.empty() || blocks_.back() != kind)
                    return failWith(QStringLiteral("Unbalanced block end at %1").arg(pos));
                blocks_.pop_back();
                if (kind == kBlockMeasInfo && inMeasInfo) {
                    inMeasInfo = false;
                    if (!finishInfo())
                        return failWith(error_);
                }
                // Needs both the role and the name; references with another role are passed over.
                // The id is optional and may be empty.
                if (kind == kBlockRef && refRole_ && *refRole_ == kRoleNextFile && refName_) {
                    out_.nextFileName = *refName_;
                    out_.nextFileId = refId_;
                }
            }
        } else if (block == kBlockMeas && (t.kind == kBlockId || t.kind == kParentBlockId)) {
            std::string id;
            if (readId(t, id))
                out_.setIds.push_back(id);
        } else if (inMeasInfo && block == kBlockMeasInfo) {
            if (!handleInfoTag(t))
                return failWith(error_);
        } else if (inMeasInfo && block == kBlockChInfo) {
            if (!handleChInfoBlockTag(t))
                return failWith(error_);
        } else if (inMeasInfo && block == kBlockBadChannels && t.kind == kChNameList) {
            bool ok = true;
            badList_ = readString(t, ok);
            if (!ok)
                return failWith(error_);
        } else if (block == kBlockRawData || block == kBlockContinuousData || block == kBlockIasRawData) {
            if (!handleRawTag(t))
                return failWith(error_);
        } else if (block == kBlockRef) {
            if (!handleRefTag(t))
                return failWith(error_);
        }
        // Tags that are optional (an id) count as absent when malformed, never when unread.
        if (readFailed_)
            return failWith(error_);
        // Reached only for tags handled in full, so the count matches the tag's place in the file.
        ++tagIndex;
        if (!walk.advance(t))
            return failWith(QStringLiteral("The tag at %1 points to an invalid next position").arg(pos));
    }
    // Whole tags can still end with blocks open. That is accepted for raw data but not for the
    // measurement info, whose channels would never have been joined.
    if (infoStarted && !infoDone_)
        return failWith(QStringLiteral("The file is cut inside the measurement info"));
    if (!infoDone_)
        return failWith(QStringLiteral("The file holds no measurement info"));
    // A file with measurement info but no buffers also succeeds; the caller has to check for
    // samples.
    return {};
}

} // namespace

// Bytes for one sample of one channel. The result doubles as the test for a supported format, so
// callers must handle 0 before dividing.
int sampleTypeSize(int32_t type)
{
    switch (type) {
    case kTypeShort:
    case kTypeDauPack16: return 2;
    case kTypeInt:
    case kTypeFloat: return 4;
    case kTypeDouble: return 8;
    default: return 0;
    }
}

filesafe::Result<ParsedPart> parseFiffFile(filesafe::FileOps& ops, int fd, int64_t size)
{
    // The parser writes into this object by reference, so it is declared first and outlives it. On
    // failure the partly filled result is dropped and only the error returned.
    ParsedPart part;
    Parser parser(ops, fd, size, part);
    if (filesafe::Result<void> parsed = parser.run(); !parsed)
        return parsed.error();
    return part;
}

} // namespace FIFFLIB::detail
