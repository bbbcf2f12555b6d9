#pragma once
// Messages for the user from code that has no window. A windowed program installs a handler
// that hands the text to its UI thread; without one the text goes to standard error.
#include <functional>
#include <string>

namespace platform {

enum class UserMessageKind { Information, Warning, Error };

using UserMessageHandler = std::function<void(UserMessageKind, const std::string& caption, const std::string& text)>;

void setUserMessageHandler(UserMessageHandler handler);
// Never blocks on the user: the handler must only queue the message.
void showUserMessage(UserMessageKind kind, const std::string& caption, const std::string& text);

}  // namespace platform
