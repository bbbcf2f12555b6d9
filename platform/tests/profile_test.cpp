/*
 * Pins down how settings files are read, listed and edited, both through std::string functions and
 * through the forms that take C strings and fill caller buffers. Reading tests share a fixture
 * that writes one sample file full of odd lines, and often compare a one-time ProfileSnapshot with
 * functions that are given the file on each call. Writing tests store exact bytes, make an edit
 * and compare the whole file, so that a change to any other line shows up. Refused input is
 * checked through the result and the last error, which is cleared before the call. The last group
 * covers where files are found and how large they may be.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "platform/tests/settings_test_support.h"
#include "platform/tests/support/test_env.h"

namespace {

using settings_test::readFile;
using settings_test::writeBytes;

// A settings file as the original wrote them (CRLF), with what callers meet in the field.
const std::string kSample =
    "; written by hand\r\n"
    "orphan=before any section\r\n"
    "[General]\r\n"
    "  Name = Zeph Camera  \r\n"
    "Count=12abc\r\n"
    "Negative=-42\r\n"
    "Plus=+7\r\n"
    "Plain=abc\r\n"
    "Empty=\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "QuotedNumber=\"15\"\r\n"
    "Half=\"open\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "Big=4294967295\r\n"
    "\r\n"
    "[general]\r\n"
    "Late=hidden\r\n"
    "[Other Section]\r\n"
    "Key=Value=With=Equals\r\n";

// SetUp runs before every test and gives it a folder and sample file of its own, so a test may
// overwrite file_ without affecting the others.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testenv::makeTempFolder("profile");
        file_ = folder_ + "/Sample.ini";
        writeBytes(file_, kSample);
    }
    std::string folder_;
    std::string file_;
};

// Section and key names are trimmed and compared without case, in the file as well as in the
// arguments. One matching pair of quotes is taken off a value and protects the spaces inside it;
// the single quote mark in Half stays. Of repeated keys the first counts, and of repeated sections
// only the first is read.
TEST_F(ProfileTest, StringsMatchWithoutCaseTrimAndStripQuotes) {
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"General", "Name", "Zeph Camera"},
        {"GENERAL", "name", "Zeph Camera"},
        {" General ", " NAME ", "Zeph Camera"},
        {"General", "Quoted", "  spaced  "},
        {"General", "Half", "\"open"},
        {"General", "Dup", "first"},
        {"General", "Empty", ""},
        {"other section", "KEY", "Value=With=Equals"},
        {"General", "Missing", "dflt"},
        {"Missing", "Name", "dflt"},
        {"", "orphan", "dflt"},        // a key before any section belongs to none
        {"General", "Late", "dflt"},   // a repeated section is not read
    };
    // The snapshot must give the same answer as the direct call in each case, including defaults.
    const platform::ProfileSnapshot snapshot(file_);
    for (const Case& c : cases) {
        EXPECT_EQ(platform::profileString(c.section, c.key, "dflt", file_), c.expected)
            << "[" << c.section << "] " << c.key;
        EXPECT_EQ(snapshot.string(c.section, c.key, "dflt"), c.expected) << "snapshot [" << c.section << "] " << c.key;
    }
    // A missing file reads like a missing key: the default comes back.
    EXPECT_EQ(platform::profileString("General", "Name", "dflt", folder_ + "/none.ini"), "dflt");
}

// Parsing takes an optional sign and the digits that follow, then stops, so 12abc gives 12. A
// value without digits, abc, gives 0, while an empty value counts as missing and gives the default
// 5.
TEST_F(ProfileTest, IntegersParseLeadingDigits) {
    struct Case {
        const char* key;
        int32_t expected;
    };
    // Big is 4294967295, which does not fit int32_t and wraps to -1.
    const Case cases[] = {
        {"Count", 12}, {"Negative", -42}, {"Plus", 7},       {"Plain", 0},
        {"Empty", 5},  {"Missing", 5},    {"QuotedNumber", 15}, {"Big", -1},
    };
    const platform::ProfileSnapshot snapshot(file_);
    for (const Case& c : cases) {
        EXPECT_EQ(platform::profileInt("General", c.key, 5, file_), c.expected) << c.key;
        EXPECT_EQ(snapshot.integer("General", c.key, 5), c.expected) << "snapshot " << c.key;
    }
    // The unsigned form returns the same 32 bits: Big keeps its full value, and -42 appears as
    // 4294967254.
    EXPECT_EQ(platform::getPrivateProfileInt("General", "Big", 5, file_.c_str()), 4294967295u);
    EXPECT_EQ(platform::getPrivateProfileInt("General", "Negative", 5, file_.c_str()), static_cast<uint32_t>(-42));
    EXPECT_EQ(platform::profileInt("General", "Count", -3, folder_ + "/none.ini"), -3);
}

// A line with an empty key ("=140") is no entry for any reader, whether it looks the file up
// once or reads it for each key; the key after it is found by all of them.
TEST_F(ProfileTest, ALineWithAnEmptyKeyIsNoEntryForAnyReader) {
    writeBytes(file_, "[Time]\r\n=140\r\n  = 7\r\nFontSize=9\r\n");
    const platform::ProfileSnapshot snapshot(file_);
    // Both spellings trim to an empty key, just as the names of the first two lines in the section
    // do. A plain comparison would therefore find 140.
    for (const char* key : {"", " "}) {
        char buffer[16] = {};
        // The result is the length of the default "none", without its terminator.
        EXPECT_EQ(platform::getPrivateProfileString("Time", key, "none", buffer, sizeof buffer, file_.c_str()), 4u);
        EXPECT_STREQ(buffer, "none") << "[" << key << "]";
        EXPECT_EQ(platform::profileString("Time", key, "none", file_), "none") << "[" << key << "]";
        EXPECT_EQ(snapshot.string("Time", key, "none"), "none") << "[" << key << "]";
        EXPECT_EQ(platform::profileInt("Time", key, 5, file_), 5) << "[" << key << "]";
        EXPECT_EQ(snapshot.integer("Time", key, 5), 5) << "[" << key << "]";
    }
    EXPECT_EQ(snapshot.integer("Time", "FontSize", 5), 9);
    EXPECT_EQ(platform::profileInt("Time", "FontSize", 5, file_), 9);
    EXPECT_EQ(platform::profileKeyNames("Time", file_), std::vector<std::string>{"FontSize"});
    EXPECT_EQ(platform::profileSection("Time", file_), std::vector<std::string>{"FontSize=9"});
    // Writing an empty key is refused as well, since no reader could find the line again.
    EXPECT_FALSE(platform::writeProfileString("Time", "", "140", file_));
}

TEST_F(ProfileTest, ListsSectionsKeysAndLines) {
    // The second [general] header differs only in case and adds no name to the list.
    EXPECT_EQ(platform::profileSectionNames(file_), (std::vector<std::string>{"General", "Other Section"}));
    // The keys come from the first General section only, so Late is absent, and Dup appears once.
    // The orphan line above all sections is not listed either.
    EXPECT_EQ(platform::profileKeyNames("general", file_),
              (std::vector<std::string>{"Name", "Count", "Negative", "Plus", "Plain", "Empty", "Quoted",
                                        "QuotedNumber", "Half", "Dup", "Big"}));
    EXPECT_EQ(platform::profileSection("Other Section", file_), (std::vector<std::string>{"Key=Value=With=Equals"}));
    EXPECT_TRUE(platform::profileKeyNames("Missing", file_).empty());
    EXPECT_TRUE(platform::profileSectionNames(folder_ + "/none.ini").empty());
}

// A single string is cut to size - 1 characters plus a terminator; a list is cut to size - 2
// characters plus two terminators. The result counts the characters stored without the final
// terminator, or without the final two when a list was cut.
TEST_F(ProfileTest, BufferFormsFollowTheTruncationConventions) {
    struct Case {
        const char* section;  // null: section names
        const char* key;      // null: key names
        uint32_t size;
        uint32_t expectedResult;
        std::string expectedBytes;  // the whole buffer up to and with the final terminator(s)
    };
    using namespace std::string_literals;
    // The full section list takes 8 + 14 bytes plus one last terminator, 23 in all, and returns
    // 22. With size 22 it no longer fits: 20 characters stay, "General", a null and "Other
    // Sectio", then two nulls. The s suffix keeps the embedded nulls, which a plain C string would
    // end at. A missing section gives an empty key list, not the default.
    const Case cases[] = {
        {"General", "Name", 64, 11, "Zeph Camera\0"s},
        {"General", "Name", 12, 11, "Zeph Camera\0"s},
        {"General", "Name", 11, 10, "Zeph Camer\0"s},
        {"General", "Name", 5, 4, "Zeph\0"s},
        {"General", "Name", 1, 0, "\0"s},
        {"General", "Missing", 64, 4, "dflt\0"s},
        {"General", "Missing", 3, 2, "df\0"s},
        {nullptr, nullptr, 64, 22, "General\0Other Section\0\0"s},
        {nullptr, nullptr, 23, 22, "General\0Other Section\0\0"s},
        {nullptr, nullptr, 22, 20, "General\0Other Sectio\0\0"s},
        {nullptr, nullptr, 12, 10, "General\0Ot\0\0"s},
        {nullptr, nullptr, 2, 0, "\0\0"s},
        {"Other Section", nullptr, 64, 4, "Key\0\0"s},
        {"Other Section", nullptr, 4, 2, "Ke\0\0"s},
        {"Missing", nullptr, 64, 0, "\0\0"s},
    };
    for (const Case& c : cases) {
        // The buffer is really 64 bytes whatever size is passed, and the X filling shows any byte
        // written beyond that size.
        std::string buffer(64, 'X');
        const uint32_t result =
            platform::getPrivateProfileString(c.section, c.key, "dflt", buffer.data(), c.size, file_.c_str());
        EXPECT_EQ(result, c.expectedResult) << (c.section ? c.section : "(null)") << " size " << c.size;
        EXPECT_EQ(buffer.substr(0, c.expectedBytes.size()), c.expectedBytes)
            << (c.section ? c.section : "(null)") << " size " << c.size;
        EXPECT_EQ(buffer.substr(c.size), std::string(64 - c.size, 'X')) << "wrote past the buffer";
    }

    std::string section(64, 'X');
    // The one line has 21 characters, and its own terminator makes 22; the second terminator is
    // not counted. With a size of 6, 4 characters and two terminators fit.
    EXPECT_EQ(platform::getPrivateProfileSection("Other Section", section.data(), 64, file_.c_str()), 22u);
    // The length is given because the constructor would otherwise stop at the first null.
    EXPECT_EQ(section.substr(0, 23), std::string("Key=Value=With=Equals\0\0", 23));
    EXPECT_EQ(platform::getPrivateProfileSection("Other Section", section.data(), 6, file_.c_str()), 4u);
    EXPECT_EQ(section.substr(0, 6), std::string("Key=\0\0", 6));
}

// Every edit changes only its own lines; everything else stays byte for byte.
TEST(ProfileWrite, EditsKeepEveryOtherLine) {
    const std::string base =
        "; comment\r\n"
        "[A]\r\n"
        "  first = 1\r\n"
        "dup=x\r\n"
        "; inside A\r\n"
        "DUP=y\r\n"
        "\r\n"
        "\r\n"
        "[B]\r\n"
        "b=2\r\n";
    // Null pointers select the operation: a null value removes the key, and a null key removes the
    // whole section.
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        const char* value;
        std::string expected;
    };
    // An updated line keeps its indentation and key spelling but loses the spaces around the
    // equals sign: "  first = 1" becomes "  first=one". Removing Dup deletes both dup=x and DUP=y,
    // and removing a section takes its comments and blank lines along. A new section is set off by
    // one blank line.
    const Case cases[] = {
        {"update keeps indentation and key spelling", "a", "FIRST", "one",
         "; comment\r\n[A]\r\n  first=one\r\ndup=x\r\n; inside A\r\nDUP=y\r\n\r\n\r\n[B]\r\nb=2\r\n"},
        {"new key goes before the section's trailing blank lines", "A", "added", "3",
         "; comment\r\n[A]\r\n  first = 1\r\ndup=x\r\n; inside A\r\nDUP=y\r\nadded=3\r\n\r\n\r\n[B]\r\nb=2\r\n"},
        {"new key at the end of the last section", "B", "c", "4",
         "; comment\r\n[A]\r\n  first = 1\r\ndup=x\r\n; inside A\r\nDUP=y\r\n\r\n\r\n[B]\r\nb=2\r\nc=4\r\n"},
        {"new section at the end", "New", "k", "v",
         "; comment\r\n[A]\r\n  first = 1\r\ndup=x\r\n; inside A\r\nDUP=y\r\n\r\n\r\n[B]\r\nb=2\r\n\r\n[New]\r\nk=v\r\n"},
        {"null value removes every line of the key", "A", "Dup", nullptr,
         "; comment\r\n[A]\r\n  first = 1\r\n; inside A\r\n\r\n\r\n[B]\r\nb=2\r\n"},
        {"null key removes the section", "a", nullptr, nullptr, "; comment\r\n[B]\r\nb=2\r\n"},
        {"removing what is not there changes nothing", "A", "none", nullptr, base},
    };
    for (const Case& c : cases) {
        // Each case starts from the same bytes in a new folder, so the expected texts don't build
        // on each other.
        const std::string file = testenv::makeTempFolder("edit") + "/edit.ini";
        writeBytes(file, base);
        EXPECT_TRUE(platform::writePrivateProfileString(c.section, c.key, c.value, file.c_str())) << c.name;
        EXPECT_EQ(readFile(file), c.expected) << c.name;
    }
}

// This form takes a section with every entry and applies the valid ones even when others are
// refused; the error it returns tells that something was left out. The form that takes one section
// for all pairs writes nothing in that case.
TEST(ProfileWrite, ManyKeysAtOnceKeepOtherLinesAndLeaveOutOnlyRefusedOnes) {
    const std::string file = testenv::makeTempFolder("batch") + "/batch.ini";
    writeBytes(file, "; comment\r\n[A]\r\n  first = 1\r\n[B]\r\nb=2\r\n");
    // Two of the five are refused: "bad" for the line break in its value and "x=y" for the equals
    // sign in its key. The other three reach the file.
    const std::vector<platform::ProfileWrite> writes = {
        {"a", "FIRST", "one"}, {"B", "bad", "two\nlines"}, {"B", "c", "3"}, {"New", "k", "v"}, {"A", "x=y", "4"}};
    EXPECT_EQ(platform::writeProfileStrings(writes, file), platform::kErrorInvalidParameter);
    EXPECT_EQ(readFile(file), "; comment\r\n[A]\r\n  first=one\r\n[B]\r\nb=2\r\nc=3\r\n\r\n[New]\r\nk=v\r\n");
    // Here the return value is an error code, so 0 means success, unlike the functions that return
    // true.
    EXPECT_EQ(platform::writeProfileStrings({{"A", "first", "again"}}, file), 0u);
    EXPECT_EQ(platform::profileString("A", "first", "", file), "again");
    EXPECT_EQ(platform::writeProfileStrings({{"A", "k", "v"}}, testenv::makeTempFolder("batch") + "/none/x.ini"),
              platform::kErrorPathNotFound);
}

// An edited line keeps its own line end, and an added line follows the style of the file. A last
// line without an end gets one when it is rewritten; otherwise the new key would be joined to it.
TEST(ProfileWrite, KeepsLineEndsByteOrderMarkAndMissingFinalNewline) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"LF file stays LF", "[S]\nk=1\n", "[S]\nk=2\nn=v\n"},
        {"CRLF file stays CRLF", "[S]\r\nk=1\r\n", "[S]\r\nk=2\r\nn=v\r\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "\xEF\xBB\xBF[S]\r\nk=2\r\nn=v\r\n"},
        {"last line without line end", "[S]\nk=1", "[S]\nk=2\nn=v\n"},
        {"mixed ends: each line keeps its own", "[S]\r\nk=1\nother=o\r\n", "[S]\r\nk=2\nother=o\r\nn=v\r\n"},
    };
    for (const Case& c : cases) {
        const std::string file = testenv::makeTempFolder("ends") + "/ends.ini";
        writeBytes(file, c.before);
        // In the byte-order mark case the header follows the mark directly, so this read works
        // only if the mark is skipped.
        EXPECT_EQ(platform::profileString("S", "k", "", file), "1") << c.name;
        // The update replaces an existing line and the next call inserts a new one, which together
        // cover both ways a line end is chosen.
        EXPECT_TRUE(platform::writeProfileString("S", "k", "2", file)) << c.name;
        EXPECT_TRUE(platform::writeProfileString("S", "n", "v", file)) << c.name;
        EXPECT_EQ(readFile(file), c.after) << c.name;
    }
}

TEST(ProfileWrite, CreatesTheFileButNotItsFolder) {
    const std::string folder = testenv::makeTempFolder("create");
    const std::string file = folder + "/New.ini";
    EXPECT_TRUE(platform::writeProfileString("S", "k", "v", file));
    // A new file has no style to follow and gets CRLF line ends.
    EXPECT_EQ(readFile(file), "[S]\r\nk=v\r\n");

    const std::string missing = folder + "/no-such-folder/New.ini";
    platform::setLastError(platform::kErrorSuccess);
    EXPECT_FALSE(platform::writeProfileString("S", "k", "v", missing));
    EXPECT_EQ(platform::lastError(), platform::kErrorPathNotFound);
    EXPECT_FALSE(std::filesystem::exists(folder + "/no-such-folder"));

    // Removing from a file that does not exist succeeds and creates nothing.
    EXPECT_TRUE(platform::writeProfileString("S", "k", nullptr, folder + "/Absent.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/Absent.ini"));
}

TEST(ProfileWrite, RefusesTextThatWouldWriteLinesOfItsOwn) {
    const std::string file = testenv::makeTempFolder("inject") + "/inject.ini";
    writeBytes(file, "[S]\r\nk=1\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // A line break in a value would start new lines. A key with an equals sign would be split in
    // the wrong place on reading, and one that begins with a bracket or semicolon would be read as
    // a header or comment. A carriage return or line feed at the edge of a name is refused too,
    // not trimmed away like a space.
    const Case cases[] = {
        {"S", "k", "x\r\n[Other]\r\nevil=1"}, {"S", "k", "x\nevil=1"}, {"S", "a=b", "v"},
        {"S", "[T]", "v"},                    {"S", ";c", "v"},       {"S\n[T", "k", "v"},
        {"S", "  ", "v"},                     {nullptr, "k", "v"},    {"S", "k\r", "v"},
        {"S", "\rk", "v"},                    {"S", "k\n", "v"},      {"S\r", "k", "v"},
    };
    for (const Case& c : cases) {
        platform::setLastError(platform::kErrorSuccess);
        EXPECT_FALSE(platform::writeProfileString(c.section, c.key, c.value, file)) << c.key;
        EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter) << c.key;
    }
    // One comparison after the loop is enough: a write let through by any case would have left its
    // mark in the file.
    EXPECT_EQ(readFile(file), "[S]\r\nk=1\r\n");
}

// All pairs for one section are checked first and then stored in a single replacement of the file,
// so a reader can't find only some of them.
TEST(ProfileWrite, SeveralKeysGoInOneWriteOrNotAtAll) {
    const std::string file = testenv::makeTempFolder("several") + "/several.ini";
    writeBytes(file, "[S]\r\nkept=0\r\nb=old\r\n");
    int writes = 0;
    struct HookReset {
        ~HookReset() { platform::profile_detail::setPartialWriteHook(nullptr); }
    } reset;
    // Returning true lets the write go on, so this hook merely counts how often the file is
    // written.
    platform::profile_detail::setPartialWriteHook([&] {
        ++writes;
        return true;
    });
    EXPECT_TRUE(platform::writeProfileStrings("s", {{"a", "1"}, {"B", "2"}, {"c", "3"}}, file));
    EXPECT_EQ(writes, 1);
    // B updates the existing line in place and keeps its lower-case spelling; a and c are new and
    // follow at the end in the order given.
    EXPECT_EQ(readFile(file), "[S]\r\nkept=0\r\nb=2\r\na=1\r\nc=3\r\n");
    // A refused pair refuses the whole write.
    platform::setLastError(platform::kErrorSuccess);
    // The pair a=9 is valid on its own, but the line break in d stops it as well, and a still
    // reads 1 below.
    EXPECT_FALSE(platform::writeProfileStrings("S", {{"a", "9"}, {"d", "x\r\n[T]"}}, file));
    EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
    EXPECT_EQ(platform::profileString("S", "a", "", file), "1");
}

TEST(ProfileWrite, SectionsAreReplacedWhole) {
    const std::string file = testenv::makeTempFolder("section") + "/section.ini";
    writeBytes(file, "[A]\r\nold=1\r\n; note\r\nold2=2\r\n\r\n[B]\r\nb=1\r\n");
    // The literal's implicit terminator supplies the second null that ends the list.
    EXPECT_TRUE(platform::writePrivateProfileSection("a", "x=1\0y=2\0", file.c_str()));
    // Keys and comments of the old section are gone, while the header keeps its spelling and the
    // blank line before [B] stays.
    EXPECT_EQ(readFile(file), "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nb=1\r\n");
    EXPECT_TRUE(platform::writeProfileSection("C", {"c=3"}, file));
    EXPECT_EQ(platform::profileSection("c", file), (std::vector<std::string>{"c=3"}));
    // A null list removes the section with its header.
    EXPECT_TRUE(platform::writePrivateProfileSection("A", nullptr, file.c_str()));
    EXPECT_EQ(platform::profileSectionNames(file), (std::vector<std::string>{"B", "C"}));
}

// A name without any folder is resolved against userConfigFolder, for writing and reading alike.
// The whole file is compared, so BareName.ini must not already hold other settings there.
TEST(ProfileFiles, BareNameLivesInTheUserConfigFolder) {
    EXPECT_TRUE(platform::writeProfileString("S", "k", "bare", "BareName.ini"));
    const std::string expected = platform::userConfigFolder() + "/BareName.ini";
    EXPECT_EQ(readFile(expected), "[S]\r\nk=bare\r\n");
    EXPECT_EQ(platform::profileString("S", "k", "", "BareName.ini"), "bare");
}

// The stored name has a backslash and another case, and both reading and writing must reach the
// existing Camera.INI. If writing skipped the lookup, a second file, camera.ini, would appear
// beside it and the old value would live on.
TEST(ProfileFiles, StoredNamesFindTheFileWhateverItsCase) {
    const std::string folder = testenv::makeTempFolder("case");
    writeBytes(folder + "/Camera.INI", "[S]\r\nk=1\r\n");
    const std::string stored = folder + "\\camera.ini";
    EXPECT_EQ(platform::profileString("S", "k", "", stored), "1");
    EXPECT_TRUE(platform::writeProfileString("S", "k", "2", stored));
    EXPECT_EQ(readFile(folder + "/Camera.INI"), "[S]\r\nk=2\r\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/camera.ini"));
}

TEST(ProfileFiles, LargeFilesReadAndWriteWhole) {
    const std::string file = testenv::makeTempFolder("large") + "/large.ini";
    std::string text;
    for (int section = 0; section < 100; ++section) {
        text += "[Section" + std::to_string(section) + "]\r\n";
        // Values are section * 100 + key, so each is unique: the last key of the last section is
        // 9949.
        for (int key = 0; key < 50; ++key) text += "Key" + std::to_string(key) + "=" + std::to_string(section * 100 + key) + "\r\n";
    }
    writeBytes(file, text);
    EXPECT_EQ(platform::profileInt("section99", "key49", -1, file), 9949);
    EXPECT_TRUE(platform::writeProfileString("Section50", "Key25", "changed", file));
    std::string expected = text;
    // "Key25=5025" occurs once, in Section50, and is 10 characters long, which is the length
    // replaced.
    expected.replace(expected.find("Key25=5025"), 10, "Key25=changed");
    EXPECT_EQ(readFile(file), expected);
    EXPECT_EQ(platform::profileSectionNames(file).size(), 100u);
}

// With 2000 sections, and each key written in two spellings, the lists must drop repeats without
// case, keep the first spelling and preserve file order.
TEST(ProfileFiles, ListsNameEachSectionAndKeyOnceInFileOrder) {
    const std::string file = testenv::makeTempFolder("lists") + "/lists.ini";
    std::string text;
    std::vector<std::string> sections;
    for (int i = 0; i < 2000; ++i) {
        sections.push_back("Section" + std::to_string(i));
        text += "[" + sections.back() + "]\r\nKey" + std::to_string(i) + "=1\r\nkey" + std::to_string(i) + "=2\r\n";
    }
    // Repeats in another case are listed once, as first written.
    text += "[SECTION7]\r\n[section1999]\r\n";
    writeBytes(file, text);
    EXPECT_EQ(platform::profileSectionNames(file), sections);
    EXPECT_EQ(platform::profileKeyNames("section42", file), (std::vector<std::string>{"Key42"}));
}

TEST(ProfileFiles, AFileBeyondTheSizeBoundIsNeitherReadNorReplaced) {
    const std::string file = testenv::makeTempFolder("huge") + "/huge.ini";
    writeBytes(file, "[S]\r\nk=1\r\n");
    // The bound is 64 MiB, and this is one byte more: 67108865.
    const uintmax_t size = (uintmax_t{64} << 20) + 1;
    std::filesystem::resize_file(file, size);  // sparse: takes no disk space
    // The key stands in the first bytes, yet the default comes back: the file is rejected as a
    // whole, not read up to the bound.
    EXPECT_EQ(platform::profileString("S", "k", "default", file), "default");
    platform::setLastError(platform::kErrorSuccess);
    // An edit rewrites the file from what was read, so going ahead without the full contents would
    // lose data.
    EXPECT_FALSE(platform::writeProfileString("S", "k", "2", file));
    EXPECT_NE(platform::lastError(), platform::kErrorSuccess);
    EXPECT_EQ(std::filesystem::file_size(file), size);
    std::ifstream in(file, std::ios::binary);
    // Only the 10 bytes written at the start are read back, which avoids loading the whole file.
    std::string head(10, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, "[S]\r\nk=1\r\n");
}

}  // namespace
