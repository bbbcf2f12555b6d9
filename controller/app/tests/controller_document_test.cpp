// The document's registry values: the program folder at every start, the camera names when
// they changed.
#include <gtest/gtest.h>

#include "controller/app/controller_document.h"
#include "controller/support/settings_access.h"
#include "platform/registry.h"

namespace controller::app {
namespace {

std::string stored(const char* value) {
    return platform::registryGetString(platform::RegistryRoot::CurrentUser, kZephRegistryKey, value).value_or("<none>");
}

TEST(ControllerDocument, RegistryValuesFollowTheCameras) {
    WriteStartupRegistryValues("/opt/zeph", "Vorn:1", "Xalo:1");
    EXPECT_EQ("/opt/zeph/", stored(kControllerDirValue));
    EXPECT_EQ("Vorn:1;Xalo:1", stored(kCameraNameValue));
    WriteStartupRegistryValues("/opt/zeph", "Vorn:1", "");  // the second camera went away
    EXPECT_EQ("Vorn:1", stored(kCameraNameValue));
    EXPECT_EQ("Vorn:1", CameraNamesText("Vorn:1", ""));
}

}  // namespace
}  // namespace controller::app
