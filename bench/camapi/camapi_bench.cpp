// What the C interface adds to a call: a setter and getter round trip through CAM_EXP_SetIsoEx
// and CAM_EXP_GetIsoEx against the same two calls made directly on the camera object; and a
// getter called through the interface by 1, 2, 4 and 8 threads at once, where the handle check
// must not make the threads wait for each other (per-call wall time, whole-process CPU time).
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "bench/support/run_order.h"
#include "camera/api/cam_api_seam.h"
#include "camera/api/tests/fake_camera.h"
#include "camera/include/camstack.h"

namespace {

// A camera whose ISO operations only store and read a value, so that the call path is measured.
class IsoCamera : public cam_api_test::FakeCamera {
public:
    using FakeCamera::FakeCamera;
    int SetEXPIso(int, int32_t value) override {
        m_iso = value;
        return 1;
    }
    int GetEXPIso(int, int32_t* value) override {
        *value = m_iso;
        return 1;
    }

private:
    int32_t m_iso = 0;
};

CAM_HANDLE CreateIsoCamera() {
    cam_api::SetCameraFactory([](CameraModelKind kind, uint32_t bytes) -> std::unique_ptr<CCameraCore> {
        return std::make_unique<IsoCamera>(kind, bytes, std::map<int32_t, cam_api_test::FakeBoard>{{0, {}}});
    });
    return CAM_CreateCameraEx("Vorn:1", 1);
}

void BM_CameraObjectDirect(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    CAM_HANDLE handle = CreateIsoCamera();
    CCameraCore* camera = static_cast<CCameraCore*>(handle);
    int32_t value = 0, iso = 100;
    for (auto _ : state) {
        camera->SetEXPIso(1, iso);
        camera->GetEXPIso(1, &value);
        benchmark::DoNotOptimize(value);
        iso ^= 300;
    }
    CAM_DeleteCameraEx(handle, 1);
}
BENCHMARK(BM_CameraObjectDirect);

void BM_ThroughCInterface(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    CAM_HANDLE handle = CreateIsoCamera();
    int32_t value = 0, iso = 100;
    for (auto _ : state) {
        CAM_EXP_SetIsoEx(handle, 1, iso);
        CAM_EXP_GetIsoEx(handle, 1, &value);
        benchmark::DoNotOptimize(value);
        iso ^= 300;
    }
    CAM_DeleteCameraEx(handle, 1);
}
BENCHMARK(BM_ThroughCInterface);

// Each thread reads the ISO value through the C interface; the camera is made before the threads
// start their loops and deleted after they all ended (the benchmark's own start and end barriers).
std::atomic<CAM_HANDLE> g_shared{nullptr};

void BM_GetterOnThreads(benchmark::State& state) {
    if (state.thread_index() == 0) g_shared.store(CreateIsoCamera());
    int32_t value = 0;
    for (auto _ : state) {
        CAM_EXP_GetIsoEx(g_shared.load(std::memory_order_relaxed), 1, &value);
        benchmark::DoNotOptimize(value);
    }
    if (state.thread_index() == 0) CAM_DeleteCameraEx(g_shared.exchange(nullptr), 1);
}
BENCHMARK(BM_GetterOnThreads)->ThreadRange(1, 8)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
