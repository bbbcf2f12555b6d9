/*
 * Checks how CFilePath cuts a path into folder, base name, extension and file name, and how it
 * builds the absolute full path beside them. For a relative path the folder stays relative, while
 * the full path is resolved against the current folder, whether or not the file exists. A part
 * that is missing can come back as null, so most text comparisons go through a helper that turns
 * null into visible text. The last test starts from a code address instead of text.
 */
#include "board/common/file_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/tests/support/test_env.h"

namespace {

// Building a std::string from a null pointer is undefined, so a missing part becomes "(null)" and
// fails the comparison instead of crashing the test program.
std::string orNull(const char* text) { return text ? text : "(null)"; }

std::string currentFolder() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

TEST(FilePath, SplitsAnAbsolutePath) {
    const CFilePath path("/data/images/Sample.Cell.BMP");
    EXPECT_EQ(orNull(path.GetFolder()), "/data/images/");
    // Only the last dot starts the extension; earlier dots stay in the base name.
    EXPECT_EQ(orNull(path.GetBaseName()), "Sample.Cell");
    EXPECT_EQ(orNull(path.GetExtension()), "BMP");
    EXPECT_EQ(orNull(path.GetFileName()), "Sample.Cell.BMP");
    EXPECT_EQ(orNull(path.GetFullPath()), "/data/images/Sample.Cell.BMP");
    // The length leaves out the terminator: 13 characters of folder plus 15 of file name make 28.
    EXPECT_EQ(path.GetFullPathLength(), 28);
}

TEST(FilePath, ExtensionComparesWithoutCase) {
    const CFilePath capitals("/x/Picture.BMP");
    EXPECT_TRUE(capitals.IsExtension("bmp"));
    EXPECT_TRUE(capitals.IsExtension());
    // The whole extension has to match, so a prefix such as "bm" is not enough.
    EXPECT_FALSE(capitals.IsExtension("bm"));
    EXPECT_FALSE(capitals.IsExtension("avi"));

    const CFilePath none("/x/README");
    EXPECT_EQ(none.GetExtension(), nullptr);
    EXPECT_FALSE(none.IsExtension());
    EXPECT_FALSE(none.IsExtension("bmp"));
}

TEST(FilePath, FullPathIsTheLexicalAbsoluteForm) {
    struct Case {
        const char* given;
        std::string full;
    } cases[] = {
        {"/a/b/../c/./d.txt", "/a/c/d.txt"},
        {"//a///b.txt", "/a/b.txt"},
        {"/../x.ini", "/x.ini"},
        {"rel/not-there.ini", currentFolder() + "/rel/not-there.ini"},
    };
    for (const Case& c : cases) {
        const CFilePath path(c.given);
        EXPECT_EQ(orNull(path.GetFullPath()), c.full) << c.given;
        EXPECT_EQ(path.GetFullPathLength(), static_cast<int32_t>(c.full.size())) << c.given;
    }
}

TEST(FilePath, RelativePathKeepsItsOwnFolder) {
    const CFilePath nested("sub/Camstack.ini");
    EXPECT_EQ(orNull(nested.GetFolder()), "sub/");
    EXPECT_EQ(orNull(nested.GetFileName()), "Camstack.ini");

    const CFilePath bare("Camstack.ini");
    EXPECT_EQ(bare.GetFolder(), nullptr);
    EXPECT_EQ(orNull(bare.GetBaseName()), "Camstack");
}

TEST(FilePath, StoredBackslashPathsAreConverted) {
    const CFilePath path(".\\JIGLIB\\defects.txt");
    EXPECT_EQ(orNull(path.GetFolder()), "./JIGLIB/");
    EXPECT_EQ(orNull(path.GetFileName()), "defects.txt");
    EXPECT_EQ(orNull(path.GetFullPath()), currentFolder() + "/JIGLIB/defects.txt");
}

TEST(FilePath, TooLongFullFormLeavesPartsEmptyAndKeepsTheLength) {
    // "/" + name + ".bmp": lengths 259 (split) and 260, 400 (not split).
    for (size_t length : {size_t{259}, size_t{260}, size_t{400}}) {
        std::string given = "/";
        // One character for the slash and four for ".bmp" leave length - 5 for the name: 254 of
        // them for 259.
        given.append(length - 5, 'n').append(".bmp");
        ASSERT_EQ(given.size(), length);
        const CFilePath path(given.c_str());
        EXPECT_EQ(path.GetFullPathLength(), static_cast<int32_t>(length));
        if (length < CFilePath::kMaxPath) {
            EXPECT_EQ(orNull(path.GetFullPath()), given);
            EXPECT_TRUE(path.IsExtension("bmp"));
        } else {
            EXPECT_EQ(path.GetFullPath(), nullptr) << length;
            EXPECT_EQ(path.GetFolder(), nullptr) << length;
            EXPECT_EQ(path.GetExtension(), nullptr) << length;
            // A path that is too long gives null for the folder and extension but empty strings
            // for the two names, so callers cannot test all parts in the same way.
            EXPECT_STREQ(path.GetBaseName(), "") << length;
            EXPECT_STREQ(path.GetFileName(), "") << length;
        }
    }
}

TEST(FilePath, SetPathReplacesEveryPart) {
    CFilePath path("/first/one.avi");
    path.SetPath("/second/two");
    EXPECT_EQ(orNull(path.GetFolder()), "/second/");
    EXPECT_EQ(path.GetExtension(), nullptr);
    EXPECT_EQ(orNull(path.GetFileName()), "two");
    path.SetPath("");
    // Empty text is not resolved to the current folder: there is no full path and the length is 0.
    EXPECT_EQ(path.GetFullPath(), nullptr);
    EXPECT_EQ(path.GetFullPathLength(), 0);
}

void markerInThisProgram() {}

TEST(FilePath, ModuleAddressGivesTheProgramsFile) {
    // The cast to const void* picks the constructor that takes an address; a char pointer would be
    // read as path text.
    const CFilePath path(reinterpret_cast<const void*>(&markerInThisProgram));
    EXPECT_EQ(orNull(path.GetFolder()), testenv::binFolder() + "/");
    EXPECT_EQ(orNull(path.GetFileName()), "board_common_tests");
    EXPECT_FALSE(path.IsExtension());
}

}  // namespace
