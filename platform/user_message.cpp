#include "platform/user_message.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex g_handlerMutex;
UserMessageHandler g_handler;

void printToStandardError(UserMessageKind, const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace

void setUserMessageHandler(UserMessageHandler handler) {
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(handler);
}

void showUserMessage(UserMessageKind kind, const std::string& caption, const std::string& text) {
    UserMessageHandler handler;
    {
        // Called outside the lock, so that a handler may replace itself.
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    if (!handler) {
        printToStandardError(kind, caption, text);
        return;
    }
    try {
        handler(kind, caption, text);
    } catch (...) {
        // The message must not be lost with the handler's failure.
        printToStandardError(kind, caption, text);
    }
}

}  // namespace platform
