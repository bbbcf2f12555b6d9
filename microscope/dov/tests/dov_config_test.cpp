// The upright configuration tables: file and slot rules, a round trip through a new table, and
// names kept at their full length.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "microscope/dov/tests/dov_client.h"

using dovtest::DovFixture;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Folder(const char* name) {
    const std::string folder = ::testing::TempDir() + name;
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    return folder;
}

}  // namespace

TEST_F(DovFixture, ConfigurationNamesAndUnits) {
    const std::string folder = Folder("DovNames");
    EXPECT_EQ(yulReadConfigurationData(device, 0, 0, ""), 3);
    EXPECT_EQ(yulReadConfigurationData(device, 0, 0, folder.c_str()), 3);  // no file there
    EXPECT_EQ(yulReadConfigurationData(device, 7, 0, folder.c_str()), 3);  // no such unit
    EXPECT_EQ(yulWriteConfigurationData(device, 12, 0, folder.c_str()), 3);
}

TEST_F(DovFixture, ConfigurationRoundTripThroughANewTable) {
    const std::string folder = Folder("DovRoundTrip");
    const std::string longName = "PLANAPO 100X OIL " + std::string(60, 'Z');  // longer than 32 bytes
    ASSERT_EQ(yulSetObjectiveLensName(device, 3, 99, longName.c_str()), 0);
    ASSERT_EQ(yulSetObjectiveLensMagnification(device, 3, 100000), 0);
    ASSERT_EQ(yulSetCubeName(device, 1, 32, "GFP"), 0);
    // Nothing loaded: the write makes a table with every label and the values find their columns.
    ASSERT_EQ(yulWriteConfigurationData(device, 0, 0, folder.c_str()), 0);
    const std::string text = ReadAll(folder + "/YulDov.ini");
    EXPECT_NE(text.find("OB-Name,OB-Mag"), std::string::npos);
    EXPECT_NE(text.find(longName), std::string::npos);

    // A second device reads it back.
    void* other = nullptr;
    int32_t transport = YUL_OBJECT_RS232C;
    ASSERT_EQ(yulCreate(&other, YUL_OBJECT_UPRIGHT_MICROSCOPE, 1, &transport), 0);
    ASSERT_EQ(yulReadConfigurationData(other, 0, 0, folder.c_str()), 0);
    char name[128] = {};
    int32_t length = 127;
    ASSERT_EQ(yulGetObjectiveLensName(other, 3, &length, name), 0);
    EXPECT_EQ(std::string(name), longName);
    length = 127;
    ASSERT_EQ(yulGetCubeName(other, 1, &length, name), 0);
    EXPECT_STREQ(name, "GFP");
    yulRelease(other, 0, nullptr);
}

TEST_F(DovFixture, ConfigurationFileNamesMatchWhateverTheirCase) {
    const std::string folder = Folder("DovCase");
    {
        std::ofstream out(folder + "/yuldov.INI", std::ios::binary);
        out << "File Version,01.00.00.00\r\nCube-Name,OB-Name\r\nDAPI,PLAN 4X\r\n";
    }
    // The folder keeps its case; the file name is matched case-blind.
    ASSERT_EQ(yulReadConfigurationData(device, 0, 0, folder.c_str()), 0);
    char name[128] = {};
    int32_t length = 127;
    ASSERT_EQ(yulGetObjectiveLensName(device, 1, &length, name), 0);
    EXPECT_STREQ(name, "PLAN 4X");
    length = 127;
    ASSERT_EQ(yulGetCubeName(device, 1, &length, name), 0);
    EXPECT_STREQ(name, "DAPI");
}
