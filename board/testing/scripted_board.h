#pragma once
// A scripted board device for tests: it serves one board device name in this process and keeps
// the driver's contract (pended notification requests, NT status codes, exact read lengths,
// register windows, camera-link send and receive registers, table blocks in mapped memory) with a
// small camera model behind the camera link. Tests drive it: raise notifications, complete image
// reads, choose how the camera acknowledges, refuse or hold requests, and look at what was sent.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/device.h"

namespace zeph::testing {

class ScriptedBoard {
public:
    // How the camera answers a parameter step.
    enum class Ack {
        Normal,       // acknowledges, accepts, no error
        None,         // never acknowledges
        NotAccepted,  // acknowledges but the send status says "not accepted"
        CameraError,  // acknowledges and accepts, but reports an error in the send status
        WrongEcho,    // a read answer echoes another word index
    };

    struct Sent {
        uint32_t code;
        std::vector<uint8_t> input;
    };

    static constexpr uint32_t kBoardWindowBytes = 0x4000;
    static constexpr uint32_t kBridgeWindowBytes = 0x100;

    // Serves `deviceName` until destroyed. `driverFile` is the file the provider names as the
    // driver's (for its version record); empty for none.
    explicit ScriptedBoard(std::string deviceName = "\\\\.\\YulAd0", std::string driverFile = {});
    ~ScriptedBoard();
    ScriptedBoard(const ScriptedBoard&) = delete;
    ScriptedBoard& operator=(const ScriptedBoard&) = delete;

    // ---- notifications ----
    // Completes the oldest pended notification request with the record, or keeps the record for
    // the next request when none is pended.
    void notify(uint32_t message, int32_t wparam, int32_t lparam);
    // Puts `code` in the camera-link notification register and notifies 1231.
    void raiseCameraCode(uint16_t code);
    size_t pendedNotifications() const;
    bool waitPendedNotifications(size_t count, uint32_t timeoutMs) const;
    // How many times the notification register was read, and a bounded wait for a count.
    int codeReads() const;
    bool waitCodeReads(int count, uint32_t timeoutMs) const;

    // ---- camera model ----
    void setAck(Ack ack);
    uint16_t cameraWord(uint32_t number, uint16_t index) const;  // by read number
    void setCameraWord(uint32_t number, uint16_t index, uint16_t value);
    // GET_SEND_STATUS flag 3 answers "busy" this many times after an instruction; -1: always.
    void setInstructionBusyPolls(int polls);
    std::vector<uint16_t> commandWords() const;
    std::vector<uint16_t> table(uint32_t index) const;

    // ---- image reads ----
    size_t pendingReads() const;
    bool waitPendingReads(size_t count, uint32_t timeoutMs) const;
    // Fills and completes the oldest pending read, then notifies 1224 when `notifyDone`.
    bool completeRead(const std::function<void(std::span<uint8_t>)>& fill, bool notifyDone = true);

    // ---- registers ----
    uint32_t reg(uint32_t space, uint32_t offset) const;
    void setReg(uint32_t space, uint32_t offset, uint32_t value);

    // ---- requests ----
    std::vector<Sent> sent(uint32_t code) const;
    size_t count(uint32_t code) const;
    void clearLog();
    // Every later request with `code` completes with `status` (kStatusSuccess to stop refusing).
    void refuse(uint32_t code, uint32_t status);
    // Holds requests with `code` inside the device until release(); waitHeld tells when one is held.
    void hold(uint32_t code);
    bool waitHeld(uint32_t timeoutMs) const;
    void release();

    void setDriverInfo(uint64_t firmware, uint64_t bridge);
    // Blocks of driver memory currently mapped.
    int mappedBlocks() const;
    int opens() const;
    bool isOpen() const;

    class File;

private:
    friend class File;
    void dispatch(const std::shared_ptr<platform::DeviceRequest>& request);
    void handleIoControl(const std::shared_ptr<platform::DeviceRequest>& request);
    void handleRead(const std::shared_ptr<platform::DeviceRequest>& request);
    void commandWordLocked(uint16_t word);
    void notifyLocked(uint32_t message, int32_t wparam, int32_t lparam);
    void raiseCodeLocked(uint16_t code);
    void closed();

    std::string name_;
    int providerId_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;

    std::deque<std::shared_ptr<platform::DeviceRequest>> waits_;
    std::deque<std::array<int32_t, 3>> queuedNotifications_;
    std::deque<std::shared_ptr<platform::DeviceRequest>> reads_;
    uint16_t notificationCode_ = 0;
    int codeReads_ = 0;

    Ack ack_ = Ack::Normal;
    std::map<std::pair<uint32_t, uint16_t>, uint16_t> cameraWords_;
    uint16_t sendNumber_ = 0, sendIndex_ = 0, sendValue_ = 0;
    bool sendRequest_ = false;
    bool accepted_ = false;
    uint32_t errorField_ = 0;
    bool sendDone_ = false;
    int busyPolls_ = 0;
    int busyLeft_ = 0;
    bool received_ = false;
    uint32_t receiveSecond_ = 0;
    uint32_t receiveField_ = 0;
    uint16_t receiveNumber_ = 0, receiveIndex_ = 0, receiveValue_ = 0;
    std::vector<uint16_t> commandWords_;
    std::vector<std::vector<uint16_t>> tables_;

    uint32_t preparedPackets_ = 0;
    uint32_t preparedPacketBytes_ = 0;

    std::vector<uint32_t> boardWindow_;
    std::vector<uint32_t> bridgeWindow_;

    std::vector<Sent> log_;
    std::map<uint32_t, uint32_t> refusals_;
    uint32_t heldCode_ = 0;
    bool holding_ = false;
    int heldCount_ = 0;

    uint64_t firmware_ = 0x0001000200030004ull;
    uint64_t bridge_ = 0x474C494400000001ull;
    int mappedBlocks_ = 0;
    int opens_ = 0;
    bool open_ = false;
};

}  // namespace zeph::testing
