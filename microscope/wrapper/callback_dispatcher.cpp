/*
 * Keeps a set of receivers per item code and passes each record to those registered for its code.
 * It works on a copy of the set, so OnEvent may itself call Register without deadlocking; the
 * pointers are not owned and must outlive the dispatch.
 */
#include "microscope/wrapper/callback_dispatcher.h"

#include <vector>

namespace ZephYul {

bool CCallbackDispatcher::Register(int32_t code, ICallbackReceiver* receiver) {
    if (code < 1) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_receivers[code].insert(receiver).second;
}

void CCallbackDispatcher::Dispatch(const tagEVENT_RECORD* record) {
    if (!record) return;
    std::vector<ICallbackReceiver*> receivers;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_receivers.find(record->item);
        if (found == m_receivers.end()) return;
        receivers.assign(found->second.begin(), found->second.end());
    }
    for (ICallbackReceiver* receiver : receivers) receiver->OnEvent(record);
}

}  // namespace ZephYul
