/*
 * Cuts each live frame to a channel's rectangle, converts it and places it in the queue of that
 * channel's writer. StartRecord prepares the writer, ContinueRecord feeds the recording channels
 * through QueueFrame, and a stop by request, by duration or by a full queue in buffered mode ends
 * in RaiseStops. The channel list is guarded by m_mutex, which is released before events are
 * raised and writers finished. The size given to SetImageSize has to match the frames passed in,
 * because the cut and the work buffer are derived from it.
 */
#include "camera/recorder/video_recorder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "camera/recorder/coder_factory.h"
#include "camera/recorder/yuv_convert.h"
#include "imaging/region_operations.h"

namespace {

// Keeps the work buffer size within 32 bits: 32767 x 32767 x 4 = 4294705156, just below 2^32.
constexpr int32_t kMaxImageSide = 0x7FFF;

}  // namespace

CVideoRecoder::CVideoRecoder() : CVideoRecoder(Options{}) {}

CVideoRecoder::CVideoRecoder(Options options)
    : m_options(std::move(options)), m_events(std::make_shared<RecorderEventSink>()) {
    // The clock has to be filled in first, because the default coder factory is built with it.
    if (!m_options.clock) m_options.clock = DefaultRecorderClock();
    if (!m_options.coders) m_options.coders = DefaultCoderFactory(m_options.clock);
}

CVideoRecoder::~CVideoRecoder() {
    // No report reaches the camera once it is destroying its recorder.
    m_events->Disconnect(0);
    // Swapping the list out under the lock leaves an empty recorder for late callers. The writers
    // are destroyed with this local, after the last Disconnect below.
    std::vector<std::unique_ptr<Channel>> channels;
    {
        std::lock_guard lock(m_mutex);
        channels.swap(m_channels);
    }
    // Without the lock: a report in progress may still ask the recorder something.
    bool allEnded = true;
    for (auto& channel : channels) {
        if (channel->writer && !channel->writer->StopThread()) allEnded = false;
    }
    // A report still running on a thread that overran its bound must end before this object goes.
    if (!allEnded) m_events->Disconnect(m_options.writerStopTimeoutMs);
}

// Returns 0 so that a caller can store the code and fail in one statement. The code is atomic
// because GetFailure reads it without the lock; a later success does not clear it.
int CVideoRecoder::Fail(uint32_t failure) {
    m_failure.store(failure);
    return 0;
}

// The caller holds m_mutex. The pointer outlives the lock, since channels are heap objects that
// are removed only by the destructor; RaiseStops depends on that.
CVideoRecoder::Channel* CVideoRecoder::Find(uint32_t id) {
    for (auto& channel : m_channels) {
        if (channel->id == id) return channel.get();
    }
    return nullptr;
}

// The caller holds m_mutex. A new channel goes to the front, so the indexes of the existing ones
// move up by one: after ids 5 and then 9 are made, ForChannel(0) gives 9 and ForChannel(1) gives
// 5.
CVideoRecoder::Channel* CVideoRecoder::FindOrMake(uint32_t id) {
    if (Channel* channel = Find(id)) return channel;
    std::unique_ptr<Channel> channel(new (std::nothrow) Channel());
    if (!channel) return nullptr;
    channel->id = id;
    m_channels.insert(m_channels.begin(), std::move(channel));
    return m_channels.front().get();
}

// The caller holds m_mutex. A channel made by a trimming setter has no writer until its first
// start and counts as not recording.
bool CVideoRecoder::AnyRecording() const {
    return std::any_of(m_channels.begin(), m_channels.end(), [](const auto& channel) {
        return channel->writer && channel->writer->GetState() == kWriterRecording;
    });
}

int CVideoRecoder::AllChannel() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_channels.size());
}

// The 0 for an index out of range looks the same as a channel whose id is 0, so bound the index
// with AllChannel.
uint32_t CVideoRecoder::ForChannel(int index) {
    std::lock_guard lock(m_mutex);
    if (index < 0 || static_cast<size_t>(index) >= m_channels.size()) return 0;
    return m_channels[static_cast<size_t>(index)]->id;
}

// A negative index asks about all channels together; an index past the end answers 0 and stores no
// failure.
int CVideoRecoder::AskRunning(int index) {
    std::lock_guard lock(m_mutex);
    if (index < 0) return AnyRecording() ? 1 : 0;
    if (static_cast<size_t>(index) >= m_channels.size()) return 0;
    const auto& writer = m_channels[static_cast<size_t>(index)]->writer;
    return writer && writer->GetState() == kWriterRecording ? 1 : 0;
}

int CVideoRecoder::SetCallback(RecorderCallback callback, intptr_t user) {
    m_events->Set(callback, user);
    return 1;
}

// The depth reaches a writer at its next StartRecord. Refusal during a recording returns 0 without
// storing a failure code.
int CVideoRecoder::SetColorDepth(int depth) {
    std::lock_guard lock(m_mutex);
    if (AnyRecording()) return 0;
    if (depth != 8 && depth != 24) return Fail(kRecorderFailureArgument);
    m_colorDepth = static_cast<uint32_t>(depth);
    return 1;
}

int CVideoRecoder::SetImageSize(int32_t width, int32_t height) {
    std::lock_guard lock(m_mutex);
    if (AnyRecording()) return Fail(kRecorderFailureState);
    if (width < 0 || height < 0 || width > kMaxImageSide || height > kMaxImageSide) {
        return Fail(kRecorderFailureArgument);
    }
    m_width = width;
    m_height = height;
    // Four bytes per pixel are enough for 24-bit rows padded to 4 bytes, even at a width of 1. The
    // buffer is kept when only the shape changes, as from 640 x 480 to 480 x 640. If the
    // allocation fails, m_workBytes stays 0 and QueueFrame drops the frames that need the buffer.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (bytes != m_workBytes) {
        m_work.reset();
        m_workBytes = 0;
        if (bytes != 0) {
            m_work.reset(new (std::nothrow) uint8_t[bytes]);
            if (!m_work) return Fail(kRecorderFailureMemory);
            m_workBytes = bytes;
        }
    }
    return 1;
}

int CVideoRecoder::GetImageSize(int32_t* width, int32_t* height) {
    std::lock_guard lock(m_mutex);
    if (width) *width = m_width;
    if (height) *height = m_height;
    return 1;
}

uint32_t CVideoRecoder::GetFailure() { return m_failure.load(); }

int CVideoRecoder::SetFrameTime() {
    // Read before taking the lock, so that waiting for it does not shift the stamp.
    const uint32_t now = m_options.clock();
    std::lock_guard lock(m_mutex);
    if (!AnyRecording()) return 1;
    for (auto& channel : m_channels) {
        if (channel->writer) channel->writer->SetNextStamp(now);
    }
    return 1;
}

int CVideoRecoder::StartRecord(uint32_t id, uint32_t duration, uint32_t interval, int32_t recordMode, uint8_t* buffer,
                               uint32_t bufferSize, const char* fileName, uint32_t format,
                               const tagCAM_DISK_SIZE_EX* diskReserve, uint32_t bitRate, uint32_t frameRate) {
    const uint32_t now = m_options.clock();
    std::lock_guard lock(m_mutex);
    // The length test is strict so that the name and its terminating zero fit in kMoviePathChars.
    if (!fileName || fileName[0] == '\0' || std::strlen(fileName) >= kMoviePathChars ||
        (recordMode != kRecordModeWriteThrough && recordMode != kRecordModeBuffered)) {
        return Fail(kRecorderFailureArgument);
    }
    Channel* channel = FindOrMake(id);
    if (!channel) return Fail(kRecorderFailureMemory);
    // The writer and its thread are made once and reused by later starts. The channel takes the
    // writer only after StartThread has succeeded, so a failed attempt is retried from scratch by
    // the next start.
    if (!channel->writer) {
        CDOviru::Settings settings;
        settings.channel = id;
        settings.clock = m_options.clock;
        settings.coders = m_options.coders;
        settings.events = m_events;
        settings.stopTimeoutMs = m_options.writerStopTimeoutMs;
        settings.delayMs = m_options.writerDelayMs;
        std::unique_ptr<CDOviru> writer(new (std::nothrow) CDOviru(std::move(settings)));
        if (!writer) return Fail(kRecorderFailureMemory);
        if (!writer->StartThread()) return Fail(kRecorderFailureThread);
        channel->writer = std::move(writer);
    }
    CDOviru& writer = *channel->writer;
    // Anything but idle is refused, which also covers a writer that is still ending its previous
    // recording.
    if (writer.GetState() != kWriterIdle) return Fail(kRecorderFailureState);

    // Cleared before the steps that can fail, so a start that fails from here on leaves GetFormat
    // at kRecordFormatNone.
    channel->format = kRecordFormatNone;
    // An empty part means the whole image: at 640 x 480 it becomes {0, 0, 640, 480}.
    const Rect rect = channel->part.Empty() ? Rect{0, 0, m_width, m_height} : channel->part;
    // A part set while the image size was unknown must still fit the frames it is cut from.
    if (rect.right > m_width || rect.bottom > m_height) return Fail(kRecorderFailureArgument);
    writer.SetFrameRate(frameRate);
    writer.SetColorDepth(m_colorDepth);
    if (!writer.CreateCoder(format, CoderSize{rect.Width(), rect.Height()}, bitRate)) {
        return Fail(kRecorderFailureArgument);
    }
    writer.SetMovieTimeLimit(kMovieTimeLimitMs);
    if (!writer.SetPath(fileName)) return Fail(kRecorderFailureArgument);
    writer.SetDiskReserve(diskReserve ? diskReserve->bytes : 0);
    writer.SetCallerBuffer(buffer, bufferSize);
    writer.SetInterval(interval);
    writer.SetRecordMode(recordMode);
    // A failed Open returns 0 without storing a code here. The channel fields below are set only
    // once the file is open, so the earlier recording's figures survive a failed start.
    if (!writer.Open(fileName)) return 0;

    channel->recordMode = recordMode;
    channel->bufferSize = bufferSize;
    // Each queued frame carries a stamp, so the byte figures count it along with the coder's frame
    // size. A coder frame size of 0 gives 0, not the bare stamp size.
    channel->slotSize = writer.GetCoderFrameSize() != 0 ? writer.GetCoderFrameSize() + CVQueue::kStampSize : 0;
    channel->startTime = now;
    channel->lastFrameTime = now;
    channel->duration = duration;
    channel->framesQueued = 0;
    channel->framesDropped = 0;
    // Stores the resolved rectangle, so QueueFrame never has to deal with the empty form. A stop
    // made through this class empties it again, which means a trimming part has to be set anew for
    // the next recording.
    channel->part = rect;
    channel->format = format;
    return 1;
}

// Needs m_mutex held, a channel with a writer, and a queue whose CanWrite has just returned true.
// The slot is filled in place and becomes part of the queue only through CommitWrite.
void CVideoRecoder::QueueFrame(Channel& channel, const uint8_t* frame) {
    CDOviru& writer = *channel.writer;
    CVQueue& queue = writer.Queue();
    const Rect& r = channel.part;
    const int32_t w = r.Width();
    const int32_t h = r.Height();
    const auto* pixels = reinterpret_cast<const uint32_t*>(frame);
    const size_t frameBytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4;
    const auto rowBytes = static_cast<size_t>(Rgb24RowBytes(w));
    uint8_t* slot = queue.WriteSlot();
    bool filled = false;
    if (channel.format == kRecordFormatAvi) {
        // A bottom-up 24-bit DIB of the rectangle: the rectangle's top row goes last.
        filled = rowBytes * static_cast<size_t>(h) == queue.DataSize();
        for (int32_t y = 0; filled && y < h; ++y) {
            // With h = 3, row y = 0 lands at index 2 and y = 2 at index 0. Rows are copied one at
            // a time because the order is reversed; the first failing copy ends the loop through
            // filled.
            uint8_t* row = slot + static_cast<size_t>(h - 1 - y) * rowBytes;
            filled = RegionCopy32To24(row, rowBytes, w, 0, 0, pixels, frameBytes, m_width, r.left, r.top + y, w, 1) == 1;
        }
    } else {
        // One luma byte per pixel plus two chroma planes with both sides halved and rounded up: 3
        // x 3 needs 9 + 2 x 2 x 2 = 17 bytes. The cut goes through m_work first, since the
        // converter takes 24-bit rows.
        const size_t yuvBytes = static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
        filled = yuvBytes <= queue.DataSize() && rowBytes * static_cast<size_t>(h) <= m_workBytes &&
                 RegionCopy32To24(m_work.get(), m_workBytes, w, 0, 0, pixels, frameBytes, m_width, r.left, r.top, w, h) == 1;
        if (filled) ConvertBgr24ToYuv420(m_work.get(), w, h, slot);
    }
    if (!filled) {
        // The rectangle no longer matches the slots; never write past them.
        ++channel.framesDropped;
        return;
    }
    // The commit has to precede FrameCommitted, so that the writer finds the frame in the queue
    // when it is told. In buffered mode it is not told about single frames.
    queue.CommitWrite();
    if (channel.recordMode == kRecordModeWriteThrough) writer.FrameCommitted();
    ++channel.framesQueued;
}

int CVideoRecoder::ContinueRecord(const uint8_t* frame) {
    std::vector<PendingStop> stops;
    {
        std::lock_guard lock(m_mutex);
        // Tested before the frame pointer, so a null frame with nothing recording reports the
        // state failure.
        if (!AnyRecording()) return Fail(kRecorderFailureState);
        if (!frame) return Fail(kRecorderFailureArgument);
        const uint32_t now = m_options.clock();
        for (auto& owned : m_channels) {
            Channel& channel = *owned;
            if (!channel.writer || channel.writer->GetState() != kWriterRecording) continue;
            CDOviru& writer = *channel.writer;
            // A full queue costs a write-through recording just this frame, while a buffered
            // recording ends. In both cases lastFrameTime stays put, so the elapsed time in
            // GetRecordProgress does not advance.
            if (!writer.Queue().CanWrite()) {
                if (channel.recordMode == kRecordModeWriteThrough) {
                    ++channel.framesDropped;
                } else {
                    channel.part = Rect{};
                    if (writer.RequestStop()) stops.push_back({&channel, kRecordEventQueueFull, false});
                }
            } else {
                QueueFrame(channel, frame);
                channel.lastFrameTime = now;
            }
            // The state is read again because the full-queue branch may have just requested a
            // stop, and a second one must not be reported. The unsigned difference survives a
            // clock wrap: start 0xFFFFFF00 and now 0x100 give 0x200. The check follows QueueFrame,
            // so the frame that reaches the limit is still offered to the queue; a duration of 0
            // means no limit.
            if (writer.GetState() == kWriterRecording && channel.duration != 0 &&
                now - channel.startTime >= channel.duration) {
                channel.part = Rect{};
                if (writer.RequestStop()) stops.push_back({&channel, kRecordEventDuration, false});
            }
        }
    }
    RaiseStops(stops);
    return 1;
}

// Reported before the writer may close the file, so the stop reason always precedes event 0.
void CVideoRecoder::RaiseStops(const std::vector<PendingStop>& stops) {
    // Must run without m_mutex: a callback may call back into the recorder, and locking a
    // std::mutex twice on one thread is undefined.
    for (const PendingStop& stop : stops) {
        m_events->Raise(stop.code, stop.channel->id);
        stop.channel->writer->Finish(stop.discard);
    }
}

int CVideoRecoder::StopRecord(uint32_t id, int discard) {
    std::vector<PendingStop> stops;
    {
        std::lock_guard lock(m_mutex);
        Channel* channel = Find(id);
        if (!channel) return Fail(kRecorderFailureArgument);
        // The part is emptied even if nothing is recording, so stopping an idle channel discards a
        // part set for its next start.
        channel->part = Rect{};
        if (!channel->writer || !channel->writer->RequestStop()) return 0;
        stops.push_back({channel, kRecordEventStopped, discard != 0});
    }
    RaiseStops(stops);
    return 1;
}

int CVideoRecoder::GetRecordProgress(uint32_t id, void* reserved, uint32_t* elapsed, uint32_t* duration,
                                     uint32_t* waitingBytes, uint32_t* bufferSize) {
    if (reserved) return Fail(kRecorderFailureArgument);
    std::lock_guard lock(m_mutex);
    Channel* channel = Find(id);
    if (!channel) return Fail(kRecorderFailureArgument);
    if (elapsed) *elapsed = channel->lastFrameTime - channel->startTime;
    if (duration) *duration = channel->duration;
    if (waitingBytes) {
        const uint32_t written = channel->writer ? channel->writer->GetFramesWritten() : 0;
        // Signed, because the queued count can fall below the written one after ResetRecordState;
        // that reads as 0 waiting. With 10 queued, 7 written and slots of 1000 bytes the result is
        // 3000, and larger results are capped at the 32-bit maximum.
        const int64_t waiting = static_cast<int64_t>(channel->framesQueued) - static_cast<int64_t>(written);
        const uint64_t bytes = waiting > 0 ? static_cast<uint64_t>(waiting) * channel->slotSize : 0;
        *waitingBytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
    }
    if (bufferSize) *bufferSize = channel->bufferSize;
    return 1;
}

int CVideoRecoder::GetRecordState(uint32_t id, uint32_t* framesQueued, uint32_t* framesDropped,
                                  tagCAM_DISK_SIZE_EX* bytes) {
    std::lock_guard lock(m_mutex);
    Channel* channel = Find(id);
    if (!channel) return Fail(kRecorderFailureArgument);
    if (framesQueued) *framesQueued = channel->framesQueued;
    if (framesDropped) *framesDropped = channel->framesDropped;
    // Widened before multiplying, so the total can pass 4 GB.
    if (bytes) bytes->bytes = uint64_t{channel->framesQueued} * channel->slotSize;
    return 1;
}

int CVideoRecoder::ResetRecordState(uint32_t id) {
    std::lock_guard lock(m_mutex);
    Channel* channel = Find(id);
    if (!channel) return Fail(kRecorderFailureArgument);
    channel->framesQueued = 0;
    channel->framesDropped = 0;
    // Both byte figures are multiples of slotSize, so they read 0 until the next successful start
    // sets it again.
    channel->slotSize = 0;
    return 1;
}

int CVideoRecoder::SetTrimmingPart(uint32_t id, const tagCAM_RECTANGLE_EX* rectangle) {
    std::lock_guard lock(m_mutex);
    if (!rectangle) {
        Channel* channel = Find(id);
        if (!channel) return 1;
        // The frames of a running recording are cut with the part; it cannot go away under them.
        if (channel->writer && channel->writer->GetState() == kWriterRecording) return Fail(kRecorderFailureState);
        channel->part = Rect{};
        return 1;
    }
    const tagCAM_RECTANGLE_EX& r = *rectangle;
    // Without an image size the edges cannot be checked here; StartRecord repeats the check once
    // it matters.
    const bool unknownSize = m_width == 0 && m_height == 0;
    if (r.right <= r.left || r.bottom <= r.top || r.left < 0 || r.top < 0 ||
        (!unknownSize && (r.right >= m_width || r.bottom >= m_height)) || r.right >= kMaxImageSide ||
        r.bottom >= kMaxImageSide) {
        return Fail(kRecorderFailureArgument);
    }
    Channel* channel = FindOrMake(id);
    if (!channel) return Fail(kRecorderFailureMemory);
    // The caller's right and bottom are inclusive, the stored ones exclusive: in a 640-pixel image
    // the largest accepted right is 639, stored as 640.
    const Rect part{r.left, r.top, r.right + 1, r.bottom + 1};
    // During a recording the part may move but not change size, because the coder and the queue
    // slots were sized for it at the start.
    if (channel->writer && channel->writer->GetState() == kWriterRecording &&
        (part.Width() != channel->part.Width() || part.Height() != channel->part.Height())) {
        return Fail(kRecorderFailureArgument);
    }
    channel->part = part;
    return 1;
}

// The region is stored and handed back by GetTrimmingRegion; frames are cut with the part instead.
// A null rectangle succeeds and changes nothing.
int CVideoRecoder::SetTrimmingRegion(uint32_t id, const tagCAM_RECTANGLE_EX* rectangle) {
    if (!rectangle) return 1;
    std::lock_guard lock(m_mutex);
    const tagCAM_RECTANGLE_EX& r = *rectangle;
    if (r.right >= kMaxImageSide || r.bottom >= kMaxImageSide) return Fail(kRecorderFailureArgument);
    Channel* channel = FindOrMake(id);
    if (!channel) return Fail(kRecorderFailureMemory);
    const Rect& stored = channel->region;
    const bool storedEmpty = stored.Empty();
    // Turns the stored width back into the caller's inclusive difference: 10 to 19 is stored as 10
    // to 20, so 10 - 1 = 9 is compared with 19 - 10 = 9. An empty region was stored unchanged and
    // needs no correction.
    const int32_t storedWidth = storedEmpty ? stored.Width() : stored.Width() - 1;
    const int32_t storedHeight = storedEmpty ? stored.Height() : stored.Height() - 1;
    if (channel->writer && channel->writer->GetState() == kWriterRecording &&
        (r.right - r.left != storedWidth || r.bottom - r.top != storedHeight)) {
        return Fail(kRecorderFailureArgument);
    }
    const bool empty = r.right <= r.left || r.bottom <= r.top;
    channel->region = empty ? Rect{r.left, r.top, r.right, r.bottom} : Rect{r.left, r.top, r.right + 1, r.bottom + 1};
    return 1;
}

int CVideoRecoder::GetTrimmingRegion(uint32_t id, tagCAM_RECTANGLE_EX* rectangle) {
    if (!rectangle) return Fail(kRecorderFailureArgument);
    std::lock_guard lock(m_mutex);
    // A channel nobody has named yet has the empty region, which stands for the whole image; the
    // camera reads it before the channel's first start.
    const Channel* channel = Find(id);
    const Rect stored = channel ? channel->region : Rect{};
    // Undoes the widening done when a non-empty region was stored, so the caller reads back the
    // numbers it set.
    const int32_t shrink = stored.Empty() ? 0 : 1;
    *rectangle = {stored.left, stored.top, stored.right - shrink, stored.bottom - shrink};
    return 1;
}

int CVideoRecoder::FlushBuffer(uint32_t id, const char* fileName) {
    std::lock_guard lock(m_mutex);
    Channel* channel = Find(id);
    if (!channel) return Fail(kRecorderFailureArgument);
    if (!fileName || fileName[0] == '\0' || std::strlen(fileName) >= kMoviePathChars) {
        return Fail(kRecorderFailureArgument);
    }
    if (!channel->writer) return 0;
    // The lock is held through WriteBuffered, so no StartRecord can slip in between this check and
    // the write. Other calls that take the lock wait meanwhile.
    if (channel->writer->GetState() != kWriterIdle) return Fail(kRecorderFailureState);
    return channel->writer->WriteBuffered(fileName) ? 1 : 0;
}

uint32_t CVideoRecoder::GetFormat(uint32_t id) {
    std::lock_guard lock(m_mutex);
    const Channel* channel = Find(id);
    // The format is kept after a stop, so it still describes the finished recording.
    return channel ? channel->format : kRecordFormatNone;
}

int CVideoRecoder::YuvConvert(const tagCAM_RECTANGLE_EX* rectangle, const uint8_t* source, uint8_t* destination) {
    if (!source || !destination) return 0;
    int32_t width = m_width;
    int32_t height = m_height;
    // The rectangle's position does not offset the source, which must already begin at the first
    // pixel to convert. An empty size writes nothing and still returns 1.
    if (rectangle) {
        width = rectangle->right - rectangle->left;
        height = rectangle->bottom - rectangle->top;
    }
    ConvertBgr24ToYuv420(source, width, height, destination);
    return 1;
}
