#include "board/common/cover_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/tests/support/test_env.h"

namespace {

// The counter folder is the current folder at the first use in the process: every case of this
// suite runs with a scratch folder current, so that no case writes into the program's folder.
class CoverFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char buffer[4096];
        previous_ = getcwd(buffer, sizeof buffer) ? buffer : "";
        folder_ = testenv::makeTempFolder("cover");
        ASSERT_EQ(chdir(folder_.c_str()), 0);
        // Capture the folder now, whatever case runs first.
        (void)ReadCoverSequence(0);
    }
    static void TearDownTestSuite() {
        if (!previous_.empty()) (void)chdir(previous_.c_str());
    }

    static std::string fileText(const std::string& name) {
        std::ifstream in(folder_ + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static inline std::string folder_;
    static inline std::string previous_;
};

TEST_F(CoverFiles, MissingFilesReadAsZero) {
    EXPECT_EQ(ReadCoverSequence(9001), 0);
    EXPECT_EQ(ReadCoverSync(9001), 0.0);
}

TEST_F(CoverFiles, ValuesRoundTripAsText) {
    EXPECT_EQ(WriteCoverSequence(3, -1234567), 0);
    EXPECT_EQ(fileText("CoverSequence3.cov"), "-1234567");
    EXPECT_EQ(ReadCoverSequence(3), -1234567);

    EXPECT_EQ(WriteCoverSync(3, 2.5), 0);
    EXPECT_EQ(fileText("CoverSync3.cov"), "2.500000");
    EXPECT_DOUBLE_EQ(ReadCoverSync(3), 2.5);

    // Each number has its own file.
    EXPECT_EQ(WriteCoverSequence(4, 7), 0);
    EXPECT_EQ(ReadCoverSequence(3), -1234567);
    EXPECT_EQ(ReadCoverSequence(4), 7);
}

TEST_F(CoverFiles, FileWithoutANumberReadsAsZero) {
    std::ofstream(folder_ + "/CoverSequence5.cov") << "not a number";
    std::ofstream(folder_ + "/CoverSync5.cov") << "";
    EXPECT_EQ(ReadCoverSequence(5), 0);
    EXPECT_EQ(ReadCoverSync(5), 0.0);
}

TEST_F(CoverFiles, FolderStaysTheOneCapturedFirst) {
    const std::string elsewhere = testenv::makeTempFolder("elsewhere");
    ASSERT_EQ(chdir(elsewhere.c_str()), 0);
    EXPECT_EQ(WriteCoverSequence(6, 66), 0);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    EXPECT_EQ(fileText("CoverSequence6.cov"), "66");
    EXPECT_NE(access((elsewhere + "/CoverSequence6.cov").c_str(), F_OK), 0);
}

TEST_F(CoverFiles, WriteThatCannotOpenReportsTheError) {
    // A folder in the file's place makes the open fail.
    ASSERT_EQ(mkdir((folder_ + "/CoverSequence8.cov").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder_ + "/CoverSync8.cov").c_str(), 0700), 0);
    EXPECT_NE(WriteCoverSequence(8, 1), 0);
    EXPECT_NE(WriteCoverSync(8, 1.0), 0);
    EXPECT_EQ(ReadCoverSequence(8), 0);
}

}  // namespace
