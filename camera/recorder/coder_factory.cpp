/*
 * Returns a function that keeps the clock and makes a new coder at each call, handing the bit rate
 * to the MPEG-1 coder alone.
 */
#include "camera/recorder/coder_factory.h"

#include "camera/recorder/avi_coder.h"
#include "camera/recorder/mpeg_coder.h"
#include "camera/recorder/recorder_types.h"

CoderFactory DefaultCoderFactory(RecorderClock clock) {
    return [clock](uint32_t format, uint32_t bitRate) -> std::unique_ptr<CVCoder> {
        if (format == kRecordFormatAvi) return std::make_unique<CVCAVIR>(clock);
        if (format == kRecordFormatMpeg1) {
            auto coder = std::make_unique<CVCMPEG>(clock);
            coder->SetBitRate(bitRate);
            return coder;
        }
        // Any other format gives null, which the caller must check for.
        return nullptr;
    };
}
