// The bounded reader's limits, and replacements of one file that are under way at the same time.
#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/tests/settings_test_support.h"
#include "platform/tests/support/test_env.h"

namespace {

using platform::FileRead;
using settings_test::readFile;
using settings_test::writeBytes;

TEST(ReadBoundedFile, ReadsAFileUpToTheLimitAndRefusesALongerOne) {
    const std::string folder = testenv::makeTempFolder("bounded");
    struct Case {
        size_t bytes;
        size_t limit;
        FileRead expected;
    } cases[] = {
        {0, 0, FileRead::kRead},      {10, 10, FileRead::kRead},         {11, 10, FileRead::kTooLarge},
        {1, 0, FileRead::kTooLarge},  {200000, 200000, FileRead::kRead}, {200001, 200000, FileRead::kTooLarge},
    };
    // The limit is inclusive: 10 bytes with limit 10 are read, 11 are refused. A limit of 0 still
    // accepts an empty file.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, limit " << c.limit);
        const std::string path = folder + "/file";
        std::string stored(c.bytes, '\0');
        for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<char>(i * 7 + 1);
        writeBytes(path, stored);

        // Starts non-empty so that a read must replace the string, not append to it; the empty
        // file would otherwise leave the old text.
        std::string content = "left over";
        EXPECT_EQ(platform::readBoundedFile(path, c.limit, content), c.expected);
        // After a refusal only the result counts; what the string then holds is not checked.
        if (c.expected == FileRead::kRead) {
            EXPECT_EQ(content, stored);
        }
    }
}

// Two writers of one target without a lock between them: each gets its own file, and the target
// ends up as the one committed last, whole.
TEST(ReplacementFile, ConcurrentReplacementsOfOneTargetNeverShareAFile) {
    const std::string folder = testenv::makeTempFolder("replace");
    const std::string target = folder + "/Picture.bmp";
    writeBytes(target, "old");

    platform::ReplacementFile first;
    platform::ReplacementFile second;
    ASSERT_TRUE(first.create(target));
    ASSERT_TRUE(second.create(target));
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    // The temporary file sits beside the target because a rename replaces a file in one step only
    // within one file system.
    EXPECT_EQ(std::filesystem::path(first.temporaryPath()).parent_path(), std::filesystem::path(folder));
    // Letters and lengths both differ, so a mixture of the two or a leftover tail would show in
    // the comparison.
    const std::string firstText(5000, 'a');
    const std::string secondText(3000, 'b');
    ASSERT_TRUE(first.writeAll(firstText.data(), firstText.size()));
    ASSERT_TRUE(second.writeAll(secondText.data(), secondText.size()));
    // Written data stays in the temporary files; readers of the target see the old content until a
    // commit.
    EXPECT_EQ(readFile(target), "old");

    // Committed in the reverse order of creation, so the result shows that the last commit
    // decides, not the last create.
    ASSERT_TRUE(second.commit());
    EXPECT_EQ(readFile(target), secondText);
    ASSERT_TRUE(first.commit(platform::ReplacementFile::Durability::kSynced));
    EXPECT_EQ(readFile(target), firstText);
    // Discarding after a commit must leave the target alone. The listing below then finds the
    // target and neither temporary file.
    first.discard();
    second.discard();

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Picture.bmp"});
}

}  // namespace
