/*
 * Decides from two check boxes whether a capture is a single picture, a time-lapse or a recording,
 * and works out the timing, size and disk space that go with it. LoadFromSettings fills m_values,
 * the flags and the movie records from the store, clicks and typed text change them, and
 * SaveToSettings writes them back. m_edits keeps the text as typed and m_values the accepted
 * numbers, so a half-typed entry does not reach the estimates. The size text and control states
 * are refreshed only while m_active is set, which OnSetActive does. The dialog model at the end
 * edits its own movie record, which the page takes back through TakeMovieRecord.
 */
#include "controller/pages/timelapse_page.h"

#include <cmath>
#include <cstdio>

#include "controller/app/store_keywords.h"
#include "controller/pages/page_strings.h"
#include "controller/support/controller_log.h"
#include "controller/support/reports.h"
#include "controller/support/string_table.h"

namespace controller::pages {
namespace {

constexpr int kGroupTimelapse = 26;
// Codes the settings store uses for the movie's file type and quality, where the page works with
// small numbers from 0. A quality code that LoadFromSettings does not know becomes 0 and is saved
// back as 71; a file code other than 70 becomes 0 and is saved back as 63.
constexpr int32_t kCodeMpeg = 70, kCodeHigh = 71, kCodeInside = 72, kCodeLow = 73, kCodeAvi = 63;
// First positions of the groups in m_values, m_edits and fields(): start 0 to 2, interval 3 to 5,
// shots 6, total 7 to 9. EditChanged and EditFocusLost also spell these positions out as plain
// numbers, so a new order has to be carried through there too.
constexpr int kStart = 0, kInterval = 3, kShots = 6, kTotal = 7;

constexpr ControlRow kTips[] = {{kTimelapseCheck, 61573},     {kMovieAsTimelapse, 61572},  {kCaptureInMovie, 61839},
                                {kStartHoursEdit, 61570},     {kStartMinutesEdit, 61571},  {kStartSecondsEdit, 61574},
                                {kIntervalHoursEdit, 61575},  {kIntervalMinutesEdit, 61576},
                                {kIntervalSecondsEdit, 61577}, {kShotsEdit, 61578},        {kTotalHoursEdit, 61742},
                                {kTotalMinutesEdit, 61743},   {kTotalSecondsEdit, 61744},  {kMovieSettingsButton, 61834},
                                {kExcitationButton, 61835},   {kStopDuringInterval, 61836}, {kStopDuringCapture, 61837},
                                {kUntilMemoryFull, 61838},    {0, 0}};

// Reads hours, minutes and seconds from three neighbouring entries beginning at first: 1, 2, 3
// gives (1 * 60 + 2) * 60 + 3 = 3723.
int64_t secondsOf(const std::array<int, 10>& v, int first) {
    return (int64_t(v[size_t(first)]) * 60 + v[size_t(first + 1)]) * 60 + v[size_t(first + 2)];
}

std::string removeCommas(std::string text) {
    std::erase(text, ',');
    return text;
}

}  // namespace

// The cut does not round, so GetTotalFileSize adds 0.005 beforehand. A comma follows a digit when
// the number of digits still to come is a multiple of three: 1234567.891 has 6 left after the 1
// and 3 left after the 4, which gives "1,234,567.89". A unit outside 0 to 2 is brought to the
// nearer end.
std::string FormatFileSize(double value, int unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    std::string number = text;
    const size_t point = number.find('.');
    std::string whole = point == std::string::npos ? number : number.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : number.substr(point, 3);
    std::string grouped;
    // A minus sign is passed over when placing commas; otherwise -123, with 3 digits after the
    // sign, would become "-,123".
    const size_t digitsStart = (!whole.empty() && whole[0] == '-') ? 1 : 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        grouped += whole[i];
        const size_t left = whole.size() - i - 1;
        if (i >= digitsStart && left > 0 && left % 3 == 0) grouped += ',';
    }
    static const char* const units[] = {" KB", " MB", " GB"};
    return grouped + fraction + units[std::clamp(unit, 0, 2)];
}

// A row's position is its control id less kStartHoursEdit. parse relies on that, so the rows must
// follow the ids without a gap. Loading, typing and the correction on focus loss all use these
// bounds.
const std::array<TimelapsePage::Field, 10>& TimelapsePage::fields() {
    static const std::array<Field, 10> table{{{kStartHoursEdit, 0, 24, IDS_START_HOURS},
                                              {kStartMinutesEdit, 0, 59, IDS_START_MINUTES},
                                              {kStartSecondsEdit, 0, 59, IDS_START_SECONDS},
                                              {kIntervalHoursEdit, 0, 24, IDS_INTERVAL_HOURS},
                                              {kIntervalMinutesEdit, 0, 59, IDS_INTERVAL_MINUTES},
                                              {kIntervalSecondsEdit, 0, 59, IDS_INTERVAL_SECONDS},
                                              {kShotsEdit, 1, 3000, IDS_IMAGE_QUANTITY},
                                              {kTotalHoursEdit, 0, 1, IDS_TOTAL_HOURS},
                                              {kTotalMinutesEdit, 0, 59, IDS_TOTAL_MINUTES},
                                              {kTotalSecondsEdit, 0, 59, IDS_TOTAL_SECONDS}}};
    return table;
}

TimelapsePage::TimelapsePage(IPageHost& host) : SettingsPage(PageKind::Timelapse, host) { LoadFromSettings(); }

ControlTable TimelapsePage::Tooltips() const { return kTips; }

void TimelapsePage::LoadFromSettings() {
    const app::SettingsStore& s = store();
    m_timelapse = app::GroupIsOn(s, kGroupTimelapse);
    // Translates positions in m_values into the store's own indices. The twin table in
    // SaveToSettings must list the same order, or values would come back in other fields.
    static constexpr int kStoreIndex[10] = {app::kStartHour,     app::kStartMinutes,     app::kStartSeconds,
                                            app::kIntervalHours, app::kIntervalMinutes,  app::kIntervalSeconds,
                                            app::kShots,         app::kTotalHours,       app::kTotalMinutes,
                                            app::kTotalSeconds};
    for (size_t i = 0; i < 10; ++i) {
        const Field& f = fields()[i];
        const int value = s.timeLapse[size_t(kStoreIndex[i])];
        // A stored number outside its range is replaced, not clamped: 75 start minutes become 0.
        // Shots fall back to 1 because 0 is below their minimum.
        m_values[i] = value >= f.minimum && value <= f.maximum ? value : (i == kShots ? 1 : 0);
    }
    m_captureInMovie = s.timeLapse[app::kMovie] != 0;
    m_stopDuringInterval = s.timeLapse[app::kPreviewStop] != 0;
    m_movieAsTimelapse = s.timeLapse[app::kMakeAviFile] != 0;
    m_movie.stopPreviewDuringCapture = s.shutterMovie.moviePreview;
    m_movie.frameRate = s.shutterMovie.frameRate;
    m_movie.fileType = s.shutterMovie.movieFileCode == kCodeMpeg ? 1 : 0;
    m_movie.quality = s.shutterMovie.movieQualityCode == kCodeInside ? 1 : s.shutterMovie.movieQualityCode == kCodeLow ? 2 : 0;
    for (RecordFileRecord& record : m_record) {
        record.untilMemoryFull = s.recordFile.mode;
        record.bufferSize = std::max<int64_t>(s.recordFile.bufferSize, kMinimumBufferSize);
        record.diskFreeSpace = s.recordFile.diskFreePercent;
    }
    m_untilMemoryFull = s.recordFile.mode != 0;
    m_stopDuringCapture = m_movie.stopPreviewDuringCapture != 0;
    rewriteEdits();
}

void TimelapsePage::SaveToSettings() {
    app::SettingsStore& s = store();
    app::SetGroupOn(s, kGroupTimelapse, m_timelapse);
    static constexpr int kStoreIndex[10] = {app::kStartHour,     app::kStartMinutes,    app::kStartSeconds,
                                            app::kIntervalHours, app::kIntervalMinutes, app::kIntervalSeconds,
                                            app::kShots,         app::kTotalHours,      app::kTotalMinutes,
                                            app::kTotalSeconds};
    for (size_t i = 0; i < 10; ++i) s.timeLapse[size_t(kStoreIndex[i])] = m_values[i];
    s.timeLapse[app::kMovie] = m_captureInMovie;
    s.timeLapse[app::kPreviewStop] = m_stopDuringInterval;
    s.timeLapse[app::kMakeAviFile] = m_movieAsTimelapse;
    // The page's check box owns this setting, so the copy in m_movie is brought up to date before
    // it goes to the store.
    m_movie.stopPreviewDuringCapture = m_stopDuringCapture;
    s.shutterMovie.moviePreview = m_movie.stopPreviewDuringCapture;
    s.shutterMovie.frameRate = m_movie.frameRate;
    s.shutterMovie.movieFileCode = m_movie.fileType == 1 ? kCodeMpeg : kCodeAvi;
    s.shutterMovie.movieQualityCode = m_movie.quality == 1 ? kCodeInside : m_movie.quality == 2 ? kCodeLow : kCodeHigh;
    for (RecordFileRecord& record : m_record) record.untilMemoryFull = m_untilMemoryFull;
    s.recordFile.mode = s.recordFile.modeCopy = m_untilMemoryFull;
    // The 64-bit size is capped at INT32_MAX so that narrowing it cannot wrap. Both entries of
    // m_record are given the same values wherever the page writes them, so reading the first is
    // enough.
    s.recordFile.bufferSize = int32_t(std::min<int64_t>(m_record[0].bufferSize, INT32_MAX));
    s.recordFile.diskFreePercent = int32_t(m_record[0].diskFreeSpace);
}

void TimelapsePage::GetTiming(int64_t* startMs, int64_t* intervalMs, int32_t* shots) const {
    *startMs = secondsOf(m_values, kStart) * 1000;
    *intervalMs = secondsOf(m_values, kInterval) * 1000;
    *shots = m_values[kShots];
}

// Gives 0 for a single capture, 1 for a time-lapse series, 2 for a time-lapse movie and 3 for a
// recording. Loading can set both mode flags if the store holds both; the time-lapse flag is asked
// first and wins.
int TimelapsePage::GetCaptureMode() const {
    if (m_timelapse) return m_movieAsTimelapse ? 2 : 1;
    return m_captureInMovie ? 3 : 0;
}

double TimelapsePage::GetTotalTime() const {
    const double seconds = double(secondsOf(m_values, kTotal));
    // A recording counts as at least one second, so the size estimate is not taken over zero time.
    // CheckDiskFreeSpace tests the entered time directly and still sees a total of 0.
    return m_captureInMovie ? std::max(seconds, 1.0) : seconds;
}

MovieRecord TimelapsePage::GetMovieSettings() {
    m_movie.stopPreviewDuringCapture = m_stopDuringCapture;
    return m_movie;
}

RecordFileRecord TimelapsePage::GetRecordFileSettings() {
    for (RecordFileRecord& record : m_record) record.untilMemoryFull = m_untilMemoryFull;
    return m_record[0];
}

// Takes the size as given; the minimum is applied only when LoadFromSettings reads it back from
// the store.
void TimelapsePage::SetRecordBufferSize(int64_t bytes) {
    for (RecordFileRecord& record : m_record) record.bufferSize = bytes;
}

// Splits a total such as 3725 into 1, 2 and 5. The hours are not held to their field's maximum of
// 1, so a three-hour series shows 3.
void TimelapsePage::storeTotalSeconds(int64_t seconds) {
    m_values[kTotal] = int(seconds / 3600);
    m_values[kTotal + 1] = int(seconds / 60 % 60);
    m_values[kTotal + 2] = int(seconds % 60);
    for (int i = kTotal; i < 10; ++i) m_edits[size_t(i)] = std::to_string(m_values[size_t(i)]);
}

void TimelapsePage::UpdateTotalTime() {
    // In a recording the total is the user's input and must not be overwritten by a computed one.
    if (m_captureInMovie) return;
    double t = 0.0;
    const int kind = m_host.Capture().EstimateCaptureTime(&t);
    const double start = double(secondsOf(m_values, kStart));
    const double interval = double(secondsOf(m_values, kInterval));
    const double shots = m_values[kShots];
    // Kinds 0 and 3 count the capture time once per shot and leave the interval out; the others
    // count the gaps between shots plus one capture time. With start 10 s, interval 60 s, 5 shots
    // and t = 500 ms, the first form gives 0.5 * 5 + 10 = 12.5, stored as 13, and the second 10 +
    // 60 * 4 + 0.5 = 250.5, stored as 251, or 0:04:11.
    const double total = (kind == 0 || kind == 3) ? t / 1000.0 * shots + start : start + interval * (shots - 1) + t / 1000.0;
    storeTotalSeconds(int64_t(std::floor(total + 0.5)));
}

std::optional<ClipRect> TimelapsePage::clipOfStill() {
    CAbstractCameraManager* camera = manager();
    if (camera == nullptr) return std::nullopt;  // no camera yet: nothing to ask
    int32_t width = 0, height = 0;
    if (!camera->GetStillImageSize(&width, &height)) {
        ReportMessage(1, IDS_CAPTURE_FAILED, kShowBox);
        width = height = 0;
    }
    // Right and bottom are inclusive, hence the - 1 here and the + 1 in the estimates. After a
    // failed size query the rectangle starts as 0, 0, -1, -1, which works out to a width and
    // height of 0.
    ClipRect clip{0, 0, width - 1, height - 1};
    camera->GetClipRect(&clip, width, height, 1);
    return clip;
}

double TimelapsePage::EstimateMovieSize() {
    const std::optional<ClipRect> found = clipOfStill();
    if (!found) return 0.0;
    const ClipRect& clip = *found;
    // A rectangle is found only when manager() returned a camera, which is why the pointer is not
    // tested again.
    CAbstractCameraManager* camera = manager();
    double kilobytes = 0.0;
    if (!camera->EstimateRecordSize(&kilobytes, clip.right - clip.left + 1, clip.bottom - clip.top + 1, GetTotalTime()))
        kilobytes = 0.0;
    return kilobytes;
}

// Outside a recording this counts uncompressed pixels, and a time-lapse movie is counted the same
// way, as shots times one picture. A 1600 x 1200 picture at 24 bits comes to 1600 * 1200 * 3 /
// 1024 = 5625 KB.
double TimelapsePage::EstimateTotalSize() {
    if (m_captureInMovie) return EstimateMovieSize();
    const std::optional<ClipRect> found = clipOfStill();
    if (!found) return 0.0;
    const ClipRect& clip = *found;
    int bytesPerPixel = m_host.CaptureBitDepth() / 8;
    // Grayscale leaves one channel of three: 24 bits go from 3 bytes to 1, and 48 bits from 6 to
    // 2. The depth of a monochrome camera is not divided.
    if (m_host.GrayscaleOn() && !monochrome()) bytesPerPixel /= 3;
    const double count = m_timelapse ? m_values[kShots] : 1;
    return double(clip.right - clip.left + 1) * double(clip.bottom - clip.top + 1) * bytesPerPixel * count / 1024.0;
}

double TimelapsePage::GetTotalFileSize(int* unit) {
    const double s = EstimateTotalSize();
    if (s / 1048576.0 >= 1.0) return *unit = 2, s / 1048576.0 + 0.005;
    if (s / 1024.0 >= 1.0) return *unit = 1, s / 1024.0 + 0.005;
    return *unit = 0, s + 0.005;
}

void TimelapsePage::UpdateTotalFileSizeText() {
    // The estimate queries the camera and can open a message box, so it is left out while the page
    // is inactive; OnSetActive makes up for it.
    if (!m_active) return;
    int unit = 0;
    const double value = GetTotalFileSize(&unit);
    m_sizeText = FormatFileSize(value, unit);
    Changed();
}

int TimelapsePage::CheckDiskFreeSpace() {
    if (secondsOf(m_values, kTotal) < 1) return 1;
    // The room is looked for where the recording is written.
    const std::string folder = m_host.RecordFolder();
    const std::optional<uint64_t> free = m_host.FreeBytes(folder);
    if (!free) {
        WriteLog(1, "Error : the free space of " + folder + " is not known; the capture goes on");
        return 0;
    }
    // Recording until the memory is full has no planned size, so only the fixed reserve is asked
    // for.
    if (m_untilMemoryFull) return *free < kMemoryFullReserve ? 2 : 0;
    // Kilobytes to bytes, then doubled as a margin: an estimate of 102400 KB asks for 209715200
    // free bytes.
    const double needed = EstimateMovieSize() * 1024.0 * 2.0;
    return double(*free) < needed ? 2 : 0;
}

// Acts on the recording flag while that is on, otherwise on the time-lapse movie flag.
// checkMovieOption can therefore pass 0 without knowing which of the two is in use.
void TimelapsePage::SetMovieOption(int value) {
    if (m_captureInMovie) m_captureInMovie = value != 0;
    else m_movieAsTimelapse = value != 0;
    UpdateControlStates();
    Changed();
}

// Asks before it changes the bit depth or the capture size for a movie. A refusal clears the
// option and leaves at once, so a caller has to read the flags again afterwards, as ClickCheck
// does with m_captureInMovie.
void TimelapsePage::checkMovieOption() {
    if (!m_movieAsTimelapse && !m_captureInMovie) return;
    const int depth = m_host.CaptureBitDepth();
    if (depth == 16 || depth == 48) {
        if (!m_host.AskYesNo(LoadControllerString(IDS_MOVIE_NEEDS_8BIT))) {
            SetMovieOption(0);
            return;
        }
        m_host.SetBitsPerChannel16(false);
    }
    const int size = m_host.Capture().CaptureSizeIndex();
    if (size == 5 || size == 6) {
        if (!m_host.AskYesNo(LoadControllerString(m_captureInMovie ? IDS_MOVIE_SIZE : IDS_TIMELAPSE_MOVIE_SIZE))) {
            SetMovieOption(0);
            return;
        }
        m_host.Capture().ChooseCaptureSize(4);
    }
    UpdateTotalFileSizeText();
}

bool TimelapsePage::Checked(int32_t control) const {
    switch (control) {
    case kTimelapseCheck: return m_timelapse;
    case kMovieAsTimelapse: return m_movieAsTimelapse;
    case kCaptureInMovie: return m_captureInMovie;
    case kStopDuringInterval: return m_stopDuringInterval;
    case kStopDuringCapture: return m_stopDuringCapture;
    case kUntilMemoryFull: return m_untilMemoryFull;
    default: return false;
    }
}

void TimelapsePage::ClickCheck(int32_t control, bool checked) {
    switch (control) {
    case kTimelapseCheck:
        // The two modes exclude each other. The other flag is cleared before checkMovieOption
        // runs, so that its questions and SetMovieOption act on the new mode.
        m_captureInMovie = false;
        m_timelapse = checked;
        checkMovieOption();
        if (m_timelapse) {
            m_values[kShots] = std::clamp(m_values[kShots], 1, 3000);
            m_edits[kShots] = std::to_string(m_values[kShots]);
            UpdateTotalTime();
            UpdateTotalFileSizeText();
        }
        break;
    case kCaptureInMovie:
        m_timelapse = false;
        m_captureInMovie = checked;
        checkMovieOption();
        if (m_captureInMovie) {
            // The total may still be one that UpdateTotalTime computed for a series, beyond what a
            // recording accepts: 3:00:00 becomes 1:00:00 here.
            m_values[kTotal] = std::clamp(m_values[kTotal], 0, 1);
            m_values[kTotal + 1] = std::clamp(m_values[kTotal + 1], 0, 59);
            m_values[kTotal + 2] = std::clamp(m_values[kTotal + 2], 0, 59);
            rewriteEdits();
            UpdateTotalFileSizeText();
        }
        break;
    case kMovieAsTimelapse:
        m_movieAsTimelapse = checked;
        checkMovieOption();
        break;
    case kStopDuringCapture:
        m_stopDuringCapture = checked;
        // Only switching this off is questioned; a no puts the check back.
        if (!checked && !m_host.AskYesNo(LoadControllerString(IDS_STOP_PREVIEW_QUESTION))) m_stopDuringCapture = true;
        break;
    case kStopDuringInterval: m_stopDuringInterval = checked; break;
    case kUntilMemoryFull: m_untilMemoryFull = checked; break;
    default: return;
    }
    UpdateControlStates();
    Changed();
}

void TimelapsePage::TakeMovieRecord(const MovieRecord& record) {
    // The page's own preview flag survives the dialog, whatever the returned record holds.
    const int stop = m_movie.stopPreviewDuringCapture;
    m_movie = record;
    m_movie.stopPreviewDuringCapture = stop;
    UpdateTotalFileSizeText();
    Changed();
}

void TimelapsePage::rewriteEdits() {
    for (size_t i = 0; i < 10; ++i) m_edits[i] = std::to_string(m_values[i]);
}

// Writes the number even when it returns false, because EditFocusLost clamps that number. Commas
// are dropped from the shots text, so "1,200" is read as "1200".
bool TimelapsePage::parse(int32_t control, int* value) const {
    const size_t index = size_t(control - kStartHoursEdit);
    const std::string text = control == kShotsEdit ? removeCommas(m_edits[index]) : m_edits[index];
    *value = app::ParseLeadingInt(text);
    return *value >= fields()[index].minimum && *value <= fields()[index].maximum;
}

void TimelapsePage::EditChanged(int32_t control, const std::string& text) {
    if (control < kStartHoursEdit || control > kTotalSecondsEdit) return;
    m_edits[size_t(control - kStartHoursEdit)] = text;
    if (!m_active) return;
    // In a time-lapse the total edits show a computed result, so a change there is not input.
    // Interval and shots play no part in a recording.
    if (control >= kTotalHoursEdit && m_timelapse) return;
    if (control >= kIntervalHoursEdit && control <= kShotsEdit && m_captureInMovie) return;
    // Parsing goes into a copy, so one field out of range leaves m_values untouched. Start minutes
    // typed as 70 keep the earlier number in use until EditFocusLost turns them into 59.
    std::array<int, 10> parsed = m_values;
    auto valid = [&](int first, int last) {
        bool ok = true;
        // parse stands before "&& ok" so that the remaining fields are still read after one has
        // failed.
        for (int i = first; i <= last; ++i) ok = parse(kStartHoursEdit + i, &parsed[size_t(i)]) && ok;
        return ok;
    };
    if (!valid(kStart, kStart + 2)) return;
    const int mode = GetCaptureMode();
    if (mode == 1 || mode == 2) {
        if (!valid(kInterval, kShots)) return;
        for (int i = kStart; i <= kShots; ++i) m_values[size_t(i)] = parsed[size_t(i)];
        UpdateTotalTime();
        UpdateTotalFileSizeText();
    } else if (mode == 3) {
        if (!valid(kTotal, kTotal + 2)) return;
        for (int i : {0, 1, 2, 7, 8, 9}) m_values[size_t(i)] = parsed[size_t(i)];
        UpdateTotalFileSizeText();
    }
    Changed();
}

// Corrects the fields the current mode uses. If several are out of range, all are clamped but only
// the last one's notice is shown; if none is, nothing is written.
void TimelapsePage::EditFocusLost() {
    if (!m_timelapse && !m_captureInMovie) return;
    std::vector<int> group = {0, 1, 2};
    if (m_timelapse) group.insert(group.end(), {3, 4, 5, 6});
    else group.insert(group.end(), {7, 8, 9});
    std::string notice;
    std::array<int, 10> corrected = m_values;
    for (int i : group) {
        const Field& f = fields()[size_t(i)];
        int value = 0;
        if (!parse(f.control, &value)) {
            value = std::clamp(value, f.minimum, f.maximum);
            notice = FormatRangeMessage(f.control, f.name, f.minimum, f.maximum);
        }
        corrected[size_t(i)] = value;
    }
    if (notice.empty()) return;
    for (int i : group) m_values[size_t(i)] = corrected[size_t(i)];
    rewriteEdits();
    // During shutdown the corrected values are kept, but no estimate is made and no notice opens.
    if (!m_host.ShuttingDown()) {
        UpdateTotalTime();
        UpdateTotalFileSizeText();
        Changed();
        m_host.ShowNotice(notice);
    }
    Changed();
}

void TimelapsePage::UpdateControlStates() {
    if (!m_active) return;
    const bool stopped = m_host.LiveViewStopped();
    auto set = [&](std::initializer_list<int32_t> ids, bool on) {
        for (int32_t id : ids) SetEnabled(id, !stopped && on);
    };
    const bool neither = !m_timelapse && !m_captureInMovie;
    // One index serves an edit and its up-down: 0 to 2 belong to both modes, 3 to 6 to the
    // time-lapse, 7 to 9 to the recording.
    for (int i = 0; i < 10; ++i) {
        const bool on = i < 3 ? !neither : i < 7 ? m_timelapse : m_captureInMovie;
        SetEnabled(kStartHoursEdit + i, !stopped && on);
        SetEnabled(kFirstSpin + i, !stopped && on);
    }
    set({kTimelapseCheck, kCaptureInMovie}, true);
    set({kMovieAsTimelapse, kStopDuringInterval}, m_timelapse);
    set({kMovieSettingsButton, kExcitationButton}, !neither);
    set({kStopDuringCapture, kUntilMemoryFull}, m_captureInMovie);
    if (stopped) return;
    // Has to follow the general rules above because it overrides them. A session started for TWAIN
    // offers no movie, so the flags are cleared too, and the next test then disables the movie
    // settings button.
    if (m_host.StartedForTwain()) {
        m_movieAsTimelapse = m_captureInMovie = false;
        SetEnabled(kMovieAsTimelapse, false);
        SetEnabled(kCaptureInMovie, false);
    }
    if (!m_movieAsTimelapse && !m_captureInMovie) SetEnabled(kMovieSettingsButton, false);
}

void TimelapsePage::OnSetActive() {
    // Must come first: UpdateTotalFileSizeText and UpdateControlStates return at once while it is
    // false.
    m_active = true;
    rewriteEdits();
    UpdateTotalTime();
    UpdateTotalFileSizeText();
    UpdateControlStates();
    Changed();
}

app::SeriesPlan TimelapsePage::SeriesPlan() const {
    app::SeriesPlan plan;
    plan.mode = GetCaptureMode();
    int64_t start = 0, interval = 0;
    int32_t shots = 1;
    GetTiming(&start, &interval, &shots);
    plan.firstDueMs = start;
    plan.intervalMs = double(interval);
    // A recording is one item, whatever number the shots field still holds.
    plan.totalCount = plan.mode == app::kSeriesRecording ? 1 : shots;
    return plan;
}

// Reads the members directly, since GetMovieSettings and GetRecordFileSettings update the page's
// records and cannot be called from a const method. The preview flag comes from
// m_stopDuringCapture because the copy in m_movie can lag behind a click.
void TimelapsePage::FillCaptureSettings(CaptureSettings& capture) const {
    capture.timelapseCaptureMode = GetCaptureMode();
    capture.previewStoppedDuringInterval = IsPreviewStoppedDuringInterval();
    capture.movieIsMpeg = m_movie.fileType == 1;
    capture.movieQuality = m_movie.quality;
    capture.movieFrameRate = m_movie.frameRate;
    capture.recordUntilMemoryFull = m_untilMemoryFull;
    capture.recordBufferSize = uint32_t(std::clamp<int64_t>(m_record[0].bufferSize, 0, UINT32_MAX));
    capture.recordDiskMarginKb = int32_t(m_record[0].diskFreeSpace);
    capture.recordTotalSeconds = GetTotalTime();
    capture.stopPreviewDuringCapture = m_stopDuringCapture;
}

// ---- movie dialog ----

int MovieDialogModel::InitialRateItem() const {
    const std::string rate = std::to_string(m_record.frameRate);
    // Leading digits are tried first: 24 finds item 0, 3 finds 30 and 5 finds 50.
    for (int i = 0; i < 5; ++i)
        if (std::to_string(kRates[i]).rfind(rate, 0) == 0) return i;
    // Otherwise the nearer neighbour is chosen and a tie goes to the lower one: 40 lies 10 from
    // both 30 and 50 and gives 30, while 45 gives 50. A rate beyond the list with no digit match,
    // such as 10 or 70, ends at item 0.
    if (m_record.frameRate > kRates[0]) {
        for (int i = 0; i + 1 < 5; ++i) {
            if (m_record.frameRate > kRates[i] && m_record.frameRate < kRates[i + 1])
                return m_record.frameRate - kRates[i] <= kRates[i + 1] - m_record.frameRate ? i : i + 1;
        }
    }
    return 0;
}

// The clamped rate is stored in either case: 0 becomes 1 and 75 becomes 60. During shutdown the
// correction is made without a notice.
std::optional<std::string> MovieDialogModel::RateEditFocusLost(const std::string& text, bool shuttingDown) {
    AddPageStrings();
    const int typed = app::ParseLeadingInt(text);
    const int value = std::clamp(typed, kMinimumRate, kMaximumRate);
    m_record.frameRate = value;
    if (value == typed || shuttingDown) return std::nullopt;
    return FormatRangeMessage(1344, IDS_MOVIE_FRAME_RATE, kMinimumRate, kMaximumRate);
}

}  // namespace controller::pages
