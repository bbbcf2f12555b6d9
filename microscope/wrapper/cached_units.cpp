/*
 * Holds the last known value of simple device parts such as the revolver, shutters and prism, so
 * that reading it needs no device call. CCachedUnit does the caching and event handling, while
 * each derived class supplies a Read and Send pair for its own device function. Send passes !sync
 * because the device functions take an asynchronous flag. After an asynchronous command the cache
 * changes only when the reply triggers a new read.
 */
#include "microscope/wrapper/units.h"

namespace ZephYul::Unit {

void CCachedUnit::Subscribe(CCallbackDispatcher* dispatcher) { dispatcher->Register(m_replyCode, this); }

// The record is ignored and the value read from the device, so a reply and a null refresh take the
// same path. A failed read keeps the old value, but observers are still told.
void CCachedUnit::OnEvent(const tagEVENT_RECORD*) {
    int32_t value = 0;
    if (Read(&value) == YUL_SUCCESS) Store(m_value, value);
    NotifyObservers();
}

// A value equal to the cached one is not sent unless always is set, which helps when the cache may
// be out of date.
bool CCachedUnit::SendValue(int32_t value, bool sync, bool always) {
    if (!always && value == m_value) return true;
    if (Send(value, sync) != YUL_SUCCESS) return false;
    if (sync) m_value = value;
    return true;
}

bool CStepUnit::Next(bool sync) {
    const int32_t current = Cached();
    int32_t position = current + 1;
    // Wraps past the end: with 6 positions, 6 leads to 1.
    if (position > Count()) position = 1;
    return SetPosition(position, sync);
}

bool CStepUnit::Previous(bool sync) {
    const int32_t current = Cached();
    // Both 1 and an unset 0 wrap to the last position.
    return SetPosition(current >= 2 ? current - 1 : Count(), sync);
}

tagYULRESULT CRevolver::Read(int32_t* value) { return Api().yulGetRevolverPosition(Device(), value); }
tagYULRESULT CRevolver::Send(int32_t value, bool sync) { return Api().yulSetRevolverPosition(Device(), !sync, value); }

tagYULRESULT CMirror::Read(int32_t* value) { return Api().yulGetCubePosition(Device(), value); }
tagYULRESULT CMirror::Send(int32_t value, bool sync) { return Api().yulSetCubePosition(Device(), !sync, value); }

tagYULRESULT CCondenser::Read(int32_t* value) { return Api().yulGetCondenserPosition(Device(), value); }
tagYULRESULT CCondenser::Send(int32_t value, bool sync) {
    return Api().yulSetCondenserPosition(Device(), !sync, value);
}

tagYULRESULT CFilter::Read(int32_t* value) { return Api().yulGetLightFilterPosition(Device(), m_target, value); }
tagYULRESULT CFilter::Send(int32_t value, bool sync) {
    return Api().yulSetLightFilterPosition(Device(), !sync, m_target, value);
}

tagYULRESULT CShutter::Read(int32_t* value) { return Api().yulGetShutterStatus(Device(), m_target, value); }
tagYULRESULT CShutter::Send(int32_t value, bool sync) {
    return Api().yulSetShutterStatus(Device(), !sync, m_target, value);
}

tagYULRESULT CBottomPort::Read(int32_t* value) { return Api().yulGetBottomPortStatus(Device(), value); }
tagYULRESULT CBottomPort::Send(int32_t value, bool sync) {
    return Api().yulSetBottomPortStatus(Device(), !sync, value);
}

tagYULRESULT CPrism::Read(int32_t* value) { return Api().yulGetPrismStatus(Device(), value); }
tagYULRESULT CPrism::Send(int32_t value, bool sync) { return Api().yulSetPrismStatus(Device(), !sync, value); }

tagYULRESULT CTopLens::Read(int32_t* value) { return Api().yulGetTopLensPosition(Device(), value); }
tagYULRESULT CTopLens::Send(int32_t value, bool sync) { return Api().yulSetTopLensPosition(Device(), !sync, value); }

}  // namespace ZephYul::Unit
